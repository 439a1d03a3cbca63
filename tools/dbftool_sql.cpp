// sql: a CREATE TABLE and the INSERTs that load a table's live records into
// SQLite or PostgreSQL, in one transaction.
//
// Names (the table's, the fields') are always written as quoted
// identifiers, with quotes inside doubled, and values as literals with
// quotes doubled: nothing in a table or on the command line can change
// what the statements do. Types:
//   C          VARCHAR(len)      SQLite: TEXT
//   N F        NUMERIC(len,dec)
//   I +        INTEGER
//   O B(FoxPro) DOUBLE PRECISION  SQLite: REAL
//   Y          NUMERIC(19,4)
//   D          DATE              SQLite: DATE (text 'YYYY-MM-DD')
//   T @        TIMESTAMP
//   L          BOOLEAN
//   M          TEXT
//   B G, other BYTEA             SQLite: BLOB
// Blank values are NULL. A stored value that does not read as its type
// (dump shows it as raw bytes) becomes NULL too, and is counted on the
// standard error.
#include <iostream>

#include "pager/dbf_common.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFieldDef;
using storage::TDbfFile;

std::string Identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// A carriage return is written as a function call joined on: command-line
// loaders (sqlite3, psql) read their input by lines and would drop it.
std::string Literal(const std::string& text, TSqlDialect dialect) {
  const char* cr =
      dialect == sdSqlite ? "' || char(13) || '" : "' || chr(13) || '";
  std::string out = "'";
  for (char c : text) {
    if (c == '\r') {
      out += cr;
      continue;
    }
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + '\'';
}

std::string TypeOf(const TDbfFile& file, const TDbfFieldDef& def,
                   TSqlDialect dialect) {
  const bool lite = dialect == sdSqlite;
  const bool fox = file.Version() == pager::kVersionFoxPro;
  switch (def.NativeFieldType()) {
    case 'C':
    case 'V':
      return lite ? "TEXT" : "VARCHAR(" + std::to_string(def.Size()) + ")";
    case 'N':
    case 'F':
      return "NUMERIC(" + std::to_string(def.Size()) + "," +
             std::to_string(def.Precision()) + ")";
    case 'I':
    case '+':
      return "INTEGER";
    case 'O':
      return lite ? "REAL" : "DOUBLE PRECISION";
    case 'B':
      if (fox) return lite ? "REAL" : "DOUBLE PRECISION";
      return lite ? "BLOB" : "BYTEA";
    case 'Y':
      return "NUMERIC(19,4)";
    case 'D':
      return "DATE";
    case 'T':
    case '@':
      return "TIMESTAMP";
    case 'L':
      return "BOOLEAN";
    case 'M':
      return "TEXT";
    default:
      return lite ? "BLOB" : "BYTEA";
  }
}

bool IsBinaryType(const std::string& type) {
  return type == "BLOB" || type == "BYTEA";
}

std::string ValueOf(const Json& value, const std::string& type,
                    TSqlDialect dialect, int code_page, int64_t& unreadable) {
  if (value.is_null()) return "NULL";
  // Text with bytes its code page leaves undefined: SQL text holds
  // characters only, so those bytes become U+FFFD there.
  if (IsBytesObject(value)) {
    return Literal(platform::CodePageToUtf8(
                       FromHex(value["$bytes"].get<std::string>()), code_page),
                   dialect);
  }
  if (const std::string* number = NumberText(value)) return *number;
  if (value.is_object() && value.contains("$hex")) {
    const std::string hex = value["$hex"].get<std::string>();
    if (!IsBinaryType(type)) {
      ++unreadable;
      return "NULL";
    }
    return dialect == sdSqlite ? "X'" + hex + "'" : "'\\x" + hex + "'";
  }
  if (value.is_boolean()) return value.get<bool>() ? "TRUE" : "FALSE";
  if (value.is_number()) return value.dump();
  std::string text = value.get<std::string>();
  if (type == "TIMESTAMP" && text.size() > 10 && text[10] == 'T') {
    text[10] = ' ';
  }
  return Literal(text, dialect);
}

}  // namespace

int RunSql(const std::string& table, TSqlDialect dialect,
           const std::string& sql_table, std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  std::string name = sql_table;
  if (name.empty()) {
    name = platform::ExtractFileName(platform::ChangeFileExt(table, ""));
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // Column names as dump gives them (repeated names numbered), and types.
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  file.InitRecord(record.data());
  Json shape = RecordToJson(file, record.data());
  std::vector<std::string> types;
  std::string columns;
  std::string create = "CREATE TABLE " + Identifier(name) + " (";
  int i = 0;
  for (const auto& [key, value] : shape.items()) {
    (void)value;
    if (key == "_deleted") continue;
    std::string type = TypeOf(file, file.FieldDefs()[i++], dialect);
    types.push_back(type);
    if (!columns.empty()) {
      columns += ", ";
      create += ", ";
    }
    columns += Identifier(key);
    create += Identifier(key) + " " + type;
  }
  out << "BEGIN;\n" << create << ");\n";
  const std::string insert =
      "INSERT INTO " + Identifier(name) + " (" + columns + ") VALUES (";
  int64_t unreadable = 0;
  const int32_t count = file.RecordCount();
  std::string line;
  for (int32_t n = 1; n <= count; ++n) {
    if (file.ReadRecordAhead(n, record.data(), true) != file.RecordSize()) {
      throw EFileError("record " + std::to_string(n) +
                       " could not be read whole");
    }
    if (record[0] == '*' ||
        pager::IsUnwrittenRecord(record.data(), file.RecordSize())) {
      continue;
    }
    Json object = RecordToJson(file, record.data());
    line = insert;
    size_t column = 0;
    for (const auto& [key, value] : object.items()) {
      if (key == "_deleted") continue;
      if (column > 0) line += ", ";
      line += ValueOf(value, types[column++], dialect, file.UseCodePage(),
                      unreadable);
    }
    line += ");\n";
    out << line;
  }
  out << "COMMIT;\n";
  if (unreadable > 0) {
    std::cerr << "dbftool: " << table << ": " << unreadable
              << " stored values could not be read as their type and were "
                 "given as NULL\n";
  }
  return kExitDone;
}

}  // namespace tools
