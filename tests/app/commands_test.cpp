// `ponto --punch` and `ponto --export` run as real processes over tables in
// a temporary folder: exit codes, what they print and what they store.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/tables.h"
#include "db/fields.h"
#include "tests/app/ponto_process.h"
#include "tests/support/support.h"

namespace {

using app_test::TRun;

// Starts the program through RunPontoProcess with the caller's environment, minus every variable
// that could give it a display, so a command that tried to open the window would fail instead of
// showing one; the returned TRun carries the exit code and what was printed on standard output and
// error.
TRun RunPonto(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The commands need no display; make sure none is used.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // QT_QPA_PLATFORM goes too, so a platform chosen by the outer environment, such as offscreen,
  // cannot hand the child a display.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  return app_test::RunPontoProcess(process, args);
}

// Binary mode keeps the "\r\n" line ends the export writes, so they compare byte for byte; if the
// file cannot be opened, nothing is read and the result is an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Each test gets a fresh temporary folder; Folder() ends in a slash, the form given to SetFilePath
// and the form the punch error message prints.
class CommandsTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir.Path() + "/"; }

  // Runs `edit` on the three tables of the folder (created when missing).
  template <class F>
  void WithTables(F edit) {
    // The set is local, so it ends with this call and each edit is made before the next child
    // process runs.
    app::TTableSet tables;
    tables.SetFilePath(Folder());
    tables.Open();
    edit(tables);
  }

  // Appends one record, sets only the listed fields from strings and posts it; any field not
  // listed keeps what Append gave it.
  static void Append(
      storage::TDbf& table,
      const std::vector<std::pair<const char*, const char*>>& values) {
    table.Append();
    for (const auto& [field, value] : values) {
      table.FieldByName(field).SetAsString(value);
    }
    table.Post();
  }

  TRun Punch(const char* card) {
    return RunPonto({QStringLiteral("--data-dir"),
                     QString::fromStdString(dir.Path()),
                     QStringLiteral("--punch"), QString::fromLatin1(card)});
  }

  // Reopens the tables in this process and reads mov's record count, so it sees what the child
  // processes stored on disk.
  int StoredPunches() {
    int count = 0;
    WithTables([&](app::TTableSet& t) { count = t.mov.RecordCount(); });
    return count;
  }

  testing_support::TempDir dir;
};

TEST_F(CommandsTest, PunchExitCodes) {
  // A folder without tables is an error, and gets none.
  TRun run = Punch("999999");
  // Exit 3 is the error code, with the message on standard error; the loop below shows the failed
  // run created none of the three tables.
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "Erro: n\xC3\xA3o h\xC3\xA1 tabela pessoas.dbf em " +
                         Folder() + "\n");
  for (const char* file : {"pessoas.dbf", "mov.dbf", "conf.dbf"}) {
    EXPECT_FALSE(std::ifstream(dir.File(file)).good()) << file;
  }

  // Unknown card.
  WithTables([](app::TTableSet&) {});
  // With empty tables in place, an unknown card exits 2 and prints its message on standard output.
  run = Punch("999999");
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.out, "PESSOA N\xC3\x83O CADASTRADA!\n");

  WithTables([](app::TTableSet& t) {
    Append(t.pessoas, {{"NUMERO", "000123"}, {"NOME", "MARIA"}});
    // Windows of a single instant at midnight: every other time is out.
    Append(t.pessoas, {{"NUMERO", "000777"},
                       {"NOME", "BLOQUEADO"},
                       {"ENTRADA", "00:00:00"},
                       {"S_ALMOCO", "00:00:00"},
                       {"E_ALMOCO", "00:00:00"},
                       {"SAIDA", "00:00:00"}});
  });

  // The settings' default decides "E" out of every window: always stored.
  run = Punch("000123");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // rfind at 0 checks only the start of the line; the rest holds the time of the child's own
  // clock, which the test does not fix.
  EXPECT_EQ(run.out.rfind("Registrado: 000123 MARIA ", 0), 0u) << run.out;
  EXPECT_EQ(StoredPunches(), 1);

  run = Punch("123");  // wrong length
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "Tamanho do cart\xC3\xA3o: esperado 6, recebido 3\n");

  // With FORALIMITE at "B" and every LIMITE field at 00:00:00, the punch of 000777 below exits 1,
  // prints the out-of-hours message and stores nothing, so the count stays at 1.
  WithTables([](app::TTableSet& t) {
    t.conf.First();
    t.conf.Edit();
    t.conf.FieldByName("FORALIMITE").SetAsString("B");
    t.conf.FieldByName("LIMITE1").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE5").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE2").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE6").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE3").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE7").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE4").SetAsString("00:00:00");
    t.conf.FieldByName("LIMITE8").SetAsString("00:00:00");
    t.conf.Post();
  });
  run = Punch("000777");
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("FORA DO HOR\xC3\x81RIO DE TRABALHO"),
            std::string::npos);
  EXPECT_EQ(StoredPunches(), 1);

  // A LIMITE holding "xx" makes even MARIA's punch an error: exit 3, the conversion message on
  // standard error, and still one stored punch.
  WithTables([](app::TTableSet& t) {
    t.conf.First();
    t.conf.Edit();
    t.conf.FieldByName("LIMITE3").SetAsString("xx");
    t.conf.Post();
  });
  run = Punch("000123");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "Erro: 'xx' is not a valid time\n");
  EXPECT_EQ(StoredPunches(), 1);
}

