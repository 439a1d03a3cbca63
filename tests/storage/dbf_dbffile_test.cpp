/*
 * Tests of the table file on its own: the exact bytes a new table gets, header and record lengths,
 * appends, edits and reopening, the record count repaired at open, the errors for damaged or
 * inconsistent headers, and the formats of other levels and programs (level-7 drivers, Visual
 * FoxPro text, memos, wide character fields, tables without fields). The helpers CreateTable,
 * OpenShared and MovRecord build each case; CreateTable always closes its handle, so each test
 * opens the table again in the mode it needs. Concurrency is tested with registered child
 * processes that signal through flag files, and a fault-injecting file system makes flushes and
 * record writes fail on demand. The last test replays, sets aside or drops the journal a dead
 * writer left behind, and checks what a reader and a writer each see.
 */
#include "storage/dbf_dbffile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "storage/dbf_fieldcodec.h"
#include "storage/dbf_str.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using pager::EDbfError;
using pager::EDbfWriteError;
using pager::GetLE32;
using pager::kVersionDBase3;
using pager::kVersionDBase4;
using pager::kVersionDBase7;
using pager::kVersionFoxPro;
using pager::pfExclusiveCreate;
using pager::pfExclusiveOpen;
using pager::pfReadOnly;
using pager::pfSharedOpen;
using pager::PutLE16;
using pager::PutLE32;
using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::RunChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

// One field as handed to AddFieldDef: its name, its type letter, its size and its decimal count.
struct FieldSpec {
  const char* name;
  char type;
  int size;
  int decimals;
};

// A record of this table is 1 flag byte + 20 + 8 + 8 + 1 = 38 bytes, and its header is 32 + 4 × 32
// + 1 terminator = 161 bytes. These two numbers recur throughout the tests below. The mixed-case
// "Numero" is stored upper-cased.
const FieldSpec kMovFields[] = {{"Numero", 'C', 20, 0},
                                {"DATA", 'D', 8, 0},
                                {"HORA", 'C', 8, 0},
                                {"TIPO", 'C', 1, 0}};

// Fields are added in array order, and that order fixes each field's offset in the record.
void AddFields(TDbfFieldDefs& defs, const FieldSpec* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    defs.AddFieldDef(fields[i].name, fields[i].type, fields[i].size,
                     fields[i].decimals);
  }
}

std::string ReadAll(const std::string& path) {
  return platform::ReadWholeFile(path);
}

// The default ofstream mode truncates, so the file ends up holding exactly `bytes`; tests use this
// to put damaged or patched images in place.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Creates a table with `fields` at `version` and closes it.
void CreateTable(const std::string& path, const FieldSpec* fields, size_t count,
                 int version = kVersionDBase4, int driver = 0x25) {
  TDbfFile file;
  file.SetFileName(path);
  file.SetMode(pfExclusiveCreate);
  file.SetVersion(version);
  file.SetLanguageDriver(driver);
  // OpenTable in pfExclusiveCreate mode has to come before CreateTable. The version and driver are
  // set on the handle first, and the field defs get the same version.
  file.OpenTable();
  TDbfFieldDefs defs;
  defs.SetVersion(version);
  AddFields(defs, fields, count);
  file.CreateTable(defs, 512);
  file.CloseTable();
}

// Name and mode are set before OpenTable; shared mode is the one most tests use, and it changes
// how appends end the file (see AppendEditAndReopen).
void OpenShared(TDbfFile& file, const std::string& path) {
  file.SetFileName(path);
  file.SetMode(pfSharedOpen);
  file.OpenTable();
}

// A record of the mov table: NUMERO, then the date text, time and type.
std::string MovRecord(const std::string& numero, const char* date = "20240305",
                      const char* hora = "08:00:00", const char* tipo = "E") {
  // Builds a blank deletion flag, then `numero` padded with blanks (or cut) to 20 bytes, then
  // date, time and type. With the defaults this is exactly 38 bytes, the record size; for example
  // "123" becomes " 123" followed by 17 blanks.
  std::string r = " " + numero;
  r.resize(21, ' ');
  return r + date + hora + tipo;
}

// Fixes the clock so the update date that creation writes into the header is known, and the header
// can be compared byte for byte.
class FixedDate : public platform::TClock {
 public:
  platform::TDateTime Now() const override {
    return platform::EncodeDate(2024, 3, 5) + 0.5;
  }
};

