/*
 * Checks how the export command-line options become an export request. Parse builds a
 * QCommandLineParser, registers the options with AddExportOptions, parses the arguments behind a
 * program name, turns a parse error into EExportCommandError and hands the parser to
 * ExportRequestFromCommandLine. One test traces a full request and its defaults. The other checks
 * that each missing or misplaced part is refused with a message naming it.
 */
#include "app/window/qt_export_options.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/sysutils.h"

namespace app {
namespace {

// Returns nullopt when no export is asked for, as the first expectation below shows. A malformed
// command line throws with the parser's own error text instead of returning.
std::optional<TExportRequest> Parse(const QStringList& arguments) {
  QCommandLineParser parser;
  AddExportOptions(parser);
  // QCommandLineParser takes the first element as the program name, so one is prepended; without
  // it the first option would be taken as the name and skipped.
  if (!parser.parse(QStringList{"ponto"} + arguments)) {
    throw EExportCommandError(parser.errorText().toStdString());
  }
  return ExportRequestFromCommandLine(parser);
}

TEST(QtExportOptionsTest, CommandLineBecomesARequest) {
  // No arguments at all give no export, so no request.
  EXPECT_FALSE(Parse({}).has_value());
  std::optional<TExportRequest> r =
      Parse({"--export", "txt", "--from", "01/03/2024", "--to", "02/03/2024",
             "--relogio", "12", "/tmp/Moviment.txt"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->format, efText);
  EXPECT_EQ(r->options.start, platform::EncodeDate(2024, 3, 1));
  EXPECT_EQ(r->options.end, platform::EncodeDate(2024, 3, 2));
  EXPECT_EQ(r->options.relogio, "12");
  EXPECT_EQ(r->options.numero, "TODOS");
  EXPECT_EQ(r->file_name, "/tmp/Moviment.txt");
  // The --name=value form is accepted too. Without --relogio the option defaults to 005, and csv
  // selects efCsv.
  r = Parse({"--export=csv", "--from=01/03/2024", "--to=02/03/2024", "--numero",
             "123", "m.csv"});
  EXPECT_EQ(r->format, efCsv);
  EXPECT_EQ(r->options.relogio, "005");
  EXPECT_EQ(r->options.numero, "123");
}

// The cases cover a missing --from or --to, date or number options given without --export, and
// zero or two output file arguments.
TEST(QtExportOptionsTest, MissingPartsAreNamed) {
  struct Case {
    QStringList arguments;
    const char* message;
  } cases[] = {
      {{"--export", "txt", "--to", "02/03/2024", "f"},
       "--export precisa de --from"},
      {{"--from", "01/03/2024"}, "--from s\xC3\xB3 vale com --export"},
      {{"--numero", "12"}, "--numero s\xC3\xB3 vale com --export"},
      {{"--export", "txt", "--from", "01/03/2024", "f"},
       "--export precisa de --to"},
      {{"--export", "txt", "--from", "01/03/2024", "--to", "02/03/2024"},
       "--export precisa de exatamente um ARQUIVO de sa\xC3\xAD"
       "da"},
      {{"--export", "txt", "--from", "01/03/2024", "--to", "02/03/2024", "a",
        "b"},
       "--export precisa de exatamente um ARQUIVO de sa\xC3\xAD"
       "da"},
  };
  // Every case must throw: a Parse that returns adds a failure, and the thrown text must match
  // exactly, so the messages are part of the tested contract.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Parse(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const EExportCommandError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace app
