// Feeds arbitrary expression texts to the parser bound to a small table of
// every field kind the application uses, as record filters and index keys
// are compiled, then evaluates what compiled on a record. The first byte
// picks the settings (case, wildcard "=", raw text fields, key parser). Every
// failure must be one the engine documents: a language error, a table error
// (unknown field, key too long), a number that does not convert, a division
// by zero. Anything else escapes and libFuzzer reports it as a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "expr/dbf_prsdef.h"
#include "platform/sysutils.h"
#include "storage/dbf_dbffile.h"
#include "storage/dbf_parser.h"

namespace {

struct Table {
  pager::TMemoryStream stream;
  storage::TDbfFile file;
  std::vector<unsigned char> record;

  Table() {
    file.SetMode(pager::pfMemoryCreate);
    file.SetStream(&stream);
    file.OpenTable();
    storage::TDbfFieldDefs defs;
    defs.AddFieldDef("NUMERO", 'C', 20, 0);
    defs.AddFieldDef("DATA", 'D', 8, 0);
    defs.AddFieldDef("HORA", 'C', 8, 0);
    defs.AddFieldDef("TIPO", 'C', 1, 0);
    defs.AddFieldDef("TAMANHO", 'N', 9, 0);
    defs.AddFieldDef("VALOR", 'N', 12, 2);
    defs.AddFieldDef("ATIVO", 'L', 1, 0);
    file.CreateTable(defs, 512);
    record.assign(file.RecordSize(), ' ');
    std::string image =
        " 000123              2024030508:00:00E        6      12.50T";
    image.resize(record.size(), ' ');
    record.assign(image.begin(), image.end());
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t settings = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Table& table = TheTable();
  std::unique_ptr<storage::TDbfParser> parser;
  if (settings & 8) {
    parser = std::make_unique<storage::TDbfIndexParser>(&table.file);
  } else {
    parser = std::make_unique<storage::TDbfParser>(&table.file);
  }
  try {
    parser->SetIgnoreCase((settings & 1) != 0);
    parser->SetWildcardEquals((settings & 2) != 0);
    parser->SetRawTextFields((settings & 4) != 0);
    parser->SetExpression(text);
    parser->ExtractFromRecord(table.record.data());
    parser->ExtractFromRecord(table.record.data());
  } catch (const expr::EParserException&) {
  } catch (const pager::EDbfError&) {
  } catch (const platform::EConvertError&) {
  } catch (const platform::EDivByZero&) {
  }
  return 0;
}