TEST(DbfFileTest, CreatesTheMovTableByteForByte) {
  TempDir dir;
  FixedDate clock;
  // The clock is global: it is set only around the creation and reset to nullptr afterwards, so
  // later tests use the real clock again.
  platform::SetClock(&clock);
  CreateTable(dir.File("mov.dbf"), kMovFields, 4);
  platform::SetClock(nullptr);
  std::string b = ReadAll(dir.File("mov.dbf"));
  // 162 = the 161-byte header ending in 0x0D, plus the 0x1A end byte of an empty table.
  ASSERT_EQ(b.size(), 162u);
  // Bytes 8-9 hold 0xA1 = 161 (header length) and bytes 10-11 hold 0x26 = 38 (record length), both
  // little-endian; the record count in bytes 4-7 is 0, and byte 29 holds the driver 0x25 that
  // CreateTable passed.
  std::string header("\x03\x7C\x03\x05\0\0\0\0\xA1\0\x26\0", 12);
  header += std::string(16, '\0');
  header += std::string("\0\x25\0\0", 4);
  EXPECT_EQ(b.substr(0, 32), header);
  // The first descriptor: the name NUL-padded to 11 bytes, the type 'C' at byte 11, and the length
  // 0x14 = 20 at byte 16.
  std::string numero("NUMERO\0\0\0\0\0C\0\0\0\0\x14\0", 18);
  numero += std::string(14, '\0');
  EXPECT_EQ(b.substr(32, 32), numero);
  EXPECT_EQ(b.substr(64, 11), std::string("DATA\0\0\0\0\0\0\0", 11));
  // Each descriptor starts at 32 + 32·i, so these are the type (+11) and length (+16) bytes of
  // DATA (64), HORA (96) and TIPO (128).
  EXPECT_EQ(b[75], 'D');
  EXPECT_EQ(b[80], 8);
  EXPECT_EQ(b[107], 'C');
  EXPECT_EQ(b[139], 'C');
  EXPECT_EQ(b[144], 1);
  EXPECT_EQ(b[160], '\x0D');
  EXPECT_EQ(b[161], '\x1A');
}

// The lengths follow from the fields. pessoas has 32 + 8·32 + 1 = 289 for the header and 1 + 20 +
// 50 + 30 + 4·8 + 20 = 153 for a record; conf has 32 + 13·32 + 1 = 449 and 1 + 9 + 8·8 + 1 + 20 +
// 8 + 1 = 104.
TEST(DbfFileTest, ApplicationTableLengths) {
  const FieldSpec pessoas[] = {{"NUMERO", 'C', 20, 0},  {"NOME", 'C', 50, 0},
                               {"CARGO", 'C', 30, 0},   {"ENTRADA", 'C', 8, 0},
                               {"SAIDA", 'C', 8, 0},    {"E_ALMOCO", 'C', 8, 0},
                               {"S_ALMOCO", 'C', 8, 0}, {"OBS", 'C', 20, 0}};
  // Only the first element is given here; the other twelve start zeroed and are filled in by the
  // lines below.
  FieldSpec conf[13] = {{"TAMANHO", 'N', 9, 0}};
  const char* names[] = {"LIMITE1", "LIMITE2", "LIMITE3", "LIMITE4",
                         "LIMITE5", "LIMITE6", "LIMITE7", "LIMITE8"};
  for (int i = 0; i < 8; ++i) conf[1 + i] = {names[i], 'C', 8, 0};
  conf[9] = {"EXTRA", 'C', 1, 0};
  conf[10] = {"FLAG", 'C', 20, 0};
  conf[11] = {"NOTURNO", 'C', 8, 0};
  conf[12] = {"FORALIMITE", 'C', 1, 0};
  TempDir dir;
  CreateTable(dir.File("pessoas.dbf"), pessoas, 8);
  CreateTable(dir.File("conf.dbf"), conf, 13);
  TDbfFile p, c;
  OpenShared(p, dir.File("pessoas.dbf"));
  OpenShared(c, dir.File("conf.dbf"));
  EXPECT_EQ(p.HeaderSize(), 289);
  EXPECT_EQ(p.RecordSize(), 153);
  EXPECT_EQ(c.HeaderSize(), 449);
  EXPECT_EQ(c.RecordSize(), 104);
  // Byte 28 stays 0, because no production index was attached to this table.
  EXPECT_EQ(c.Header()[28], 0);
}

TEST(DbfFileTest, AppendEditAndReopen) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  TDbfFile file;
  OpenShared(file, path);
  EXPECT_EQ(file.Version(), kVersionDBase4);
  EXPECT_EQ(file.FieldDefs().Count(), 4);
  EXPECT_EQ(file.FieldDefs()[0].FieldName(), "NUMERO");  // upper-cased
  std::vector<unsigned char> rec(file.RecordSize());
  file.InitRecord(rec.data());
  // InitRecord blanks the whole record, deletion flag included.
  EXPECT_EQ(std::string(rec.begin(), rec.end()), std::string(38, ' '));
  std::string r1 = MovRecord("123");
  std::memcpy(rec.data(), r1.data(), r1.size());
  EXPECT_EQ(file.AppendRecord(rec.data()), 1);
  // The appended record sits where the end byte was. A shared handle puts
  // no byte after it: another one may be writing the next record.
  std::string bytes = ReadAll(path);
  // The header count went up to 1, and the record replaced the end byte without writing one after
  // itself.
  EXPECT_EQ(bytes.size(), 161u + 38u);
  EXPECT_EQ(bytes.substr(161), r1);
  EXPECT_EQ(GetLE32(reinterpret_cast<const unsigned char*>(bytes.data()) + 4),
            1u);

  // BeginEdit locks record 1 and loads it into `rec`; UpdateRecord then writes it back. A later
  // test shows another handle is refused while this lock is held.
  file.BeginEdit(1, rec.data());
  // Index 37 is TIPO, the last byte of the 38.
  rec[38 - 1] = 'S';
  file.UpdateRecord(1, rec.data());
  file.CloseTable();

  // A handle with the file to itself ends it with the byte after each
  // append.
  TDbfFile alone;
  alone.SetFileName(path);
  alone.SetMode(pfExclusiveOpen);
  alone.OpenTable();
  std::string r2 = MovRecord("124");
  EXPECT_EQ(alone.AppendRecord(reinterpret_cast<unsigned char*>(r2.data())), 2);
  bytes = ReadAll(path);
  // The exclusive handle's record starts right after record 1 and is followed by the end byte.
  EXPECT_EQ(bytes.substr(161 + 38), r2 + "\x1A");
  alone.CloseTable();

  TDbfFile again;
  OpenShared(again, path);
  EXPECT_EQ(again.RecordCount(), 2);
  again.ReadRecord(1, rec.data());
  EXPECT_EQ(rec[37], 'S');
  char numero[21];
  // The 21-byte buffer fits the 20 characters and a NUL; the text comes back without its trailing
  // blanks.
  ASSERT_TRUE(again.GetFieldData(0, db::ftString, numero, rec.data()));
  EXPECT_STREQ(numero, "123");
  EXPECT_EQ(ReadAll(path).back(), '\x1A');  // reopening writes it again
}

