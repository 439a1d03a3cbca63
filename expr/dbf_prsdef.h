// Definitions of the key-expression language: value types, the words an
// expression is made of, the node of a compiled expression and the word list
// of a parser.
//
// How a value travels at evaluation time: every node writes its value into a
// destination buffer owned by its consumer (an argument slot of the parent
// node, or the parser's result buffer) through a result writer
// (TDynamicType). Storage of a value in a buffer:
//
//   type           bytes  layout
//   etInteger      4      int32_t, host order
//   etText         n + 1  single-byte characters, then a zero byte
//   etLogical      1      0 = false, 1 = true
//   etLargeInteger 8      int64_t, host order
//   etFloat        8      IEEE double
//   etDateTime     8      double day count from 30 December 1899
#ifndef EXPR_DBF_PRSDEF_H_
#define EXPR_DBF_PRSDEF_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "expr/dbf_prssupp.h"
#include "platform/sysutils.h"

namespace expr {

// Value types. The codes are part of the interface (the table binding and the
// index layer test them): keep the order.
enum ExprType : std::uint8_t {
  etInteger = 0,       // letter I
  etText = 1,          // letter S
  etLogical = 2,       // letter B
  etLargeInteger = 3,  // letter L
  etFloat = 4,         // letter F
  etDateTime = 5,      // letter D
  etLeftBracket = 6,   // token kind of "("
  etRightBracket = 7,  // token kind of ")"
  etComma = 8,         // token kind of ","
  etUnknown = 9,       // no type; any other letter of an argument-type string
};

// The type an argument-type letter stands for (etUnknown for others).
ExprType ExprTypeOfLetter(char letter);

// Every error of compiling an expression. Messages come from dbf_prsstr.h.
class EParserException : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// What routines read besides their arguments, set by the parser that
// evaluates (TCustomExpressionParser::Evaluate) for the time of one
// evaluation: the code page its texts are in and the record the values come
// from.
struct TEvalContext {
  int case_code_page = 0;
  std::int32_t record_number = 0;
  bool deleted = false;
  // The case table of the code page (256 bytes), made on first use: most
  // expressions never change case, and making one takes a while.
  const unsigned char* CaseTable(bool upper) const;

 private:
  mutable const unsigned char* upper_ = nullptr;
  mutable const unsigned char* lower_ = nullptr;
  mutable int tables_code_page_ = -1;
};
// The context of the evaluation running on this thread.
inline thread_local const TEvalContext* g_eval_context = nullptr;

// Most arguments a word can take.
inline constexpr int kMaxArgs = 6;
// Size of a new argument buffer and of the parser's first result buffer;
// buffers grow in steps of this size.
inline constexpr int kBufferStep = 32;

class TExprWord;
struct ExprNode;

// An evaluation routine: reads the node's argument buffers and writes its
// value through the node's result writer.
using TExprFunc = void (*)(ExprNode* node);

// The three cells of a destination a value is written into (start, write
// position, capacity), owned by the consumer of the value. A buffer either
// owns `capacity` bytes at `start` or borrows a value word's storage
// (capacity 0; never written through).
struct TExprBuffer {
  char* start = nullptr;
  char* pos = nullptr;
  int capacity = 0;
  std::unique_ptr<char[]> storage;
  // Set while linking once a node writes into this buffer: the first writer
  // resets the buffer at each evaluation, later ones append.
  bool has_writer = false;

  // Makes this an owned, empty buffer of `size` bytes.
  void Allocate(int size);
  // Points this buffer at storage it does not own.
  void Borrow(const void* source);
  void Release();
};

// The result writer of a node over its consumer's buffer.
class TDynamicType {
 public:
  TDynamicType() = default;
  explicit TDynamicType(TExprBuffer* dest) : dest_(dest) {}

  char* Start() const { return dest_->start; }
  char* Position() const { return dest_->pos; }
  // Moves the write position back to the start of the buffer.
  void Rewind() { dest_->pos = dest_->start; }

  // Makes room for `n` more bytes at the write position.
  void Reserve(int n) {
    int used = static_cast<int>(dest_->pos - dest_->start);
    if (dest_->capacity < n + used) Grow(n + used);
  }
  // New capacity: the next multiple of 32 above `n` (32 gives 64). Keeps the
  // contents and the offset of the write position.
  void Grow(int n);
  // Writes `len` bytes at the write position, advances it by `len` and puts
  // a zero byte after them (not counted: the next append overwrites it).
  void Append(const char* bytes, int len) {
    Reserve(len + 4);
    std::memcpy(dest_->pos, bytes, static_cast<size_t>(len));
    dest_->pos += len;
    *dest_->pos = '\0';
  }
  // Writes a fixed-size value at the write position without moving it.
  void Store(const void* bytes, int len) {
    Reserve(len);
    std::memcpy(dest_->pos, bytes, static_cast<size_t>(len));
  }

