#include "app/core/access_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/codepage.h"
#include "tests/core/core_fixture.h"

namespace app {
namespace {

using core_test::TFakeAdminDialogs;
using testing_support::TempDir;

const std::string kAsk = "password:Senha de Acesso/Digite a Senha";

// Whether the enciphered `plain` comes back unchanged from a text column of
// a code page 850 table: no zero byte, nothing trimmed at either end, every
// byte kept by the translation.
bool SurvivesColumn(const std::string& plain, std::uint16_t key) {
  const std::string e = TBrixCriptografa::Encipher(plain, key);
  if (e.find('\0') != std::string::npos) return false;
  if (!e.empty() && (static_cast<unsigned char>(e.front()) <= 32 ||
                     static_cast<unsigned char>(e.back()) <= 32)) {
    return false;
  }
  return platform::ConvertCodePage(platform::ConvertCodePage(e, 1252, 850), 850,
                                   1252) == e;
}

// About one password in two does not survive the column under a given key
// (the form then asks for another); the tests use a key under which all of
// theirs do.
std::uint16_t TestKey() {
  static const std::uint16_t key = [] {
    const char* passwords[] = {"Abc12", "12345678", "segredo", "velha",
                               "nova",  "Senha1",   "Outra",   "boa"};
    for (int k = 0; k <= 0xFFFF; ++k) {
      bool all = true;
      for (const char* p : passwords) all = all && SurvivesColumn(p, k);
      if (all) return static_cast<std::uint16_t>(k);
    }
    return std::uint16_t{0};
  }();
  return key;
}

class AccessControlTest : public testing::Test {
 protected:
  AccessControlTest() {
    core_test::DeclarePessoas(pessoas_, dir_.Path());
    pessoas_.Open();
    core_test::AddPerson(pessoas_, "000123", "MARIA");
    access_.on_logged_in = [this](bool on) { led_.push_back(on); };
  }

  // Registers `password` as the master password; fails the test otherwise.
  void Register(const std::string& password) {
    ASSERT_EQ(access_.RegisterPassword(password, password), roStored);
  }
  // The enciphered password as stored in the master user, or nullopt.
  std::optional<std::string> StoredNumero() {
    if (!pessoas_.Locate("NOME", db::TVariant("MASTER"), {})) {
      return std::nullopt;
    }
    return pessoas_.FieldByName("NUMERO").AsString();
  }
  bool LoginWith(std::optional<std::string> entry) {
    dialogs_.password_answers.push_back(std::move(entry));
    return access_.Login();
  }