TEST(DbfFileTest, OpenRepairsTheCountUnlessTheTailIsPadding) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  // The first 161 bytes are the header without its end byte; each case adds its own tail and
  // count.
  std::string base = ReadAll(path).substr(0, 161);
  auto with_count = [&](uint32_t count, const std::string& tail) {
    std::string b = base;
    PutLE32(reinterpret_cast<unsigned char*>(&b[4]), count);
    WriteAll(path, b + tail);
  };
  // Twelve whole records of 38 bytes each, numbered 0-11.
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += MovRecord(std::to_string(i));
  // The cases are traced as follows. Extra whole records raise the count to 12, and a count larger
  // than the records present falls to 3. Zero padding or stale records after the end byte leave
  // the count where the end byte puts it. A zero-filled 38-byte gap followed by a record counts
  // both slots (4). Four unmarked records followed by a damaged copy whose flag byte is NUL and
  // which ends in 0x1A count 4, leaving the damaged copy out.
  struct Case {
    const char* what;
    uint32_t header_count;
    std::string tail;
    int32_t records;
    uint32_t count_after;
  } cases[] = {
      {"extra whole records", 10, twelve, 12, 12},
      {"fewer records than the header says", 12, twelve.substr(0, 38 * 3), 3,
       3},
      {"block padding after the end byte", 2,
       twelve.substr(0, 76) + std::string(1, '\x1A') + std::string(500, '\0'),
       2, 2},
      {"stale records after the end byte", 3,
       twelve.substr(0, 114) + "\x1A" + twelve, 3, 3},
      {"a gap a dead appender left, then a record", 2,
       twelve.substr(0, 76) + std::string(38, '\0') + twelve.substr(0, 38), 4,
       4},
      {"two unmarked records, then a damaged copy", 2,
       twelve.substr(0, 152) + std::string(1, '\0') + twelve.substr(1, 37) +
           "\x1A",
       4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites the file, so every open starts from that case's header count and tail.
    with_count(c.header_count, c.tail);
    TDbfFile file;
    OpenShared(file, path);
    EXPECT_EQ(file.RecordCount(), c.records);
    EXPECT_EQ(file.HeaderRecordCount(), c.count_after);
    file.CloseTable();
    // The repaired count must also reach bytes 4-7 on disk by the time the handle closes.
    std::string after = ReadAll(path);
    EXPECT_EQ(GetLE32(reinterpret_cast<const unsigned char*>(after.data()) + 4),
              c.count_after);
  }
  // Appending to a padded file overwrites the padding, not after it.
  with_count(2, twelve.substr(0, 76) + "\x1A" + std::string(500, '\0'));
  TDbfFile file;
  OpenShared(file, path);
  std::string r = MovRecord("999");
  std::vector<unsigned char> rec(r.begin(), r.end());
  // Number 3 means the record took the place of the end byte and padding, not a slot after the 500
  // zero bytes.
  EXPECT_EQ(file.AppendRecord(rec.data()), 3);
  EXPECT_EQ(file.RecordCount(), 3);
}

