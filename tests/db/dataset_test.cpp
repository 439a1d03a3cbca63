// The dataset state machine, navigation, editing, events, bookmarks,
// filters and searches, against the in-memory dataset.
#include "db/dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_str.h"
#include "memory_dataset.h"

namespace {

using db::TDataSet;
using testing_db::NamesToEnd;
using testing_db::OpenPeople;
using testing_db::TMemoryDataSet;

// Stored in this order, with IDADE 30, 40 and 50.
const std::vector<testing_db::PersonRow> kThree = {
    {"000001", "Ana", 30}, {"000002", "Bruno", 40}, {"000003", "Carla", 50}};

std::string Name(const TDataSet& ds) {
  return ds.FieldByName("NOME").AsString();
}

// Expects `call` to throw E with exactly `message`.
template <class E, class F>
void ExpectError(F call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception; expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// Records every dataset event by name.
struct EventLog {
  std::vector<std::string> events;
  // Sets the seventeen handlers listed and leaves OnFilterRecord alone. Each closure holds a
  // pointer to this log and a string-literal name.
  void Attach(TDataSet& ds) {
    auto log = [this](const char* name) {
      return [this, name](TDataSet&) { events.push_back(name); };
    };
    ds.BeforeOpen = log("BeforeOpen");
    ds.AfterOpen = log("AfterOpen");
    ds.BeforeClose = log("BeforeClose");
    ds.AfterClose = log("AfterClose");
    ds.BeforeInsert = log("BeforeInsert");
    ds.AfterInsert = log("AfterInsert");
    ds.OnNewRecord = log("OnNewRecord");
    ds.BeforeEdit = log("BeforeEdit");
    ds.AfterEdit = log("AfterEdit");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeCancel = log("BeforeCancel");
    ds.AfterCancel = log("AfterCancel");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
    ds.BeforeScroll = log("BeforeScroll");
    ds.AfterScroll = log("AfterScroll");
  }
  // Joins with single spaces and then clears, so each step is checked against its own events only.
  std::string Take() {
    std::string joined;
    for (const std::string& e : events)
      joined += (joined.empty() ? "" : " ") + e;
    events.clear();
    return joined;
  }
};

// ---- State machine
// -------------------------------------------------------------

TEST(DataSetStateTest, FollowsOpenEditInsertPostCancelClose) {
  TMemoryDataSet ds;
  EXPECT_EQ(ds.State(), db::dsInactive);
  OpenPeople(ds, kThree);
  EXPECT_EQ(ds.State(), db::dsBrowse);
  ds.Edit();
  EXPECT_EQ(ds.State(), db::dsEdit);
  ds.Cancel();
  EXPECT_EQ(ds.State(), db::dsBrowse);
  ds.Insert();
  EXPECT_EQ(ds.State(), db::dsInsert);
  ds.Edit();  // nothing while inserting
  EXPECT_EQ(ds.State(), db::dsInsert);
  ds.Cancel();
  ds.Close();
  EXPECT_EQ(ds.State(), db::dsInactive);
  EXPECT_FALSE(ds.Active());
}

TEST(DataSetStateTest, RefusesOperationsInTheWrongStateWithItsName) {
  TMemoryDataSet ds;
  ds.SetName("tbMov");
  testing_db::AddPeopleColumns(ds);
  // Messages start with the dataset's name and a colon; the unnamed datasets in later tests get
  // the bare message.
  const std::string closed = "tbMov: " + std::string(db::kStrDataSetClosed);
  ExpectError<db::EDatabaseError>([&] { ds.First(); }, closed);
  ExpectError<db::EDatabaseError>([&] { ds.Edit(); }, closed);
  ExpectError<db::EDatabaseError>([&] { ds.Delete(); }, closed);
  ds.Open();
  ExpectError<db::EDatabaseError>(
      [&] { ds.AddField<db::TStringField>("X", 5); },
      "tbMov: Cannot perform this operation on an open dataset");
  ExpectError<db::EDatabaseError>(
      [&] { ds.FieldByName("NOME").SetAsString("x"); },
      "tbMov: Dataset not in edit or insert mode");
  ExpectError<db::EDatabaseError>([&] { ds.Post(); },
                                  "tbMov: Dataset not in edit or insert mode");
  // The dataset has columns but no rows, so Delete is refused as on an empty dataset.
  ExpectError<db::EDatabaseError>(
      [&] { ds.Delete(); },
      "tbMov: Cannot perform this operation on an empty dataset");
  ExpectError<db::EDatabaseError>([&] { ds.FieldByName("Nada"); },
                                  "tbMov: Field 'Nada' not found");
}

TEST(DataSetStateTest, ReadOnlyDatasetRefusesEveryChange) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.read_only = true;
  const std::string message = db::kStrDataSetReadOnly;
  ExpectError<db::EDatabaseError>([&] { ds.Edit(); }, message);
  ExpectError<db::EDatabaseError>([&] { ds.Append(); }, message);
  ExpectError<db::EDatabaseError>([&] { ds.Delete(); }, message);
  EXPECT_EQ(ds.State(), db::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetStateTest, FailedOpenLeavesTheDatasetClosedAndUntouched) {
  EventLog log;  // outlives the dataset, whose destructor closes it
  TMemoryDataSet ds;
  testing_db::AddPeopleColumns(ds);
  log.Attach(ds);
  ds.open_error = "disk gone";
  // Open fails after BeforeOpen has run, and AfterOpen does not fire.
  ExpectError<db::EDatabaseError>([&] { ds.Open(); }, "disk gone");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(log.Take(), "BeforeOpen");
  EXPECT_EQ(ds.FieldCount(), 0);  // no default fields left behind
  ds.open_error.clear();
  ds.Open();
  // Once the error is cleared, the same dataset opens and builds its default fields from the five
  // columns.
  EXPECT_EQ(ds.FieldCount(), 5);
}

TEST(DataSetStateTest, PersistentFieldsMustMatchTheStorage) {
  struct Case {
    const char* name;
    std::function<void(TMemoryDataSet&)> declare;
    const char* message;
  };
  const Case cases[] = {
      {"unknown",
       [](TMemoryDataSet& ds) { ds.AddField<db::TStringField>("FONE", 6); },
       "Field 'FONE' not found"},
      {"type", [](TMemoryDataSet& ds) { ds.AddField<db::TDateField>("NOME"); },
       "Type mismatch for field 'NOME', expecting: Date actual: String"},
      {"size",
       [](TMemoryDataSet& ds) { ds.AddField<db::TStringField>("NOME", 10); },
       "Size mismatch for field 'NOME', expecting: 10 actual: 20"},
  };
  // The datasets here are unnamed, so the messages carry no prefix. Any mismatch between a
  // declared field and its column stops the open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryDataSet ds;
    testing_db::AddPeopleColumns(ds);
    c.declare(ds);
    ExpectError<db::EDatabaseError>([&] { ds.Open(); }, c.message);
    EXPECT_FALSE(ds.Active());
  }
}

TEST(DataSetStateTest, PersistentFieldsSurviveCloseAndDefaultFieldsDoNot) {
  TMemoryDataSet with_fields;
  testing_db::AddPeopleColumns(with_fields);
  auto& nome = with_fields.AddField<db::TStringField>("nome", 20);
  nome.SetDisplayLabel("Nome");
  with_fields.Open();
  EXPECT_EQ(with_fields.FieldCount(), 1);  // only what was declared
  EXPECT_EQ(nome.FieldNo(), 2);            // bound by name, any case
  with_fields.Close();
  // Close unbinds the declared field, setting FieldNo back to 0, but the same object can still be
  // found by name.
  EXPECT_EQ(&with_fields.FieldByName("NOME"), &nome);
  EXPECT_EQ(nome.FieldNo(), 0);

  TMemoryDataSet defaults;
  testing_db::AddPeopleColumns(defaults);
  defaults.Open();
  EXPECT_EQ(defaults.FieldCount(), 5);
  EXPECT_EQ(defaults.FieldByName("idade").DataType(), db::ftInteger);
  defaults.Close();
  // Default fields are made on open and dropped on close.
  EXPECT_EQ(defaults.FieldCount(), 0);
}

// ---- Navigation
// ----------------------------------------------------------------

TEST(DataSetNavigationTest, EmptyDatasetIsAtBothEnds) {
  TMemoryDataSet ds;
  OpenPeople(ds, {});
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
  // MoveBy returns how many records it actually moved, zero here.
  EXPECT_EQ(ds.MoveBy(1), 0);
  ds.Last();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  // RecNo is -1 with no current record; on data it counts from 1.
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.FieldByName("NOME").IsNull());
  EXPECT_FALSE(ds.GetBookmark().has_value());
}