TEST_F(CommandsTest, PunchOnADamagedTableIsAnError) {
  WithTables([](app::TTableSet&) {});
  // The tables exist, then mov.dbf is overwritten with plain text; only the "Erro: " start of the
  // message is fixed.
  std::ofstream(dir.File("mov.dbf")) << "not a table";
  TRun run = Punch("000123");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err.rfind("Erro: ", 0), 0u) << run.err;
}

TEST_F(CommandsTest, ExportWritesWhatTheButtonWritesAndRefusesBadInput) {
  WithTables([](app::TTableSet& t) {
    Append(t.pessoas, {{"NUMERO", "000123"}, {"NOME", "MARIA"}});
    Append(t.mov, {{"NUMERO", "000123"},
                   {"DATA", "16/03/2024"},
                   {"HORA", "17:59:00"},
                   {"TIPO", "S"}});
    Append(t.mov, {{"NUMERO", "000123"},
                   {"DATA", "15/03/2024"},
                   {"HORA", "08:01:02"},
                   {"TIPO", "E"}});
    Append(t.mov, {{"NUMERO", "000999"},
                   {"DATA", "01/04/2024"},
                   {"HORA", "08:00:00"},
                   {"TIPO", "E"}});
  });
  const QString data = QString::fromStdString(dir.Path());
  const std::string txt = dir.File("out.txt");
  // The range 15/03 to 31/03 leaves out the 01/04 punch of 000999, hence two lines.
  TRun run = RunPonto({"--data-dir", data, "--export", "txt", "--from",
                       "15/03/2024", "--to", "31/03/2024", "--relogio", "7",
                       QString::fromStdString(txt)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "2 MOVIMENTOS GERADOS !\n");
  // The expected file keeps the order the records were appended in, 16/03 before 15/03, not date
  // order.
  EXPECT_EQ(ReadFile(txt),
            "000000000000123160324175910100700\r\n"
            "000000000000123150324080100100700\r\n");

  const std::string csv = dir.File("out.csv");
  // --numero keeps only 000999's punch; that number has no record in pessoas, and the second
  // column comes out empty.
  run = RunPonto({"--data-dir", data, "--export", "csv", "--from", "01/01/2024",
                  "--to", "31/12/2024", "--numero", "000999",
                  QString::fromStdString(csv)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(csv), "000999;;01/04/2024;08:00:00;E\r\n");

  struct Bad {
    QStringList args;
    int exit_code;
  };
  const QString nowhere = QString::fromStdString(dir.File("x/y/z.txt"));
  // Exit 2 for bad input (an impossible date, from after to, an unknown format, no output file);
  // exit 3 when the output file's folder does not exist.
  const Bad bad[] = {
      {{"--export", "txt", "--from", "31/02/2024", "--to", "01/03/2024",
        QString::fromStdString(dir.File("bad.txt"))},
       2},
      {{"--export", "txt", "--from", "02/03/2024", "--to", "01/03/2024",
        QString::fromStdString(dir.File("bad.txt"))},
       2},
      {{"--export", "pdf", "--from", "01/03/2024", "--to", "01/03/2024",
        QString::fromStdString(dir.File("bad.txt"))},
       2},
      {{"--export", "txt", "--from", "01/03/2024", "--to", "02/03/2024"}, 2},
      {{"--export", "txt", "--from", "01/03/2024", "--to", "02/03/2024",
        nowhere},
       3},
  };
  // Every rejected run prints on standard error only; after the loop `run` holds the last case,
  // the unwritable path, checked below.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args.join(" ").toStdString());
    run = RunPonto(QStringList{"--data-dir", data} + b.args);
    EXPECT_EQ(run.exit_code, b.exit_code) << run.out;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty());
  }
  // The file that cannot be written is named.
  EXPECT_EQ(run.err,
            "Erro ao gravar " + nowhere.toStdString() + ": File not found\n");
  // None of the rejected runs created bad.txt.
  EXPECT_FALSE(std::ifstream(dir.File("bad.txt")).good());

  // A folder without tables is an error, and gets none.
  testing_support::TempDir empty;
  // Export over a folder without tables exits 3 and, unlike the window start, creates no table.
  run = RunPonto({"--data-dir", QString::fromStdString(empty.Path()),
                  "--export", "txt", "--from", "01/03/2024", "--to",
                  "02/03/2024", QString::fromStdString(empty.File("o.txt"))});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_FALSE(std::ifstream(empty.File("mov.dbf")).good());
}

