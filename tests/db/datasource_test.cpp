// Data sources and data links: what controls hear, writing edits back
// before a post, DisableControls nesting, and object lifetimes.
#include "db/datasource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_dataset.h"

namespace {

using db::TDataSet;
using db::TDataSource;
using db::TField;
using db::TFieldDataLink;
using testing_db::OpenPeople;
using testing_db::TMemoryDataSet;

// Three people rows loaded by OpenPeople in several tests; later checks read "Bruno" after one
// Next and "Carla" after Last.
const std::vector<testing_db::PersonRow> kThree = {
    {"000001", "Ana", 30}, {"000002", "Bruno", 40}, {"000003", "Carla", 50}};

// Records every notification a control would get.
class RecordingLink : public db::TDataLink {
 public:
  // Joins the logged calls with single spaces and empties the log, so each call returns only what
  // arrived since the previous Take. For example, "check" then "scrolled 1" gives "check scrolled
  // 1", and an empty log gives "".
  std::string Take() {
    std::string joined;
    for (const std::string& c : calls_)
      joined += (joined.empty() ? "" : " ") + c;
    calls_.clear();
    return joined;
  }

 protected:
  // Active() is read after the change, so opening logs "active" and closing logs "inactive".
  void ActiveChanged() override { Log(Active() ? "active" : "inactive"); }
  void CheckBrowseMode() override { Log("check"); }
  void DataSetChanged() override { Log("changed"); }
  void DataSetScrolled(int distance) override {
    Log("scrolled " + std::to_string(distance));
  }
  // Editing() is read after the transition, so Edit and Append log "editing" while Post and Cancel
  // log "browsing".
  void EditingChanged() override { Log(Editing() ? "editing" : "browsing"); }
  void LayoutChanged() override { Log("layout"); }
  // A null field stands for the whole record; otherwise the field name is added, as in "record
  // NOME".
  void RecordChanged(TField* field) override {
    Log(field == nullptr ? "record" : "record " + field->FieldName());
  }
  // The tests expect this on Post before "check", when the dataset collects values still held by
  // controls.
  void UpdateData() override { Log("update"); }

 private:
  void Log(std::string call) { calls_.push_back(std::move(call)); }
  std::vector<std::string> calls_;
};

// An edit box bound to one field, as the window's data-aware edits are.
struct EditControl {
  TFieldDataLink link;
  std::string text;
  int shown = 0;
  // Both handlers are set before the link gets its source and field, so the refresh that binding
  // causes already fills text. The test below expects text to be "Ana" right after construction.
  explicit EditControl(TDataSource* source, const char* field) {
    // Falls back to empty text when the link has no field, as after the dataset closes. It counts
    // every refresh in shown.
    link.OnDataChange = [this](TFieldDataLink& l) {
      text = l.Field() != nullptr ? l.Field()->AsString() : "";
      ++shown;
    };
    // Runs when the dataset collects pending edits and writes the typed text into the field. It
    // relies on Field() being set.
    link.OnUpdateData = [this](TFieldDataLink& l) {
      l.Field()->SetAsString(text);
    };
    link.SetDataSource(source);
    link.SetFieldName(field);
  }
  // The user types: the dataset goes into edit state first.
  bool Type(const std::string& typed) {
    // Fails when the field can't be modified or the source has AutoEdit off. In that case text
    // stays as it was and nothing is marked modified.
    if (!link.Edit()) return false;
    text = typed;
    // Marks the link modified, so the next UpdateRecord or Post writes text back through
    // OnUpdateData.
    link.Modified();
    return true;
  }
};

// Each step runs one action and compares exactly what the link heard since the previous step. The
// "append more" step empties the log itself so that it expects "".
TEST(DataLinkTest, HearsStateScrollsAndChangesInOrder) {
  TMemoryDataSet ds;
  testing_db::AddPeopleColumns(ds);
  TDataSource source(&ds);
  RecordingLink link;
  link.SetDataSource(&source);
  struct Step {
    const char* name;
    std::function<void()> run;
    const char* calls;
  };
  // With the two records Ana and Bia, First then Next reaches the last record. Another Next
  // reports "scrolled 0", and one past the end reports only "check".
  const Step steps[] = {
      {"open", [&] { ds.Open(); }, "active"},
      {"append", [&] { ds.Append(); }, "check editing changed"},
      {"set", [&] { ds.FieldByName("NOME").SetAsString("Ana"); },
       "record NOME"},
      {"post", [&] { ds.Post(); }, "update check browsing changed"},
      {"append more",
       [&] {
         ds.Append();
         ds.FieldByName("NOME").SetAsString("Bia");
         ds.Post();
         link.Take();
       },
       ""},
      {"first", [&] { ds.First(); }, "check changed"},
      {"next", [&] { ds.Next(); }, "check scrolled 1"},
      {"next at the last", [&] { ds.Next(); }, "check scrolled 0"},
      {"next past the end", [&] { ds.Next(); }, "check"},
      {"edit", [&] { ds.Edit(); }, "check editing record"},
      {"cancel", [&] { ds.Cancel(); }, "check browsing changed"},
      {"close", [&] { ds.Close(); }, "inactive"},
  };
  // SCOPED_TRACE labels any failure with the step's name.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    EXPECT_EQ(link.Take(), step.calls);
  }
}

