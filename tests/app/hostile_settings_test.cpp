// Hostile settings and pictures: a PONTO.INI of absurd values, lines of a
// megabyte, invalid UTF-8 or no text at all, and a logo that is missing,
// cut short, not a picture, 30,000 x 30,000 pixels or a bomb. The window
// starts, says what it could not use and keeps its defaults; a real start
// of the program prints its time and memory for each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFrame>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window/Principal.h"
#include "tests/app/fakes.h"
#include "tests/app/hostile_files.h"
#include "tests/support/support.h"

extern char** environ;

namespace {

using app_test::BlackPng;
using app_test::JpegOf;
using app_test::ManyScanJpeg;
using app_test::RunLengthBmp;
using app_test::WithJpegSize;

void WriteFile(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

QByteArray MegabyteLine(const char* start) {
  return QByteArray(start) + QByteArray(1 << 20, 'A') + "\r\n";
}

// Bytes of every value 0-255 in a scrambled order: a program, a picture.
QByteArray BinaryBytes(bool with_nul) {
  QByteArray bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 256 * 1024; ++i) {
    state = state * 1103515245u + 12345u;
    char c = static_cast<char>(state >> 24);
    if (c == '\0' && !with_nul) c = '\x01';
    bytes.append(c);
  }
  return bytes;
}

class HostileBrandingTest : public ::testing::Test {
 protected:
  std::unique_ptr<app::TfPrincipal> Open() {
    const std::string folder = dir.Path() + "/";
    return std::make_unique<app::TfPrincipal>(
        dialogs, clock, app::TfPrincipal::TFolders{folder, folder});
  }
  // The one box the start showed (its kind and text), or "" for none.
  QString OnlyBox() const {
    EXPECT_LE(dialogs.log.size(), 1) << dialogs.log.join("\n").toStdString();
    return dialogs.log.isEmpty() ? QString() : dialogs.log.front();
  }

  testing_support::TempDir dir;
  app_test::TFakeDialogs dialogs;
  app_test::TFixedClock clock;
};

// Each PONTO.INI starts the window with one box naming what was not used;
// the company name and colours are what the file says where it can be
// read, else the defaults (no name, white, black, white).
TEST_F(HostileBrandingTest, AbsurdSettingsAreNamedAndKeepTheirDefaults) {
  const QColor white(255, 255, 255), black(0, 0, 0), green(0, 255, 0);
  struct Case {
    const char* name;
    QByteArray ini;
    const char* box;    // the start of the box shown, "" for none
    const char* named;  // a part of its text
    QString empresa;
    QColor fundo_empresa, fonte_empresa, fundo_logo;
  };
  const Case cases[] = {
      {"a key out of range",
       "[SEGURANCA]\nCHAVE=99999999999999999999\n[REGISTRO]\nEMPRESA=ACME\n",
       "error:Invalid cipher key '99999999999999999999'", "0 to 65535", "ACME",
       white, black, white},
      {"colours that are not colours",
       "[CORES]\nFUNDO_EMPRESA=verde\nFONTE_EMPRESA=#00ff00\nFUNDO_LOGO=\n",
       "information:Configura\u00e7\u00f5es em ",
       "[CORES] FUNDO_LOGO=\"\" n\u00e3o \u00e9 uma cor RRGGBB; vale o "
       "padr\u00e3o ffffff.",
       "", white, black, white},
      {"lines of a megabyte",
       MegabyteLine("[REGISTRO]\r\nEMPRESA=") + MegabyteLine("") +
           "[CORES]\r\nFUNDO_EMPRESA=00ff00\r\n",
       "information:Configura\u00e7\u00f5es em ",
       "- linha 2 (EMPRESA=AAAAAAAA...): mais de 4096 caracteres; "
       "ignorada.\n- linha 3 (AAAAAAAAAAAAAAAA...): ",
       "", green, black, white},
      {"one line of a megabyte, nothing else", QByteArray(1 << 20, '['),
       "information:", "linha 1 ([[[[[[[[[[[[[[[[...): mais de 4096", "", white,
       black, white},
      {"more than 4 MiB", QByteArray(5 << 20, '\n') + "[REGISTRO]\nEMPRESA=X\n",
       "information:", "- passa de 4 MiB; o resto foi ignorado.", "", white,
       black, white},
      {"invalid UTF-8 is code page 1252",
       "[REGISTRO]\nEMPRESA=P\xE3o \xC3\x28\xFF\n", "", "",
       QStringLiteral("P\u00e3o \u00c3(\u00ff"), white, black, white},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF[REGISTRO]\nEMPRESA=P\xC3\xA3o \xE2\x82\xAC\n", "", "",
       QStringLiteral("P\u00e3o \u20ac"), white, black, white},
      {"a binary file", BinaryBytes(true), "information:",
       "n\u00e3o \u00e9 um arquivo de texto (tem bytes de controle)", "", white,
       black, white},
      {"a binary file without NUL bytes", BinaryBytes(false), "information:",
       "n\u00e3o \u00e9 um arquivo de texto", "", white, black, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.log.clear();
    WriteFile(dir.File("PONTO.INI"), c.ini);
    auto w = Open();
    const QString box = OnlyBox();
    if (*c.box == '\0') {
      EXPECT_TRUE(box.isEmpty()) << box.toStdString();
    } else {
      EXPECT_TRUE(box.startsWith(QString::fromUtf8(c.box)))
          << box.toStdString();
      EXPECT_TRUE(box.contains(QString::fromUtf8(c.named)))
          << box.toStdString();
    }
    EXPECT_LT(box.size(), 2000);
    EXPECT_EQ(w->lblEmpresa->text(), c.empresa);
    EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::Window),
              c.fundo_empresa);
    EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::WindowText),
              c.fonte_empresa);
    EXPECT_EQ(w->lblLogo->palette().color(QPalette::Window), c.fundo_logo);
    // No logo is named, and the default one is not there.
    EXPECT_TRUE(w->lblLogo->isHidden());
    EXPECT_EQ(w->height(), 360);
  }
}

