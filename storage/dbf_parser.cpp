/*
 * Compiles dBase expressions and bare field names against a table's fields and evaluates them one
 * record at a time. For each field an expression names, ResolveUnknownName makes a TFieldVar of
 * that field's type and registers the binding's value storage as a variable word.
 * ExtractFromRecord first has every binding Load its field from the record buffer, then evaluates.
 * A bare field name is never compiled: its binding's value is the result. TDbfIndexParser fixes
 * the key length after each parse and caps it at kMaxKeyLength. TDbfConditionParser converts the
 * expression text to the workstation code page and compares converted texts with case kept.
 */
#include "storage/dbf_parser.h"

#include <algorithm>
#include <cstring>

#include "expr/dbf_prsfunc.h"
#include "pager/dbf_common.h"
#include "platform/codepage.h"
#include "storage/dbf_dbffile.h"

namespace storage {

using expr::AddStandardWords;
using expr::etDateTime;
using expr::etFloat;
using expr::etInteger;
using expr::etLargeInteger;
using expr::etLogical;
using expr::etText;
using expr::ExprType;
using expr::TExprWord;

// ---- Field bindings
// -----------------------------------------------------------

TFieldVar::TFieldVar(TDbfFieldDef* field_def, TDbfFile* dbf_file)
    : field_def_(field_def),
      dbf_file_(dbf_file),
      field_name_(field_def->FieldName()) {}

// The field's position among the table's field definitions.
int TFieldVar::FieldNo() const { return field_def_->Index(); }

void TStringFieldVar::BindWord(TExprWord* word) {
  TFieldVar::BindWord(word);
  // A raw text has the field's fixed size; a converted text is variable, shown as -1.
  word->SetFixedLength(raw_ ? FieldDef()->Size() : -1);
}

void TStringFieldVar::SetRaw(bool raw) {
  raw_ = raw;
  if (raw) {
    own_.clear();
    own_.shrink_to_fit();
    text_ = "";
  } else {
    // The converted text buffer holds three bytes per stored byte plus a terminator. A longer
    // conversion is cut in Load.
    own_.assign(static_cast<size_t>(FieldDef()->Size()) * 3 + 1, '\0');
    text_ = own_.data();
  }
  if (Word() != nullptr) Word()->SetFixedLength(raw ? FieldDef()->Size() : -1);
}

void TStringFieldVar::Load(const unsigned char* record) {
  const char* field =
      reinterpret_cast<const char*>(record) + FieldDef()->Offset();
  if (raw_) {
    // A raw text points straight into the record buffer. It is bounded only by the word's fixed
    // length, and it stays valid only as long as that buffer does.
    text_ = field;
    return;
  }
  int length = FieldDef()->Size();
  while (length > 0 && field[length - 1] == ' ') --length;
  std::string_view stored(field, static_cast<size_t>(length));
  int from = DbfFile()->UseCodePage();
  int to = DbfGlobals().ansi_code_page;
  // Code page 0, or the same page as the workstation, is copied byte for byte.
  if (from != to && from != 0) {
    std::string translated = platform::ConvertCodePage(stored, from, to);
    // The translation is cut to the buffer, leaving room for the terminator.
    size_t n = std::min(translated.size(), own_.size() - 1);
    std::memcpy(own_.data(), translated.data(), n);
    own_[n] = '\0';
  } else {
    std::memcpy(own_.data(), stored.data(), stored.size());
    own_[stored.size()] = '\0';
  }
}

void TIntegerFieldVar::Load(const unsigned char* record) {
  value_ = 0;
  // A smallint is read into 16 bits and widened; any other type is read straight into value_.
  if (FieldDef()->FieldType() == db::ftSmallint) {
    int16_t small = 0;
    if (DbfFile()->GetFieldData(FieldNo(), db::ftSmallint, &small, record)) {
      value_ = small;
    }
    return;
  }
  DbfFile()->GetFieldData(FieldNo(), FieldDef()->FieldType(), &value_, record);
}

void TBooleanFieldVar::Load(const unsigned char* record) {
  uint16_t cell = 0;
  bool present =
      DbfFile()->GetFieldData(FieldNo(), db::ftBoolean, &cell, record);
  // An absent cell or a zero cell gives 0; anything else gives 1.
  value_ = present && cell != 0 ? 1 : 0;
}

void TFloatFieldVar::Load(const unsigned char* record) {
  if (!DbfFile()->GetFieldData(FieldNo(), FieldDef()->FieldType(), &value_,
                               record)) {
    value_ = 0;
  }
}

void TDateTimeFieldVar::Load(const unsigned char* record) {
  if (!DbfFile()->GetFieldData(FieldNo(), db::ftDateTime, &value_, record)) {
    value_ = 0;
  }
}

void TLargeIntFieldVar::Load(const unsigned char* record) {
  if (!DbfFile()->GetFieldData(FieldNo(), FieldDef()->FieldType(), &value_,
                               record)) {
    value_ = 0;
  }
  // A nonzero value is taken as read; a zero is checked against the stored text below.
  if (value_ != 0) return;
  // Blank is 0; anything else that gave no value is a number beyond 64
  // bits (a 20-digit field holds up to 99999999999999999999): refused,
  // never taken as 0.
  std::string_view stored(
      reinterpret_cast<const char*>(record) + FieldDef()->Offset(),
      static_cast<size_t>(FieldDef()->Size()));
  std::string_view trimmed = platform::Trim(stored);
  std::string_view digits = trimmed;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    digits.remove_prefix(1);
  }
  bool whole_number = !digits.empty() &&
                      std::all_of(digits.begin(), digits.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  // Digits that are all zeros, such as " -00 ", stay 0. "99999999999999999999" throws. Text that
  // is not digits, such as "abc", stays 0.
  if (whole_number && digits.find_first_not_of('0') != std::string_view::npos) {
    throw pager::EDbfError(
        platform::FormatText(kStrFieldValueTooLarge, {FieldName(), trimmed}));
  }
}

// ---- TDbfParser
// ------------------------------------------------------------------

TDbfParser::TDbfParser(TDbfFile* dbf_file) : dbf_file_(dbf_file) {
  // The word list is built first, then the case code page is chosen.
  BuildWordList();
  UseCaseOfTexts();
}

// Raw texts are in the table's code page, the others in the workstation's.
void TDbfParser::UseCaseOfTexts() {
  SetCaseCodePage(raw_text_fields_ && dbf_file_ != nullptr
                      ? dbf_file_->UseCodePage()
                      : platform::AnsiCodePage());
}

TDbfParser::~TDbfParser() {
  try {
    // The qualified call runs this class's ClearCompiled, since virtual dispatch from a destructor
    // would not reach a derived override anyway.
    TDbfParser::ClearCompiled();
  } catch (...) {
    // Releasing words never raises; nothing to report from a destructor.
  }
}

void TDbfParser::BuildWordList() {
  // ClearCompiled empties expression_, so the text is copied first and recompiled against the new
  // words.
  std::string remembered = expression_;
  ClearCompiled();
  WordList().Clear();
  AddStandardWords(WordList(), ignore_case_, wildcard_equals_);
  if (!remembered.empty()) SetExpression(remembered);
}

void TDbfParser::ClearCompiled() {
  TCustomExpressionParser::ClearCompiled();
  for (auto& [name, binding] : bindings_) {
    // Each bound word is removed from the word list before its binding is destroyed, because the
    // word reads the binding's storage.
    if (binding->Word() != nullptr) WordList().Remove(binding->Word());
  }
  bindings_.clear();
  expression_.clear();
}

TDbfFieldDef* TDbfParser::FindField(std::string_view name) const {
  if (dbf_file_ == nullptr) return nullptr;
  std::string upper = platform::AnsiUpperCase(name);
  return dbf_file_->FieldDefs().FindByName(upper);
}

void TDbfParser::SetExpression(std::string_view text) {
  ClearCompiled();
  // An exact field name is bound directly and never compiled.
  TDbfFieldDef* field = FindField(text);
  if (field != nullptr) {
    is_expression_ = false;
    ResolveUnknownName(text);
    // The result type is that of the binding just appended.
    field_type_ = bindings_.back().second->ValueType();
  } else {
    is_expression_ = true;
    Compile(text);
  }
  // AfterParse runs before expression_ is set. BuildWordList's copy is taken before ClearCompiled,
  // so it does not depend on this order.
  AfterParse(text);
  expression_ = std::string(text);
}

std::unique_ptr<TFieldVar> TDbfParser::MakeBinding(TDbfFieldDef* def,
                                                   std::string_view name) {
  switch (def->FieldType()) {
    case db::ftString:
      return std::make_unique<TStringFieldVar>(def, dbf_file_);
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftAutoInc:
      return std::make_unique<TIntegerFieldVar>(def, dbf_file_);
    case db::ftBoolean:
      return std::make_unique<TBooleanFieldVar>(def, dbf_file_);
    case db::ftFloat:
      return std::make_unique<TFloatFieldVar>(def, dbf_file_);
    case db::ftDate:
    case db::ftDateTime:
      return std::make_unique<TDateTimeFieldVar>(def, dbf_file_);
    case db::ftLargeint:
      return std::make_unique<TLargeIntFieldVar>(def, dbf_file_);
    default:
      throw pager::EDbfError(
          platform::FormatText(kStrIndexInvalidFieldType, {name}));
  }
}

void TDbfParser::ResolveUnknownName(std::string_view name) {
  TDbfFieldDef* def = FindField(name);
  if (def == nullptr) {
    throw pager::EDbfError(platform::FormatText(kStrIndexUnknownField, {name}));
  }
  std::unique_ptr<TFieldVar> binding = MakeBinding(def, name);
  std::string word_name(name);
  // The word reads its value through this address. The binding is held by unique_ptr, so the
  // address stays fixed when bindings_ grows.
  const void* storage = binding->ValueAddress();
  TExprWord* word = nullptr;
  switch (binding->ValueType()) {
    case etText:
      // A text variable gets the address of the char pointer, so later Load and SetRaw changes to
      // the pointer are seen.
      word = AddStringVariable(word_name,
                               static_cast<const char* const*>(storage));
      break;
    case etInteger:
      word =
          AddIntegerVariable(word_name, static_cast<const int32_t*>(storage));
      break;
    case etLogical:
      word = AddBooleanVariable(word_name,
                                static_cast<const std::uint8_t*>(storage));
      break;
    case etFloat:
      word = AddFloatVariable(word_name, static_cast<const double*>(storage));
      break;
    case etDateTime:
      word =
          AddDateTimeVariable(word_name, static_cast<const double*>(storage));
      break;
    default:
      // Any other value type, such as that of a large integer field, is bound as a 64-bit integer.
      word =
          AddLargeIntVariable(word_name, static_cast<const int64_t*>(storage));
      break;
  }
  binding->BindWord(word);
  if (auto* text = dynamic_cast<TStringFieldVar*>(binding.get())) {
    // SetRaw comes after BindWord, so the fixed length it sets reaches the word.
    text->SetRaw(raw_text_fields_);
  }
  bindings_.emplace_back(word_name, std::move(binding));
}

const char* TDbfParser::ExtractFromRecord(const unsigned char* record) {
  for (auto& [name, binding] : bindings_) binding->Load(record);
  if (is_expression_) {
    // The deleted flag comes from the record's first byte being '*'.
    SetRecordInfo(record_number_, record[0] == '*');
    Evaluate();
    return ExpressionResult();
  }
  if (bindings_.empty()) return nullptr;
  TFieldVar* first = bindings_.front().second.get();
  // A text field gives its text; any other field gives the raw bytes of its value.
  if (auto* text = dynamic_cast<TStringFieldVar*>(first)) return text->Text();
  return static_cast<const char*>(first->ValueAddress());
}

ExprType TDbfParser::ResultType() const {
  return is_expression_ ? TCustomExpressionParser::ResultType() : field_type_;
}

int TDbfParser::ResultLength() const {
  switch (ResultType()) {
    case etInteger:
      return 4;
    case etText:
      // Only a bare raw text field has a fixed length, its field size.
      if (!is_expression_ && raw_text_fields_ && !bindings_.empty()) {
        return bindings_.front().second->FieldDef()->Size();
      }
      return -1;
    case etLogical:
      return 1;
    case etLargeInteger:
    case etFloat:
    case etDateTime:
      return 8;
    default:
      return -1;
  }
}

void TDbfParser::SetIgnoreCase(bool value) {
  if (value == ignore_case_) return;
  ignore_case_ = value;
  BuildWordList();
}

void TDbfParser::SetWildcardEquals(bool value) {
  if (value == wildcard_equals_) return;
  wildcard_equals_ = value;
  BuildWordList();
}

void TDbfParser::SetRawTextFields(bool value) {
  if (value == raw_text_fields_) return;
  raw_text_fields_ = value;
  UseCaseOfTexts();
  for (auto& [name, binding] : bindings_) {
    if (auto* text = dynamic_cast<TStringFieldVar*>(binding.get())) {
      text->SetRaw(value);
    }
  }
}

// ---- TDbfIndexParser
// -----------------------------------------------------------------

int TDbfIndexParser::ValueLength(const unsigned char* record) {
  const char* value = ExtractFromRecord(record);
  // A null result counts as length 0.
  return value == nullptr ? 0 : static_cast<int>(std::strlen(value));
}

void TDbfIndexParser::AfterParse(std::string_view text) {
  result_length_ = ResultLength();
  if (result_length_ == -1 && DbfFile() != nullptr) {
    // A computed text: its length is the length of its value on a blank
    // record, which is what every record's key will have; keys are filled
    // with spaces to it. TRIM and its kind give nothing on blanks: the
    // value on a record whose texts are full counts too, so TRIM(NOME)
    // keys as long as NOME, as dBase keys it.
    std::vector<unsigned char> record(DbfFile()->RecordSize());
    DbfFile()->InitRecord(record.data());
    result_length_ = ValueLength(record.data());
    const TDbfFieldDefs& defs = DbfFile()->FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) {
      if (defs[i].NativeFieldType() != 'C') continue;
      // Character fields are filled with '0' so that TRIM keeps them. For TRIM(NOME) with NOME 20
      // characters wide, the blank record gives 0 and this one gives 20, so the key is 20.
      std::memset(record.data() + defs[i].Offset(), '0',
                  static_cast<size_t>(defs[i].Size()));
    }
    result_length_ = std::max(result_length_, ValueLength(record.data()));
  }
  // A key longer than kMaxKeyLength is refused when the expression is set, not later per record.
  if (result_length_ > idx::kMaxKeyLength) {
    throw pager::EDbfError(platform::FormatText(
        kStrIndexResultTooLong, {text, platform::IntToStr(result_length_)}));
  }
}

// ---- TDbfConditionParser
// -------------------------------------------------------------

TDbfConditionParser::TDbfConditionParser(TDbfFile* dbf_file)
    : TDbfIndexParser(dbf_file) {
  // Conditions work on converted texts and compare them with case kept.
  SetRawTextFields(false);
  SetIgnoreCase(false);
}

void TDbfConditionParser::SetExpression(std::string_view text) {
  int from = DbfFile()->UseCodePage();
  int to = DbfGlobals().ansi_code_page;
  // The expression's own literals are moved to the workstation code page, where converted field
  // texts are.
  if (from == to || from == 0) {
    TDbfIndexParser::SetExpression(text);
  } else {
    TDbfIndexParser::SetExpression(platform::ConvertCodePage(text, from, to));
  }
}

}  // namespace storage