TEST(DbfFileTest, BadFilesGiveTheTableErrors) {
  TempDir dir;
  std::string path = dir.File("bad.dbf");
  CreateTable(dir.File("good.dbf"), kMovFields, 4);
  std::string good = ReadAll(dir.File("good.dbf"));
  // Returns a copy of the good table with `bytes` written over it at offset `at`.
  auto patched = [&](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // nullptr: opens aborted, no error
  } cases[] = {
      // The message says what is wrong and where.
      {"empty file", "",
       "Invalid DBF file. The version byte 0x00 (byte 0) names no kind of "
       "table."},
      {"version 0x06", patched(0, "\x06"),
       "Invalid DBF file. The version byte 0x06 (byte 0) names no kind of "
       "table."},
      {"unknown field type", patched(32 + 11, "X"),
       "Invalid DBF file. Field 1 (\"NUMERO\") has the unknown type 'X' "
       "(byte 43)."},
      {"empty field name", patched(64, std::string(1, '\0')),
       "Invalid DBF file. Field 2 has no name (descriptor at byte 64)."},
      {"fields past the record length", patched(10, std::string("\x05\0", 2)),
       "Invalid DBF file. Field 1 (\"NUMERO\") ends at byte 21 of the record, "
       "past the record length 5 (bytes 10-11)."},
      {"header length 0", patched(8, std::string("\0\0", 2)), nullptr},
      {"garbage", std::string(300, '\xEE'),
       "Invalid DBF file. The version byte 0xEE (byte 0) names no kind of "
       "table."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.bytes);
    TDbfFile file;
    file.SetFileName(path);
    file.SetMode(pfReadOnly);
    // A header length of 0 is not an error: OpenTable returns normally and only marks the open as
    // aborted.
    if (c.message == nullptr) {
      EXPECT_NO_THROW(file.OpenTable());
      EXPECT_TRUE(file.OpenAborted());
      continue;
    }
    try {
      file.OpenTable();
      FAIL() << "opened";
    } catch (const EDbfError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A failed open leaves the handle inactive.
    EXPECT_FALSE(file.Active());
  }
}

// A header whose lengths the field list cannot explain is read, never
// written: a writer would store its records where no reader looks for them
// and count the records already there out of the table.
TEST(DbfFileTest, LyingLengthsRefuseWritersAndChangeNothing) {
  TempDir dir;
  const std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  {
    TDbfFile file;
    OpenShared(file, path);
    // 500 records make the file long enough that wrong lengths would point readers and writers at
    // different places.
    for (int n = 0; n < 500; ++n) {
      std::string r = MovRecord(std::to_string(n));
      file.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
    file.CloseTable();
  }
  const std::string good = ReadAll(path);
  struct TCase {
    const char* what;
    size_t at;
    std::string bytes;
    const char* message;
  };
  // Messages are compared as prefixes (the rfind at 0 below), so the shorter entries check only
  // their start. 0x1000 = 4096 and 0x27 = 39 are the lengths patched in little-endian.
  const TCase kCases[] = {
      {"header length 65535", 8, std::string("\xFF\xFF", 2),
       "Invalid DBF file. The header length 65535 (bytes 8-9) disagrees with "
       "the 4 fields, whose descriptors end at byte 161; the table is not "
       "written."},
      {"header length past the descriptors", 8, std::string("\x00\x10", 2),
       "Invalid DBF file. The header length 4096 (bytes 8-9) disagrees"},
      {"record length 65535", 10, std::string("\xFF\xFF", 2),
       "Invalid DBF file. The record length 65535 (bytes 10-11) disagrees "
       "with the fields, which end at byte 38; the table is not written."},
      {"record length one too long", 10, std::string("\x27\x00", 2),
       "Invalid DBF file. The record length 39 (bytes 10-11)"},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string lying = good;
    lying.replace(c.at, c.bytes.size(), c.bytes);
    WriteAll(path, lying);
    // Both writable modes must be refused, and the bytes on disk must be the same after each
    // attempt.
    for (pager::TPagedFileMode mode : {pfSharedOpen, pfExclusiveOpen}) {
      TDbfFile file;
      file.SetFileName(path);
      file.SetMode(mode);
      try {
        file.OpenTable();
        ADD_FAILURE() << "opened for writing";
      } catch (const EDbfError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      }
      EXPECT_EQ(ReadAll(path), lying);
    }
    // Reading it stays possible, and changes nothing either.
    TDbfFile reader;
    reader.SetFileName(path);
    reader.SetMode(pfReadOnly);
    EXPECT_NO_THROW(reader.OpenTable());
    reader.CloseTable();
    EXPECT_EQ(ReadAll(path), lying);
  }
}

TEST(DbfFileTest, CompanionFilesAreFoundWhateverTheirCase) {
  TempDir dir;
  const FieldSpec fields[] = {{"TXT", 'M', 10, 0}};
  CreateTable(dir.File("NOTAS.DBF"), fields, 1);
  {
    TDbfFile file;
    OpenShared(file, dir.File("NOTAS.DBF"));
    // The first memo written lands in block 1, which is what the read below expects.
    file.MemoFile()->WriteMemo(0, 0, "texto");
  }
  // Created as NOTAS.dbt; rename it the way another system spells it.
  ASSERT_TRUE(
      platform::RenameFile(dir.File("NOTAS.dbt"), dir.File("NOTAS.DbT")));
  TDbfFile file;
  OpenShared(file, dir.File("NOTAS.DBF"));
  // The handle keeps the name found on disk, with its case as written, not the one it would
  // create.
  EXPECT_EQ(file.MemoFile()->FileName(), dir.File("NOTAS.DbT"));
  EXPECT_EQ(file.MemoFile()->ReadMemo(1), "texto");
}

TEST(DbfFileTest, CharacterLengthsAbove255AtDBaseLevels) {
  TempDir dir;
  std::string path = dir.File("wide.dbf");
  const FieldSpec fields[] = {{"A", 'C', 4, 0}, {"B", 'C', 2, 0}};
  CreateTable(path, fields, 2);
  std::string b = ReadAll(path);
  // Field A: length byte 4, decimal byte 1 = 260 characters; record 263.
  b[32 + 17] = 1;
  PutLE16(reinterpret_cast<unsigned char*>(&b[10]), 263);
  // 97 = 32 + 2·32 + 1, the header without its end byte; then one record of flag + 260 'a' + "bb"
  // = 263 bytes. The header count is still 0, so the count at open comes from the whole record
  // found after the header.
  WriteAll(path, b.substr(0, 97) + " " + std::string(260, 'a') + "bb");
  TDbfFile file;
  OpenShared(file, path);
  // The next field sits after all 260, and the field is read whole, as
  // every other reader reads it.
  EXPECT_EQ(file.FieldDefs()[0].Size(), 260);
  EXPECT_EQ(file.FieldDefs()[1].Offset(), 261);
  EXPECT_EQ(file.RecordCount(), 1);
}

// A table without fields (a shapefile's attribute table may be one) opens:
// its records are the deletion flag alone.
TEST(DbfFileTest, TableWithoutFieldsOpens) {
  TDbfFile file;
  // A sample table shipped with the tests, not one built here.
  file.SetFileName(testing_support::RealFile("infused-dbf/polygon.dbf"));
  file.SetMode(pfReadOnly);
  file.OpenTable();
  EXPECT_EQ(file.FieldDefs().Count(), 0);
  EXPECT_EQ(file.RecordCount(), 1);
  unsigned char record[1];
  // ReadRecord returns the number of bytes read, which is 1: the deletion flag alone.
  EXPECT_EQ(file.ReadRecord(1, record), 1);
  EXPECT_EQ(record[0], ' ');
}

// Text of variable length keeps its trailing blanks, a full field has no
// length byte, and a null one has no value; the dataset reads what the
// program that wrote the table meant.
TEST(DbfFileTest, VisualFoxProVariableLengthText) {
  TDbfFile file;
  file.SetFileName(testing_support::RealFile("go-dbase/TEST.DBF"));
  file.SetMode(pfReadOnly);
  file.OpenTable();
  // Both the hidden null-flags field and the field definitions are passed to the codec, which
  // finds the null and length bits there.
  const TDbfFieldDef* flags = file.NullFlagsField();
  const TDbfFieldDef& var_nil = *file.FieldDefs().FindByName("VAR_NIL");
  const TDbfFieldDef& var = *file.FieldDefs().FindByName("VAR");
  EXPECT_EQ(var_nil.FieldType(), db::ftString);
  std::vector<unsigned char> record(file.RecordSize());
  char text[256] = {};
  ASSERT_EQ(file.ReadRecord(1, record.data()), file.RecordSize());
  // DecodeField returns whether the field has a value; the first record's VAR has none.
  ASSERT_TRUE(
      DecodeField(var_nil, db::ftString, false, text, record.data(), flags));
  EXPECT_STREQ(text, "Test value with variable length");
  EXPECT_FALSE(
      DecodeField(var, db::ftString, false, text, record.data(), flags));

  struct Case {
    const char* written;  // nullptr: null
    bool has_value;
  };
  // These are text with trailing blanks, text that fills the field, and empty text. The empty text
  // decodes as no value, and the buffer still receives an empty string.
  const Case kCases[] = {{"ab  ", true}, {"0123456789", true}, {"", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    EncodeField(var, db::ftString, false, c.written, record.data(), flags);
    // Filling the buffer with '#' first means a decode that wrote no terminated string would fail
    // STREQ, instead of passing on the previous case's text.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(DecodeField(var, db::ftString, false, text, record.data(), flags),
              c.has_value);
    EXPECT_STREQ(text, c.written);
  }
  // The null bit of one field leaves the length bit of the next alone.
  EncodeField(var, db::ftString, false, "z", record.data(), flags);
  // Setting VAR_NIL to null must not touch the bit that marks VAR's length byte, so "z" still
  // reads back whole.
  EncodeField(var_nil, db::ftString, false, nullptr, record.data(), flags);
  EXPECT_FALSE(
      DecodeField(var_nil, db::ftString, false, nullptr, record.data(), flags));
  ASSERT_TRUE(
      DecodeField(var, db::ftString, false, text, record.data(), flags));
  EXPECT_STREQ(text, "z");
}

TEST(DbfFileTest, VersionByteRules) {
  TempDir dir;
  std::string path = dir.File("t.dbf");
  CreateTable(path, kMovFields, 4);
  std::string level4 = ReadAll(path);
  // Byte 29 is the language driver byte that CreateTable wrote as 0x25.
  level4[29] = 0;
  WriteAll(path, level4);
  TDbfFile file;
  OpenShared(file, path);
  EXPECT_EQ(file.Version(), kVersionDBase3);  // driver byte 0 reads as level 3
  file.CloseTable();
  std::string b = ReadAll(path);
  // The same handle is reused: it is closed, the file is patched, and it is reopened read-only
  // with the new version byte.
  b[0] = 0x05;
  WriteAll(path, b);
  file.SetMode(pfReadOnly);
  file.OpenTable();
  EXPECT_EQ(file.Version(), kVersionFoxPro);
}

// A level-7 table keeps its driver as a name; every driver's name reads
// back as that driver and its code page.
TEST(DbfFileTest, Level7DriverNamesReadBackAsTheirDriver) {
  struct Case {
    int driver;
    const char* name;
    int code_page;
  };
  // Each case creates its own table in a fresh directory. The driver's name, NUL-terminated, is
  // expected right after the 32-byte header's first part, at byte 32.
  const Case kCases[] = {{0x25, "DB850PT0", 850},
                         {0x7D, "DBHEBREW", 1255},
                         {0x8E, "BGDB868", 868},
                         {0x26, "DB866RU0", 866}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("t7.dbf");
    CreateTable(path, kMovFields, 4, kVersionDBase7, c.driver);
    EXPECT_EQ(ReadAll(path).substr(32, std::strlen(c.name) + 1),
              std::string(c.name) + '\0');
    TDbfFile file;
    OpenShared(file, path);
    EXPECT_EQ(file.LanguageDriver(), c.driver);
    EXPECT_EQ(file.FileCodePage(), c.code_page);
  }
}

TEST(DbfFileTest, Level7CreateAndAutoIncrement) {
  TempDir dir;
  std::string path = dir.File("t7.dbf");
  const FieldSpec fields[] = {{"ID", '+', 4, 0}, {"Nome", 'C', 10, 0}};
  CreateTable(path, fields, 2, kVersionDBase7, 0x25);
  TDbfFile file;
  OpenShared(file, path);
  EXPECT_EQ(file.Version(), kVersionDBase7);
  // A level-7 header is 68 bytes, each descriptor 48, plus the terminator: 68 + 96 + 1 = 165.
  EXPECT_EQ(file.HeaderSize(), 68 + 2 * 48 + 1);
  EXPECT_EQ(file.LanguageDriver(), 0x25);
  std::vector<unsigned char> rec(file.RecordSize());
  for (int i = 0; i < 3; ++i) {
    // InitRecord leaves the auto-increment field for the append to fill, and the three appends get
    // 0, 1 and 2.
    file.InitRecord(rec.data());
    file.AppendRecord(rec.data());
  }
  for (int32_t n = 1; n <= 3; ++n) {
    int32_t id = -1;
    file.ReadRecord(n, rec.data());
    ASSERT_TRUE(file.GetFieldData(0, db::ftAutoInc, &id, rec.data()));
    EXPECT_EQ(id, n - 1);  // counting from the descriptor's initial 0
  }
}

TEST(DbfFileTest, MemoFieldsRoundTrip) {
  TempDir dir;
  for (int version : {kVersionDBase3, kVersionDBase4, kVersionFoxPro}) {
    SCOPED_TRACE(version);
    // Each version gets its own file name, so the memo files of the three tables never collide.
    std::string path = dir.File("m" + std::to_string(version) + ".dbf");
    const FieldSpec fields[] = {{"TXT", 'M', 10, 0}};
    CreateTable(path, fields, 1, version);
    TDbfFile file;
    OpenShared(file, path);
    ASSERT_NE(file.MemoFile(), nullptr);
    std::string long_text(1500, 'x');
    int32_t first = file.MemoFile()->WriteMemo(0, 0, "hello");
    if (version == kVersionDBase4) {
      // 5 bytes in a dBase IV memo: FF FF 08 00, 13, the text, spaces.
      std::string dbt = ReadAll(dir.File("m3.dbt"));
      EXPECT_EQ(dbt.substr(512, 13),
                std::string("\xFF\xFF\x08\0\x0D\0\0\0hello", 13));
      EXPECT_EQ(dbt.substr(525, 10), std::string(10, ' '));
    }
    // A 1500-byte text takes several blocks after the first memo, which gives the move below
    // somewhere to go.
    int32_t second = file.MemoFile()->WriteMemo(0, 0, long_text);
    EXPECT_EQ(file.MemoFile()->ReadMemo(first), "hello");
    EXPECT_EQ(file.MemoFile()->ReadMemo(second), long_text);
    // A text that still fits keeps its block; a longer one moves.
    EXPECT_EQ(file.MemoFile()->WriteMemo(first, 5, "bye"), first);
    EXPECT_EQ(file.MemoFile()->ReadMemo(first), "bye");
    // 600 bytes do not fit the old space, so the memo is written to a block after the 1500-byte
    // one.
    EXPECT_GT(file.MemoFile()->WriteMemo(first, 3, std::string(600, 'y')),
              second);
  }
}

// Child: appends args[1] records numbered "<args[2]>-<i>" to args[0].
const bool kAppender = RegisterChild("append-mov", [](auto& args) {
  TDbfFile file;
  OpenShared(file, args[0]);
  int n = std::stoi(args[1]);
  for (int i = 0; i < n; ++i) {
    std::string r = MovRecord(args[2] + "-" + std::to_string(i));
    std::vector<unsigned char> rec(r.begin(), r.end());
    file.AppendRecord(rec.data());
  }
  return 0;
});

// Child: begins an edit of record 1, raises the flag, waits for the second
// flag, then cancels.
const bool kEditor = RegisterChild("edit-hold", [](auto& args) {
  TDbfFile file;
  OpenShared(file, args[0]);
  std::vector<unsigned char> rec(file.RecordSize());
  file.BeginEdit(1, rec.data());
  WriteFlag(args[1]);
  if (!WaitForFlag(args[2])) return 2;
  file.CancelEdit(1);
  return 0;
});

TEST(DbfFileTest, TwoProcessesAppendingAtOnce) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  {
    // Both children append 2000 records each to the same table at the same time, through shared
    // handles.
    ChildProcess a("append-mov", {path, "2000", "A"});
    ChildProcess b("append-mov", {path, "2000", "B"});
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
  }
  TDbfFile file;
  OpenShared(file, path);
  ASSERT_EQ(file.RecordCount(), 4000);
  // The header count must agree with the records found: no append lost its increment.
  EXPECT_EQ(file.HeaderRecordCount(), 4000u);
  std::set<std::string> seen;
  std::vector<unsigned char> rec(file.RecordSize());
  for (int32_t n = 1; n <= 4000; ++n) {
    file.ReadRecord(n, rec.data());
    std::string r(rec.begin(), rec.end());
    // NUMERO is bytes 1-20. Trimming it and rebuilding the record with MovRecord checks that each
    // record is whole, and the set below checks that none overwrote another.
    std::string numero = r.substr(1, 20);
    numero.erase(numero.find_last_not_of(' ') + 1);
    EXPECT_EQ(r, MovRecord(numero)) << n;
    seen.insert(numero);
  }
  EXPECT_EQ(seen.size(), 4000u);
}

TEST(DbfFileTest, EditOfARecordAnotherProcessEdits) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  TDbfFile file;
  OpenShared(file, path);
  std::string r = MovRecord("1");
  std::vector<unsigned char> rec(r.begin(), r.end());
  file.AppendRecord(rec.data());
  ChildProcess editor("edit-hold",
                      {path, dir.File("editing"), dir.File("done")});
  // The parent waits for the flag, so the child's lock on record 1 is certainly held before
  // BeginEdit runs.
  ASSERT_TRUE(WaitForFlag(dir.File("editing")));
  try {
    file.BeginEdit(1, rec.data());
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  WriteFlag(dir.File("done"));
  EXPECT_EQ(editor.Wait(), 0);
  // After the child cancels and exits, its lock is gone and the edit goes through.
  EXPECT_NO_THROW(file.BeginEdit(1, rec.data()));
}

// An append lets go of its record's lock and the header lock, and of no
// lock an edit of the same handle still holds (two handles of one process
// conflict like two processes).
TEST(DbfFileTest, AnAppendReleasesItsLocksAndKeepsAnEditsLock) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  TDbfFile file, other;
  OpenShared(file, path);
  OpenShared(other, path);
  auto append = [&file](const std::string& numero) {
    std::string r = MovRecord(numero);
    std::vector<unsigned char> rec(r.begin(), r.end());
    return file.AppendRecord(rec.data());
  };
  // Reports whether the second handle could take the lock on record `n`, and gives the lock back
  // at once if it could. Number 0 is used here for the header lock.
  auto free = [&other](int32_t n) {
    if (!other.LockRecord(n, false)) return false;
    other.UnlockRecord(n);
    return true;
  };
  for (const char* numero : {"1", "2", "3"}) append(numero);
  std::vector<unsigned char> edited(file.RecordSize());
  file.BeginEdit(2, edited.data());
  EXPECT_EQ(append("4"), 4);
  // Record 2's lock still belongs to the edit begun above, even though the append released its own
  // locks.
  EXPECT_FALSE(free(2)) << "the edit's lock went with the append's";
  EXPECT_TRUE(free(0));
  EXPECT_TRUE(free(4));
  file.CancelEdit(2);
  EXPECT_EQ(append("5"), 5);
  // After CancelEdit and another append, every lock, from 0 to 5, is free.
  for (int32_t n : {0, 1, 2, 3, 4, 5}) EXPECT_TRUE(free(n)) << n;
  EXPECT_EQ(other.RecordCount(), 5);
}

