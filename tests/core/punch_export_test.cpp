/*
 * Checks TPunchExporter, which writes the punches of a date range either as fixed-width text lines
 * or as semicolon lines that carry each person's name from the people table. Most tests share one
 * fixture of nine punches and three people, and call Export through Run, which checks the returned
 * count and reads the output file back. Other tests cover the name lookup over many people,
 * progress reports, the count message and small helpers, and the dialog-driven export. They also
 * cover write failures reported as platform errors and a spreadsheet reading the semicolon file.
 */
#include "app/core/punch_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/core/export_file.h"
#include "platform/files.h"
#include "tests/core/core_fixture.h"

namespace app {
namespace {

using core_test::AddPerson;
using core_test::AddPunch;
using core_test::TFakeAdminDialogs;
using testing_support::TempDir;

// Punches stored out of date order, with both bounds of 10/03/2024 to
// 12/03/2024, punches outside them, a dateless one, a 17-character number, an
// unknown card, types other than "E" and a name holding ";".
void FillFixture(storage::TDbf& pessoas, storage::TDbf& mov) {
  AddPerson(pessoas, "000123", "MARIA JOS\xC9");
  AddPerson(pessoas, "555", "SILVA; JOAO");
  AddPerson(pessoas, "12345678901234567", "LONGO");
  // Six of the nine punches fall inside the range and are written in this stored order. The
  // punches of 09/03 and 13/03 and the dateless one are left out.
  AddPunch(mov, "000123", "12/03/2024", "17:59:00", "S");
  AddPunch(mov, "000123", "10/03/2024", "08:00:00", "E");
  AddPunch(mov, "000123", "09/03/2024", "08:00:00", "E");
  AddPunch(mov, "12345678901234567", "11/03/2024", "12:00:00", "X");
  AddPunch(mov, "999", "11/03/2024", "13:05:00", "E");
  AddPunch(mov, "555", "11/03/2024", "07:30:00", "E");
  AddPunch(mov, "555", "13/03/2024", "07:30:00", "S");
  AddPunch(mov, "000123", "", "", "");
  AddPunch(mov, "555", "10/03/2024", "18:01:00", "S");
}

TExportOptions Options(const char* start, const char* end,
                       std::string relogio = "005",
                       std::string numero = "TODOS") {
  TExportOptions options;
  // An empty edit gives day 0, the same value a dateless punch holds, which the empty-range test
  // relies on.
  options.start = *start ? platform::StrToDate(start) : 0;
  options.end = *end ? platform::StrToDate(end) : 0;
  options.relogio = std::move(relogio);
  options.numero = std::move(numero);
  return options;
}

class PunchExportTest : public testing::Test {
 protected:
  PunchExportTest() {
    core_test::DeclarePessoas(pessoas_, dir_.Path());
    core_test::DeclareMov(mov_, dir_.Path());
    pessoas_.Open();
    mov_.Open();
    FillFixture(pessoas_, mov_);
  }
  // Every run in a test writes this one file and each export replaces its content, so a run that
  // writes nothing reads back empty.
  std::string Out() const { return dir_.File("Moviment.txt"); }
  std::string Run(TExportFormat format, const TExportOptions& options,
                  int expected_count) {
    EXPECT_EQ(exporter_.Export(format, Out(), options), expected_count);
    return platform::ReadWholeFile(Out());
  }

