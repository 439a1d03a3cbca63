#include "app/core/punch_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/export_file.h"
#include "app/core/name_cache.h"
#include "app/core/table_order.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr int kTextNumberWidth = 15;
constexpr int kMaxNameLength = 255;
// Progress reports per walk, at most: enough for a smooth bar, few enough
// that repainting it costs nothing next to the walk.
constexpr int kProgressReports = 256;

// Stops the data-bound controls of a dataset from following it while alive.
class TControlsFrozen {
 public:
  explicit TControlsFrozen(db::TDataSet& dataset) : dataset_(dataset) {
    dataset_.DisableControls();
  }
  ~TControlsFrozen() { dataset_.EnableControls(); }
  TControlsFrozen(const TControlsFrozen&) = delete;
  TControlsFrozen& operator=(const TControlsFrozen&) = delete;

 private:
  db::TDataSet& dataset_;
};

// Puts the progress bar back to 0 when the export ends, however it ends.
class TProgressReset {
 public:
  explicit TProgressReset(const TExportProgress& progress)
      : progress_(progress) {}
  ~TProgressReset() {
    if (progress_) progress_(0, maximum_);
  }
  TProgressReset(const TProgressReset&) = delete;
  TProgressReset& operator=(const TProgressReset&) = delete;
  void SetMaximum(int maximum) { maximum_ = maximum; }

 private:
  const TExportProgress& progress_;
  int maximum_ = 0;
};

// Writes `text` at `at` and moves past it.
void Put(char*& at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  at += text.size();
}

// The most bytes a semicolon field of `size` characters takes.
constexpr std::size_t CsvFieldRoom(std::size_t size) { return 2 * size + 2; }

// Writes a semicolon field at `at` (room for CsvFieldRoom of its size) and
// moves past it; quoted when it holds what would split the line.
void PutCsvField(char*& at, std::string_view field) {
  static constexpr auto kSplits = [] {
    std::array<bool, 256> splits{};
    for (unsigned char c : std::string_view(";\"\r\n")) splits[c] = true;
    return splits;
  }();
  bool plain = true;
  for (char c : field) plain &= !kSplits[static_cast<unsigned char>(c)];
  if (plain) {
    Put(at, field);
    return;
  }
  *at++ = '"';
  for (char c : field) {
    if (c == '"') *at++ = '"';
    *at++ = c;
  }
  *at++ = '"';
}

void AppendCsvField(std::string& line, std::string_view field) {
  const std::size_t start = line.size();
  line.resize(start + CsvFieldRoom(field.size()));
  char* at = line.data() + start;
  PutCsvField(at, field);
  line.resize(static_cast<std::size_t>(at - line.data()));
}

// Formats the dates of a walk (as a semicolon field when `csv`); punches
// mostly come day by day, so the text of the last day is kept.
class TDateText {
 public:
  TDateText(const char* pattern, bool csv) : pattern_(pattern), csv_(csv) {}
  const std::string& Of(platform::TDateTime day) {
    if (!last_day_ || *last_day_ != day) {
      text_.clear();
      if (csv_) {
        AppendCsvField(text_, platform::FormatDateTime(pattern_, day));
      } else {
        text_ = platform::FormatDateTime(pattern_, day);
      }
      last_day_ = day;
    }
    return text_;
  }

 private:
  const char* pattern_;
  bool csv_;
  std::optional<platform::TDateTime> last_day_;
  std::string text_;
};

// Writes characters [first, first + count) of `text`, as far as it has
// them.
void PutPart(char*& at, std::string_view text, std::size_t first,
             std::size_t count) {
  if (first < text.size()) Put(at, text.substr(first, count));
}

}  // namespace

std::string PadRelogio(std::string_view relogio) {
  return platform::PadLeft(relogio, '0', 3);
}

std::string ExportCountText(int count) {
  return platform::FormatFloat("##,###,###", count) + " MOVIMENTOS GERADOS !";
}

