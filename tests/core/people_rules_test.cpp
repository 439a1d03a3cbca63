/*
 * Drives TPeopleRules against a temporary people table and a one-row settings table whose TAMANHO
 * field sets the card-number length. Each test acts as the people screen would: it calls Include
 * or Alter, types into the number edit and leaves it, then calls SaveOrDelete or CancelChanges. It
 * then checks the table state, the stored values and the log of the fake dialogs. The fixture
 * starts with three people: MARIA as 000123, MASTERSON as 000777 and MASTER as xyz, with a card
 * length of 6.
 */
#include "app/core/people_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/core_fixture.h"

namespace app {
namespace {

using core_test::TFakeAdminDialogs;
using testing_support::TempDir;

class PeopleRulesTest : public testing::Test {
 protected:
  PeopleRulesTest() {
    core_test::DeclarePessoas(pessoas_, dir_.Path());
    core_test::DeclareConf(conf_, dir_.Path());
    pessoas_.Open();
    conf_.Open();
    SetCardLength(6);
    core_test::AddPerson(pessoas_, "000123", "MARIA");
    core_test::AddPerson(pessoas_, "000777", "MASTERSON");
    core_test::AddPerson(pessoas_, "xyz", "MASTER");
  }

  // The settings table holds a single row. The first call appends it and later calls edit it, so a
  // test can change the length between cases.
  void SetCardLength(int length) {
    if (conf_.IsEmpty()) {
      conf_.Append();
    } else {
      conf_.Edit();
    }
    conf_.FieldByName("TAMANHO").SetAsInteger(length);
    conf_.Post();
  }
  // Include, type `typed` into the number edit and leave it.
  TNumberCheck TypeNumber(const std::string& typed) {
    rules_.Include();
    pessoas_.FieldByName("NUMERO").SetAsString(typed);
    return rules_.NumberEditExit(typed);
  }
  // Walks the whole table, so the cursor ends past the last record. Tests call GoTo again before
  // acting on a person.
  std::vector<std::string> Numbers() {
    std::vector<std::string> numbers;
    for (pessoas_.First(); !pessoas_.Eof(); pessoas_.Next()) {
      numbers.push_back(pessoas_.FieldByName("NUMERO").AsString());
    }
    return numbers;
  }
  void GoTo(const std::string& nome) {
    // A failed ASSERT in a helper only ends the helper; the calling test goes on.
    ASSERT_TRUE(pessoas_.Locate("NOME", db::TVariant(nome), {}));
  }

