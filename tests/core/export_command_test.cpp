/*
 * Checks the export run from command-line options. MakeExportRequest turns the option texts into a
 * TExportRequest or throws EExportCommandError with a message. RunExportRequest then writes the
 * punches of the people and punch tables to the file and returns how many lines it wrote.
 * ExportCommandSummary formats that count for the user.
 */
#include "app/core/export_command.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/core/core_fixture.h"

namespace app {
namespace {

using testing_support::TempDir;

TEST(ExportCommandTest, RequestFromTheOptionTexts) {
  TExportRequest r = MakeExportRequest("csv", "01/03/2024", "31/03/2024",
                                       std::nullopt, "todos", "saida.csv");
  EXPECT_EQ(r.format, efCsv);
  EXPECT_EQ(r.options.start, platform::EncodeDate(2024, 3, 1));
  EXPECT_EQ(r.options.end, platform::EncodeDate(2024, 3, 31));
  // With no clock option, the request holds "005".
  EXPECT_EQ(r.options.relogio, "005");
  EXPECT_EQ(r.options.numero, "TODOS");  // in capitals, as the edit keeps it
  EXPECT_EQ(r.file_name, "saida.csv");
  // Without a number option, the request still asks for every person.
  r = MakeExportRequest("txt", "29/02/2024", "29/02/2024", "7", std::nullopt,
                        "m.txt");
  EXPECT_EQ(r.format, efText);
  EXPECT_EQ(r.options.relogio, "7");
  EXPECT_EQ(r.options.numero, "TODOS");
}

// Each case breaks one option, and the message quotes the option and the text it was given.
TEST(ExportCommandTest, DoubtfulInputIsRefusedWithAClearMessage) {
  struct Case {
    const char* format;
    const char* from;
    const char* to;
    const char* relogio;
    const char* file;
    const char* message;
  } cases[] = {
      {"xls", "01/03/2024", "02/03/2024", "1", "f",
       "--export: 'xls' n\xC3\xA3o \xC3\xA9 um formato de arquivo (txt ou "
       "csv)"},
      {"txt", "1/3/2024", "02/03/2024", "1", "f",
       "--from: '1/3/2024' n\xC3\xA3o \xC3\xA9 uma data v\xC3\xA1lida "
       "(DD/MM/AAAA)"},
      {"txt", "01/03/2024", "30/02/2024", "1", "f",
       "--to: '30/02/2024' n\xC3\xA3o \xC3\xA9 uma data v\xC3\xA1lida "
       "(DD/MM/AAAA)"},
      {"txt", "01/03/2024", "", "1", "f",
       "--to: '' n\xC3\xA3o \xC3\xA9 uma data v\xC3\xA1lida (DD/MM/AAAA)"},
      {"txt", "02/03/2024", "01/03/2024", "1", "f",
       "--from 02/03/2024 \xC3\xA9 posterior a --to 01/03/2024"},
      {"txt", "01/03/2024", "02/03/2024", "1234", "f",
       "--relogio: '1234' tem mais de 3 caracteres"},
      {"txt", "01/03/2024", "02/03/2024", "1", "",
       "falta o ARQUIVO de sa\xC3\xAD"
       "da"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      MakeExportRequest(c.format, c.from, c.to, c.relogio, std::nullopt,
                        c.file);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "accepted";
    } catch (const EExportCommandError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ExportCommandTest, WritesWhatTheButtonWrites) {
  core_test::TOpenTables tables;
  auto& [dir, pessoas, mov] = tables;
  core_test::AddPerson(pessoas, "42", "ANA");
  core_test::AddPunch(mov, "42", "05/03/2024", "08:01:00", "E");
  // Number 43 has no person in the people table.
  core_test::AddPunch(mov, "43", "06/03/2024", "08:02:00", "S");
  const std::string file = dir.File("m.csv");
  TExportRequest request = MakeExportRequest("csv", "01/03/2024", "31/03/2024",
                                             std::nullopt, "42", file);
  // Only the punch of number 42 is asked for, so one line is written, in the order
  // number;name;date;time;type.
  EXPECT_EQ(RunExportRequest(request, mov, pessoas), 1);
  EXPECT_EQ(platform::ReadWholeFile(file), "42;ANA;05/03/2024;08:01:00;E\r\n");
  request = MakeExportRequest("txt", "01/03/2024", "31/03/2024", std::nullopt,
                              std::nullopt, dir.File("m.txt"));
  // Without a number, both punches are written, including 43, which has no person.
  EXPECT_EQ(RunExportRequest(request, mov, pessoas), 2);
  // Each line starts with the number zero-padded to 15 digits, then the date as DDMMYY (050324)
  // and the time as HHMM (0801).
  EXPECT_EQ(platform::ReadWholeFile(dir.File("m.txt")),
            "000000000000042050324080100100500\r\n"
            "000000000000043060324080210100500\r\n");
  EXPECT_EQ(ExportCommandSummary(0), "0 MOVIMENTOS GERADOS !");
  // Thousands are grouped with a dot.
  EXPECT_EQ(ExportCommandSummary(1234), "1.234 MOVIMENTOS GERADOS !");
  // The folder "falta" does not exist, so writing the file fails.
  request.file_name = dir.File("falta/m.txt");
  EXPECT_THROW(RunExportRequest(request, mov, pessoas), platform::EInOutError);
}

}  // namespace
}  // namespace app