 private:
  TExprBuffer* dest_ = nullptr;
};

// One argument position of a node.
struct TArgSlot {
  TExprBuffer buffer;  // where the argument's value is read from
  ExprType type = etUnknown;
  ExprNode* sub_node = nullptr;  // tree child; borrowed from the parser
};

// One occurrence of a word: first a node of the tree, then an entry of the
// flat evaluation list.
struct ExprNode {
  TExprFunc oper = nullptr;
  ExprNode* next = nullptr;
  TDynamicType res;
  TExprWord* word = nullptr;
  bool reset_result = false;
  bool is_call = false;  // written as a call: name followed by brackets
  TArgSlot args[kMaxArgs];
  // Where the word's token starts in the expression text (from 0), for
  // messages; -1 for nodes the compiler made itself.
  int position = -1;

  // Start of argument `i`'s value.
  const char* Arg(int i) const { return args[i].buffer.start; }
  // Number of arguments present, up to the first empty position.
  int ArgCount() const;
};

// Everything a token can stand for. Words are shared by word lists, which
// count their references (TExpressList).
class TExprWord {
 public:
  TExprWord(std::string name, TExprFunc routine);
  TExprWord(const TExprWord&) = delete;
  TExprWord& operator=(const TExprWord&) = delete;
  virtual ~TExprWord() = default;

  const std::string& Name() const { return name_; }
  TExprFunc Routine() const { return routine_; }
  // How many word lists hold this word.
  int RefCount() const { return ref_count_; }
  // A constant or a variable: its routine copies its value.
  bool IsValueWord() const;

  virtual bool IsOperator() const { return false; }
  virtual int FixedLength() const { return -1; }
  virtual bool IsVariable() const { return false; }
  // A function whose value changes between evaluations with the same
  // arguments (the record's number, today's date): never folded.
  virtual bool Varies() const { return false; }
  virtual ExprType ResultType() const { return etUnknown; }
  virtual int MinArgs() const { return 0; }
  virtual int MaxArgs() const { return 0; }
  virtual std::string_view Description() const { return {}; }
  virtual std::string_view ArgTypes() const { return {}; }
  virtual std::string_view Alias() const { return {}; }
  virtual void SetFixedLength(int length) { (void)length; }
  virtual const int* LengthSource() const { return nullptr; }
  virtual const void* ValueSource() const { return nullptr; }
  virtual bool IsFunction() const { return false; }

 private:
  friend class TExpressList;
  std::string name_;
  TExprFunc routine_;
  int ref_count_ = 0;
};

// ---- Constants --------------------------------------------------------------

class TConstant : public TExprWord {
 public:
  TConstant(std::string name, ExprType type, TExprFunc routine);
  ExprType ResultType() const override { return type_; }

 private:
  ExprType type_;
};

// Named by the decimal text of its value.
class TIntegerConstant : public TConstant {
 public:
  explicit TIntegerConstant(int32_t value);
  const void* ValueSource() const override { return &value_; }

 private:
  int32_t value_;
};

// A whole number beyond 32 bits, named by its decimal text.
class TLargeIntConstant : public TConstant {
 public:
  explicit TLargeIntConstant(int64_t value);
  const void* ValueSource() const override { return &value_; }

 private:
  int64_t value_;
};

class TFloatConstant : public TConstant {
 public:
  // `name` is the text the value was read from (shown in messages).
  TFloatConstant(std::string name, double value);
  const void* ValueSource() const override { return &value_; }

 private:
  double value_;
};

class TStringConstant : public TConstant {
 public:
  // From a text-literal token: when it starts and ends with the same quote
  // character the value is the text between them, otherwise the whole
  // token. The name is the token, quotes included.
  static std::unique_ptr<TStringConstant> FromToken(std::string_view token);
  // Holding `value` exactly (a folded sub-expression).
  static std::unique_ptr<TStringConstant> FromValue(std::string_view value);

  const std::string& Value() const { return value_; }
  const void* ValueSource() const override { return value_.c_str(); }

 private:
  TStringConstant(std::string name, std::string value);
  std::string value_;
};

class TBooleanConstant : public TConstant {
 public:
  explicit TBooleanConstant(bool value);
  const void* ValueSource() const override { return &value_; }

 private:
  std::uint8_t value_;
};

// ---- Variables --------------------------------------------------------------

// A value in storage that belongs to whoever defined the variable; the
// storage must outlive the word's use in compiled expressions.
class TVariable : public TExprWord {
 public:
  TVariable(std::string name, ExprType type, TExprFunc routine,
            const void* storage);
  bool IsVariable() const override { return true; }
  ExprType ResultType() const override { return type_; }
  const void* ValueSource() const override { return storage_; }

 private:
  ExprType type_;
  const void* storage_;
};

class TIntegerVariable : public TVariable {
 public:
  TIntegerVariable(std::string name, const int32_t* value);
};

class TLargeIntVariable : public TVariable {
 public:
  TLargeIntVariable(std::string name, const int64_t* value);
};

class TFloatVariable : public TVariable {
 public:
  TFloatVariable(std::string name, const double* value);
};

class TDateTimeVariable : public TVariable {
 public:
  TDateTimeVariable(std::string name, const double* value);
};

class TBooleanVariable : public TVariable {
 public:
  TBooleanVariable(std::string name, const std::uint8_t* value);
};

// `text` is the address of a text pointer, which may change between
// evaluations. With a fixed length of n >= 0 exactly n bytes are read at the
// pointer; with -1 the text runs to its zero byte.
class TStringVariable : public TVariable {
 public:
  TStringVariable(std::string name, const char* const* text);
  int FixedLength() const override { return fixed_length_; }
  void SetFixedLength(int length) override { fixed_length_ = length; }
  const int* LengthSource() const override { return &fixed_length_; }

