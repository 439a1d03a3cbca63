#include "storage/dbf_dbffile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "index/dbf_idxfile.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "storage/dbf_parser.h"
#include "storage/dbf_rewrite.h"
#include "storage/dbf_str.h"

namespace storage {

using pager::EDbfError;
using pager::EDbfWriteError;
using pager::ELockTimeout;
using pager::GetLE16;
using pager::GetLE32;
using pager::kVersionDBase3;
using pager::kVersionDBase4;
using pager::kVersionDBase7;
using pager::kVersionFoxPro;
using pager::pfExclusiveCreate;
using pager::pfExclusiveOpen;
using pager::pfMemoryCreate;
using pager::pfNone;
using pager::pfReadOnly;
using pager::pfSharedCreate;
using pager::pfSharedOpen;
using pager::PutLE16;
using pager::PutLE32;
using pager::TPagedFileMode;

namespace {

constexpr int kMaxFields = 4095;
constexpr int kFoxProReserved = 263;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A key expression in upper case, its text literals ('…' and "…") kept as
// written: they are values, not names.
std::string UpperOutsideLiterals(std::string_view text) {
  std::string out(text);
  char closing = 0;
  for (char& c : out) {
    if (closing != 0) {
      if (c == closing) closing = 0;
    } else if (c == '\'' || c == '"') {
      closing = c;
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    }
  }
  return out;
}

// "Invalid DBF file. <What is wrong and where>."
EDbfError InvalidFile(std::string why) {
  if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] -= 'a' - 'A';
  return EDbfError(platform::FormatText(kStrInvalidDbfFileBecause, {why}));
}

std::string FieldNamed(int number, const std::string& name) {
  return "field " + std::to_string(number) + " (\"" + name + "\")";
}

bool IsMemoOrOle(char native) {
  return native == 'M' || native == 'B' || native == 'G' || native == 'W';
}

// Whether the field keeps its value in the memo file: FoxPro's 'B' is a
// double in the record itself.
bool InMemoFile(const TDbfFieldDef& def, int version) {
  const char native = def.NativeFieldType();
  return IsMemoOrOle(native) &&
         !(native == 'B' && version == pager::kVersionFoxPro);
}

// Field flags of a Visual FoxPro descriptor.
constexpr unsigned char kFoxSystem = 0x01;
constexpr unsigned char kFoxNullable = 0x02;
constexpr unsigned char kFoxBinary = 0x04;

// The code page a dBase 7 driver name implies: "DBWIN..." 1252,
// "DBHEBREW" 1255, "DB" + three or four digits, "FOX?? " + "WIN" or three
// digits; anything else 0.
int CodePageOfDriverName(const std::string& name) {
  auto digits = [](std::string_view s) {
    int value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    return s.empty() ? -1 : value;
  };
  if (name.rfind("DB", 0) == 0) {
    if (name.compare(2, 3, "WIN") == 0) return 1252;
    if (name.compare(2, 6, "HEBREW") == 0) return 1255;
    int cp = digits(std::string_view(name).substr(2, 3));
    if (cp < 0) return 0;
    if (name.size() > 5 && name[5] >= '0' && name[5] <= '9') {
      cp = cp * 10 + (name[5] - '0');
    }
    return cp;
  }
  if (name.rfind("FOX", 0) == 0 && name.size() >= 8) {
    if (name.compare(5, 3, "WIN") == 0) return 1252;
    int cp = digits(std::string_view(name).substr(5, 3));
    return cp < 0 ? 0 : cp;
  }
  return 0;
}

// Holds the tree lock of every index file of the table and marks their
// change (crash recovery, index/dbf_idxfile.h) from the first key until the
// record is written, so no other process sees keys without their record
// and a writer that dies in between leaves marks behind. Leaving without
// End(), by an exception, keeps the marks: the next user of an index file
// then rebuilds its tags from the records.
class TIndexChanges {
 public:
  explicit TIndexChanges(
      const std::vector<std::unique_ptr<idx::TIndexFile>>& files) {
    try {
      for (const auto& file : files) {
        guards_.push_back(
            std::make_unique<idx::TIndexFile::TTreeGuard>(file.get()));
        file->BeginChange();
        files_.push_back(file.get());
      }
    } catch (...) {
      Finish(true);  // nothing was changed yet
      throw;
    }
  }
  ~TIndexChanges() { Finish(false); }
  TIndexChanges(const TIndexChanges&) = delete;
  TIndexChanges& operator=(const TIndexChanges&) = delete;

  // The change is complete or undone: clears the marks (unless a write of
  // that file failed) and releases the tree locks.
  void End() { Finish(true); }
  // Whether tree locks of shared files are held: then every other handle
  // that changes the table waits for this change to end.
  bool HoldsTreeLocks() const {
    for (const idx::TIndexFile* file : files_) {
      if (file->IsShared() && file->Active()) return true;
    }
    return false;
  }

 private:
  void Finish(bool clean) {
    for (idx::TIndexFile* file : files_) file->EndChange(clean);
    files_.clear();
    while (!guards_.empty()) guards_.pop_back();
  }

  std::vector<std::unique_ptr<idx::TIndexFile::TTreeGuard>> guards_;
  std::vector<idx::TIndexFile*> files_;
};

}  // namespace

const TDbfGlobals& DbfGlobals() {
  static const TDbfGlobals globals = [] {
    TDbfGlobals g;
    g.ansi_code_page = platform::AnsiCodePage();
    g.default_language_driver = pager::DefaultLanguageDriver();
    g.computer_name = platform::ComputerName();
    return g;
  }();
  return globals;
}

TDbfFile::TDbfFile() { field_defs_.SetVersion(version_); }

TDbfFile::~TDbfFile() {
  try {
    CloseTable();
  } catch (...) {
    // Closing only writes a pending header; failures were flagged already.
  }
}

// ---- Overrides
// ----------------------------------------------------------------

void TDbfFile::SetRecordSize(int32_t size) {
  DropReadAhead();
  prev_buffer_.assign(size > 0 ? size : 0, 0);
  TPagedFile::SetRecordSize(size);
}

// A record that spans two 4 KiB pages of the file goes through the record
// journal (dbf_journal.h).
void TDbfFile::WriteRecord(int32_t n, const void* buffer) {
  WriteRecordWithEnd(n, buffer, false);
}

void TDbfFile::WriteAppendedRecord(int32_t n, const void* buffer) {
  // Only a handle with the file to itself may put the byte after its
  // record: a shared one could not know that nobody else is writing the
  // next record at this moment (another handle may open the file any
  // time).
  WriteRecordWithEnd(n, buffer, !IsShared());
}

void TDbfFile::WriteRecordWithEnd(int32_t n, const void* buffer,
                                  bool end_byte) {
  DropReadAhead();
  constexpr int64_t kPage = 4096;
  int64_t offset = PageOffset(n);
  bool spans = n > 0 && offset / kPage != (offset + RecordSize() - 1) / kPage &&
               !IsMemoryModeTable() && Mode() != pfReadOnly;
  bool journaled = spans && JournalRecord(n, buffer);
  if (end_byte) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    appended_.assign(bytes, bytes + RecordSize());
    appended_.push_back(0x1A);
    WriteRecordBytes(n, appended_.data(), 1);
  } else {
    TPagedFile::WriteRecord(n, buffer);
  }
  if (journaled) {
    // Durable: the journal goes only once the record is on the disk. Were
    // the push to fail, the journal goes all the same: an entry left behind
    // could later put this image back over someone else's newer record.
    if (durable_) SyncToDisk();
    EndJournal();
  }
}

bool TDbfFile::JournalRecord(int32_t n, const void* buffer) {
  return journal_.Write(FileSystem(), FileName(), n,
                        static_cast<const unsigned char*>(buffer),
                        RecordSize());
}

void TDbfFile::EndJournal() { journal_.End(); }