TEST(DataSetNavigationTest, NextAtTheEndStaysOnTheLastRecord) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Name(ds), "Ana");
  ds.Next();
  ds.Next();
  EXPECT_EQ(Name(ds), "Carla");
  EXPECT_FALSE(ds.Eof());
  // Eof turns true only on an attempt to go past the last record; landing on the last record
  // leaves Eof false.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Name(ds), "Carla");
  // The cursor went past the end; Prior must still give the record before.
  ds.Prior();
  EXPECT_EQ(Name(ds), "Bruno");
  EXPECT_FALSE(ds.Eof());
  ds.Prior();
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Name(ds), "Ana");
  ds.Next();
  EXPECT_EQ(Name(ds), "Bruno");
}

TEST(DataSetNavigationTest, FirstLastAndMoveBy) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Last();
  // Unlike reaching Carla by Next, Last sets Eof at once.
  EXPECT_TRUE(ds.Eof());
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(Name(ds), "Carla");
  // From Carla, -5 can go back only two records, so -2 comes back and Bof is set.
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Name(ds), "Ana");
  EXPECT_EQ(ds.MoveBy(2), 2);
  EXPECT_EQ(Name(ds), "Carla");
  EXPECT_FALSE(ds.Eof());
  ds.First();
  EXPECT_EQ(NamesToEnd(ds),
            (std::vector<std::string>{"Ana", "Bruno", "Carla"}));
}