TEST_F(CommandsTest, HelpNamesTheProgramEveryOptionAndTheExitCodes) {
  TRun run = RunPonto({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.err.empty()) << run.err;
  // The help must begin with the usage line and carry the program's name, not an unfilled
  // "executable_name".
  EXPECT_EQ(run.out.rfind("Uso:\n  ponto ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("executable_name"), std::string::npos);
  for (const char* text : {"--data-dir", "--screenshot", "--punch", "--export",
                           "--from", "--to", "--relogio", "--numero",
                           "C\xC3\xB3"
                           "digos de sa\xC3\xAD"
                           "da:",
                           "  3  erro", "PONTO.INI"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST_F(CommandsTest, EveryMistakeInTheCommandLineExitsTwoInPortuguese) {
  // The folder "dados" does not exist, yet every case expects exit 2 and its own message, so the
  // command line is checked before the folder.
  const QString data = QString::fromStdString(dir.File("dados"));
  const QString out = QString::fromStdString(dir.File("o.txt"));
  struct Case {
    QStringList args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"},
       "ponto: op\xC3\xA7\xC3\xA3o desconhecida: bogus\nponto --help "
       "mostra as op\xC3\xA7\xC3\xB5"
       "es.\n"},
      {{"--punch"},
       "ponto: falta o valor de --punch\nponto --help mostra as "
       "op\xC3\xA7\xC3\xB5"
       "es.\n"},
      {{"--punch", "000123", "--export", "txt", "--from", "01/03/2024", "--to",
        "02/03/2024", out},
       "ponto: --punch, --export e --screenshot n\xC3\xA3o v\xC3\xA3o juntas: "
       "use uma de cada vez.\n"},
      {{"--from", "01/03/2024"}, "ponto: --from s\xC3\xB3 vale com --export\n"},
      {{"solto"}, "ponto: argumento inesperado: solto\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(" ").toStdString());
    TRun run = RunPonto(QStringList{"--data-dir", data} + c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // The run that mixed --punch and --export wrote no file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.txt")));
  // The help names each argument one way.
  const TRun help = RunPonto({"--help"});
  EXPECT_EQ(help.out.find("FILE"), std::string::npos) << help.out;
}

// For both commands a missing data folder gives exit 3 and a message naming it with a trailing
// slash; the folder is never created.
TEST_F(CommandsTest, CommandsNeverMakeAMissingDataFolder) {
  const std::string missing = dir.File("nao/existe");
  const QString folder = QString::fromStdString(missing);
  const QStringList runs[] = {
      {"--data-dir", folder, "--punch", "000123"},
      {"--data-dir", folder, "--export", "txt", "--from", "01/03/2024", "--to",
       "02/03/2024", QString::fromStdString(dir.File("o.txt"))},
  };
  for (const QStringList& args : runs) {
    SCOPED_TRACE(args.join(" ").toStdString());
    TRun run = RunPonto(args);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err,
              "ponto: a pasta de dados " + missing + "/ n\xC3\xA3o existe.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("nao")));
  }
  // Without a display the window is not started, and the message names
  // every way to run without one.
  TRun run = RunPonto({"--data-dir", folder});
  EXPECT_EQ(run.exit_code, 3);
  for (const char* option : {"--punch", "--export", "--screenshot"}) {
    EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("nao")));
}

// Unlike RunPonto, the display variables are kept here so --screenshot can start the window; only
// XDG_RUNTIME_DIR is removed, so a warning about its absence would fail the empty-stderr check.
TEST_F(CommandsTest, AStartMakesTheFolderAndTablesAndPrintsNothingOnError) {
  const std::string shot = dir.File("shot.png");
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PONTO_EXE),
                {"--data-dir", QString::fromStdString(dir.File("novo/dados")),
                 "--screenshot", QString::fromStdString(shot)});
  // One minute covers creating the nested folder, the three tables and the screenshot.
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(process.readAllStandardError().toStdString(), "");
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
  for (const char* table : {"pessoas.dbf", "mov.dbf", "conf.dbf"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.File("novo/dados/") + table))
        << table;
  }
}

// --page needs --screenshot and a known page name; each miss exits 2 and writes no picture.
TEST_F(CommandsTest, ScreenshotOfAChosenPage) {
  const QString data = QString::fromStdString(dir.File("dados"));
  struct Case {
    QStringList args;
    int exit_code;
  };
  const QString shot = QString::fromStdString(dir.File("pagina.png"));
  const Case cases[] = {
      {{"--page", "config"}, 2},  // without --screenshot
      {{"--screenshot", shot, "--page", "ajuda"}, 2},
      {{"--screenshot", shot, "--page", "pessoas"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(" ").toStdString());
    // The picture is removed first so a file left by an earlier case cannot pass the existence
    // check.
    std::filesystem::remove(shot.toStdString());
    TRun run = RunPonto(QStringList{"--data-dir", data} + c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(std::filesystem::exists(shot.toStdString()), c.exit_code == 0);
  }
}

}  // namespace