TEST(FieldDataLinkTest, ControlShowsItsFieldAndWritesBackBeforePost) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  TDataSource source(&ds);
  // The lower-case name "nome" still binds to the NOME field, as the ASSERT checks.
  EditControl nome(&source, "nome");
  ASSERT_EQ(nome.link.Field(), &ds.FieldByName("NOME"));
  EXPECT_EQ(nome.text, "Ana");
  ds.Next();
  EXPECT_EQ(nome.text, "Bruno");

  // Type puts the dataset into edit state, but the new text stays in the control until Post
  // collects it.
  ASSERT_TRUE(nome.Type("Bruno Lima"));
  EXPECT_EQ(ds.State(), db::dsEdit);
  EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Bruno");  // not yet written
  ds.Post();
  EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Bruno Lima");
  EXPECT_EQ(nome.text, "Bruno Lima");

  // Moving posts the control's pending edit too.
  nome.Type("Bruno L.");
  // Leaving the edited record posts it, with OnUpdateData running first. Prior then returns to the
  // record so the control shows the posted text.
  ds.Next();
  ds.Prior();
  EXPECT_EQ(nome.text, "Bruno L.");

  // A change made by code reaches the control.
  ds.Edit();
  // A value set by code fires OnDataChange, so the control shows "B" before Cancel restores the
  // posted value.
  ds.FieldByName("NOME").SetAsString("B");
  EXPECT_EQ(nome.text, "B");
  ds.Cancel();
  EXPECT_EQ(nome.text, "Bruno L.");
}

TEST(FieldDataLinkTest, OwnWriteBackDoesNotEchoToTheControl) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  TDataSource source(&ds);
  EditControl nome(&source, "NOME");
  EditControl grid_cell(&source, "NOME");
  EditControl idade(&source, "IDADE");
  nome.Type("Ana Maria");
  const int nome_shown = nome.shown;
  const int cell_shown = grid_cell.shown;
  const int idade_shown = idade.shown;
  // Only the modified link writes back. Its own refresh is skipped, a second link on NOME is
  // refreshed, and the IDADE link is left alone.
  ds.UpdateRecord();                  // as leaving an edit does
  EXPECT_EQ(nome.shown, nome_shown);  // the writer is not told
  EXPECT_EQ(grid_cell.shown, cell_shown + 1);
  EXPECT_EQ(grid_cell.text, "Ana Maria");
  EXPECT_EQ(idade.shown, idade_shown);  // another field
  EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Ana Maria");
  // Writing back clears the link's modified flag.
  EXPECT_FALSE(nome.link.IsModified());
}

TEST(FieldDataLinkTest, EditNeedsAutoEditAndAModifiableField) {
  TMemoryDataSet ds;
  testing_db::AddPeopleColumns(ds);
  auto& numero = ds.AddField<db::TStringField>("NUMERO", 6);
  ds.AddField<db::TStringField>("NOME", 20);
  // NUMERO is marked read-only before Open, so its link's CanModify is false and Type can't put
  // the dataset into edit.
  numero.SetReadOnly(true);
  ds.Open();
  ds.Append();
  ds.FieldByName("NOME").SetAsString("Ana");
  ds.Post();
  TDataSource source(&ds);
  EditControl numero_edit(&source, "NUMERO");
  EXPECT_FALSE(numero_edit.link.CanModify());
  EXPECT_FALSE(numero_edit.Type("1"));
  EXPECT_EQ(ds.State(), db::dsBrowse);

  EditControl nome_edit(&source, "NOME");
  // With AutoEdit off, a control can't start editing even on a modifiable field.
  source.SetAutoEdit(false);
  EXPECT_FALSE(nome_edit.Type("x"));
  EXPECT_EQ(ds.State(), db::dsBrowse);
  // Once code calls Edit, Editing is true only for links whose field can be modified. Making the
  // link itself read-only turns it off.
  ds.Edit();
  EXPECT_TRUE(nome_edit.link.Editing());
  EXPECT_FALSE(numero_edit.link.Editing());
  nome_edit.link.SetReadOnly(true);
  EXPECT_FALSE(nome_edit.link.Editing());
}

TEST(DisableControlsTest, NestsAndTellsLinksOnceAtTheEnd) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  TDataSource source(&ds);
  RecordingLink link;
  link.SetDataSource(&source);
  link.Take();
  int scrolls = 0;
  // Counts dataset-level scrolls, which DisableControls doesn't stop: Next, Last, First and
  // GotoBookmark give 4.
  ds.AfterScroll = [&](TDataSet&) { ++scrolls; };

  // The calls nest, so two disables need two enables before links hear anything again.
  ds.DisableControls();
  ds.DisableControls();
  ds.Next();
  ds.Last();
  db::TBookmark mark = ds.GetBookmark();
  ds.First();
  ds.GotoBookmark(mark);
  EXPECT_EQ(scrolls, 4);  // the dataset's own events still run
  ds.EnableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  EXPECT_EQ(link.Take(), "");
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  // The final enable sends a single "changed" instead of replaying each move.
  EXPECT_EQ(link.Take(), "changed");
  ds.EnableControls();  // unbalanced: ignored
  EXPECT_EQ(link.Take(), "");

  // The state change and field change made while disabled are held back. On enable they arrive as
  // "editing changed".
  ds.DisableControls();
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("x");
  EXPECT_EQ(link.Take(), "");
  ds.EnableControls();
  EXPECT_EQ(link.Take(), "editing changed");
  ds.Post();  // controls enabled again: links write back first
  EXPECT_EQ(link.Take(), "update check browsing changed");
}