// A journal naming a record past the table's records belongs to an append
// whose record never reached the file whole: its writer died inside
// AppendRecord, before it could report the record stored. Writing it now
// would add a record that nobody was told of and that no tag has a key for
// unless a rebuild follows; dropping it leaves the table as it was before
// that append. (The slot the header may already count is no record: the
// next open counts whole records only.)
bool TDbfFile::ReplayJournals() {
  if (!Active() || IsMemoryModeTable() || Mode() == pfReadOnly) return false;
  bool wrote = false;
  for (TDeadJournal& journal : FindDeadJournals(
           FileSystem(), FileName(), journal_.Path(), RecordSize(), true)) {
    if (journal.state == jsDamaged) {
      SetJournalAside(journal);
      continue;
    }
    if (journal.state == jsSound) {
      int32_t count = RecordCount();
      if (journal.record > count) {
        ReportJournal(platform::FormatText(
            kStrJournalPastCount, {journal.path, std::to_string(journal.record),
                                   std::to_string(count)}));
      } else {
        DropReadAhead();
        TPagedFile::WriteRecord(journal.record, journal.image.data());
        if (WriteError()) {
          // The journal still holds the whole record: the next one tries.
          ClearWriteError();
          ReportJournal(platform::FormatText(
              kStrJournalKept, {journal.path, std::to_string(journal.record)}));
          continue;
        }
        wrote = true;
      }
    }
    journal.file.reset();
    FileSystem().Delete(journal.path);
  }
  return wrote;
}

// Every writer of a table with indexes passes the tree lock of its first
// index file, so journals are replayed under it: nobody edits a record
// while its journalled image is being put back. The index files' own
// recovery has already replayed the journals of writers that died inside a
// change; one found here belongs to no change the indexes know of, so when
// it writes a record every tag is rebuilt.
void TDbfFile::ReplayJournalsAtOpen() {
  if (!OtherJournalsExist(FileName(), journal_.Path())) return;
  if (index_files_.empty()) {
    ReplayJournals();
    return;
  }
  idx::TIndexFile::TTreeGuard guard(index_files_.front().get());
  if (!ReplayJournals()) return;
  for (auto& index : index_files_) {
    if (index->KeysMaintained()) index->RebuildTags();
  }
}

void TDbfFile::LoadJournalImages() {
  journal_images_.clear();
  for (TDeadJournal& journal : FindDeadJournals(
           FileSystem(), FileName(), journal_.Path(), RecordSize(), false)) {
    if (journal.state == jsDamaged) {
      ReportJournal(platform::FormatText(kStrJournalNotUsed,
                                         {journal.path, journal.problem}));
    } else if (journal.state == jsSound && journal.record <= RecordCount()) {
      journal_images_[journal.record] = std::move(journal.image);
    }
  }
}

void TDbfFile::UseJournalImage(int32_t n, void* buffer, int32_t& got) const {
  auto it = journal_images_.find(n);
  if (it == journal_images_.end()) return;
  std::memcpy(buffer, it->second.data(), it->second.size());
  got = static_cast<int32_t>(it->second.size());
}

void TDbfFile::SetJournalAside(TDeadJournal& journal) {
  std::string aside = SetAsidePath(journal.path);
  if (!FileSystem().Rename(journal.path, aside)) aside = "(could not rename)";
  journal.file.reset();
  ReportJournal(platform::FormatText(kStrJournalSetAside,
                                     {journal.path, journal.problem, aside}));
}