// A logo that cannot be shown is said; the window goes on without it. A
// missing one leaves the window as without a logo; a picture that cannot
// be read leaves the punch page's designed layout (488 pixels), as any
// damaged picture does.
TEST_F(HostileBrandingTest, HostileLogosAreSaidAndLeaveNoPicture) {
  const QByteArray jpeg = JpegOf(161, 83, Qt::red);
  struct Case {
    const char* name;
    const char* file;
    QByteArray bytes;  // not written when empty
    const char* box;   // the start of the box shown
    int height;
  };
  const Case cases[] = {
      {"missing", "nada.png", QByteArray(), "information:O logotipo \"", 360},
      {"truncated", "logo.jpg", jpeg.left(jpeg.size() / 2),
       "error:JPEG error: ", 488},
      {"not a picture (.jpg)", "logo.jpg", "[REGISTRO]\nEMPRESA=X\n",
       "error:JPEG error: Not a JPEG file", 488},
      {"not a picture (.png)", "logo.png", "GIF89a but not really",
       "error:Invalid picture: ", 488},
      {"30000 x 30000 pixels (PNG)", "logo.png", BlackPng(30000, 30000),
       "error:Picture too large (30000x30000 pixels; at most 8388608)", 488},
      // (Qt's BMP reader refuses 16384 pixels a side and more by itself.)
      {"16000 x 16000 pixels (run-length BMP)", "logo.bmp",
       RunLengthBmp(16000, 16000),
       "error:Picture too large (16000x16000 pixels; at most 8388608)", 488},
      {"a Qt reader's own message, in Portuguese", "logo.bmp",
       RunLengthBmp(30000, 30000),
       "error:Invalid picture: N\u00e3o foi poss\u00edvel ler", 488},
      {"JPEG bomb", "logo.jpg", WithJpegSize(jpeg, 30000, 30000),
       "error:JPEG error: Picture too large (30000x30000 pixels; at most "
       "8388608)",
       488},
      {"JPEG of 704 scans", "logo.jpg", ManyScanJpeg(64, 64),
       "error:JPEG error: Too many scans (more than 100)", 488},
      {"progressive JPEG bomb", "logo.jpeg",
       WithJpegSize(JpegOf(64, 64, Qt::blue, true), 65000, 65000),
       "error:JPEG error: Picture too large (65000x65000 pixels", 488},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.log.clear();
    const std::string logo = dir.File(c.file);
    std::filesystem::remove(logo);
    if (!c.bytes.isEmpty()) WriteFile(logo, c.bytes);
    WriteFile(dir.File("PONTO.INI"),
              QByteArray::fromStdString("[REGISTRO]\nNOMELOGO=" + logo +
                                        "\nEMPRESA=ACME\n"));
    auto w = Open();
    const QString box = OnlyBox();
    EXPECT_TRUE(box.startsWith(QString::fromUtf8(c.box))) << box.toStdString();
    EXPECT_EQ(w->height(), c.height);
    EXPECT_TRUE(w->imgLogo->pixmap().isNull());
    EXPECT_EQ(w->lblEmpresa->text(), QStringLiteral("ACME"));
  }
  // A file too big to be a logo is not read (a sparse one: no disk used).
  dialogs.log.clear();
  const std::string huge = dir.File("enorme.png");
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, std::uintmax_t{40} << 20);
  WriteFile(dir.File("PONTO.INI"),
            QByteArray::fromStdString("[REGISTRO]\nNOMELOGO=" + huge + "\n"));
  auto w = Open();
  EXPECT_EQ(OnlyBox(),
            QStringLiteral("error:Picture file too large (more than 32 MiB)"));
}

// ---- A real start of the program ----

