// The expression compiler bound to one table: field variables, plain field
// names and the key of a record.
//
// TDbfParser turns the table's fields into variables of the language. An
// expression text that is exactly a field name (in any letter case) is never
// compiled: the value is read straight out of the record image. Every other
// text is compiled once (TCustomExpressionParser) and evaluated per record.
//
// TDbfIndexParser, the parser of one index tag, also fixes the key length:
// the field size for a plain text field, the binary size for numbers and
// dates, and for a computed text the length its value has on a blank record.
// Keys longer than 100 bytes are refused.
//
// Text fields are "raw" for index keys: the variable points at the field's
// bytes inside the record image, trailing spaces included, in the table's
// code page. A filter switches raw text off: the value is then trimmed on the
// right and translated into the workstation's ANSI code page.
//
// Not thread-safe: one owner (index tag, dataset, link) uses a parser at a
// time, and ExtractFromRecord overwrites the bindings and the result buffer.
#ifndef STORAGE_DBF_PARSER_H_
#define STORAGE_DBF_PARSER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expr/dbf_prscore.h"
#include "expr/dbf_prsdef.h"
#include "index/dbf_idxtable.h"

namespace storage {

class TDbfFile;
class TDbfFieldDef;

// Messages of the field binding and of index keys ("%s" and "%d" are filled
// by platform::FormatText). Raised as pager::EDbfError.
inline constexpr char kStrIndexUnknownField[] =
    "Index based on unknown field \"%s\".";
inline constexpr char kStrIndexInvalidFieldType[] =
    "Field \"%s\" is an invalid field type to base index on.";
inline constexpr char kStrFieldValueTooLarge[] =
    "Field \"%s\" holds %s, beyond the 19 digits an expression computes "
    "with.";
inline constexpr char kStrIndexResultTooLong[] =
    "Index result for \"%s\" too long, >100 characters (%d).";

// The binding of one table field to a variable of the language. Owns the
// value storage the variable reads; borrows the field definition and table.
class TFieldVar {
 public:
  TFieldVar(TDbfFieldDef* field_def, TDbfFile* dbf_file);
  virtual ~TFieldVar() = default;
  TFieldVar(const TFieldVar&) = delete;
  TFieldVar& operator=(const TFieldVar&) = delete;

  // Address of the value storage the variable word reads.
  virtual const void* ValueAddress() const = 0;
  virtual expr::ExprType ValueType() const = 0;
  virtual void BindWord(expr::TExprWord* word) { word_ = word; }
  // Refreshes the value from a record image of the table.
  virtual void Load(const unsigned char* record) = 0;

  TDbfFieldDef* FieldDef() const { return field_def_; }
  TDbfFile* DbfFile() const { return dbf_file_; }
  const std::string& FieldName() const { return field_name_; }
  expr::TExprWord* Word() const { return word_; }

 protected:
  int FieldNo() const;

 private:
  TDbfFieldDef* field_def_;
  TDbfFile* dbf_file_;
  std::string field_name_;
  expr::TExprWord* word_ = nullptr;  // borrowed from the parser's word list
};

class TStringFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* ValueAddress() const override { return &text_; }
  expr::ExprType ValueType() const override { return expr::etText; }
  void BindWord(expr::TExprWord* word) override;
  void Load(const unsigned char* record) override;
  // Raw: the text is the field's bytes inside the record image (field size
  // bytes, not zero-terminated). Not raw: an own buffer holding the text
  // without trailing spaces, in the workstation's code page, zero-terminated.
  void SetRaw(bool raw);
  bool Raw() const { return raw_; }
  const char* Text() const { return text_; }

 private:
  const char* text_ = "";
  bool raw_ = true;
  std::vector<char> own_;
};

class TIntegerFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* ValueAddress() const override { return &value_; }
  expr::ExprType ValueType() const override { return expr::etInteger; }
  void Load(const unsigned char* record) override;

 private:
  int32_t value_ = 0;
};

class TBooleanFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* ValueAddress() const override { return &value_; }
  expr::ExprType ValueType() const override { return expr::etLogical; }
  void Load(const unsigned char* record) override;

 private:
  std::uint8_t value_ = 0;
};

class TFloatFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* ValueAddress() const override { return &value_; }
  expr::ExprType ValueType() const override { return expr::etFloat; }
  void Load(const unsigned char* record) override;

 private:
  double value_ = 0;
};

class TDateTimeFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* ValueAddress() const override { return &value_; }
  expr::ExprType ValueType() const override { return expr::etDateTime; }
  void Load(const unsigned char* record) override;

 private:
  double value_ = 0;
};

class TLargeIntFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* ValueAddress() const override { return &value_; }
  expr::ExprType ValueType() const override { return expr::etLargeInteger; }
  void Load(const unsigned char* record) override;

 private:
  int64_t value_ = 0;
};

class TDbfParser : public expr::TCustomExpressionParser {
 public:
  // `dbf_file` may be null (a master/detail link sets it before use).
  explicit TDbfParser(TDbfFile* dbf_file);
  ~TDbfParser() override;

  // Sets the expression: a plain field name is bound, anything else
  // compiled. Throws pager::EDbfError for an unknown field or a field
  // type that cannot be bound, EParserException for errors of the language.
  virtual void SetExpression(std::string_view text);
  // Loads every binding from `record` (a record image of the table) and
  // answers the address of the value: the text pointer of a plain text field
  // (raw: not zero-terminated), the binary value of other plain fields, the
  // start of the result buffer of a compiled expression. Valid until the
  // next call or the next change of expression.
  virtual const char* ExtractFromRecord(const unsigned char* record);

  expr::ExprType ResultType() const override;
  // Bytes of the value: 4, 8 or 1 by type; the field size for a plain raw
  // text field; -1 when the length depends on the value.
  int ResultLength() const;
  void ClearCompiled() override;
  std::string CurrentExpression() const override { return expression_; }

  bool IsExpression() const { return is_expression_; }
  TDbfFile* DbfFile() const { return dbf_file_; }
  void SetDbfFile(TDbfFile* dbf_file) { dbf_file_ = dbf_file; }
  bool IgnoreCase() const { return ignore_case_; }
  void SetIgnoreCase(bool value);
  bool WildcardEquals() const { return wildcard_equals_; }
  void SetWildcardEquals(bool value);
  bool RawTextFields() const { return raw_text_fields_; }
  // The number of the record the next ExtractFromRecord reads (RECNO()).
  void SetRecordNumber(std::int32_t recno) { record_number_ = recno; }
  void SetRawTextFields(bool value);

 protected:
  void BuildWordList() override;
  void ResolveUnknownName(std::string_view name) override;
  virtual void AfterParse(std::string_view text) { (void)text; }

 private:
  TDbfFieldDef* FindField(std::string_view name) const;
  std::unique_ptr<TFieldVar> MakeBinding(TDbfFieldDef* def,
                                         std::string_view name);
  void UseCaseOfTexts();

  TDbfFile* dbf_file_;
  std::vector<std::pair<std::string, std::unique_ptr<TFieldVar>>> bindings_;
  bool is_expression_ = false;
  expr::ExprType field_type_ = expr::etUnknown;
  bool ignore_case_ = true;
  bool raw_text_fields_ = true;
  std::int32_t record_number_ = 0;
  bool wildcard_equals_ = false;
  std::string expression_;
};

// The key compiler of an index tag (index/dbf_idxtable.h): the parser's
// own answers, and the key length.
class TDbfIndexParser : public TDbfParser, public idx::TKeyCompiler {
 public:
  using TDbfParser::TDbfParser;
  void SetExpression(std::string_view text) override {
    TDbfParser::SetExpression(text);
  }
  const char* ExtractFromRecord(const unsigned char* record) override {
    return TDbfParser::ExtractFromRecord(record);
  }
  void SetRecordNumber(int32_t recno) override {
    TDbfParser::SetRecordNumber(recno);
  }
  expr::ExprType ResultType() const override {
    return TDbfParser::ResultType();
  }
  int ResultLength() const override { return TDbfParser::ResultLength(); }
  // The key length fixed by the last SetExpression.
  int KeyLength() const override { return result_length_; }
  bool IsExpression() const override { return TDbfParser::IsExpression(); }
  std::string CurrentExpression() const override {
    return TDbfParser::CurrentExpression();
  }

 protected:
  // Fixes the key length; throws pager::EDbfError kStrIndexResultTooLong
  // above idx::kMaxKeyLength bytes.
  void AfterParse(std::string_view text) override;

 private:
  int ValueLength(const unsigned char* record);
  int result_length_ = 0;
};

// The compiler of a tag's condition (index/dbf_idxtable.h). Conditions
// compare as dBase compares them: text fields without their trailing
// blanks, and with regard to case, so NOME = "ANA" holds for a 30-character
// field holding ANA. The text of a condition is in the table's code page,
// as the tag header keeps it; the fields are read in the workstation's, as a
// record filter reads them, and the condition's literals follow them there.
class TDbfConditionParser : public TDbfIndexParser {
 public:
  explicit TDbfConditionParser(TDbfFile* dbf_file);
  void SetExpression(std::string_view text) override;
};

}  // namespace storage

#endif  // STORAGE_DBF_PARSER_H_