  TempDir dir_;
  storage::TDbf pessoas_;
  storage::TDbf conf_;
  TFakeAdminDialogs dialogs_;
  // Declared after the two tables and the dialogs, so those are constructed before it is built
  // from them.
  TPeopleRules rules_{pessoas_, conf_, dialogs_};
};

TEST_F(PeopleRulesTest, NewNumbersArePaddedToTheCardLengthNeverCut) {
  struct Case {
    int length;
    const char* typed;
    const char* stored;
  } cases[] = {
      {6, "42", "000042"},       {6, "4567", "004567"}, {6, "123456", "123456"},
      {6, "1234567", "1234567"}, {0, "42", "42"},       {3, "9", "009"},
  };
  // The cases run in turn on one table. Every stored number differs from the fixture's numbers and
  // from the earlier cases, so no case takes the duplicate path. With length 3, 9 becomes 009;
  // with length 6, 1234567 keeps all seven digits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetCardLength(c.length);
    EXPECT_EQ(TypeNumber(c.typed), ncNewInsert);
    EXPECT_EQ(pessoas_.State(), db::dsInsert);
    EXPECT_EQ(pessoas_.FieldByName("NUMERO").AsString(), c.stored);
    pessoas_.FieldByName("NOME").SetAsString("NOVO");
    rules_.SaveOrDelete();
    EXPECT_TRUE(pessoas_.Locate("NUMERO", db::TVariant(c.stored), {}));
  }
  EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(PeopleRulesTest, LeavingTheNumberEditRestartsTheInsert) {
  rules_.Include();
  EXPECT_EQ(pessoas_.FieldByName("ENTRADA").AsString(), "08:00:00");
  pessoas_.FieldByName("NOME").SetAsString("PERDIDO");
  pessoas_.FieldByName("ENTRADA").SetAsString("09:00:00");
  pessoas_.FieldByName("NUMERO").SetAsString("55");
  // Leaving the edit on a free number restarts the insert. The typed name and the changed entry
  // time are dropped, the four schedule defaults come back, and 55 is stored padded to six
  // characters as 000055.
  EXPECT_EQ(rules_.NumberEditExit("55"), ncNewInsert);
  EXPECT_EQ(pessoas_.FieldByName("NOME").AsString(), "");
  EXPECT_EQ(pessoas_.FieldByName("ENTRADA").AsString(), "08:00:00");
  EXPECT_EQ(pessoas_.FieldByName("SAIDA").AsString(), "18:00:00");
  EXPECT_EQ(pessoas_.FieldByName("S_ALMOCO").AsString(), "12:00:00");
  EXPECT_EQ(pessoas_.FieldByName("E_ALMOCO").AsString(), "13:00:00");
  EXPECT_EQ(pessoas_.FieldByName("NUMERO").AsString(), "000055");
  // In edit mode (Alter) a changed number is neither padded nor checked.
  rules_.CancelChanges();
  GoTo("MARIA");
  EXPECT_EQ(rules_.Alter(), pfPersonForm);
  // Padded, 777 would be MASTERSON's 000777, yet in edit mode it is neither padded nor refused.
  pessoas_.FieldByName("NUMERO").SetAsString("777");
  EXPECT_EQ(rules_.NumberEditExit("777"), ncNothing);
  EXPECT_EQ(pessoas_.FieldByName("NUMERO").AsString(), "777");
  EXPECT_EQ(pessoas_.State(), db::dsEdit);
}

TEST_F(PeopleRulesTest, TakenNumberEditsTheExistingPerson) {
  // As typed, and as it would be stored once padded.
  for (const char* typed : {"000123", "123"}) {
    SCOPED_TRACE(typed);
    dialogs_.log.clear();
    // 123 padded to six characters is 000123, so both spellings find MARIA. One message is shown
    // and MARIA is opened for editing instead of a new insert.
    EXPECT_EQ(TypeNumber(typed), ncDuplicate);
    EXPECT_EQ(dialogs_.log,
              std::vector<std::string>{"message:" + CardNumberTakenText()});
    EXPECT_EQ(pessoas_.State(), db::dsEdit);
    EXPECT_EQ(pessoas_.FieldByName("NOME").AsString(), "MARIA");
    rules_.CancelChanges();
  }
  EXPECT_EQ(Numbers().size(), 3u);  // nothing new stored
  EXPECT_TRUE(rules_.CardNumberExists("000123"));
  // The number must match whole: a string that merely begins MARIA's number does not count.
  EXPECT_FALSE(rules_.CardNumberExists("00012"));
}

TEST_F(PeopleRulesTest, MasterIsProtected) {
  struct Case {
    const char* nome;
    TPeopleForm alter;
    TPeopleForm remove;
  } cases[] = {
      {"MASTER", pfPasswordForm, pfPasswordForm},
      {"MASTERSON", pfPasswordForm, pfPersonForm},
      {"MARIA", pfPersonForm, pfPersonForm},
  };
  // The cases show that Alter asks for the password for MASTERSON as well as MASTER, while Delete
  // does so only for MASTER. A password form starts no edit, so the table stays in browse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    GoTo(c.nome);
    EXPECT_EQ(rules_.Alter(), c.alter);
    EXPECT_EQ(pessoas_.State(),
              c.alter == pfPersonForm ? db::dsEdit : db::dsBrowse);
    rules_.CancelChanges();
    EXPECT_EQ(rules_.Delete(), c.remove);
    EXPECT_EQ(pessoas_.State(), db::dsBrowse);  // the delete form browses
  }
}

TEST_F(PeopleRulesTest, DeleteAsksAndNoKeepsThePerson) {
  GoTo("MASTERSON");
  // The first confirmation is refused and the second accepted. SaveOrDelete returns true only when
  // it deleted.
  dialogs_.confirm_answers = {false, true};
  EXPECT_FALSE(rules_.SaveOrDelete());
  EXPECT_EQ(Numbers().size(), 3u);
  // Numbers left the cursor past the end, so the person is found again before the second try.
  GoTo("MASTERSON");
  EXPECT_TRUE(rules_.SaveOrDelete());
  EXPECT_EQ(dialogs_.log,
            std::vector<std::string>(2, "confirm:" + ConfirmDeleteText()));
  EXPECT_FALSE(pessoas_.Locate("NOME", db::TVariant("MASTERSON"), {}));
  // A changed field on the delete form saves instead of deleting.
  GoTo("MARIA");
  pessoas_.Edit();
  pessoas_.FieldByName("CARGO").SetAsString("CAIXA");
  // With the record in edit, SaveOrDelete posts the change and returns false because nothing was
  // deleted.
  EXPECT_FALSE(rules_.SaveOrDelete());
  GoTo("MARIA");
  EXPECT_EQ(pessoas_.FieldByName("CARGO").AsString(), "CAIXA");
}

TEST_F(PeopleRulesTest, SearchByNameAsTheUserTypes) {
  GoTo("MARIA");
  // The search matches the start of a name. Which MAS name it lands on is not checked, only the
  // prefix.
  EXPECT_TRUE(rules_.SearchByName("MAS"));
  EXPECT_EQ(pessoas_.FieldByName("NOME").AsString().substr(0, 3), "MAS");
  EXPECT_TRUE(rules_.SearchByName("MASTERS"));
  EXPECT_EQ(pessoas_.FieldByName("NOME").AsString(), "MASTERSON");
  EXPECT_FALSE(rules_.SearchByName("mar"));  // case counts; no move
  EXPECT_EQ(pessoas_.FieldByName("NOME").AsString(), "MASTERSON");
  EXPECT_FALSE(rules_.SearchByName("ZE"));
  EXPECT_EQ(pessoas_.FieldByName("NOME").AsString(), "MASTERSON");
}

}  // namespace
}  // namespace app
