/*
 * Implements the words, buffers and word lists declared in dbf_prsdef.h. Value words (constants
 * and variables) share seven copy routines that read storage borrowed into argument slot 0 and
 * write it through the node's TDynamicType. IsValueWord recognises those words by comparing
 * routine addresses. TExpressList counts a reference per list on every Add and frees a word when
 * its last list deletes it. It also keeps a side index of aliases so that SearchName can fall back
 * to an alias when no name matches.
 */
#include "expr/dbf_prsdef.h"

#include <utility>

#include "expr/dbf_prsstr.h"

namespace expr {
namespace {

// The seven copy routines of the value words. A value node's argument
// buffer 0 borrows the word's value storage, buffer 1 its length cell.
void CopyInteger(ExprNode* node) { node->res.Store(node->Arg(0), 4); }
// Store does not advance the write position, so each fixed-size value sits at the start of the
// destination; the evaluator rewinds the buffer before the first writer runs.
void CopyLargeInt(ExprNode* node) { node->res.Store(node->Arg(0), 8); }
void CopyFloat(ExprNode* node) { node->res.Store(node->Arg(0), 8); }
void CopyDateTime(ExprNode* node) { node->res.Store(node->Arg(0), 8); }
void CopyBoolean(ExprNode* node) { node->res.Store(node->Arg(0), 1); }

// Arg(0) borrows the constant's own zero-terminated value, so strlen finds its end; Append puts
// the closing zero byte into the destination.
void CopyTextConstant(ExprNode* node) {
  const char* text = node->Arg(0);
  node->res.Append(text, static_cast<int>(std::strlen(text)));
}

// Arg(0) borrows the address of the caller's text pointer, so a pointer changed between
// evaluations is read afresh. Arg(1) borrows the variable's length cell, so SetFixedLength still
// takes effect after linking. A null pointer yields empty text, and a length n >= 0 copies exactly
// n bytes, even past a zero byte.
void CopyTextVariable(ExprNode* node) {
  const char* text = *reinterpret_cast<const char* const*>(node->Arg(0));
  int fixed_length = *reinterpret_cast<const int*>(node->Arg(1));
  if (text == nullptr) {
    node->res.Append("", 0);
  } else if (fixed_length >= 0) {
    node->res.Append(text, fixed_length);
  } else {
    node->res.Append(text, static_cast<int>(std::strlen(text)));
  }
}

std::string DecimalText(int32_t value) { return std::to_string(value); }

}  // namespace

// Only the six value letters map to a type; brackets and commas have no letter, so they fall to
// etUnknown like any other character.
ExprType ExprTypeOfLetter(char letter) {
  switch (letter) {
    case 'I':
      return etInteger;
    case 'S':
      return etText;
    case 'B':
      return etLogical;
    case 'L':
      return etLargeInteger;
    case 'F':
      return etFloat;
    case 'D':
      return etDateTime;
    default:
      return etUnknown;
  }
}

// ---- Buffers
// ------------------------------------------------------------------

void TExprBuffer::Allocate(int size) {
  // The bytes are left uninitialised, and only the first is zeroed so the buffer reads as empty
  // text; this relies on size being at least 1.
  storage = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  start = pos = storage.get();
  *start = '\0';
  capacity = size;
}

// Capacity 0 marks the buffer as borrowed. Reserve on it always calls Grow, which then copies
// nothing from the source.
void TExprBuffer::Borrow(const void* source) {
  storage.reset();
  // Borrowed storage is only ever read: routines write to their destination.
  start = pos = const_cast<char*>(static_cast<const char*>(source));
  capacity = 0;
}

// Clearing has_writer lets the next linking treat this buffer as having no first writer yet.
void TExprBuffer::Release() {
  storage.reset();
  start = pos = nullptr;
  capacity = 0;
  has_writer = false;
}

// For example, n = 40 gives 40 / 32 * 32 + 32 = 64, n = 31 gives 32, and n = 32 gives 64. At most
// the smaller of the old and new capacity is copied, and the write position keeps its offset from
// the start.
void TDynamicType::Grow(int n) {
  int new_capacity = (n / kBufferStep) * kBufferStep + kBufferStep;
  auto fresh =
      std::make_unique_for_overwrite<char[]>(static_cast<size_t>(new_capacity));
  int offset = static_cast<int>(dest_->pos - dest_->start);
  int keep = dest_->capacity < new_capacity ? dest_->capacity : new_capacity;
  if (keep > 0)
    std::memcpy(fresh.get(), dest_->start, static_cast<size_t>(keep));
  dest_->storage = std::move(fresh);
  dest_->start = dest_->storage.get();
  dest_->pos = dest_->start + offset;
  dest_->capacity = new_capacity;
}

// Arguments are counted up to the first slot without a sub-node, so they must fill the slots from
// position 0 without gaps.
int ExprNode::ArgCount() const {
  int count = 0;
  while (count < kMaxArgs && args[count].sub_node != nullptr) ++count;
  return count;
}

// ---- Words
// --------------------------------------------------------------------

TExprWord::TExprWord(std::string name, TExprFunc routine)
    : name_(std::move(name)), routine_(routine) {}

// Value words are told apart only by their routine, so a value word must use one of these seven
// routines to be recognised.
bool TExprWord::IsValueWord() const {
  return routine_ == CopyInteger || routine_ == CopyLargeInt ||
         routine_ == CopyFloat || routine_ == CopyDateTime ||
         routine_ == CopyBoolean || routine_ == CopyTextConstant ||
         routine_ == CopyTextVariable;
}

TConstant::TConstant(std::string name, ExprType type, TExprFunc routine)
    : TExprWord(std::move(name), routine), type_(type) {}

TIntegerConstant::TIntegerConstant(int32_t value)
    : TConstant(DecimalText(value), etInteger, CopyInteger), value_(value) {}

TLargeIntConstant::TLargeIntConstant(int64_t value)
    : TConstant(std::to_string(value), etLargeInteger, CopyLargeInt),
      value_(value) {}

TFloatConstant::TFloatConstant(std::string name, double value)
    : TConstant(std::move(name), etFloat, CopyFloat), value_(value) {}

TStringConstant::TStringConstant(std::string name, std::string value)
    : TConstant(std::move(name), etText, CopyTextConstant),
      value_(std::move(value)) {}

// For example, 'abc' gives the value abc, a lone ' gives an empty value, and 'abc" (unequal
// quotes) keeps the whole token as its value.
std::unique_ptr<TStringConstant> TStringConstant::FromToken(
    std::string_view token) {
  std::string_view value = token;
  if (!token.empty() && (token.front() == '\'' || token.front() == '"') &&
      token.back() == token.front()) {
    // A lone quote is both the first and the last character: no text.
    value = token.size() >= 2 ? token.substr(1, token.size() - 2)
                              : std::string_view();
  }
  return std::unique_ptr<TStringConstant>(
      new TStringConstant(std::string(token), std::string(value)));
}

// The name only wraps the value in double quotes; quote characters inside the value are left as
// they are.
std::unique_ptr<TStringConstant> TStringConstant::FromValue(
    std::string_view value) {
  std::string name = "\"" + std::string(value) + "\"";
  return std::unique_ptr<TStringConstant>(
      new TStringConstant(std::move(name), std::string(value)));
}

// The byte 1 or 0 matches the etLogical layout that CopyBoolean stores.
TBooleanConstant::TBooleanConstant(bool value)
    : TConstant(value ? "true" : "false", etLogical, CopyBoolean),
      value_(value ? 1 : 0) {}

TVariable::TVariable(std::string name, ExprType type, TExprFunc routine,
                     const void* storage)
    : TExprWord(std::move(name), routine), type_(type), storage_(storage) {}

TIntegerVariable::TIntegerVariable(std::string name, const int32_t* value)
    : TVariable(std::move(name), etInteger, CopyInteger, value) {}

TLargeIntVariable::TLargeIntVariable(std::string name, const int64_t* value)
    : TVariable(std::move(name), etLargeInteger, CopyLargeInt, value) {}

TFloatVariable::TFloatVariable(std::string name, const double* value)
    : TVariable(std::move(name), etFloat, CopyFloat, value) {}

TDateTimeVariable::TDateTimeVariable(std::string name, const double* value)
    : TVariable(std::move(name), etDateTime, CopyDateTime, value) {}

TBooleanVariable::TBooleanVariable(std::string name, const std::uint8_t* value)
    : TVariable(std::move(name), etLogical, CopyBoolean, value) {}

TStringVariable::TStringVariable(std::string name, const char* const* text)
    : TVariable(std::move(name), etText, CopyTextVariable, text) {}

TFunction::TFunction(std::string name, std::string alias, std::string arg_types,
                     int min_args, ExprType result, TExprFunc routine,
                     bool is_operator, int precedence, std::string description)
    : TExprWord(std::move(name), routine),
      is_operator_(is_operator),
      precedence_(precedence),
      min_args_(min_args),
      arg_types_(std::move(arg_types)),
      alias_(std::move(alias)),
      result_(result),
      description_(std::move(description)) {
  // An argument-type string longer than kMaxArgs letters could not fit a node's argument slots, so
  // such a word is refused before any list holds it.
  if (arg_types_.size() > kMaxArgs) {
    throw EParserException(kStrTooManyArguments);
  }
}

std::unique_ptr<TFunction> TFunction::NewFunction(
    std::string name, std::string alias, std::string arg_types, int min_args,
    ExprType result, TExprFunc routine, std::string description) {
  return std::unique_ptr<TFunction>(new TFunction(
      std::move(name), std::move(alias), std::move(arg_types), min_args, result,
      routine, false, 0, std::move(description)));
}

std::unique_ptr<TFunction> TFunction::NewOperator(
    std::string name, std::string arg_types, int precedence, ExprType result,
    TExprFunc routine, std::string description) {
  // An operator's minimum equals its letter count, so none of its arguments can be left out.
  int arg_count = static_cast<int>(arg_types.size());
  return std::unique_ptr<TFunction>(new TFunction(
      std::move(name), std::string(), std::move(arg_types), arg_count, result,
      routine, true, precedence, std::move(description)));
}

// ---- Word lists
// ---------------------------------------------------------------

int CompareWordNames(std::string_view a, std::string_view b) {
  // Only a-z is folded, by subtracting 32; every other byte compares as unsigned. For example,
  // "abc" against "ABD" compares 'C' with 'D' and returns -1.
  auto fold = [](char c) -> unsigned char {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
  };
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = fold(a[i]);
    unsigned char y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is a prefix of the other, the shorter sorts first: "AB" comes before "ABC".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

TExpressList::~TExpressList() { Clear(); }

// The reference is counted only after Insert returns. An aliased word is indexed a second time in
// aliases_, which borrows it.
int TExpressList::Add(TExprWord* word) {
  int index = Insert(word);
  ++word->ref_count_;
  if (!word->Alias().empty()) aliases_.Insert(word);
  return index;
}

TExprWord* TExpressList::Add(std::unique_ptr<TExprWord> word) {
  TExprWord* borrowed = word.release();
  Add(borrowed);
  return borrowed;
}

// The alias entry is found by the word's identity, not by its alias text, so only this word's
// entry is removed even when several words share an alias.
void TExpressList::Delete(int index) {
  TExprWord* word = At(index);
  AtRemove(index);
  if (!word->Alias().empty()) {
    int alias_index = aliases_.IndexOf(word);
    if (alias_index >= 0) aliases_.AtRemove(alias_index);
  }
  // The last list holding the word frees it.
  if (--word->ref_count_ == 0) std::unique_ptr<TExprWord> doomed(word);
}

void TExpressList::Remove(TExprWord* word) {
  int index = IndexOf(word);
  if (index >= 0) Delete(index);
}

// Deleting from the end avoids shifting the remaining entries on every removal.
void TExpressList::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// After AtRemove, index points at the entry that followed the word. Only namesakes from there on
// are skipped, so namesakes that were already before the word stay before it.
void TExpressList::MoveBehindNamesakes(TExprWord* word) {
  int index = IndexOf(word);
  if (index < 0) return;
  AtRemove(index);
  while (index < Count() &&
         CompareWordNames(At(index)->Name(), word->Name()) == 0) {
    ++index;
  }
  AtInsert(index, word);
}

// The alias index may hold a word this list no longer holds. When the alias entry cannot be found
// by identity, the search fails and index keeps what the name search left in it.
bool TExpressList::SearchName(std::string_view name, int& index) const {
  if (Search(name, index)) return true;
  int alias_index;
  if (!aliases_.Search(name, alias_index)) return false;
  int found = IndexOf(aliases_.At(alias_index));
  if (found < 0) return false;
  index = found;
  return true;
}

}  // namespace expr