std::string ConfirmExportText() {
  return "Confirmar a Grava\xE7\xE3o do arquivo ?";
}

std::string WithDefaultExtension(const std::string& file_name,
                                 const std::string& extension) {
  if (!platform::ExtractFileExt(file_name).empty()) return file_name;
  return file_name + extension;
}

// One walk over the punch table: the fields it reads and the progress it
// reports.
class TPunchExporter::TWalk {
 public:
  TWalk(db::TDataSet& mov, const TExportProgress& progress)
      : mov_(mov),
        progress_(progress),
        numero(mov.FieldByName("NUMERO")),
        data(mov.FieldByName("DATA")),
        hora(mov.FieldByName("HORA")),
        tipo(mov.FieldByName("TIPO")) {
    maximum_ = std::max(mov.RecordCount(), 0);
    step_ = std::max(1, maximum_ / kProgressReports);
    next_report_ = step_;
    if (progress_) progress_(0, maximum_);
  }
  int Maximum() const { return maximum_; }

  // Moves to the next punch; false after the last one.
  bool Next() {
    mov_.Next();
    ++position_;
    if (progress_ && position_ >= next_report_) {
      progress_(std::min(position_, maximum_), maximum_);
      next_report_ = position_ + step_;
    }
    return !mov_.Eof();
  }
  void Finish() {
    if (progress_) progress_(maximum_, maximum_);
  }

 private:
  db::TDataSet& mov_;
  const TExportProgress& progress_;
  int maximum_ = 0;
  int step_ = 1;
  int position_ = 0;
  int next_report_ = 1;

 public:
  db::TField& numero;
  db::TField& data;
  db::TField& hora;
  db::TField& tipo;
};

TPunchExporter::TPunchExporter(db::TDataSet& mov, db::TDataSet& pessoas)
    : mov_(mov), pessoas_(pessoas) {}

int TPunchExporter::ExportText(const std::string& file_name,
                               const TExportOptions& options) {
  return Export(efText, file_name, options);
}

int TPunchExporter::ExportCsv(const std::string& file_name,
                              const TExportOptions& options) {
  return Export(efCsv, file_name, options);
}

int TPunchExporter::Export(TExportFormat format, const std::string& file_name,
                           const TExportOptions& options) {
  TProgressReset reset(on_progress);
  reset.SetMaximum(std::max(mov_.RecordCount(), 0));
  return Run(format, file_name, options);
}

std::string TPunchExporter::LookupPersonName(std::string_view numero) {
  SelectOrderBySortField(pessoas_, "NUMERO");
  return FindName(numero);
}

std::string TPunchExporter::FindName(std::string_view numero) {
  if (!pessoas_.Locate("NUMERO", db::TVariant(numero), {})) {
    return std::string();
  }
  std::string nome = pessoas_.FieldByName("NOME").AsString();
  if (nome.size() > kMaxNameLength) nome.resize(kMaxNameLength);
  return nome;
}