TEST(DataSetNavigationTest, RecNoReadsAndMovesAndRecordCountCounts) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.RecNo(), 1);
  ds.SetRecNo(3);
  EXPECT_EQ(Name(ds), "Carla");
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Insert();
  // A record being inserted has no number yet.
  EXPECT_EQ(ds.RecNo(), -1);
  ds.Cancel();
  ds.Close();
  EXPECT_EQ(ds.RecordCount(), 0);
}

// ---- Editing
// -------------------------------------------------------------------

TEST(DataSetEditTest, AppendAndInsertPlaceTheNewRecordAndShowIt) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Next();  // Bruno
  // Insert places the new record before the current one, Bruno; Append places it after the last.
  ds.Insert();
  EXPECT_TRUE(ds.FieldByName("NOME").IsNull());
  ds.FieldByName("NOME").SetAsString("Beto");
  ds.Post();
  EXPECT_EQ(Name(ds), "Beto");
  ds.Append();
  ds.FieldByName("NOME").SetAsString("Zeca");
  ds.Post();
  EXPECT_EQ(Name(ds), "Zeca");
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.First();
  EXPECT_EQ(NamesToEnd(ds), (std::vector<std::string>{"Ana", "Beto", "Bruno",
                                                      "Carla", "Zeca"}));
}

TEST(DataSetEditTest, CancelRestoresTheStoredRecordOrThePreviousOne) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Next();
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("Mudado");
  EXPECT_TRUE(ds.Modified());
  ds.Cancel();
  EXPECT_EQ(Name(ds), "Bruno");
  // Cancelling an append returns to the record that was current before it and stores nothing.
  ds.Append();
  ds.FieldByName("NOME").SetAsString("Novo");
  ds.Cancel();
  EXPECT_EQ(Name(ds), "Bruno");
  EXPECT_EQ(ds.RecordCount(), 3);

  TMemoryDataSet empty;
  OpenPeople(empty, {});
  empty.Insert();
  empty.Cancel();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof() && empty.Eof());
}