  TempDir dir_;
  storage::TDbf pessoas_;
  TBrixCriptografa cripto_{TestKey()};
  TFakeAdminDialogs dialogs_;
  TAccessControl access_{pessoas_, cripto_, dialogs_};
  std::vector<bool> led_;
};

TEST_F(AccessControlTest, LoginTable) {
  struct Case {
    std::optional<std::string> stored;  // nullopt: no master user yet
    std::optional<std::string> entry;   // nullopt: Cancel
    bool logged_in;
  } cases[] = {
      // A new installation: an empty entry or Cancel lets the first
      // password be registered; anything else is refused.
      {std::nullopt, "", true},
      {std::nullopt, std::nullopt, true},
      {std::nullopt, "qualquer", false},
      // Case counts; blanks and control characters around do not.
      {"Abc12", "Abc12", true},
      {"Abc12", "abc12", false},
      {"Abc12", " Abc12 ", true},
      {"Abc12", "\tAbc12\r", true},
      {"Abc12", "Abc1", false},
      {"Abc12", std::nullopt, false},
      // The form stores 8 characters, the dialog takes 20.
      {"12345678", "123456789", false},
      {"12345678", "12345678", true},
      // An empty registered password: only an empty entry (or Cancel).
      {"", "", true},
      {"", std::nullopt, true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "stored " << c.stored.value_or("<none>") << " entry "
                 << c.entry.value_or("<cancel>"));
    TempDir dir;
    storage::TDbf pessoas;
    core_test::DeclarePessoas(pessoas, dir.Path());
    pessoas.Open();
    TFakeAdminDialogs dialogs;
    TBrixCriptografa cripto(TestKey());
    TAccessControl access(pessoas, cripto, dialogs);
    if (c.stored) {
      ASSERT_EQ(access.RegisterPassword(*c.stored, *c.stored), roStored);
    }
    TAccessControl fresh(pessoas, cripto, dialogs);  // as after a start
    dialogs.password_answers.push_back(c.entry);
    EXPECT_EQ(fresh.Login(), c.logged_in);
    EXPECT_EQ(fresh.LoggedIn(), c.logged_in);
    // A typed entry refused is said; Cancel is not.
    if (c.entry && !c.logged_in) {
      ASSERT_GE(dialogs.log.size(), 2u);
      EXPECT_EQ(dialogs.log[dialogs.log.size() - 2], kAsk);
      EXPECT_EQ(dialogs.log.back(), "message:Senha incorreta");
    } else {
      EXPECT_EQ(dialogs.log.back(), kAsk);
    }
  }
}

TEST_F(AccessControlTest, LoggedInWithUnchangedPasswordIsNotAskedAgain) {
  Register("segredo");
  EXPECT_TRUE(LoginWith("segredo"));
  EXPECT_TRUE(access_.Login());  // no dialog queued: none may be shown
  access_.PeoplePageShown();     // not after a log-off: nothing
  EXPECT_EQ(dialogs_.log, std::vector<std::string>{kAsk});
  EXPECT_EQ(led_, (std::vector<bool>{true, true}));
}

TEST_F(AccessControlTest, LogOffThenPeoplePageAsksAtOnce) {
  Register("segredo");
  EXPECT_TRUE(LoginWith("segredo"));
  EXPECT_FALSE(access_.LogoffClick());
  EXPECT_EQ(access_.TypedPassword(), "off");
  EXPECT_FALSE(access_.LoggedIn());
  dialogs_.password_answers.push_back("segredo");
  access_.PeoplePageShown();
  EXPECT_TRUE(access_.LoggedIn());
  EXPECT_EQ(dialogs_.log, (std::vector<std::string>{kAsk, kAsk}));
  // At start (TypedPassword empty) the people page asks nothing.
  TAccessControl fresh(pessoas_, cripto_, dialogs_);
  fresh.PeoplePageShown();
  EXPECT_EQ(dialogs_.log.size(), 2u);
}

TEST_F(AccessControlTest, ChangedPasswordIsAskedForAndAWrongEntryLogsOff) {
  Register("velha");
  EXPECT_TRUE(LoginWith("velha"));
  Register("nova");  // TypedPassword still "velha"
  EXPECT_EQ(access_.MasterPassword(), "nova");
  EXPECT_FALSE(LoginWith("velha"));  // the movements page's login
  EXPECT_FALSE(access_.LoggedIn());
  EXPECT_TRUE(LoginWith("nova"));
}

TEST_F(AccessControlTest, PasswordFormMismatchStoresNothing) {
  EXPECT_EQ(access_.RegisterPassword("abc", "abd"), roMismatch);
  EXPECT_EQ(access_.RegisterPassword("abc", "abc "), roMismatch);
  EXPECT_EQ(dialogs_.log,
            std::vector<std::string>(2, "message:" + PasswordsDifferText()));
  EXPECT_FALSE(StoredNumero().has_value());
  EXPECT_EQ(pessoas_.State(), db::dsBrowse);
}

TEST_F(AccessControlTest, PasswordIsStoredEncipheredAndReadBack) {
  Register("  Senha1 ");  // stored trimmed
  EXPECT_EQ(access_.MasterPassword(), "Senha1");
  EXPECT_EQ(access_.PasswordMask(), "******");
  ASSERT_TRUE(StoredNumero().has_value());
  EXPECT_EQ(*StoredNumero(),
            TBrixCriptografa::Encipher("Senha1", cripto_.Key()));
  EXPECT_EQ(pessoas_.FieldByName("OBS").AsString(), MasterObsText());
  EXPECT_EQ(pessoas_.FieldByName("ENTRADA").AsString(), "08:00:00");
  EXPECT_EQ(access_.ReadMasterPassword(), "Senha1");
  // A change edits the same record.
  Register("Outra");
  pessoas_.First();
  int masters = 0;
  for (pessoas_.First(); !pessoas_.Eof(); pessoas_.Next()) {
    masters += pessoas_.FieldByName("NOME").AsString() == "MASTER";
  }
  EXPECT_EQ(masters, 1);
  EXPECT_EQ(access_.ReadMasterPassword(), "Outra");
  // The menu item re-reads the password and asks for it.
  dialogs_.password_answers.push_back("Outra");
  EXPECT_TRUE(access_.AlterarSenhaClick());
}

// An enciphered form that ends in a blank or a control character loses it
// in the text column; one with a byte code page 850 lacks is changed by the
// translation. Either way the password is refused and nothing is stored.
TEST_F(AccessControlTest, PasswordThatDoesNotSurviveTheColumnIsRefused) {
  std::string trimmed;
  std::string translated;
  for (int a = 'a'; a <= 'z'; ++a) {
    for (int b = 'a'; b <= 'z'; ++b) {
      const std::string candidate{static_cast<char>(a), static_cast<char>(b)};
      const std::string e = TBrixCriptografa::Encipher(candidate, TestKey());
      const auto last = static_cast<unsigned char>(e.back());
      const auto first = static_cast<unsigned char>(e.front());
      if (trimmed.empty() && last <= 32 && first > 32) trimmed = candidate;
      if (translated.empty() && first > 32 && last > 32 &&
          !SurvivesColumn(candidate, TestKey())) {
        translated = candidate;
      }
    }
  }
  Register("boa");
  for (const std::string& bad : {trimmed, translated}) {
    SCOPED_TRACE(bad);
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(access_.RegisterPassword(bad, bad), roInvalid);
    EXPECT_EQ(dialogs_.log.back(), "message:" + PasswordInvalidText());
    EXPECT_EQ(pessoas_.State(), db::dsBrowse);
    EXPECT_EQ(access_.MasterPassword(), "boa");
    EXPECT_EQ(access_.ReadMasterPassword(), "boa");  // nothing stored
  }
}

}  // namespace
}  // namespace app
