// A punch while another program keeps a table locked longer than the
// window's wait limit: the window names the table, stores nothing and goes
// on; once the other program lets go, punches are stored again.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/window/Principal.h"
#include "platform/files.h"
#include "tests/app/fakes.h"
#include "tests/app/window_fixture.h"

namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

// Child: locks bytes [offset, offset + length) of a file, as another
// program in the middle of a change would, raises the flag and holds the
// lock until killed. Args: path, offset, length, flag.
const bool kHoldBytes = RegisterChild("hold-bytes", [](auto& args) {
  auto file = platform::TOsFile::Open(args[0], platform::faReadWrite,
                                      platform::fsDenyNone);
  if (file->Lock(std::stoll(args[1]), std::stoll(args[2])) !=
      platform::lrGranted) {
    return 2;
  }
  WriteFlag(args[3]);
  for (;;) platform::Sleep(1000);
  return 0;
});

class BusyTableTest : public app_test::WindowTest {
 protected:
  // The window with a short wait limit, set as the window sets its own.
  app::TfPrincipal& ShortWaitWindow() {
    window = std::make_unique<app::TfPrincipal>(
        dialogs, clock, app::TfPrincipal::TFolders{Folder(), Folder()});
    window->SetTableWaitLimit(250);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
  }
};

TEST_F(BusyTableTest, PunchGivesUpNamingTheBusyTableAndStoresNothing) {
  struct Case {
    const char* file;
    long long offset, length;  // the bytes the other program locks
    const char* table;         // the table the message names
  };
  const Case cases[] = {
      {"mov.mdx", 0, 1024, "mov.dbf"},          // the punch tag's tree lock
      {"mov.dbf", 0xEFFFFFFEll, 1, "mov.dbf"},  // the record count's lock
      {"pessoas.mdx", 0, 1024, "pessoas.dbf"},  // the card's look-up
  };
  AddPerson("000123", "MARIA");
  app::TfPrincipal& w = ShortWaitWindow();
  std::size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString numero = w.lblNumero->text();
    {
      const std::string flag = dir.File(std::string(c.file) + ".flag");
      ChildProcess holder("hold-bytes",
                          {dir.File(c.file), std::to_string(c.offset),
                           std::to_string(c.length), flag});
      ASSERT_TRUE(WaitForFlag(flag));
      dialogs.log.clear();
      QTest::keyClicks(w.edCartao, "000123");
      EXPECT_EQ(dialogs.log,
                QStringList{QStringLiteral("message:A tabela ") +
                            QString::fromLatin1(c.table) +
                            QStringLiteral(
                                " está em uso por outro programa há 0,25 s.\r"
                                "A marcação NÃO foi gravada: passe o cartão "
                                "de novo.")});
      EXPECT_EQ(w.edCartao->text(), "");
      EXPECT_EQ(w.lblNumero->text(), numero);
      EXPECT_TRUE(w.isVisible());
    }  // the other program ends
    EXPECT_EQ(Rows(w.tbMov(), {"NUMERO"}).size(), stored);
    // The next card is stored, once, in the punch tag's order too.
    dialogs.log.clear();
    QTest::keyClicks(w.edCartao, "000123");
    EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
    ++stored;
    EXPECT_EQ(Rows(w.tbMov(), {"NUMERO"}).size(), stored);
    w.tbMov().SetIndexName("");
    EXPECT_EQ(Rows(w.tbMov(), {"NUMERO"}).size(), stored);
    w.tbMov().SetIndexName("MOV01");
  }
}

}  // namespace