struct TStart {
  int exit_code = -1;
  double seconds = 0;
  long max_rss_kb = 0;
  std::string err;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The peak memory of a running process so far, in KiB (0 once it is gone).
// The rusage of a spawned child would count the memory of this test
// program too: the child shares it until it starts the program.
long PeakMemoryKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs `exe` with `args` to its end (killed after a minute), standard
// error into `err_file`; its time and its peak memory, read every 2 ms
// while it runs.
TStart RunMeasured(const std::string& exe, std::vector<std::string> args,
                   const std::string& err_file) {
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  TStart start;
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << exe;
    return start;
  }
  int status = 0;
  while (true) {
    start.max_rss_kb = std::max(start.max_rss_kb, PeakMemoryKb(pid));
    if (waitpid(pid, &status, WNOHANG) != 0) break;
    if (std::chrono::steady_clock::now() - begin > std::chrono::minutes(1)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "no end after a minute";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  start.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin)
          .count();
  start.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  start.err = ReadText(err_file);
  return start;
}

// `ponto --screenshot` with each hostile PONTO.INI or logo beside a copy of
// the program: it starts, shows the window with the message on standard
// error, and exits 0. The bounds asserted are generous (a loaded machine
// must not fail them); the figures printed are what to read.
TEST(HostileStartTest, TheProgramStartsQuicklyAndSmallWithEachHostileFile) {
  testing_support::TempDir dir;
  const std::string exe = dir.File("ponto");
  std::error_code linked;
  std::filesystem::create_hard_link(PONTO_EXE, exe, linked);
  if (linked) std::filesystem::copy_file(PONTO_EXE, exe);
  const QByteArray jpeg = JpegOf(161, 83, Qt::red);
  struct Case {
    const char* name;
    QByteArray ini;
    const char* logo_file;  // beside the program, or none
    QByteArray logo;
    const char* said;  // on standard error
  };
  const Case cases[] = {
      {"sound settings and logo (for comparison)",
       "[REGISTRO]\nNOMELOGO=logo.jpg\nEMPRESA=ACME\n", "logo.jpg", jpeg, ""},
      {"key out of range",
       "[SEGURANCA]\nCHAVE=70000\n",
       nullptr,
       {},
       "Invalid cipher key '70000'"},
      {"colours that are not colours",
       "[CORES]\nFUNDO_LOGO=azul\n",
       nullptr,
       {},
       "n\xC3\xA3o \xC3\xA9 uma cor"},
      {"lines of a megabyte",
       MegabyteLine("[REGISTRO]\nEMPRESA=") + MegabyteLine("NOMELOGO="),
       nullptr,
       {},
       "mais de 4096 caracteres"},
      {"invalid UTF-8",
       "[REGISTRO]\nEMPRESA=\xC3\x28\xFF\xFE\n",
       nullptr,
       {},
       ""},
      {"a binary file", BinaryBytes(true), nullptr, {}, "bytes de controle"},
      {"missing logo",
       "[REGISTRO]\nNOMELOGO=nada.png\n",
       nullptr,
       {},
       "O logotipo \"nada.png\""},
      {"truncated logo", "[REGISTRO]\nNOMELOGO=logo.jpg\n", "logo.jpg",
       jpeg.left(jpeg.size() / 2), "JPEG error: "},
      {"logo that is not a picture", "[REGISTRO]\nNOMELOGO=logo.png\n",
       "logo.png", "not a picture", "Invalid picture"},
      {"logo of 30000 x 30000 pixels", "[REGISTRO]\nNOMELOGO=logo.png\n",
       "logo.png", BlackPng(30000, 30000), "Picture too large"},
      {"JPEG bomb", "[REGISTRO]\nNOMELOGO=logo.jpg\n", "logo.jpg",
       WithJpegSize(jpeg, 30000, 30000), "Picture too large"},
      {"JPEG of 704 scans, 2048 x 2048", "[REGISTRO]\nNOMELOGO=logo.jpg\n",
       "logo.jpg", ManyScanJpeg(2048, 2048), "Too many scans"},
  };
  std::printf("%-42s %8s %8s\n", "PONTO.INI or logo", "start", "memory");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.File("logo.jpg"));
    std::filesystem::remove(dir.File("logo.png"));
    WriteFile(dir.File("PONTO.INI"), c.ini);
    if (c.logo_file != nullptr) WriteFile(dir.File(c.logo_file), c.logo);
    const TStart start = RunMeasured(
        exe,
        {"--data-dir", dir.File("dados"), "--screenshot", dir.File("shot.png")},
        dir.File("err.txt"));
    std::printf("%-42s %6.2f s %5ld MB\n", c.name, start.seconds,
                start.max_rss_kb / 1024);
    EXPECT_EQ(start.exit_code, 0) << start.err;
    if (*c.said == '\0') {
      EXPECT_EQ(start.err, "");
    } else {
      EXPECT_NE(start.err.find(c.said), std::string::npos) << start.err;
    }
    EXPECT_LT(start.seconds, 10.0);
    EXPECT_LT(start.max_rss_kb, 400 * 1024);
  }
}

}  // namespace