TEST(DataSetEditTest, EditOfAnEmptyDatasetInserts) {
  TMemoryDataSet ds;
  OpenPeople(ds, {});
  // With no record to change, Edit starts an insert instead.
  ds.Edit();
  EXPECT_EQ(ds.State(), db::dsInsert);
}

TEST(DataSetEditTest, MovingPostsAModifiedRecordAndDropsAnUntouchedOne) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("Ana Maria");
  // Moving off a changed record posts it first; moving off an appended record with nothing set
  // drops it.
  ds.Next();
  EXPECT_EQ(ds.State(), db::dsBrowse);
  ds.First();
  EXPECT_EQ(Name(ds), "Ana Maria");

  ds.Append();  // nothing set
  ds.First();
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetEditTest, RefusedEditOrPostLosesNothing) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.edit_error = "Record locked.";
  ExpectError<db::EDatabaseError>([&] { ds.Edit(); }, "Record locked.");
  EXPECT_EQ(ds.State(), db::dsBrowse);
  ds.edit_error.clear();

  ds.Edit();
  ds.FieldByName("NOME").SetAsString("Ana Paula");
  // A refused post keeps the state and the typed values, so the second Post can succeed with them.
  ds.post_error = "Key violation.";
  ExpectError<db::EDatabaseError>([&] { ds.Post(); }, "Key violation.");
  EXPECT_EQ(ds.State(), db::dsEdit);
  EXPECT_EQ(Name(ds), "Ana Paula");
  ds.post_error.clear();
  ds.Post();
  EXPECT_EQ(Name(ds), "Ana Paula");

  ds.Append();
  ds.FieldByName("NOME").SetAsString("Davi");
  ds.post_error = "Disk full";
  EXPECT_THROW(ds.Post(), db::EDatabaseError);
  EXPECT_EQ(ds.State(), db::dsInsert);
  EXPECT_EQ(Name(ds), "Davi");
}

TEST(DataSetEditTest, FailingOnNewRecordAbandonsTheInsert) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Next();
  ds.OnNewRecord = [](TDataSet&) { throw db::EDatabaseError("no"); };
  // An exception from OnNewRecord undoes the insert and puts the cursor back on Bruno.
  EXPECT_THROW(ds.Insert(), db::EDatabaseError);
  EXPECT_EQ(ds.State(), db::dsBrowse);
  EXPECT_EQ(Name(ds), "Bruno");
}

TEST(DataSetEditTest, DeleteMovesToANeighbour) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Next();
  // Delete lands on the next record, or on the prior one when the last record was the one deleted.
  ds.Delete();
  EXPECT_EQ(Name(ds), "Carla");  // the next one
  ds.Delete();
  EXPECT_EQ(Name(ds), "Ana");  // the last went: the prior one
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof() && ds.Eof());
}

TEST(DataSetEditTest, DeleteDropsAPendingEditAndCancelsAnInsert) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("x");
  // Delete in edit mode drops the change and deletes the stored record, Ana, leaving Bruno
  // current.
  ds.Delete();
  EXPECT_EQ(ds.State(), db::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Name(ds), "Bruno");
  ds.Append();
  // During an append, Delete only cancels the new record; no stored record goes.
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.State(), db::dsBrowse);

  ds.delete_error = "Record locked.";
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("x");
  // The pending edit is dropped before the delete is tried, so even a refused delete leaves browse
  // state and the stored values.
  EXPECT_THROW(ds.Delete(), db::EDatabaseError);
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.State(), db::dsBrowse);
  EXPECT_EQ(Name(ds), "Bruno");  // as stored, not the dropped edit
}