void TDbfFile::ReportJournal(const std::string& line) {
  if (journal_report_) {
    journal_report_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

int32_t TDbfFile::ReadRecordAhead(int32_t n, void* buffer, bool forward) {
  int32_t size = RecordSize();
  if (size <= 0) return 0;
  if (n < ahead_first_ || n >= ahead_first_ + ahead_count_) {
    ahead_count_ = 0;
    int32_t count = RecordCount();
    if (n < 1 || n > count) return ReadRecord(n, buffer);
    // About 64 KiB a block: few system calls, little memory.
    constexpr int32_t kBlockBytes = 64 * 1024;
    int32_t per_block = std::max<int32_t>(1, kBlockBytes / size);
    int32_t first = forward ? n : std::max<int32_t>(1, n - per_block + 1);
    int32_t last = forward ? std::min<int32_t>(count, n + per_block - 1) : n;
    ahead_.resize(static_cast<size_t>(last - first + 1) * size);
    int64_t got = ReadBytes(PageOffset(first), ahead_.data(),
                            static_cast<int64_t>(ahead_.size()), false);
    ahead_first_ = first;
    ahead_count_ = static_cast<int32_t>(got / size);
    if (n >= ahead_first_ + ahead_count_) return ReadRecord(n, buffer);
  }
  std::memcpy(buffer,
              ahead_.data() + static_cast<size_t>(n - ahead_first_) * size,
              size);
  if (!journal_images_.empty()) UseJournalImage(n, buffer, size);
  return size;
}

void TDbfFile::AcquireExclusive() {
  TPagedFile::AcquireExclusive();
  if (IsShared()) return;
  for (auto& index : index_files_) index->AcquireExclusive();
  if (memo_file_ != nullptr) memo_file_->AcquireExclusive();
}

void TDbfFile::ReleaseExclusive() {
  for (auto& index : index_files_) index->ReleaseExclusive();
  if (memo_file_ != nullptr) memo_file_->ReleaseExclusive();
  TPagedFile::ReleaseExclusive();
}

void TDbfFile::HeaderChanged() {
  if (HeaderSize() == 0) return;
  int year, month, day;
  platform::DecodeDate(platform::Date(), year, month, day);
  unsigned char* date = Header() + header_offset::kUpdateDate;
  date[0] = static_cast<unsigned char>((year - 1900) & 0xFF);
  date[1] = static_cast<unsigned char>(month);
  date[2] = static_cast<unsigned char>(day);
  TPagedFile::HeaderChanged();
  // The end-of-file byte after the last whole record. Readers never need it,
  // and an append overwrites it with the next record. While another handle
  // may be appending, the byte could land on a record that handle is
  // writing at this moment (records are written outside the header lock),
  // so it is left out until this handle is the only writer.
  if (end_byte_with_record_ || !IsSoleWriter()) return;
  SetPosition(PageOffset(RecordCount() + 1));
  WriteByteHere(0x1A);
}

int32_t TDbfFile::RecordCount() {
  int32_t from_size = TPagedFile::RecordCount();
  if (!padded_tail_) return from_size;
  // The bytes after the header's records began with 0x1A at open: they are
  // padding or stale data, not records. The header's count stays the truth
  // until real records reach past them.
  if (IsShared()) {
    unsigned char count[4];
    if (ReadBytes(header_offset::kRecordCount, count, 4, false) == 4) {
      std::memcpy(Header() + header_offset::kRecordCount, count, 4);
    }
  }
  int32_t from_header =
      static_cast<int32_t>(std::min<uint32_t>(HeaderRecordCount(), INT32_MAX));
  if (from_header >= from_size) {
    padded_tail_ = false;
    return from_size;
  }
  return from_header;
}

// ---- Opening
// ---------------------------------------------------------------------

void TDbfFile::DecideVersion() {
  unsigned char b = Header()[header_offset::kVersion];
  // dBase II also starts with 0x02, but its first field descriptor follows
  // at byte 8: a name there and a type letter at byte 19 (reserved, zero,
  // in a FoxBASE header).
  const unsigned char* h = Header();
  if (b == 0x02 && h[8] >= 'A' && h[8] <= 'Z' &&
      (h[19] == 'C' || h[19] == 'N' || h[19] == 'L')) {
    throw InvalidFile(
        "a dBase II table (16-byte field descriptors from byte 8), which is "
        "not read here");
  }
  switch (b & version_byte::kLevelBits) {
    case 2:
    case 5:
      version_ = kVersionFoxPro;
      break;
    case 3:
      version_ = Header()[header_offset::kLanguageDriver] == 0 ? kVersionDBase3
                                                               : kVersionDBase4;
      break;
    case 4:
      // Perl's XBase module marks its dBase IV tables 0x04 (0x84 with
      // memos) and gives them the 32-byte descriptors of level 4. The header
      // length tells the layouts apart: 32 + 32n + 1 is never 68 + 48n + 1.
      // (A 0x04 header too short for one field is a cut-off level 7 one.)
      version_ = (b == 0x84 || (b == 0x04 && HeaderLength() >= 65)) &&
                         HasShortDescriptors()
                     ? kVersionDBase4
                     : kVersionDBase7;
      break;
    default:
      if (b == version_byte::kVisualFoxPro ||
          b == version_byte::kVisualFoxProAutoInc ||
          b == version_byte::kFoxProWithMemo ||
          b == version_byte::kFoxProOther) {
        version_ = kVersionFoxPro;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", b);
        throw InvalidFile(std::string("the version byte ") + hex +
                          " (byte 0) names no kind of table");
      }
  }
  field_defs_.SetVersion(version_);
}

bool TDbfFile::HasShortDescriptors() {
  const int32_t length = HeaderLength();
  unsigned char end = 0;
  return length >= 33 && (length - 33) % 32 == 0 &&
         ReadBytes(length - 1, &end, 1, false) == 1 && end == 0x0D;
}

void TDbfFile::ReadCodePage() {
  if (version_ != kVersionDBase7) {
    language_driver_ = Header()[header_offset::kLanguageDriver];
    file_code_page_ = pager::DriverCodePage(language_driver_);
  } else {
    const char* name_bytes = reinterpret_cast<const char*>(
        Header() + header_offset::kLanguageDriverName);
    std::string name(
        name_bytes,
        strnlen(name_bytes, header_offset::kLanguageDriverNameSize));
    try {
      language_driver_ = pager::DriverIdOfName(name);
    } catch (const platform::EConvertError&) {
      // A name whose code-page part is not a number names no driver.
      language_driver_ = 0;
    }
    // The driver's own code page where the name names one ("BGDB868" holds
    // no code page in the usual place).
    file_code_page_ = language_driver_ != 0
                          ? pager::DriverCodePage(language_driver_)
                          : CodePageOfDriverName(name);
  }
  use_code_page_ =
      file_code_page_ != 0 ? file_code_page_ : DbfGlobals().ansi_code_page;
}

void TDbfFile::OpenTable() {
  if (Active()) return;
  open_aborted_ = false;
  padded_tail_ = false;
  // A writer finishes a rewrite that was killed after its commit before it
  // opens the table, and again should one have been committed meanwhile
  // (storage/dbf_rewrite.h).
  const bool writer = (Mode() == pfSharedOpen || Mode() == pfExclusiveOpen) &&
                      FileSystem().Exists(FileName());
  if (writer) FinishSwaps(FileSystem(), FileName());
  OpenFile();
  if (writer && SwapCommitted(FileSystem(), FileName())) {
    CloseFile();
    FinishSwaps(FileSystem(), FileName());
    OpenFile();
  }
  try {
    if (!IsCreateMode()) {
      SetHeaderSize(32);
      DecideVersion();
      SetRecordSize(RecordLength());
      SetHeaderSize(HeaderLength());
      if (RecordSize() == 0 || HeaderSize() == 0) {
        SetRecordSize(0);
        SetHeaderSize(0);
        open_aborted_ = true;
        return;
      }
      // A header length shorter than the header block cannot hold the
      // header itself: its fields would be read from beyond it.
      if (HeaderSize() < HeaderBlockSize()) {
        throw InvalidFile("the header length " + std::to_string(HeaderSize()) +
                          " (bytes 8-9) is shorter than the header block of " +
                          std::to_string(HeaderBlockSize()) + " bytes");
      }
      bool rewrite = false;
      CheckRecordCount(rewrite);
      uint32_t count = HeaderRecordCount();
      ReadCodePage();
      ReadFieldDescriptors();
      // Reading the descriptors re-reads the header; keep a repaired count.
      PutLE32(Header() + header_offset::kRecordCount, count);
      bool has_memo = false;
      for (int i = 0; i < field_defs_.Count(); ++i) {
        if (InMemoFile(field_defs_[i], version_)) has_memo = true;
      }
      if (has_memo) OpenMemoFile(false);
      if (version_ != kVersionFoxPro) {
        if (has_memo) {
          Header()[header_offset::kVersion] |= version_byte::kMemoBit;
        } else {
          Header()[header_offset::kVersion] &=
              static_cast<unsigned char>(~version_byte::kMemoBit);
        }
        rewrite = true;
      }
      if (version_ != kVersionFoxPro &&
          Header()[header_offset::kProductionIndex] != 0 &&
          use_production_index_) {
        OpenProductionIndex();
        if (open_aborted_) return;
      }
      if (rewrite && Mode() != pfReadOnly) RewriteHeaderAtOpen();
    }
    for (auto& index : index_files_) {
      if (!index->Active()) index->OpenIndex();
    }
    // A new table has no journals; one left beside an older table of the
    // same name is not for it.
    if (!IsCreateMode() && Mode() == pfReadOnly) {
      LoadJournalImages();
    } else if (!IsCreateMode() && (IsShared() || Mode() == pfExclusiveOpen)) {
      ReplayJournalsAtOpen();
    }
    if (writer) RemoveRewriteLeftovers(FileSystem(), FileName());
  } catch (...) {
    CloseTable();
    throw;
  }
}

// Writes the header read at open back (with its repairs). Other processes
// may have counted appends since it was read: under the header lock, when
// the count on disk is no longer the one read at open and is larger, it
// wins, so an open never takes another process's appends away.
void TDbfFile::RewriteHeaderAtOpen() {
  if (!IsShared()) {
    HeaderChanged();
    return;
  }
  LockRecord(0, true);
  unsigned char now[4];
  if (ReadBytes(header_offset::kRecordCount, now, 4, false) == 4 &&
      GetLE32(now) != count_at_open_ && GetLE32(now) > HeaderRecordCount()) {
    std::memcpy(Header() + header_offset::kRecordCount, now, 4);
  }
  HeaderChanged();
  UnlockRecord(0);
}

void TDbfFile::CheckRecordCount(bool& rewrite) {
  int32_t from_size = TPagedFile::RecordCount();
  uint32_t in_header = HeaderRecordCount();
  count_at_open_ = in_header;
  int32_t count = from_size;
  if (static_cast<uint32_t>(from_size) > in_header) {
    // Whole records past the header's count are records a writer added
    // before it could count them; a gap a dead appender left may sit among
    // them. The count runs to the last of them that starts with a deletion
    // flag. Block padding, stale bytes after an end marker (0x1A right after
    // the counted records) or a damaged copy at the end are not records:
    // no flagged record follows them.
    count = static_cast<int32_t>(in_header);
    for (int32_t n = count + 1; n <= from_size; ++n) {
      unsigned char flag = 0;
      if (ReadBytes(PageOffset(n), &flag, 1, false) != 1) break;
      if (flag == 0x1A && n == static_cast<int32_t>(in_header) + 1) break;
      if (flag == ' ' || flag == '*') count = n;
    }
    if (count < from_size) padded_tail_ = true;
  }
  if (static_cast<uint32_t>(count) != in_header) {
    PutLE32(Header() + header_offset::kRecordCount,
            static_cast<uint32_t>(count));
    rewrite = true;
  }
}

void TDbfFile::ReadFieldDescriptors() {
  int32_t header_length = HeaderLength();
  int32_t record_length = RecordLength();
  SetHeaderSize(HeaderBlockSize());
  SetRecordSize(DescriptorSize());
  try {
    int count = (header_length - HeaderBlockSize()) / DescriptorSize();
    if (count == 0 && record_length == 1) {
      // A table without fields (legal: shapefiles have them) has records
      // of the deletion flag alone.
      field_defs_.Clear();
      lock_field_ = nullptr;
      null_flags_ = nullptr;
      has_autoinc_ = false;
      SetRecordSize(record_length);
      SetHeaderSize(header_length);
      return;
    }
    if (count < 1) {
      throw EDbfError(platform::FormatText(
          kStrInvalidFieldCount, {std::to_string(std::max(count, 0))}));
    }
    int32_t end = ReadFieldList(count, false);
    // Some writers keep a character length above 255 in the decimal byte at
    // every level; read so only when that alone makes the fields fill the
    // record exactly, which a well-formed table never needs.
    if (end != record_length && version_ != kVersionFoxPro &&
        ReadFieldList(count, true) != record_length) {
      end = ReadFieldList(count, false);
    } else if (end != record_length && version_ != kVersionFoxPro) {
      end = record_length;
    }
    // Fields that reach past the record would be read past its buffer.
    for (int i = 0; i < field_defs_.Count(); ++i) {
      const TDbfFieldDef& def = field_defs_[i];
      if (def.Offset() + def.Size() > record_length) {
        throw InvalidFile(FieldNamed(i + 1, def.FieldName()) +
                          " ends at byte " +
                          std::to_string(def.Offset() + def.Size()) +
                          " of the record, past the record length " +
                          std::to_string(record_length) + " (bytes 10-11)");
      }
    }
    if (end > record_length) {
      throw InvalidFile("the fields end past the record length " +
                        std::to_string(record_length) + " (bytes 10-11)");
    }
    if (Mode() != pfReadOnly)
      RefuseLyingLengths(header_length, record_length, end);
    if (version_ == kVersionDBase7) {
      ReadProperties(PageOffset(field_defs_.Count() + 1));
    }
  } catch (...) {
    SetRecordSize(record_length);
    SetHeaderSize(header_length);
    throw;
  }
  SetRecordSize(record_length);
  SetHeaderSize(header_length);
}

// A header or record length that the field list cannot explain would put
// every record written from now on where no reader looks for it (and take
// the records already there out of the count): such a table is read, never
// written. Other programs leave a byte or two after the descriptors' end
// mark, or none, and FoxPro keeps 263 bytes for its database container
// there; level 7 keeps its field properties there.
void TDbfFile::RefuseLyingLengths(int32_t header_length, int32_t record_length,
                                  int32_t fields_end) {
  constexpr int32_t kMostAfterDescriptors = 263 + 32;
  const int32_t descriptors_end =
      HeaderBlockSize() + field_defs_.Count() * DescriptorSize() + 1;
  const bool too_long = version_ != kVersionDBase7 &&
                        header_length > descriptors_end + kMostAfterDescriptors;
  if (too_long || header_length > StreamSize()) {
    throw InvalidFile("the header length " + std::to_string(header_length) +
                      " (bytes 8-9) disagrees with the " +
                      std::to_string(field_defs_.Count()) +
                      " fields, whose descriptors end at byte " +
                      std::to_string(descriptors_end) +
                      (too_long ? ""
                                : ", or with the file's size of " +
                                      std::to_string(StreamSize()) + " bytes") +
                      "; the table is not written");
  }
  if (record_length != fields_end) {
    throw InvalidFile(
        "the record length " + std::to_string(record_length) +
        " (bytes 10-11) disagrees with the fields, which end at byte " +
        std::to_string(fields_end) + "; the table is not written");
  }
}

int32_t TDbfFile::ReadFieldList(int count, bool wide_characters) {
  field_defs_.Clear();
  lock_field_ = nullptr;
  null_flags_ = nullptr;
  has_autoinc_ = false;
  int32_t offset = 1;
  int next_null_bit = 0;
  for (int i = 1;; ++i) {
    ReadFieldDescriptor(i, offset, next_null_bit, wide_characters);
    if (i + 1 > count) break;
    unsigned char next = 0;
    if (ReadBytes(PageOffset(i + 1), &next, 1, false) != 1 || next == 0x0D) {
      break;
    }
    if (i + 1 > kMaxFields) {
      throw EDbfError(
          platform::FormatText(kStrInvalidFieldCount, {std::to_string(count)}));
    }
  }
  return offset;
}

void TDbfFile::ReadFieldDescriptor(int i, int32_t& offset, int& next_null_bit,
                                   bool wide_characters) {
  std::vector<unsigned char> d(DescriptorSize(), 0);
  ReadRecord(i, d.data());
  int name_length = version_ == kVersionDBase7
                        ? descriptor_offset::kLevel7NameSize
                        : descriptor_offset::kNameSize;
  const char* raw = reinterpret_cast<const char*>(d.data());
  std::string name = Upper(std::string(raw, strnlen(raw, name_length)));
  char type;
  int32_t length, decimals;
  uint32_t autoinc = 0;
  if (version_ == kVersionDBase7) {
    type = static_cast<char>(d[descriptor_offset::kLevel7Type]);
    length = d[descriptor_offset::kLevel7Length];
    decimals = d[descriptor_offset::kLevel7Decimals];
    autoinc = GetLE32(d.data() + descriptor_offset::kLevel7AutoIncNext);
  } else {
    type = static_cast<char>(d[descriptor_offset::kType]);
    length = d[descriptor_offset::kLength];
    decimals = d[descriptor_offset::kDecimals];
    if ((version_ == kVersionFoxPro || wide_characters) &&
        (type == 'C' || type == 'c')) {
      length += 256 * decimals;
      decimals = 0;
    }
  }
  TDbfFieldDef& def = field_defs_.Add();
  def.SetFieldName(name);
  def.SetOffset(offset);
  def.SetSize(length);
  def.SetPrecision(decimals);
  def.SetNativeFieldType(type);
  // The native type normalises sizes; the bytes on disk are what they are.
  def.SetSize(length);
  def.SetPrecision(decimals);
  if (def.NativeFieldType() == 'C') def.SetStoredCharLength(length);
  def.SetAutoIncNext(autoinc);
  int64_t at = int64_t{HeaderBlockSize()} + int64_t{i - 1} * DescriptorSize();
  if (name.empty()) {
    throw InvalidFile("field " + std::to_string(i) +
                      " has no name (descriptor at byte " + std::to_string(at) +
                      ")");
  }
  if (def.NativeFieldType() == 0) {
    int type_at = version_ == kVersionDBase7 ? descriptor_offset::kLevel7Type
                                             : descriptor_offset::kType;
    char shown[16];
    std::snprintf(shown, sizeof shown,
                  type >= 0x20 && type < 0x7F ? "'%c'" : "0x%02X",
                  static_cast<unsigned char>(type));
    throw InvalidFile(FieldNamed(i, name) + " has the unknown type " + shown +
                      " (byte " + std::to_string(at + type_at) + ")");
  }
  // A binary value has a fixed width: a narrower field would be read and
  // written past its end.
  if (def.Size() < BinaryWidth(def)) {
    throw InvalidFile(FieldNamed(i, name) + " of type '" +
                      std::string(1, def.NativeFieldType()) + "' is " +
                      std::to_string(def.Size()) +
                      " bytes wide; its values "
                      "need " +
                      std::to_string(BinaryWidth(def)));
  }
  if (def.NativeFieldType() == '+') has_autoinc_ = true;
  // Each variable-length field has a length bit, then each nullable field a
  // null bit, in the order of the fields.
  if (version_ == kVersionFoxPro && IsVarLengthType(def.NativeFieldType())) {
    def.SetVarLengthPosition(next_null_bit++);
  }
  if (version_ == kVersionFoxPro &&
      (d[descriptor_offset::kFoxProFlags] & kFoxNullable) != 0 &&
      name != "_NULLFLAGS") {
    def.SetNullPosition(next_null_bit++);
  }
  if (name == "_DBASELOCK") {
    lock_field_ = &def;
    lock_name_length_ = std::min<int32_t>(
        length - 8, static_cast<int32_t>(DbfGlobals().computer_name.size()));
    if (lock_name_length_ < 0) lock_name_length_ = 0;
  } else if (name == "_NULLFLAGS") {
    null_flags_ = &def;
  }
  offset += length;
}

void TDbfFile::ReadProperties(int64_t position) {
  int32_t header_length = HeaderLength();
  if (position + 16 >= header_length) return;
  unsigned char block[16];
  if (ReadBytes(position, block, 16, false) != 16) return;
  int entries = GetLE16(block);
  int array_at = GetLE16(block + 2);
  for (int e = 0; e < entries; ++e) {
    unsigned char entry[15];
    if (ReadBytes(position + array_at + e * 15, entry, 15, false) != 15) return;
    int field_no = GetLE16(entry + 2);
    if (field_no == 0 || field_no > field_defs_.Count()) continue;
    TDbfFieldDef& def = field_defs_[field_no - 1];
    int kind = entry[4];
    int value_at = GetLE16(entry + 11);
    int value_length = GetLE16(entry + 13);
    if (kind == 1) {
      def.SetRequired(true);
      continue;
    }
    std::vector<unsigned char>* target = kind == 2   ? &def.MinBuf()
                                         : kind == 3 ? &def.MaxBuf()
                                         : kind == 4 ? &def.DefaultBuf()
                                                     : nullptr;
    if (target == nullptr) continue;
    target->assign(def.Size(), 0);
    int n = std::min<int>(value_length, def.Size());
    if (n > 0) ReadBytes(position + value_at, target->data(), n, false);
    if (kind == 2) def.SetHasMin(true);
    if (kind == 3) def.SetHasMax(true);
    if (kind == 4) def.SetHasDefault(true);
  }
}

std::string TDbfFile::FindCompanion(const std::string& path) const {
  if (FileSystem().Exists(path)) return path;
  return platform::FindFileIgnoringCase(path);
}

void TDbfFile::OpenMemoFile(bool create) {
  std::string name = platform::ChangeFileExt(FileName(), MemoFileExtension());
  std::string existing = FindCompanion(name);
  if (!create && existing.empty() && !IsMemoryModeTable()) {
    memo_file_ = std::make_unique<TNullMemoFile>(this, version_);
    memo_file_->SetFileName(name);
    return;
  }
  if (!create && !existing.empty()) name = existing;
  // A dBase IV table whose driver byte is 0 reads as level 3, but its
  // version byte (0x8B) still says its memos have the dBase IV layout. An
  // existing memo file then says its own layout (TMemoFile).
  int memo_version = version_;
  if (version_ == kVersionDBase3 &&
      (Header()[header_offset::kVersion] & version_byte::kDBase4MemoBit) != 0) {
    memo_version = kVersionDBase4;
  }
  memo_file_ = std::make_unique<TMemoFile>(this, memo_version);
  memo_file_->SetFileSystem(&FileSystem());
  memo_file_->SetWaitLimit(WaitLimit());
  memo_file_->SetFileName(name);
  memo_file_->SetMode(Mode());
  memo_file_->SetAutoCreate(create && AutoCreate());
  memo_file_->SetRequestedBlockSize(memo_block_size_);
  memo_file_->OpenMemo();
}

void TDbfFile::OpenProductionIndex() {
  std::string name = FindCompanion(platform::ChangeFileExt(FileName(), ".mdx"));
  // A file that is no index at all holds nothing of one: it counts as
  // missing, and a declared tag makes the index anew (AttachIndex).
  if (!name.empty() && idx::IsNotAProductionIndex(FileSystem(), name)) {
    name.clear();
  }
  if (name.empty()) {
    bool delete_link = true;
    if (on_index_missing_) on_index_missing_(delete_link);
    if (delete_link) {
      Header()[header_offset::kProductionIndex] = 0;
    } else {
      open_aborted_ = true;
    }
    return;
  }
  auto index = std::make_unique<idx::TIndexFile>(this);
  index->SetFileSystem(&FileSystem());
  index->SetDurable(durable_);
  index->SetWaitLimit(WaitLimit());
  index->SetFileName(name);
  index->SetMode(Mode());
  index->SetAutoCreate(false);
  index->SetCodePage(use_code_page_);
  index->SetOnLocaleError(on_locale_error_);
  index->OpenIndex();
  if (index->NotOpened()) return;
  mdx_file_ = index.get();
  std::vector<std::string> tags;
  index->ListTags(tags);
  for (const std::string& tag : tags) RegisterIndex(tag, mdx_file_);
  index_files_.push_back(std::move(index));
}

void TDbfFile::CloseTable() {
  if (!Active()) return;
  journal_.Remove(FileSystem());
  for (auto& index : index_files_) index->CloseIndex();
  if (memo_file_ != nullptr) memo_file_->CloseMemo();
  memo_file_.reset();
  CloseFile();
  edit_locks_.clear();  // closing released them
  if (mdx_file_ != nullptr) {
    UnregisterIndex(mdx_file_);
    index_files_.erase(
        std::remove_if(index_files_.begin(), index_files_.end(),
                       [this](const auto& f) { return f.get() == mdx_file_; }),
        index_files_.end());
    mdx_file_ = nullptr;
  }
  prev_buffer_.clear();
  blank_record_.clear();
  journal_images_.clear();
  DropReadAhead();
  language_driver_ = 0;
  padded_tail_ = false;
}

// ---- Creating
// --------------------------------------------------------------------

void TDbfFile::CreateTable(const TDbfFieldDefs& fields,
                           int32_t memo_block_size) {
  memo_block_size_ = memo_block_size;
  SetRecordCount(0);
  if (language_driver_ == 0) {
    language_driver_ = DbfGlobals().default_language_driver;
  }
  file_code_page_ = pager::DriverCodePage(language_driver_);
  use_code_page_ =
      file_code_page_ != 0 ? file_code_page_ : DbfGlobals().ansi_code_page;
  field_defs_.SetVersion(version_);
  SetHeaderSize(HeaderBlockSize());
  SetRecordSize(DescriptorSize());
  std::memset(Header(), 0, HeaderBlockSize());
  if (version_ == kVersionDBase7) {
    Header()[header_offset::kVersion] = version_byte::kDBase7;
    std::string name = pager::DriverName(
        file_code_page_, pager::DriverLanguageId(language_driver_), false);
    std::memcpy(Header() + header_offset::kLanguageDriverName, name.data(),
                std::min<size_t>(name.size(),
                                 header_offset::kLanguageDriverNameSize - 1));
  } else {
    Header()[header_offset::kVersion] = version_ == kVersionFoxPro
                                            ? version_byte::kFoxBase
                                            : version_byte::kDBase3;
    Header()[header_offset::kLanguageDriver] =
        version_ == kVersionDBase3
            ? 0
            : static_cast<unsigned char>(language_driver_);
  }
  int32_t offset = 1;
  bool has_memo = false;
  try {
    field_defs_.Clear();
    for (int i = 0; i < fields.Count(); ++i) {
      const TDbfFieldDef& source = fields[i];
      TDbfFieldDef& def = field_defs_.Add();
      def.Assign(source);
      def.SetFieldName(Upper(source.FieldName()));
      def.SetOffset(offset);
      if (InMemoFile(def, version_)) has_memo = true;
      if (def.NativeFieldType() == '+') has_autoinc_ = true;
      WriteDescriptor(i + 1, def, offset);
      offset += def.Size();
    }
    SetPosition(PageOffset(fields.Count() + 1));
    WriteByteHere(0x0D);
    if (has_memo) {
      unsigned char& version = Header()[header_offset::kVersion];
      if (version_ == kVersionDBase3) version |= version_byte::kMemoBit;
      if (version_ == kVersionFoxPro && version == version_byte::kFoxBase) {
        version = version_byte::kFoxProWithMemo;
      }
      if (version_ == kVersionDBase4 || version_ == kVersionDBase7) {
        version |= version_byte::kDBase4MemoBits;
      }
    }
    PutLE16(Header() + header_offset::kRecordLength,
            static_cast<uint16_t>(offset));
    PutLE16(Header() + header_offset::kHeaderLength,
            static_cast<uint16_t>(
                fields.Count() * DescriptorSize() + HeaderBlockSize() + 1 +
                (version_ == kVersionFoxPro ? kFoxProReserved : 0)));
    TPagedFile::HeaderChanged();
  } catch (...) {
    SetRecordSize(RecordLength());
    SetHeaderSize(HeaderLength());
    throw;
  }
  SetRecordSize(RecordLength());
  SetHeaderSize(HeaderLength());
  RefreshFileSize();
  HeaderChanged();
  if (has_memo && memo_file_ == nullptr) OpenMemoFile(true);
}

void TDbfFile::WriteDescriptor(int i, TDbfFieldDef& def, int32_t offset) {
  std::vector<unsigned char> d(DescriptorSize(), 0);
  const std::string& name = def.FieldName();
  char type = def.NativeFieldType();
  if (version_ == kVersionDBase7) {
    std::memcpy(
        d.data(), name.data(),
        std::min<size_t>(name.size(), descriptor_offset::kLevel7NameSize - 1));
    d[descriptor_offset::kLevel7Type] = static_cast<unsigned char>(type);
    d[descriptor_offset::kLevel7Length] =
        static_cast<unsigned char>(def.Size());
    d[descriptor_offset::kLevel7Decimals] =
        static_cast<unsigned char>(def.Precision());
    PutLE32(d.data() + descriptor_offset::kLevel7AutoIncNext,
            def.AutoIncNext());
  } else {
    std::memcpy(
        d.data(), name.data(),
        std::min<size_t>(name.size(), descriptor_offset::kNameSize - 1));
    d[descriptor_offset::kType] = static_cast<unsigned char>(type);
    if (version_ == kVersionFoxPro) {
      PutLE32(d.data() + descriptor_offset::kFoxProFieldOffset,
              static_cast<uint32_t>(offset));
      if (type == 'C') {
        d[descriptor_offset::kLength] =
            static_cast<unsigned char>(def.Size() % 256);
        d[descriptor_offset::kDecimals] =
            static_cast<unsigned char>(def.Size() / 256);
      } else {
        d[descriptor_offset::kLength] = static_cast<unsigned char>(def.Size());
        d[descriptor_offset::kDecimals] =
            static_cast<unsigned char>(def.Precision());
      }
      // The flags keep what the null flags field's bits mean.
      if (def.NullPosition() >= 0)
        d[descriptor_offset::kFoxProFlags] |= kFoxNullable;
      if (type == 'Q' || type == 'W')
        d[descriptor_offset::kFoxProFlags] |= kFoxBinary;
      // The null flags are the table's own bytes, hidden from its users.
      if (type == '0' && name == "_NULLFLAGS")
        d[descriptor_offset::kFoxProFlags] |= kFoxSystem | kFoxBinary;
      unsigned char& version = Header()[header_offset::kVersion];
      if (type == '+') {
        version = version_byte::kVisualFoxProAutoInc;
      } else if ((IsVisualFoxProType(type) ||
                  (IsMemoOrOle(type) && def.Size() == 4)) &&
                 version != version_byte::kVisualFoxProAutoInc) {
        // FoxPro 2 has only 10-byte memo pointers: a 4-byte one is Visual
        // FoxPro's.
        version = version_byte::kVisualFoxPro;
      }
    } else {
      d[descriptor_offset::kLength] = static_cast<unsigned char>(def.Size());
      d[descriptor_offset::kDecimals] =
          static_cast<unsigned char>(def.Precision());
    }
  }
  WriteRecord(i, d.data());
}

// ---- Records
// ---------------------------------------------------------------------

void TDbfFile::BuildBlankRecord() {
  blank_record_.assign(RecordSize(), ' ');
  for (int i = 0; i < field_defs_.Count(); ++i) {
    TDbfFieldDef& def = field_defs_[i];
    if (def.Offset() + def.Size() > RecordSize()) continue;
    unsigned char* p = blank_record_.data() + def.Offset();
    char t = def.NativeFieldType();
    if (&def == null_flags_) {
      std::memset(p, 0xFF, def.Size());
    } else if (t == '+' || t == '0' || t == '@' || t == 'I' || t == 'O' ||
               t == 'Y' || t == 'W' || (t == 'M' && def.Size() == 4) ||
               (version_ == kVersionFoxPro && (t == 'B' || t == 'T'))) {
      // FoxPro's doubles and date-times are binary too: zero bytes are
      // their blank, where spaces would read as a made-up value.
      std::memset(p, 0, def.Size());
    } else if (IsVarLengthType(t) && def.Size() > 0) {
      p[def.Size() - 1] = 0;  // with its length bit set (0xFF): empty
    }
  }
  for (int i = 0; i < field_defs_.Count(); ++i) {
    TDbfFieldDef& def = field_defs_[i];
    if (!def.HasDefault() ||
        def.DefaultBuf().size() < static_cast<size_t>(def.Size())) {
      continue;
    }
    std::memcpy(blank_record_.data() + def.Offset(), def.DefaultBuf().data(),
                def.Size());
    if (null_flags_ != nullptr && def.NullPosition() >= 0) {
      int bit = def.NullPosition();
      blank_record_[null_flags_->Offset() + bit / 8] &=
          static_cast<unsigned char>(~(1u << (bit % 8)));
    }
  }
}

void TDbfFile::InitRecord(unsigned char* buffer) {
  if (blank_record_.size() != static_cast<size_t>(RecordSize())) {
    BuildBlankRecord();
  }
  std::memcpy(buffer, blank_record_.data(), blank_record_.size());
}

void TDbfFile::StampLockField(unsigned char* record) {
  if (lock_field_ == nullptr || lock_field_->Size() < 8) return;
  unsigned char* p = record + lock_field_->Offset();
  uint16_t counter = static_cast<uint16_t>(GetLE16(p) + 1);
  PutLE16(p, counter);
  int year, month, day, hour, minute, second, msec;
  platform::TDateTime now = platform::Now();
  platform::DecodeDate(now, year, month, day);
  platform::DecodeTime(now, hour, minute, second, msec);
  p[2] = static_cast<unsigned char>(hour);
  p[3] = static_cast<unsigned char>(minute);
  p[4] = static_cast<unsigned char>(second);
  p[5] = static_cast<unsigned char>((year - 1900) & 0xFF);
  p[6] = static_cast<unsigned char>(month);
  p[7] = static_cast<unsigned char>(day);
  std::memset(p + 8, ' ', lock_field_->Size() - 8);
  std::memcpy(p + 8, DbfGlobals().computer_name.data(), lock_name_length_);
}

void TDbfFile::ChangeHeaderCount(int delta, bool keep_locked) {
  // Shared, the count is read under the header lock and written at once
  // (held appends keep the lock, and the header as they wrote it); a
  // handle with the file to itself keeps it and writes it on close or
  // flush.
  const bool lock = IsShared() && !appends_held_;
  if (lock) {
    LockRecord(0, true);
    ReadHeader();
  }
  PutLE32(
      Header() + header_offset::kRecordCount,
      static_cast<uint32_t>(static_cast<int64_t>(HeaderRecordCount()) + delta));
  HeaderChanged();
  if (lock && !keep_locked) UnlockRecord(0);
}

void TDbfFile::EndEditLock(int32_t recno) {
  edit_locks_.erase(recno);
  UnlockRecord(recno);
}

void TDbfFile::HoldAppends() {
  if (!IsShared() || appends_held_) return;
  LockRecord(0, true);
  ReadHeader();
  RecordCount();  // the size as it stands under the lock
  appends_held_ = true;
}

void TDbfFile::ReleaseAppends() {
  if (!appends_held_) return;
  appends_held_ = false;
  UnlockRecord(0);
}

bool TDbfFile::IsRecordStored(int32_t n) {
  if (n > TPagedFile::RecordCount()) return false;
  unsigned char flag = 0;
  ReadBytes(PageOffset(n), &flag, 1, false);
  return flag == ' ' || flag == '*';
}

void TDbfFile::RemoveKeysUpTo(size_t count, int32_t recno,
                              const unsigned char* record) {
  for (size_t i = 0; i < count && i < index_files_.size(); ++i) {
    index_files_[i]->RemoveKeys(recno, record);
  }
}

// A tag that cannot compute its keys would no longer match the table after
// any change: the change is refused before anything is written.
void TDbfFile::RefuseChangesOfUnusableTags() const {
  for (const auto& index : index_files_) {
    std::string refused = index->WritesRefused();
    if (!refused.empty()) throw EDbfError(refused);
  }
}

int32_t TDbfFile::AppendRecord(unsigned char* record) {
  RefuseChangesOfUnusableTags();
  // Appenders of a table with indexes take the tree locks before they
  // choose a number: they follow each other, and the file never shows a
  // counted slot still empty while a later record is already written.
  TIndexChanges changes(index_files_);
  // Under the tree locks no other appender of this table can end a record
  // between the count below and the lock after it: the file's size stands.
  // Held appends under them also know the size from their own writes.
  const bool serialised = changes.HoldsTreeLocks();
  // Another appender may finish its record between our count and our lock,
  // so a number is ours only while we hold its lock and nothing is stored
  // there yet (a gap left by an appender that skipped ahead is free).
  int32_t candidate =
      (serialised && appends_held_ && !padded_tail_ ? RecordCountAsLastSeen()
                                                    : RecordCount()) +
      1;
  const int32_t in_file = RecordCountAsLastSeen();
  bool at_end = false;  // the record goes after the file's last one
  for (;; ++candidate) {
    if (!LockRecord(candidate, false)) continue;
    at_end = candidate > (serialised ? in_file : TPagedFile::RecordCount());
    if (at_end || !IsRecordStored(candidate)) break;
    UnlockRecord(candidate);
  }
  if (version_ == kVersionDBase7 && has_autoinc_) {
    const bool shared = IsShared();
    // Held appends hold the header lock and the header as it stands.
    const bool lock = shared && !appends_held_;
    if (lock) {
      try {
        LockRecord(0, true);
      } catch (const ELockTimeout&) {
        // Nothing is changed yet: the number and the trees go back clean.
        UnlockRecord(candidate);
        changes.End();
        throw;
      }
      ReadHeader();
    }
    for (int i = 0; i < field_defs_.Count(); ++i) {
      TDbfFieldDef& def = field_defs_[i];
      if (def.NativeFieldType() != '+') continue;
      // The counter lives in the descriptor, inside the header block; when
      // shared it was just re-read under the header lock.
      unsigned char* counter = Header() + HeaderBlockSize() +
                               i * DescriptorSize() +
                               descriptor_offset::kLevel7AutoIncNext;
      uint32_t next = shared ? GetLE32(counter) : def.AutoIncNext();
      int32_t value = static_cast<int32_t>(next);
      EncodeField(def, db::ftAutoInc, false, &value, record, null_flags_,
                  date_time_handling_);
      def.SetAutoIncNext(next + 1);
      PutLE32(counter, next + 1);
    }
    HeaderChanged();
    if (lock) UnlockRecord(0);
  }
  for (size_t i = 0; i < index_files_.size(); ++i) {
    idx::TIndexFile& index = *index_files_[i];
    bool inserted;
    try {
      inserted = index.InsertKeys(candidate, record);
    } catch (...) {
      // A damaged index: undo what the others took, free the number.
      UnlockRecord(candidate);
      RemoveKeysUpTo(i, candidate, record);
      throw;
    }
    if (inserted) continue;
    UnlockRecord(candidate);
    RemoveKeysUpTo(i, candidate, record);
    ClearWriteError();
    if (index.NoSpace()) {
      // Nothing was changed: the marks go, nothing needs a rebuild.
      changes.End();
      throw EDbfWriteError(kStrWriteError);
    }
    if (index.WriteError()) {
      // The marks stay: the trees may hold half-written pages.
      index.ClearWriteError();
      throw EDbfWriteError(kStrWriteIndexError);
    }
    changes.End();
    index.RaisePendingKeyViolation();
    throw EDbfError(kStrWriteIndexError);  // not reached: the index raised
  }
  // A record after the file's last one takes the place where the header
  // write would put the end byte; it brings the byte itself, if anyone.
  end_byte_with_record_ = at_end;
  // The header lock may stay until the record is written: one call then
  // releases it with the record's own lock, unless this handle holds
  // locks of records being edited, which lie between the two.
  const bool header_kept = IsShared() && !appends_held_ && edit_locks_.empty();
  try {
    ChangeHeaderCount(+1, header_kept);
  } catch (const ELockTimeout&) {
    // The header lock never came: the count was not touched, the keys go.
    end_byte_with_record_ = false;
    UnlockRecord(candidate);
    RemoveKeysUpTo(index_files_.size(), candidate, record);
    changes.End();
    throw;
  }
  end_byte_with_record_ = false;
  if (WriteError()) {
    if (header_kept) UnlockRecord(0);
    UnlockRecord(candidate);
    RemoveKeysUpTo(index_files_.size(), candidate, record);
    ClearWriteError();
    changes.End();
    throw EDbfWriteError(kStrWriteError);
  }
  StampLockField(record);
  if (at_end) {
    WriteAppendedRecord(candidate, record);
  } else {
    WriteRecord(candidate, record);
  }
  if (WriteError()) {
    ClearWriteError();
    // The count raised above must come down whatever the wait (there is
    // none while the header lock is still held).
    const int32_t limit = WaitLimit();
    SetWaitLimit(-1);
    ChangeHeaderCount(-1);
    SetWaitLimit(limit);
    RemoveKeysUpTo(index_files_.size(), candidate, record);
    ClearWriteError();
    changes.End();
    UnlockRecord(candidate);
    throw EDbfWriteError(kStrWriteError);
  }
  changes.End();
  if (header_kept) {
    UnlockRecordAndHeader(candidate);
  } else {
    UnlockRecord(candidate);
  }
  PushPostedRecord();
  return candidate;
}

// Durable and shared, a post returns once its record is on the disk; the
// trees wait under their pending mark (dbf_idxfile.h). The push runs after
// the tree locks went, so other stations do not wait for it. A push that
// fails is reported although the record is written: nobody may be told it
// is safe.
void TDbfFile::PushPostedRecord() {
  if (durable_ && IsShared() && !IsMemoryModeTable() && !SyncToDisk()) {
    throw EDbfWriteError(kStrWriteError);
  }
}

void TDbfFile::BeginEdit(int32_t recno, unsigned char* buffer) {
  RefuseChangesOfUnusableTags();
  if (!LockRecord(recno, false)) throw EDbfError(kStrRecordLocked);
  edit_locks_.insert(recno);
  ReadRecord(recno, buffer);
  std::memcpy(prev_buffer_.data(), buffer, RecordSize());
  if (lock_field_ != nullptr) {
    StampLockField(buffer);
    WriteRecord(recno, buffer);
  }
}

void TDbfFile::UpdateRecord(int32_t recno, unsigned char* buffer) {
  TIndexChanges changes(index_files_);
  for (size_t i = 0; i < index_files_.size(); ++i) {
    if (index_files_[i]->ReplaceKeys(recno, prev_buffer_.data(), buffer)) {
      continue;
    }
    for (size_t j = i; j-- > 0;) {
      index_files_[j]->ReplaceKeys(recno, buffer, prev_buffer_.data(), false);
    }
    idx::TIndexFile& refused = *index_files_[i];
    if (refused.NoSpace()) {
      changes.End();
      throw EDbfWriteError(kStrWriteError);
    }
    if (refused.WriteError()) {
      refused.ClearWriteError();
      throw EDbfWriteError(kStrWriteIndexError);
    }
    changes.End();
    refused.RaisePendingKeyViolation();
    throw EDbfError(kStrWriteIndexError);  // not reached: the index raised
  }
  WriteRecord(recno, buffer);
  if (WriteError()) {
    // The record kept its old content: so must its keys.
    ClearWriteError();
    for (size_t j = index_files_.size(); j-- > 0;) {
      index_files_[j]->ReplaceKeys(recno, buffer, prev_buffer_.data(), false);
    }
    changes.End();
    EndEditLock(recno);
    throw EDbfWriteError(kStrWriteError);
  }
  changes.End();
  EndEditLock(recno);
  PushPostedRecord();
}

void TDbfFile::RecordDeleted(int32_t recno, const unsigned char* buffer) {
  for (auto& index : index_files_) index->DropDistinctKeys(recno, buffer);
}

// ---- Field access
// ------------------------------------------------------------------

bool TDbfFile::GetFieldData(int field_no, db::TFieldType type, void* dest,
                            const unsigned char* record, bool native) const {
  if (record == nullptr || field_no < 0 || field_no >= field_defs_.Count()) {
    return false;
  }
  return DecodeField(field_defs_[field_no], type, native, dest, record,
                     null_flags_, date_time_handling_);
}

TTextRead TDbfFile::GetFieldText(int field_no, const unsigned char* record,
                                 std::string& out) const {
  if (field_no < 0 || field_no >= field_defs_.Count()) return trNoText;
  return DecodeFieldText(field_defs_[field_no], record, null_flags_, out);
}

void TDbfFile::SetFieldData(int field_no, db::TFieldType type,
                            unsigned char* record, const void* src,
                            bool native) {
  if (record == nullptr || field_no < 0 || field_no >= field_defs_.Count()) {
    return;
  }
  EncodeField(field_defs_[field_no], type, native, src, record, null_flags_,
              date_time_handling_);
}

TDbfFieldDef* TDbfFile::FieldDefByName(const std::string& name) {
  return field_defs_.FindByName(Upper(name));
}

bool TDbfFile::FlushToDisk(bool wait) {
  WriteHeader();  // a count kept by an exclusive handle
  bool ok = !WriteError();
  ClearWriteError();
  ok = SyncToDisk() && ok;
  bool settled = true;
  for (auto& index : index_files_) {
    switch (index->Settle(wait)) {
      case idx::srSettled:
        break;
      case idx::srBusy:
        settled = false;
        break;
      case idx::srFailed:
        ok = false;
        break;
    }
  }
  if (memo_file_ != nullptr) ok = memo_file_->SyncToDisk() && ok;
  if (!ok) throw EDbfWriteError(kStrWriteError);
  return settled;
}

std::string TDbfFile::MemoFileExtension() const {
  return version_ == kVersionFoxPro ? ".fpt" : ".dbt";
}

// ---- Indexes
// -------------------------------------------------------------------------

void TDbfFile::RegisterIndex(const std::string& name, idx::TIndexFile* file) {
  index_names_[Upper(name)] = file;
}

void TDbfFile::UnregisterIndex(idx::TIndexFile* file) {
  for (auto it = index_names_.begin(); it != index_names_.end();) {
    it = it->second == file ? index_names_.erase(it) : std::next(it);
  }
}

std::unique_ptr<idx::TKeyCompiler> TDbfFile::NewKeyCompiler() {
  return std::make_unique<TDbfIndexParser>(this);
}

std::unique_ptr<idx::TKeyCompiler> TDbfFile::NewConditionCompiler() {
  return std::make_unique<TDbfConditionParser>(this);
}

idx::TIndexFile* TDbfFile::FindIndexFile(const std::string& name) const {
  auto it = index_names_.find(Upper(name));
  return it == index_names_.end() ? nullptr : it->second;
}

void TDbfFile::AttachIndex(const std::string& name,
                           const std::string& expression, uint8_t options,
                           bool create, const std::string& condition) {
  idx::TIndexFile* file = FindIndexFile(name);
  if (file != nullptr && file == mdx_file_ && create) {
    RequireExclusive();
    mdx_file_->RemoveTag(name);
    index_names_.erase(Upper(name));
    file = nullptr;
  }
  if (file != nullptr || name.empty()) return;
  bool separate = !platform::ExtractFileExt(name).empty();
  bool create_tag = false;
  idx::TIndexFile* new_file = nullptr;
  if (!separate && mdx_file_ != nullptr) {
    file = mdx_file_;
    create_tag = !mdx_file_->FindTag(name);
  } else if (!separate && version_ == kVersionFoxPro) {
    // A .mdx beside a FoxPro table would be neither opened nor kept.
    throw EDbfError(kStrFoxProTags);
  } else {
    std::string path = separate
                           ? platform::ExpandFileName(
                                 name, platform::ExtractFilePath(FileName()))
                           : platform::ChangeFileExt(FileName(), ".mdx");
    auto index = std::make_unique<idx::TIndexFile>(this);
    index->SetFileSystem(&FileSystem());
    index->SetDurable(durable_);
    index->SetWaitLimit(WaitLimit());
    index->SetFileName(path);
    static const TPagedFileMode kOff[8] = {
        pfNone,          pfMemoryCreate, pfMemoryCreate, pfExclusiveOpen,
        pfExclusiveOpen, pfSharedOpen,   pfSharedOpen,   pfReadOnly};
    static const TPagedFileMode kOn[8] = {pfNone,
                                          pfMemoryCreate,
                                          pfMemoryCreate,
                                          pfExclusiveCreate,
                                          pfExclusiveCreate,
                                          pfSharedCreate,
                                          pfSharedCreate,
                                          pfReadOnly};
    // A production index file that is no index at all is made anew.
    const bool remake = !create && !separate && Mode() != pfReadOnly &&
                        FileSystem().Exists(path) &&
                        idx::IsNotAProductionIndex(FileSystem(), path);
    index->SetMode((create || remake ? kOn : kOff)[Mode()]);
    index->SetAutoCreate(create || !expression.empty());
    index->SetCodePage(use_code_page_);
    index->SetOnLocaleError(on_locale_error_);
    index->OpenIndex();
    if (index->NotOpened()) return;
    if (index->IsCreateMode() && index->WriteError()) {
      // A new file whose header could not be written is no index.
      index->CloseIndex();
      index->DeleteFile();
      throw EDbfWriteError(kStrWriteIndexError);
    }
    if (index->IsCreateMode() && expression.empty()) return;
    create_tag = index->IsCreateMode();
    file = new_file = index.get();
    index_files_.push_back(std::move(index));
    if (!separate) mdx_file_ = new_file;
  }
  RegisterIndex(name, file);
  if (!create_tag) return;
  bool was_shared = IsShared();
  // The mark is written before the new tag is listed and stays until its
  // tree is whole, so a build that a kill (durable: or a power cut) stopped
  // is found marked and rebuilt.
  bool marked = false;
  try {
    if (was_shared) AcquireExclusive();
    std::string upper_expression = UpperOutsideLiterals(expression);
    file->BeginChange();
    marked = true;
    file->AddTag(name, upper_expression, options,
                 UpperOutsideLiterals(condition));
    FillNewTag(file, name);
    if (marked) {
      marked = false;
      file->EndChange();
    }
    Header()[header_offset::kProductionIndex] = 1;
    HeaderChanged();
    if (was_shared) ReleaseExclusive();
  } catch (const EDbfError&) {
    // Pages that could not be written make every later error of the build
    // a consequence: the write error is what the user must hear.
    bool write_failed = file->WriteError();
    if (marked) file->EndChange(!write_failed);
    file->ClearWriteError();
    try {
      if (was_shared) ReleaseExclusive();
    } catch (const EDbfError&) {
      // Reloading a half-built file may fail; the file goes below anyway.
    }
    index_names_.erase(Upper(name));
    if (new_file != nullptr) {
      UnregisterIndex(new_file);
      if (mdx_file_ == new_file) mdx_file_ = nullptr;
      new_file->CloseIndex();
      new_file->DeleteFile();
      index_files_.erase(
          std::remove_if(
              index_files_.begin(), index_files_.end(),
              [new_file](const auto& f) { return f.get() == new_file; }),
          index_files_.end());
    }
    if (write_failed) throw EDbfWriteError(kStrWriteIndexError);
    throw;
  }
}

void TDbfFile::WriteProductionIndex(const std::string& path,
                                    const std::vector<TTagDefinition>& tags) {
  idx::TIndexFile index(this);
  index.SetFileSystem(&FileSystem());
  index.SetFileName(path);
  index.SetMode(pfExclusiveCreate);
  index.SetAutoCreate(true);
  index.SetCodePage(use_code_page_);
  index.OpenIndex();
  try {
    if (index.WriteError()) throw EDbfWriteError(kStrWriteIndexError);
    index.StoreTableName(FileName());
    for (const TTagDefinition& tag : tags) {
      index.AddTag(tag.name, UpperOutsideLiterals(tag.expression), tag.options,
                   UpperOutsideLiterals(tag.condition));
      FillNewTag(&index, tag.name);
    }
    index.Flush();
    if (index.WriteError() || !index.SyncToDisk()) {
      throw EDbfWriteError(kStrWriteIndexError);
    }
  } catch (...) {
    index.CloseIndex();
    throw;
  }
  index.CloseIndex();
}

void TDbfFile::FillNewTag(idx::TIndexFile* file, const std::string& name) {
  std::string previous = file->CurrentTag();
  idx::TIndexUpdateMode previous_mode = file->UpdateMode();
  try {
    file->UseTag(name);
    file->StartEmptyTree();
    file->SetUpdateMode(idx::umCurrent);
    std::vector<unsigned char> record(RecordSize());
    int32_t count = RecordCount();
    // The table is ours alone while the tag is built: the records can come
    // in blocks, not one system call each.
    DropReadAhead();
    file->FillTag(count, [&](int32_t n) -> const unsigned char* {
      ReadRecordAhead(n, record.data(), true);
      if (pager::IsUnwrittenRecord(record.data(), RecordSize())) return nullptr;
      return record.data();
    });
    DropReadAhead();
    file->Flush();
    // Page writes do not raise: a tag built over a failed write would be
    // missing keys for good. It goes, and the error is reported.
    if (file->WriteError()) {
      file->ClearWriteError();
      throw EDbfWriteError(kStrWriteIndexError);
    }
  } catch (const EDbfError&) {
    DropReadAhead();
    file->SetUpdateMode(previous_mode);
    file->RemoveTag(name);
    throw;
  }
  file->SetUpdateMode(previous_mode);
  if (!previous.empty()) file->UseTag(previous);
}

}  // namespace storage