int TPunchExporter::Run(TExportFormat format, const std::string& file_name,
                        const TExportOptions& options) {
  // No tag is declared on "Data": the punch table walks in stored order.
  SelectOrderBySortField(mov_, "Data");
  mov_.First();
  TControlsFrozen frozen_mov(mov_);
  TControlsFrozen frozen_people(pessoas_);
  TExportFile file(file_name);
  TWalk walk(mov_, on_progress);
  if (format == efCsv) SelectOrderBySortField(pessoas_, "NUMERO");

  const bool csv = format == efCsv;
  const std::string relogio = PadRelogio(options.relogio);
  const bool everyone = options.numero == kAllEmployees;
  const std::string_view wanted = platform::Trim(options.numero);
  TDateText date_text(csv ? "dd/MM/yyyy" : "ddMMyy", csv);

  // Names by card number: a run of equal numbers asks once, and a number
  // seen before is not searched again. `last_looked_up` is the number whose
  // person the people table was last moved to. What is kept is the start
  // of the person's lines: "numero;nome;", quoted as fields.
  TNameCache names;
  TNameCache::TEntry person;  // of the run of equal numbers under way
  std::string last_looked_up;
  bool looked_up = false;

  // The fields of each punch are read into the same strings every time,
  // and each line is built in place in the file's buffer. The name of a
  // new number is looked up after the punch's other fields are read, while
  // its slot is being fetched.
  std::string numero, hora, tipo, fields;
  int count = 0;
  for (bool more = !mov_.Eof(); more; more = walk.Next()) {
    walk.numero.ReadAsString(numero);
    const bool new_run = csv && (!looked_up || numero != person.numero);
    std::size_t hash = 0;
    if (new_run) {
      hash = TNameCache::HashOf(numero);
      names.Prefetch(hash);
    }
    // A punch without a date (typed into the grid) reads as day 0, as an
    // empty date edit does: only a range from day 0 (an empty start date)
    // holds it, and it is written dated 30/12/1899.
    platform::TDateTime day = 0;
    if (!walk.data.ReadAsDateTime(day)) day = 0;
    const bool in_range = options.start <= day && options.end >= day;
    if (in_range) {
      walk.hora.ReadAsString(hora);
      walk.tipo.ReadAsString(tipo);
    }
    if (new_run) {
      std::optional<TNameCache::TEntry> known = names.Find(numero, hash);
      if (!known) {
        fields.clear();
        AppendCsvField(fields, numero);
        fields.push_back(';');
        AppendCsvField(fields, FindName(numero));
        fields.push_back(';');
        known = names.Add(numero, hash, fields);
        last_looked_up = numero;
      }
      person = *known;
      looked_up = true;
    }
    if (!in_range) continue;
    if (csv && !everyone && platform::Trim(numero) != wanted) continue;

    const std::string& date = date_text.Of(day);
    char* at;
    if (csv) {
      at = file.Room(person.text.size() + date.size() +
                     CsvFieldRoom(hora.size()) + CsvFieldRoom(tipo.size()) + 4);
      Put(at, person.text);
      Put(at, date);
      *at++ = ';';
      PutCsvField(at, hora);
      *at++ = ';';
      PutCsvField(at, tipo);
    } else {
      at = file.Room(std::max<std::size_t>(numero.size(), kTextNumberWidth) +
                     date.size() + 4 + 1 + 2 + relogio.size() + 2 + 2);
      if (numero.size() < kTextNumberWidth) {
        at = std::fill_n(at, kTextNumberWidth - numero.size(), '0');
      }
      Put(at, numero);
      Put(at, date);
      PutPart(at, hora, 0, 2);
      PutPart(at, hora, 3, 2);
      *at++ = tipo == "E" ? '0' : '1';
      Put(at, "01");
      Put(at, relogio);
      Put(at, "00");
    }
    Put(at, "\r\n");
    file.Appended(at);
    ++count;
  }
  file.Commit();
  walk.Finish();
  // The people table ends on the person of the last run, as if every run
  // had been searched.
  if (looked_up && person.numero != last_looked_up) FindName(person.numero);
  return count;
}

int TPunchExporter::ExportWithDialogs(TExportFormat format,
                                      const TExportOptions& options,
                                      TAdminDialogs& dialogs) {
  std::optional<std::string> chosen =
      dialogs.SaveFileName(kDefaultExportName, format);
  if (!chosen || chosen->empty()) return -1;
  if (!dialogs.Confirm(ConfirmExportText())) return -1;
  const std::string file_name =
      WithDefaultExtension(*chosen, format == efCsv ? ".csv" : ".txt");
  TProgressReset reset(on_progress);
  reset.SetMaximum(std::max(mov_.RecordCount(), 0));
  const int count = Run(format, file_name, options);
  dialogs.Message(ExportCountText(count));
  return count;
}

}  // namespace app