 private:
  int fixed_length_ = -1;
};

// ---- Structural words -------------------------------------------------------

class TLeftBracket : public TExprWord {
 public:
  TLeftBracket() : TExprWord("(", nullptr) {}
  ExprType ResultType() const override { return etLeftBracket; }
};

class TRightBracket : public TExprWord {
 public:
  TRightBracket() : TExprWord(")", nullptr) {}
  ExprType ResultType() const override { return etRightBracket; }
};

class TComma : public TExprWord {
 public:
  TComma() : TExprWord(",", nullptr) {}
  ExprType ResultType() const override { return etComma; }
};

// ---- Functions and operators ------------------------------------------------

// A function (called with brackets) or an operator. MaxArgs is the length of
// the argument-type string, one letter per argument (I, S, B, L, F, D).
class TFunction : public TExprWord {
 public:
  // Operator flag false, precedence 0. Throws EParserException "Too many
  // arguments" when `arg_types` has more than 6 letters.
  static std::unique_ptr<TFunction> NewFunction(
      std::string name, std::string alias, std::string arg_types, int min_args,
      ExprType result, TExprFunc routine, std::string description);
  // Operator flag true; every argument is required. A higher precedence
  // binds more loosely. Throws as NewFunction.
  static std::unique_ptr<TFunction> NewOperator(std::string name,
                                                std::string arg_types,
                                                int precedence, ExprType result,
                                                TExprFunc routine,
                                                std::string description);

  bool IsOperator() const override { return is_operator_; }
  bool IsFunction() const override { return true; }
  ExprType ResultType() const override { return result_; }
  int MinArgs() const override { return min_args_; }
  int MaxArgs() const override { return static_cast<int>(arg_types_.size()); }
  std::string_view Description() const override { return description_; }
  std::string_view ArgTypes() const override { return arg_types_; }
  std::string_view Alias() const override { return alias_; }
  int Precedence() const { return precedence_; }
  bool Varies() const override { return varies_; }
  void SetVaries() { varies_ = true; }

 private:
  TFunction(std::string name, std::string alias, std::string arg_types,
            int min_args, ExprType result, TExprFunc routine, bool is_operator,
            int precedence, std::string description);
  bool is_operator_;
  int precedence_;
  int min_args_;
  std::string arg_types_;
  std::string alias_;
  ExprType result_;
  std::string description_;
  bool varies_ = false;
};

// ---- Word lists -------------------------------------------------------------

// Compares names ignoring the case of the ASCII letters a-z only; other bytes
// compare by value.
int CompareWordNames(std::string_view a, std::string_view b);

// Index of the words of a TExpressList by their aliases; borrows the words.
class TExpressShortList
    : public TSortedCollection<TExprWord, std::string_view> {
 public:
  std::string_view KeyOf(const TExprWord* item) const override {
    return item->Alias();
  }
  int Compare(std::string_view a, std::string_view b) const override {
    return CompareWordNames(a, b);
  }
};

// The word list of a parser, sorted by name. Words are shared between lists:
// each list holding a word counts as one reference, and the word is freed
// when the last list drops it. Words of one name (the overloads of an
// operator) stay next to each other, the one added last first.
class TExpressList : public TSortedCollection<TExprWord, std::string_view> {
 public:
  TExpressList() = default;
  ~TExpressList() override;

  std::string_view KeyOf(const TExprWord* item) const override {
    return item->Name();
  }
  int Compare(std::string_view a, std::string_view b) const override {
    return CompareWordNames(a, b);
  }

  // Adds a word that some list already holds; answers its position.
  int Add(TExprWord* word);
  // Adds a new word; the lists own it from now on. Answers it, borrowed.
  TExprWord* Add(std::unique_ptr<TExprWord> word);
  // Drops the word at `index`: frees it when no other list holds it.
  void Delete(int index);
  // Drops `word` when this list holds it.
  void Remove(TExprWord* word);
  // Drops every word.
  void Clear();
  // Moves `word` behind every other word of its name, so that a search by
  // that name finds those first.
  void MoveBehindNamesakes(TExprWord* word);

  // Finds `name` among the names and, when no name matches, among the
  // aliases; `index` receives the word's position in this list (or the
  // lower bound among names when nothing matches).
  bool SearchName(std::string_view name, int& index) const;

 private:
  TExpressShortList aliases_;
};

// The tokens of one expression while it is compiled; borrows the words.
class TExprCollection : public TNoOwnerCollection<TExprWord> {};

}  // namespace expr

#endif  // EXPR_DBF_PRSDEF_H_