  TempDir dir_;
  storage::TDbf pessoas_;
  storage::TDbf mov_;
  TPunchExporter exporter_{mov_, pessoas_};
};

// In the expected lines, E becomes 0 while both S and X become 1. The 17-character number keeps
// all its digits and so makes a longer line. The unknown card 999 is written like any other.
TEST_F(PunchExportTest, TextLinesByteForByte) {
  // clang-format off
  // number (15) | ddMMyy | hhmm | type | "01" | clock | "00"
  const std::string expected =
      "000000000000123" "120324" "1759" "1" "01" "007" "00\r\n"
      "000000000000123" "100324" "0800" "0" "01" "007" "00\r\n"
      "12345678901234567" "110324" "1200" "1" "01" "007" "00\r\n"
      "000000000000999" "110324" "1305" "0" "01" "007" "00\r\n"
      "000000000000555" "110324" "0730" "0" "01" "007" "00\r\n"
      "000000000000555" "100324" "1801" "1" "01" "007" "00\r\n";
  // clang-format on
  EXPECT_EQ(Run(efText, Options("10/03/2024", "12/03/2024", "7"), 6), expected);
  // The text export ignores the employee filter; "" is clock "000".
  std::string line =
      Run(efText, Options("09/03/2024", "09/03/2024", "", "555"), 1);
  // Only MARIA's 09/03 punch is in range. Its line is 000123 padded to 15 digits, then 090324,
  // 0800, 0 for E, 01, clock 000 and 00.
  EXPECT_EQ(line, "000000000000123090324080000100000\r\n");
  EXPECT_EQ(line.size(), 35u);  // 33 characters and CR LF
}

TEST_F(PunchExportTest, SemicolonLinesByteForByte) {
  // Semicolon lines keep the number as stored and add the name from the people table, which is
  // empty for the unknown 999. A name holding a semicolon is quoted. Date, time and type are
  // written as stored.
  const std::string all =
      "000123;MARIA JOS\xC9;12/03/2024;17:59:00;S\r\n"
      "000123;MARIA JOS\xC9;10/03/2024;08:00:00;E\r\n"
      "12345678901234567;LONGO;11/03/2024;12:00:00;X\r\n"
      "999;;11/03/2024;13:05:00;E\r\n"
      "555;\"SILVA; JOAO\";11/03/2024;07:30:00;E\r\n"
      "555;\"SILVA; JOAO\";10/03/2024;18:01:00;S\r\n";
  const std::string only_555 =
      "555;\"SILVA; JOAO\";11/03/2024;07:30:00;E\r\n"
      "555;\"SILVA; JOAO\";10/03/2024;18:01:00;S\r\n";
  struct Case {
    const char* numero;
    const std::string& expected;
    int count;
  } cases[] = {
      {"TODOS", all, 6},      {"555", only_555, 2},
      {" 555 ", only_555, 2},  // trimmed
      {" TODOS", "", 0},       // not "TODOS": the number "TODOS", nobody
      {"12", "", 0},
  };
  // 12 begins the 17-digit number yet matches nobody, because the trimmed filter is compared with
  // whole numbers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numero);
    EXPECT_EQ(
        Run(efCsv, Options("10/03/2024", "12/03/2024", "9", c.numero), c.count),
        c.expected);
  }
  // The people table ends on the person of the last punch looked at.
  EXPECT_EQ(pessoas_.FieldByName("NUMERO").AsString(), "555");
}

TEST(PunchExportNamesTest, ManyPeoplesPunchesMixedGetEachOnesName) {
  // More people than the first name table holds, their punches mixed, some
  // numbers nobody has: every line names its own person.
  core_test::TOpenTables tables;
  auto& [dir, pessoas, mov] = tables;
  constexpr int kPeople = 1500;
  for (int p = 0; p < kPeople; ++p) {
    AddPerson(pessoas, std::to_string(p), "NOME " + std::to_string(p * 7));
  }
  std::string expected;
  for (int i = 0; i < 3 * kPeople; ++i) {
    // 7919 shares no factor with 1550, so p reaches the numbers in a scattered order. For example,
    // i = 1 gives 7919 mod 1550 = 169, named NOME 1183. Values 1500 to 1549 have no person and get
    // an empty name.
    const int p = (i * 7919) % (kPeople + 50);  // 50 numbers of nobody
    AddPunch(mov, std::to_string(p), "15/03/2024", "08:00:00", "E");
    expected += std::to_string(p) + ";" +
                (p < kPeople ? "NOME " + std::to_string(p * 7) : "") +
                ";15/03/2024;08:00:00;E\r\n";
  }
  TPunchExporter exporter(mov, pessoas);
  const std::string out = dir.File("Moviment.csv");
  EXPECT_EQ(exporter.ExportCsv(out, Options("15/03/2024", "15/03/2024")),
            3 * kPeople);
  EXPECT_EQ(platform::ReadWholeFile(out), expected);
}

// An empty date edit is day 0, and so is a punch without a date: a range
// from an empty start holds only that punch, dated 30/12/1899; a reversed
// range holds nothing.
TEST_F(PunchExportTest, EmptyOrReversedRangesWriteOnlyTheDatelessPunch) {
  struct Case {
    const char* start;
    const char* end;
    int count;
  } cases[] = {
      {"", "", 1}, {"12/03/2024", "10/03/2024", 0}, {"", "01/01/1900", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end);
    const std::string text = Run(efText, Options(c.start, c.end), c.count);
    const std::string csv = Run(efCsv, Options(c.start, c.end), c.count);
    if (c.count == 0) {
      EXPECT_EQ(text + csv, "");
    } else {
      // The dateless punch is number 123 padded to 15 digits, then day 0 as 301299. Its empty time
      // adds no digits and its empty type is written as 1, followed by 01, clock 005 and 00: 29
      // characters in all.
      EXPECT_EQ(text, "00000000000012330129910100500\r\n");
      EXPECT_NE(csv.find(";30/12/1899;;\r\n"), std::string::npos) << csv;
    }
  }
}

TEST_F(PunchExportTest, PunchTableIsLeftInStoredOrder) {
  // The punch table starts on the MOV01 index. After an export no index is selected, and First
  // gives the first stored punch, the 17:59 one, not the earliest date.
  ASSERT_EQ(mov_.IndexName(), "MOV01");
  Run(efText, Options("10/03/2024", "12/03/2024"), 6);
  EXPECT_EQ(mov_.IndexName(), "");
  mov_.First();
  EXPECT_EQ(mov_.FieldByName("HORA").AsString(), "17:59:00");
}

TEST_F(PunchExportTest, ProgressGoesFromZeroToTheEndAndBack) {
  std::vector<std::pair<int, int>> reports;
  // The maximum of 9 equals all of the fixture's stored punches, not just the six in range.
  exporter_.on_progress = [&](int position, int maximum) {
    reports.emplace_back(position, maximum);
  };
  Run(efCsv, Options("10/03/2024", "12/03/2024"), 6);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), std::make_pair(0, 9));
  EXPECT_EQ(reports[reports.size() - 2], std::make_pair(9, 9));
  EXPECT_EQ(reports.back(), std::make_pair(0, 9));
  // Positions before the final reset to zero do not go backwards.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_GE(reports[i].first, reports[i - 1].first);
  }
}