// Closing destroys the default fields, so the field link loses its field. EnableControls rebinds
// it by name and refreshes it to the current record, which is Carla after Last.
TEST(DisableControlsTest, ReopeningRebindsFieldLinksToTheNewFields) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  TDataSource source(&ds);
  EditControl nome(&source, "NOME");
  ds.DisableControls();
  ds.Close();
  EXPECT_EQ(nome.link.Field(), nullptr);  // default fields are gone
  ds.Open();
  ds.Last();
  ds.EnableControls();
  EXPECT_EQ(nome.link.Field(), &ds.FieldByName("NOME"));
  EXPECT_EQ(nome.text, "Carla");
}

TEST(DataSourceTest, RaisesItsEventsAndObeysEnabled) {
  TMemoryDataSet ds;
  OpenPeople(ds, kThree);
  TDataSource source;
  std::vector<std::string> events;
  // The state is printed as a number; the expected list shows 1 when open, 2 in edit and 0 while
  // disabled.
  source.OnStateChange = [&](TDataSource& s) {
    events.push_back("state " + std::to_string(s.State()));
  };
  source.OnDataChange = [&](TDataSource&, TField* field) {
    events.push_back(field != nullptr ? "data " + field->FieldName() : "data");
  };
  // The source was built without a dataset, so events are recorded only from attaching onward.
  source.SetDataSet(&ds);
  ds.Next();
  ds.Edit();
  ds.FieldByName("NOME").SetAsString("x");
  ds.Cancel();
  RecordingLink link;
  link.SetDataSource(&source);
  // Disabling the source makes it inactive and deactivates its links. The Next made while disabled
  // raises no event, and enabling again gives "state 1" then "data".
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), db::dsInactive);
  ds.Next();
  source.SetEnabled(true);
  // The link became active when attached, then inactive and active again with SetEnabled.
  EXPECT_EQ(link.Take(), "active inactive active");
  const std::vector<std::string> expected = {
      "state 1",   "data",   // attached to an open dataset
      "data",                // Next
      "state 2",   "data",   // Edit
      "data NOME",           // a field set
      "state 1",   "data",   // Cancel
      "state 0",             // disabled
      "state 1",   "data"};  // enabled again
  EXPECT_EQ(events, expected);
}

TEST(DataSourceTest, ObjectsMayGoInAnyOrder) {
  auto ds = std::make_unique<TMemoryDataSet>();
  OpenPeople(*ds, kThree);
  auto source = std::make_unique<TDataSource>(ds.get());
  EditControl nome(source.get(), "NOME");
  RecordingLink link;
  link.SetDataSource(source.get());
  // Destroying the dataset first detaches it from the source, leaving the field link inactive and
  // without a field.
  ds.reset();  // dataset first
  EXPECT_FALSE(nome.link.Active());
  EXPECT_EQ(nome.link.Field(), nullptr);
  EXPECT_EQ(source->DataSet(), nullptr);
  // Destroying the source clears DataSource on the links that outlive it.
  source.reset();  // then the source
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_EQ(nome.link.DataSet(), nullptr);

  TMemoryDataSet other;
  OpenPeople(other, kThree);
  TDataSource other_source(&other);
  { EditControl short_lived(&other_source, "NOME"); }
  // The link inside the braces was destroyed there, so this Next must not reach it.
  other.Next();  // the destroyed link is no longer told
  EXPECT_EQ(other.FieldByName("NOME").AsString(), "Bruno");
}

// A detail dataset names its master's data source.
class DetailDataSet : public TMemoryDataSet {
 public:
  // The master's data source; null means there is no master.
  TDataSource* master = nullptr;
  TDataSource* DataSource() const override { return master; }
};

// IsLinkedTo is true for the source's own dataset and for datasets reached through DataSource()
// chains. It is false for an unrelated dataset and in the master-to-detail direction.
TEST(DataSourceTest, IsLinkedToFollowsMasterChains) {
  TMemoryDataSet master;
  DetailDataSet detail;
  TMemoryDataSet unrelated;
  TDataSource master_source(&master);
  TDataSource detail_source(&detail);
  detail.master = &master_source;
  EXPECT_TRUE(detail_source.IsLinkedTo(&detail));
  EXPECT_TRUE(detail_source.IsLinkedTo(&master));
  EXPECT_FALSE(detail_source.IsLinkedTo(&unrelated));
  EXPECT_FALSE(master_source.IsLinkedTo(&detail));
}

}  // namespace