TEST(DbfFileTest, FlushToDiskReportsFailures) {
  // The policy decides, on each flush the wrapped file system sees, whether it succeeds; `fail`
  // switches it during the test.
  struct FailFlush : platform::TFaultPolicy {
    bool fail = false;
    bool AllowFlush(const std::string&) override { return !fail; }
  } policy;
  platform::TFaultFileSystem faulty(platform::OsFileSystem(), policy);
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  TDbfFile file;
  file.SetFileSystem(&faulty);
  OpenShared(file, path);
  std::string r = MovRecord("1");
  std::vector<unsigned char> rec(r.begin(), r.end());
  file.AppendRecord(rec.data());
  EXPECT_NO_THROW(file.FlushToDisk());
  policy.fail = true;
  // Nothing written since the last push: nothing to push, nothing fails.
  EXPECT_NO_THROW(file.FlushToDisk());
  // Now there is an unflushed write, so the refused flush has to surface as EDbfWriteError.
  file.AppendRecord(rec.data());
  EXPECT_THROW(file.FlushToDisk(), EDbfWriteError);
}

TEST(DbfFileTest, FailedRecordWriteRestoresTheCount) {
  // Only the write at offset 161, the first record's slot, is refused; header writes still
  // succeed, so the test can see the count being put back.
  struct FailRecordWrites : platform::TFaultPolicy {
    bool fail = false;
    bool AllowWrite(const std::string&, int64_t offset, int64_t) override {
      return !fail || offset != 161;  // the record itself
    }
  } policy;
  platform::TFaultFileSystem faulty(platform::OsFileSystem(), policy);
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  CreateTable(path, kMovFields, 4);
  TDbfFile file;
  file.SetFileSystem(&faulty);
  OpenShared(file, path);
  std::string r = MovRecord("1");
  std::vector<unsigned char> rec(r.begin(), r.end());
  policy.fail = true;
  try {
    file.AppendRecord(rec.data());
    FAIL();
  } catch (const EDbfWriteError& e) {
    EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
  }
  policy.fail = false;
  // The count raised for the failed append is back at 0, and the next append gets number 1 again.
  EXPECT_EQ(file.HeaderRecordCount(), 0u);
  EXPECT_EQ(file.AppendRecord(rec.data()), 1);
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// A journal of a process that no longer holds it: the entry for record
// `n`, with `image` and its checksum, after 16 reserved bytes.
std::string JournalFile(uint32_t n, const std::string& image) {
  // The layout is 16 zero bytes, then "PJNL", record number, image length and checksum (each
  // 32-bit little-endian), then the image; for a 38-byte record the file is 70 bytes. The checksum
  // is a 32-bit hash that xors in each image byte and then multiplies.
  std::string entry = "PJNL";
  unsigned char numbers[12];
  PutLE32(numbers, n);
  PutLE32(numbers + 4, static_cast<uint32_t>(image.size()));
  uint32_t sum = 2166136261u;
  for (unsigned char c : image) sum = (sum ^ c) * 16777619u;
  PutLE32(numbers + 8, sum);
  entry.append(reinterpret_cast<const char*>(numbers), 12);
  return std::string(16, '\0') + entry + image;
}

// A writer killed while its record crossed a 4 KiB page leaves the record
// half-written and its journal behind. A writer's open puts the record back
// whole when the journal is sound for the table; a reader shows the
// journal's image meanwhile. Anything else is never replayed: a damaged
// journal is set aside, one past the records dropped, each with a line.
TEST(DbfFileTest, DeadWritersJournalsAreReplayedOnlyWhenSound) {
  const std::string old_record = MovRecord("1");
  const std::string whole = MovRecord("NOVO", "20240306", "09:00:00", "S");
  // Flipping one bit of the image's last byte keeps the length right but breaks the checksum.
  std::string bad_sum = JournalFile(1, whole);
  bad_sum.back() ^= 1;
  std::string no_flag = whole;
  // A first byte of 'X' is neither of the deletion flag's values, so the image cannot be a record.
  no_flag[0] = 'X';
  struct Case {
    const char* name;
    std::string journal;
    const char* outcome;  // "replayed", "aside", "dropped", "deleted"
    const char* line;     // part of the line reported; "" for none
  } cases[] = {
      {"sound", JournalFile(1, whole), "replayed", ""},
      {"empty", "", "deleted", ""},
      {"bad checksum", bad_sum, "aside", "its checksum does not match"},
      {"cut short", JournalFile(1, whole).substr(0, 40), "aside",
       "its length is 40 bytes"},
      {"other length", JournalFile(1, whole + "x"), "aside", "its length is"},
      {"record 0", JournalFile(0, whole), "aside", "it names record 0"},
      {"no deletion flag", JournalFile(1, no_flag), "aside",
       "has no deletion flag"},
      {"past the records", JournalFile(2, whole), "dropped",
       "names record 2, past the table's 1 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("mov.dbf");
    CreateTable(path, kMovFields, 4);
    {
      TDbfFile file;
      OpenShared(file, path);
      std::vector<unsigned char> rec(old_record.begin(), old_record.end());
      file.AppendRecord(rec.data());
    }
    const std::string journal = path + ".99999.jnl";
    WriteAll(journal, c.journal);
    // The record on disk: its first half new, the rest old.
    std::string torn = whole.substr(0, 19) + old_record.substr(19);
    std::string bytes = ReadAll(path);
    bytes.replace(161, 38, torn);
    WriteAll(path, bytes);
    const bool replayed = std::string(c.outcome) == "replayed";
    std::vector<unsigned char> rec(38);
    {
      // Only a read-only handle: for a sound journal it shows the journal's image, and it leaves
      // the table bytes and the journal file as they were. It reports a line only for the "aside"
      // cases; a dropped journal is not reported until a writer opens the table.
      TDbfFile reader;
      reader.SetFileName(path);
      reader.SetMode(pfReadOnly);
      std::vector<std::string> lines;
      reader.SetOnJournalReport(
          [&lines](const std::string& line) { lines.push_back(line); });
      reader.OpenTable();
      reader.ReadRecord(1, rec.data());
      EXPECT_EQ(std::string(rec.begin(), rec.end()), replayed ? whole : torn);
      EXPECT_EQ(ReadAll(path), bytes);  // the reader writes nothing
      EXPECT_EQ(platform::FileExists(journal), true);
      EXPECT_EQ(lines.size(), std::string(c.outcome) == "aside" ? 1u : 0u);
    }
    // A writer's open always removes the journal. Only a sound journal changes the record; the
    // rejected cases leave the torn bytes in place.
    TDbfFile file;
    std::vector<std::string> lines;
    file.SetOnJournalReport(
        [&lines](const std::string& line) { lines.push_back(line); });
    OpenShared(file, path);
    file.ReadRecord(1, rec.data());
    EXPECT_EQ(std::string(rec.begin(), rec.end()), replayed ? whole : torn);
    EXPECT_EQ(file.RecordCount(), 1);
    EXPECT_FALSE(platform::FileExists(journal));
    EXPECT_EQ(platform::FileExists(journal + ".bad"),
              std::string(c.outcome) == "aside");
    // An empty `line` means the case expects no report at all. Otherwise the single line must name
    // both the reason and the journal's path.
    if (*c.line == '\0') {
      EXPECT_EQ(lines, std::vector<std::string>{});
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(journal), std::string::npos) << lines[0];
    }
  }
}

}  // namespace
}  // namespace storage