TEST(PunchExportCountTest, CountMessageGroupsThousands) {
  struct Case {
    int count;
    const char* text;
  } cases[] = {{0, " MOVIMENTOS GERADOS !"},
               {1, "1 MOVIMENTOS GERADOS !"},
               {999, "999 MOVIMENTOS GERADOS !"},
               {1234, "1.234 MOVIMENTOS GERADOS !"},
               {12345678, "12.345.678 MOVIMENTOS GERADOS !"}};
  // Thousands are grouped with dots. For zero the number part is empty, which leaves only the
  // leading space.
  for (const Case& c : cases) EXPECT_EQ(ExportCountText(c.count), c.text);
  EXPECT_EQ(PadRelogio(""), "000");
  EXPECT_EQ(PadRelogio("5"), "005");
  EXPECT_EQ(PadRelogio("123"), "123");
  EXPECT_EQ(WithDefaultExtension("/a/Moviment", ".csv"), "/a/Moviment.csv");
  EXPECT_EQ(WithDefaultExtension("/a/Moviment.dat", ".csv"), "/a/Moviment.dat");
}

TEST(PunchExportDialogsTest, ButtonsAskThenExportAndReportTheCount) {
  core_test::TOpenTables tables;
  auto& [dir, pessoas, mov] = tables;
  for (int i = 0; i < 1234; ++i) {
    AddPunch(mov, std::to_string(i % 7), "15/03/2024", "08:00:00", "E");
  }
  TPunchExporter exporter(mov, pessoas);
  TFakeAdminDialogs dialogs;
  const std::string chosen = dir.File("saida");
  // The first save dialog is cancelled and the second call's confirmation is refused, so only the
  // third call writes. The chosen name has no extension, so .csv is added.
  dialogs.save_answers = {std::nullopt, chosen, chosen};
  dialogs.confirm_answers = {false, true};
  const TExportOptions options = Options("15/03/2024", "15/03/2024");
  EXPECT_EQ(exporter.ExportWithDialogs(efCsv, options, dialogs), -1);
  EXPECT_EQ(exporter.ExportWithDialogs(efCsv, options, dialogs), -1);
  EXPECT_FALSE(platform::FileExists(chosen + ".csv"));
  EXPECT_EQ(exporter.ExportWithDialogs(efCsv, options, dialogs), 1234);
  EXPECT_EQ(dialogs.log,
            (std::vector<std::string>{"save:Moviment/csv", "save:Moviment/csv",
                                      "confirm:" + ConfirmExportText(),
                                      "save:Moviment/csv",
                                      "confirm:" + ConfirmExportText(),
                                      "message:1.234 MOVIMENTOS GERADOS !"}));
  // The people table is empty, so every name is blank; the first punch is number 0.
  EXPECT_EQ(platform::ReadWholeFile(chosen + ".csv").substr(0, 26),
            "0;;15/03/2024;08:00:00;E\r\n");
}