TEST(DataSetEditTest, RequiredFieldMustHaveAValueToPost) {
  TMemoryDataSet ds;
  testing_db::AddPeopleColumns(ds);
  auto& nome = ds.AddField<db::TStringField>("NOME", 20);
  nome.SetRequired(true);
  nome.SetDisplayLabel("Nome");
  ds.Open();
  ds.Append();
  // The message uses the display label, not the field name, and the insert stays open for a value.
  ExpectError<db::EDatabaseError>([&] { ds.Post(); },
                                  "Field 'Nome' must have a value");
  EXPECT_EQ(ds.State(), db::dsInsert);
  nome.SetAsString("Ana");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

// ---- Events
// --------------------------------------------------------------------

TEST(DataSetEventTest, OperationsRunTheirEventsInOrder) {
  EventLog log;  // outlives the dataset, whose destructor closes it
  TMemoryDataSet ds;
  testing_db::AddPeopleColumns(ds);
  log.Attach(ds);
  struct Step {
    const char* name;
    std::function<void()> run;
    const char* events;
  };
  // Append scrolls to the new record: BeforeScroll comes before OnNewRecord and AfterScroll after
  // AfterInsert. Post moves nothing, so it fires no scroll events. Next on the only record fires
  // BeforeScroll but does not move, so no AfterScroll follows.
  const Step steps[] = {
      {"open empty", [&] { ds.Open(); }, "BeforeOpen AfterOpen"},
      {"append", [&] { ds.Append(); },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
      {"post",
       [&] {
         ds.FieldByName("NOME").SetAsString("Ana");
         ds.Post();
       },
       "BeforePost AfterPost"},
      {"edit", [&] { ds.Edit(); }, "BeforeEdit AfterEdit"},
      {"cancel", [&] { ds.Cancel(); }, "BeforeCancel AfterCancel"},
      {"next", [&] { ds.Next(); }, "BeforeScroll AfterScroll"},
      {"next at end", [&] { ds.Next(); }, "BeforeScroll"},
      {"first", [&] { ds.First(); }, "BeforeScroll AfterScroll"},
      {"modified edit posts on scroll",
       [&] {
         // Only Ana exists, so Last lands on the same record. It still fires both scroll events,
         // after the pending change is posted.
         ds.Edit();
         ds.FieldByName("NOME").SetAsString("Ana Maria");
         ds.Last();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost BeforeScroll AfterScroll"},
      {"delete", [&] { ds.Delete(); },
       "BeforeDelete BeforeScroll AfterDelete AfterScroll"},
      {"close", [&] { ds.Close(); }, "BeforeClose AfterClose"},
      {"reopen with a record",
       [&] {
         ds.Open();
         ds.Append();
         ds.FieldByName("NOME").SetAsString("Bia");
         ds.Post();
         // Setup events are cleared so only the close and reopen are checked. Reopening with a
         // record adds AfterScroll with no BeforeScroll, which opening empty did not.
         log.events.clear();
         ds.Close();
         ds.Open();
       },
       "BeforeClose AfterClose BeforeOpen AfterOpen AfterScroll"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    EXPECT_EQ(log.Take(), step.events);
  }
}

TEST(DataSetEventTest, AfterInsertSeesTheInsertStateAndItsValuesStay) {
  TMemoryDataSet ds;
  OpenPeople(ds, {});
  // AfterInsert runs while the state is still insert, so it can set field values.
  ds.AfterInsert = [](TDataSet& d) {
    EXPECT_EQ(d.State(), db::dsInsert);
    d.FieldByName("NOME").SetAsString("padrao");
  };
  ds.Insert();
  EXPECT_TRUE(
      ds.Modified());  // set after OnNewRecord: the record counts as changed
  ds.Post();
  EXPECT_EQ(Name(ds), "padrao");
}

TEST(DataSetEventTest, AnExceptionInBeforePostKeepsTheEdit) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.BeforePost = [](TDataSet&) { throw db::EAbort(); };
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("x");
  // EAbort from BeforePost stops the post but keeps the edit and its value.
  EXPECT_THROW(ds.Post(), db::EAbort);
  EXPECT_EQ(ds.State(), db::dsEdit);
  EXPECT_EQ(Name(ds), "x");
}

// ---- Bookmarks
// -----------------------------------------------------------------

TEST(DataSetBookmarkTest, GotoBookmarkReturnsToTheRecord) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Next();
  db::TBookmark bruno = ds.GetBookmark();
  ASSERT_TRUE(bruno.has_value());
  EXPECT_TRUE(ds.BookmarkValid(bruno));
  ds.Last();
  ds.GotoBookmark(bruno);
  EXPECT_EQ(Name(ds), "Bruno");
  // Going to a bookmark clears the Eof that Last had set.
  EXPECT_FALSE(ds.Bof() || ds.Eof());
  ds.GotoBookmark(std::nullopt);  // nothing happens
  EXPECT_EQ(Name(ds), "Bruno");
}

TEST(DataSetBookmarkTest, BookmarkOfAGoneRecordFailsWithoutMoving) {
  TMemoryDataSet ds;
  ds.SetName("tb");
  OpenPeople(ds, kThree);
  db::TBookmark ana = ds.GetBookmark();
  ds.Delete();
  ds.Last();
  // Ana's bookmark outlived her record. The error names the dataset, and the cursor stays on Carla
  // and still moves normally.
  ExpectError<db::EDatabaseError>([&] { ds.GotoBookmark(ana); },
                                  "tb: Record not found");
  EXPECT_EQ(Name(ds), "Carla");
  ds.Prior();
  EXPECT_EQ(Name(ds), "Bruno");
}

TEST(DataSetBookmarkTest, CompareBookmarksOrdersAbsentLast) {
  TMemoryDataSet ds;
  struct Case {
    db::TBookmark a, b;
    int expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0},
      {std::nullopt, 1, 1},
      {1, std::nullopt, -1},
      {2, 5, -1},
      {5, 2, 1},
      {7, 7, 0},
  };
  for (const Case& c : cases) {
    // An absent bookmark sorts after every present one. Two present ones compare by value, giving
    // -1, 0 or 1, and no open dataset is needed.
    EXPECT_EQ(ds.CompareBookmarks(c.a, c.b), c.expected);
  }
}

// ---- Filters
// -------------------------------------------------------------------

TEST(DataSetFilterTest, OnFilterRecordHidesRecordsWhileFiltered) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  std::vector<db::TDataSetState> states;
  ds.OnFilterRecord = [&](TDataSet& d, bool& accept) {
    // The handler sees the state dsFilter, which goes back to browse afterwards.
    states.push_back(d.State());
    accept = d.FieldByName("IDADE").AsInteger() >= 40;
  };
  EXPECT_EQ(Name(ds), "Ana");
  ds.SetFiltered(true);  // refreshes: Ana is hidden now
  EXPECT_EQ(Name(ds), "Bruno");
  ds.First();
  EXPECT_EQ(NamesToEnd(ds), (std::vector<std::string>{"Bruno", "Carla"}));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), db::dsFilter);
  EXPECT_EQ(ds.State(), db::dsBrowse);
  ds.SetFiltered(false);
  ds.First();
  EXPECT_EQ(NamesToEnd(ds).size(), 3u);
}

