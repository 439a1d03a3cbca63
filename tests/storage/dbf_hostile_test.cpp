// Tables made of bytes a fuzzer found: each once crashed or hung the open or
// the reading of records; now each gives the engine's error or opens.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "storage/dbf_dbffile.h"
#include "storage/dbf_str.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using pager::EDbfError;
using pager::pfReadOnly;
using testing_support::TempDir;

// A 32-byte header block: version byte, header and record lengths, then
// `tail` appended as it is.
std::string Header(unsigned char version, int header_length, int record_length,
                   const std::string& tail = std::string()) {
  std::string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[8] = static_cast<char>(header_length & 0xff);
  h[9] = static_cast<char>(header_length >> 8);
  h[10] = static_cast<char>(record_length & 0xff);
  h[11] = static_cast<char>(record_length >> 8);
  return h + tail;
}

struct THostileTable {
  const char* name;
  std::string bytes;
  const char* message;
};

TEST(DbfHostileTest, HeaderLengthShorterThanTheHeaderBlockIsRefused) {
  const THostileTable kCases[] = {
      {"level 7, header length 33", Header(0x04, 33, 1, "\x0d "),
       "Invalid DBF file. The header length 33 (bytes 8-9) is shorter than "
       "the header block of 68 bytes."},
      {"level 4, header length 5", Header(0x03, 5, 1, "\x0d "),
       "Invalid DBF file. The header length 5 (bytes 8-9)"},
      {"level 3, header length 31", Header(0x03, 31, 1),
       "Invalid DBF file. The header length 31 (bytes 8-9)"},
  };
  for (const THostileTable& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("t.dbf");
    std::ofstream(path, std::ios::binary) << c.bytes;
    TDbfFile file;
    file.SetFileName(path);
    file.SetMode(pfReadOnly);
    try {
      file.OpenTable();
      ADD_FAILURE() << "opened";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// A FoxPro table of one field of `type` and `width`, with one record.
std::string FoxTable(char type, int width) {
  std::string descriptor(32, '\0');
  descriptor.replace(0, 1, "V");
  descriptor[11] = type;
  descriptor[16] = static_cast<char>(width);
  const int header_length = 32 + 32 + 1 + 263;  // and the backlink
  return Header(0x30, header_length, 1 + width) + descriptor + "\x0d" +
         std::string(263, '\0') + " " + std::string(width, '\x01');
}

// Binary values have fixed widths; a field narrower than its value's width
// was read (and would be written) past the end of the record.
TEST(DbfHostileTest, BinaryFieldNarrowerThanItsValueIsRefused) {
  struct TCase {
    char type;
    int width;
    bool opens;
  };
  const TCase kCases[] = {{'B', 7, false}, {'B', 8, true},  {'I', 3, false},
                          {'I', 4, true},  {'T', 4, false}, {'Y', 2, false}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.width));
    TempDir dir;
    std::string path = dir.File("t.dbf");
    std::ofstream(path, std::ios::binary) << FoxTable(c.type, c.width);
    TDbfFile file;
    file.SetFileName(path);
    file.SetMode(pfReadOnly);
    if (c.opens) {
      file.OpenTable();
      std::vector<unsigned char> record(file.RecordSize());
      EXPECT_EQ(file.ReadRecord(1, record.data()), file.RecordSize());
      continue;
    }
    try {
      file.OpenTable();
      ADD_FAILURE() << "opened";
    } catch (const EDbfError& e) {
      EXPECT_EQ(
          std::string(e.what()).rfind("Invalid DBF file. Field 1 (\"V\")", 0),
          0u)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace storage