// ---- Failures
// ----------------------------------------------------------------

TEST_F(PunchExportTest, UnwritableNamesRaiseThePlatformsErrors) {
  std::filesystem::create_directory(dir_.File("pasta"));
  struct Case {
    std::string name;
    const char* message;
    int code;
  } cases[] = {
      {dir_.File("pasta"), "File access denied", 5},
      {dir_.File("nao/existe.txt"), "File not found", 2},
      {"", "Invalid filename", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      exporter_.Export(efText, c.name, Options("10/03/2024", "12/03/2024"));
      ADD_FAILURE() << "no error";
    } catch (const platform::EInOutError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
  }
  EXPECT_STREQ(platform::InOutError(1234).what(), "I/O error 1234");
  // Both tables end with their controls enabled even though every export above threw.
  EXPECT_EQ(mov_.ControlsDisabled(), false);
  EXPECT_EQ(pessoas_.ControlsDisabled(), false);
}

// In a child process whose files may not grow past 4 KiB: the export of
// 2,000 punches fails with "Disk full", and the file under the chosen name
// keeps what it held before, with no temporary file left beside it.
const bool kDiskFullChild = testing_support::RegisterChild(
    "export-disk-full", [](const std::vector<std::string>& args) {
      const std::string folder = args.at(0);
      storage::TDbf pessoas;
      storage::TDbf mov;
      core_test::DeclarePessoas(pessoas, folder);
      core_test::DeclareMov(mov, folder);
      pessoas.Open();
      mov.Open();
      // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
      // signal ignored, the write fails instead and the exporter can report it.
      std::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limits of 4096 bytes. The 2,000 lines of 35 bytes, 70,000 bytes in all,
      // cannot fit, while the 8-byte previous file already does.
      rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      TPunchExporter exporter(mov, pessoas);
      const std::string out = folder + "/Moviment.txt";
      // Each return code tells the parent which check failed: 3 no error, 4 wrong message or code,
      // 5 previous content changed, 6 an extra file, 7 controls left disabled.
      try {
        exporter.Export(efText, out, Options("01/01/2024", "31/12/2024"));
        return 3;
      } catch (const platform::EInOutError& e) {
        if (std::string(e.what()) != "Disk full" || e.ErrorCode() != 101) {
          return 4;
        }
      }
      if (platform::ReadWholeFile(out) != "anterior") return 5;
      if (std::distance(std::filesystem::directory_iterator(folder),
                        std::filesystem::directory_iterator()) != 5) {
        return 6;  // mov.dbf, mov.mdx, pessoas.dbf, pessoas.mdx, the file
      }
      return mov.ControlsDisabled() ? 7 : 0;
    });

TEST(PunchExportFailureTest, FailedWriteLeavesThePreviousFile) {
  TempDir dir;
  {
    storage::TDbf pessoas;
    storage::TDbf mov;
    core_test::DeclarePessoas(pessoas, dir.Path());
    core_test::DeclareMov(mov, dir.Path());
    pessoas.Open();
    mov.Open();
    // Filled in an inner scope so the parent's table objects are gone before the child opens the
    // same files.
    for (int i = 0; i < 2000; ++i) {
      AddPunch(mov, "123", "15/03/2024", "08:00:00", "E");
    }
  }
  {
    // Written and committed through TExportFile, this content is what the failed export must leave
    // in place.
    TExportFile previous(dir.File("Moviment.txt"));
    previous.Write("anterior");
    previous.Commit();
  }
  EXPECT_EQ(testing_support::RunChild("export-disk-full", {dir.Path()}), 0);
}

// ---- A spreadsheet reads the semicolon file
// -----------------------------------

bool LibreOfficeInstalled() {
  return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// Returns at least one part: n separators give n + 1 parts, so empty text gives one empty part and
// a trailing separator gives a final empty one.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

TEST_F(PunchExportTest, LibreOfficeCalcReadsFiveColumns) {
  if (!LibreOfficeInstalled()) {
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; install "
                    "libreoffice-calc-nogui to run this test";
  }
  const std::string csv = dir_.File("Moviment.csv");
  ASSERT_EQ(exporter_.ExportCsv(csv, Options("10/03/2024", "12/03/2024")), 6);
  // Read as code page 1252 with ";" between fields and every column as
  // text, then written back as UTF-8 with tabs between the cells.
  const std::string out = dir_.File("out");
  // HOME and the user installation point into the temporary folder, so the conversion keeps its
  // profile there. timeout stops it after 300 seconds.
  const std::string command =
      "cd '" + dir_.Path() + "' && HOME='" + dir_.Path() +
      "' timeout 300 soffice -env:UserInstallation=file://" + dir_.Path() +
      "/profile --headless --infilter='CSV:59,34,1,1,1/2/2/2/3/2/4/2/5/2' "
      "--convert-to 'csv:Text - txt - csv (StarCalc):9,34,76' --outdir '" +
      out + "' '" + csv + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string converted = platform::ReadWholeFile(out + "/Moviment.csv");
  std::vector<std::string> rows;
  // The CR of a CR LF ending is stripped, and the empty part after the final newline is dropped.
  for (std::string& row : Split(converted, '\n')) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (!row.empty()) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 6u) << converted;
  for (const std::string& row : rows) {
    EXPECT_EQ(Split(row, '\t').size(), 5u) << row;
  }
  EXPECT_EQ(Split(rows[0], '\t'),
            (std::vector<std::string>{"000123", "MARIA JOS\xC3\x89",
                                      "12/03/2024", "17:59:00", "S"}));
  // The quoted name comes back as one cell, without its quotes and with its semicolon kept.
  EXPECT_EQ(Split(rows[4], '\t')[1], "SILVA; JOAO");
}

}  // namespace
}  // namespace app