TEST(DataSetFilterTest, FindOperationsApplyTheFilterEvenWhenNotFiltered) {
  TMemoryDataSet ds;
  OpenPeople(ds, {{"1", "Ana", 30},
                  {"2", "Bruno", 40},
                  {"3", "Carla", 50},
                  {"4", "Davi", 60}});
  ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
    // Only IDADE 40 and 60 pass, that is Bruno and Davi.
    accept = d.FieldByName("IDADE").AsInteger() % 20 == 0;
  };
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(Name(ds), "Bruno");
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(Name(ds), "Davi");
  // A failed FindNext clears Found and leaves the cursor on the last match.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_EQ(Name(ds), "Davi");
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(Name(ds), "Bruno");
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(Name(ds), "Davi");
  ds.First();
  EXPECT_EQ(NamesToEnd(ds).size(), 4u);  // plain navigation is not filtered
}

// ---- Locate and Lookup
// ---------------------------------------------------------

TEST(DataSetLocateTest, MatchesTextAsTheOptionsSay) {
  TMemoryDataSet ds;
  OpenPeople(ds,
             {{"12", "MARIA", 30}, {"123", "Mariana", 40}, {"7", "Jose", 50}});
  struct Case {
    const char* fields;
    db::TVariant values;
    db::TLocateOptions options;
    const char* found;  // nullptr: not found
  };
  // Field names ignore case, and values match whole and case-sensitive unless the options say
  // otherwise. So 12 finds MARIA but not Mariana's 123, and a partial Mari matches only Mariana.
  // An empty partial key matches the first record, and the string 40 matches the integer IDADE 40.
  // Several fields need an array with one value each.
  const Case cases[] = {
      {"Numero", "12", {}, "MARIA"},
      {"NUMERO", "123", {}, "Mariana"},
      {"Nome", "maria", {}, nullptr},
      {"Nome", "maria", {db::loCaseInsensitive}, "MARIA"},
      {"Nome", "Mari", {db::loPartialKey}, "Mariana"},
      {"Nome", "mari", {db::loPartialKey, db::loCaseInsensitive}, "MARIA"},
      {"Nome", "", {db::loPartialKey}, "MARIA"},
      {"Nome", "Mariana ", {}, nullptr},
      {"Idade", 50, {}, "Jose"},
      {"Idade", "40", {}, "Mariana"},
      {"Numero;Nome", db::TVariant::Array({"7", "Jose"}), {}, "Jose"},
      {"Numero;Nome", db::TVariant::Array({"7", "Maria"}), {}, nullptr},
      {"Numero;Nome", "7", {}, nullptr},  // one value for two fields
      {"Numero", db::TVariant::Array({"7", "x"}), {}, nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // A miss leaves the cursor where it started, on Jose, which is what the check after each case
    // expects.
    ds.Last();  // start elsewhere
    EXPECT_EQ(ds.Locate(c.fields, c.values, c.options), c.found != nullptr);
    EXPECT_EQ(Name(ds), c.found != nullptr ? c.found : "Jose");
  }
}

TEST(DataSetLocateTest, NotFoundKeepsThePositionAndSkipsAfterScroll) {
  TMemoryDataSet ds;
  ds.SetName("tbPessoas");
  OpenPeople(ds, kThree);
  ds.Next();
  int after_scroll = 0;
  ds.AfterScroll = [&](TDataSet&) { ++after_scroll; };
  EXPECT_FALSE(ds.Locate("NOME", "Nobody", {}));
  // A failed Locate fires no AfterScroll and puts the cursor back.
  EXPECT_EQ(after_scroll, 0);
  EXPECT_EQ(Name(ds), "Bruno");
  ds.Next();  // the cursor was put back
  EXPECT_EQ(Name(ds), "Carla");
  EXPECT_TRUE(ds.Locate("NOME", "Ana", {}));
  // Two AfterScrolls: one from the Next, one from the Locate that found Ana.
  EXPECT_EQ(after_scroll, 2);
  ExpectError<db::EDatabaseError>([&] { ds.Locate("FONE", "1", {}); },
                                  "tbPessoas: Field 'FONE' not found");
  EXPECT_EQ(Name(ds), "Ana");

  TMemoryDataSet closed;
  // A closed dataset answers false rather than raising an error.
  EXPECT_FALSE(closed.Locate("NOME", "Ana", {}));
}

TEST(DataSetLocateTest, LookupAnswersWithoutMoving) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  ds.Last();
  // Lookup reads the found record's values and returns the cursor to Carla.
  EXPECT_EQ(ds.Lookup("NUMERO", "000002", "NOME"), db::TVariant("Bruno"));
  EXPECT_EQ(Name(ds), "Carla");
  // Several result fields come back as an array in the order asked.
  db::TVariant both = ds.Lookup("NUMERO", "000001", "NOME;IDADE");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Elements()[0], db::TVariant("Ana"));
  EXPECT_EQ(both.Elements()[1], db::TVariant(30));
  EXPECT_TRUE(ds.Lookup("NUMERO", "999", "NOME").IsNull());
  // A null key finds nothing and gives null, as a missing key does.
  EXPECT_TRUE(ds.Lookup("NUMERO", db::TVariant(), "NOME").IsNull());
  ds.Prior();
  EXPECT_EQ(Name(ds), "Bruno");
}

}  // namespace
