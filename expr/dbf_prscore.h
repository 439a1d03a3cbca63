// The compiler and evaluator of the key-expression language.
//
// Compile turns a text into a flat evaluation list in eight steps:
//   1. tokens        (Tokenize)        text -> token words
//   2. resolution    (ResolveToken)    numbers and literals become constants,
//                                      names are looked up in the word list or
//                                      handed to ResolveUnknownName
//   3. syntax checks (CheckSyntax)     brackets, signs, missing operators
//   4. tree          (MakeTree)        by operator precedence: the operator
//                                      with the highest number at bracket
//                                      depth 0 becomes the root, on a tie
//                                      the rightmost of two operands (so
//                                      A - B - C is (A - B) - C) and the
//                                      leftmost of one (NOT NOT A)
//   5. type check    (CheckArguments)  picks the overload whose argument
//                                      letters match, in word-list order;
//                                      failing that, one that takes a
//                                      64-bit argument as 32 bits, behind a
//                                      checked conversion
//   6. binding       (in LinkNode)     value nodes read their word's storage
//   7. folding       (FoldConstants)   sub-trees without variables are
//                                      evaluated once and become constants
//   8. linking       (LinkNode)        post-order into the evaluation list
// Evaluate then runs the list: no parsing, type test, lookup or tree walk,
// and no allocation once the buffers have grown to the values' size.
#ifndef EXPR_DBF_PRSCORE_H_
#define EXPR_DBF_PRSCORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/dbf_prsdef.h"
#include "expr/dbf_prssupp.h"

namespace expr {

// Most levels of nesting a compiled expression may have (operators,
// function calls and brackets that hold operators). Filters of several
// hundred conditions joined by AND or OR fit; deeper text is refused with
// kStrExpressionTooComplex instead of exhausting the stack.
inline constexpr int kMaxExpressionDepth = 500;

// Base of every parser. A subclass supplies the words (BuildWordList), the
// names the words do not know (ResolveUnknownName, which the table binding
// implements by turning fields into variables) and its expression text.
//
// A subclass constructor must call BuildWordList() once it is ready (a base
// constructor cannot reach the subclass's override). A subclass destructor
// that overrides ClearCompiled calls its own version; the base destructor
// only releases what the base owns.
//
// Not thread-safe: one thread uses a parser at a time. Words taken from the
// shared word lists only have their reference counts changed.
class TCustomExpressionParser {
 public:
  TCustomExpressionParser();
  TCustomExpressionParser(const TCustomExpressionParser&) = delete;
  TCustomExpressionParser& operator=(const TCustomExpressionParser&) = delete;
  virtual ~TCustomExpressionParser();

  // Compiles `text` into the evaluation list, replacing a list compiled
  // before. An empty text does nothing. Throws EParserException for every
  // error of the language (messages in dbf_prsstr.h); errors of converting
  // numbers (platform::EConvertError) and of arithmetic on constants
  // (platform::EDivByZero) propagate unchanged, and so does whatever
  // ResolveUnknownName raises. After an error nothing is compiled.
  void Compile(std::string_view text);

  // Runs the evaluation list once; the value is then at ExpressionResult():
  // zero-terminated text, or the binary value of ResultType() (see the
  // storage table in dbf_prsdef.h). Throws platform::EDivByZero for a
  // division by zero.
  void Evaluate() {
    g_eval_context = &context_;
    for (ExprNode* node = first_node_; node != nullptr; node = node->next) {
      if (node->reset_result) node->res.Rewind();
      node->oper(node);
    }
  }

  // The code page of the texts this parser works on: UPPER and LOWER map
  // case by its rules. The workstation's ANSI code page until set.
  void SetCaseCodePage(int code_page);
  // The record the next evaluations read (RECNO(), DELETED()).
  void SetRecordInfo(std::int32_t record_number, bool deleted) {
    context_.record_number = record_number;
    context_.deleted = deleted;
  }

  // Where the last Compile failed: the token's position in the text as
  // given (from 0) and the token itself; -1 and "" when the error has no
  // one place (unequal brackets) or nothing failed.
  int ErrorPosition() const { return error_position_; }
  const std::string& ErrorToken() const { return error_token_; }

  // The type of the compiled expression; etUnknown when nothing is compiled.
  virtual ExprType ResultType() const;
  // Releases the evaluation list and the constants made for it.
  virtual void ClearCompiled();

  // Start of the result buffer. Valid until the next Evaluate or Compile.
  const char* ExpressionResult() const { return result_.start; }
  // First entry of the evaluation list (nullptr when nothing is compiled);
  // entries follow through `next`.
  const ExprNode* FirstNode() const { return first_node_; }

  // Define variables over storage the caller owns and keeps alive while the
  // variable is in the word list; the caller removes the word again
  // (WordList().Remove). A text variable starts with fixed length -1.
  TIntegerVariable* AddIntegerVariable(std::string name, const int32_t* value);
  TLargeIntVariable* AddLargeIntVariable(std::string name,
                                         const int64_t* value);
  TDateTimeVariable* AddDateTimeVariable(std::string name, const double* value);
  TBooleanVariable* AddBooleanVariable(std::string name,
                                       const std::uint8_t* value);
  TFloatVariable* AddFloatVariable(std::string name, const double* value);
  TStringVariable* AddStringVariable(std::string name, const char* const* text);

  TExpressList& WordList() { return word_list_; }
  const TExpressList& WordList() const { return word_list_; }

  // The hexadecimal prefix "$", the argument separator "," and the decimal
  // point "." of the language.
  char HexChar() const { return hex_char_; }
  char ArgSeparator() const { return arg_separator_; }
  char DecimalPoint() const { return decimal_point_; }

  // Constant folding (on at creation).
  bool Optimize() const { return optimize_; }
  void SetOptimize(bool optimize) { optimize_ = optimize; }

 protected:
  // A new node with every field cleared; the parser owns it until the
  // evaluation list is released.
  virtual ExprNode* NewNode();
  // Fills WordList().
  virtual void BuildWordList() = 0;
  // Must add a variable word named `name` to the word list, or raise.
  // Returning without adding one makes the compiler report its own error.
  virtual void ResolveUnknownName(std::string_view name) = 0;
  virtual std::string CurrentExpression() const = 0;

 private:
  // Step 1 and 2.
  void Tokenize(std::string_view text, TExprCollection& tokens);
  // `after_operand`: the token before ends an operand, so "$" is the
  // substring operator rather than a hexadecimal number.
  size_t TokenEnd(std::string_view text, size_t start,
                  bool after_operand) const;
  TExprWord* DottedWord(std::string_view token);
  void NoteErrorAt(int position, std::string_view token);
  // `called`: a bracket follows the token.
  TExprWord* ResolveToken(std::string_view token, bool called);
  TExprWord* MakeNumber(std::string_view text, std::string_view name);
  TExprWord* MakeHexNumber(std::string_view token);
  // Step 3.
  void CheckSyntax(TExprCollection& tokens);
  bool ExpectsOperand(const TExprCollection& tokens, int index) const;
  void MergeSigns(TExprCollection& tokens, int index);
  // Step 4.
  ExprNode* MakeTree(const TExprCollection& tokens, int first, int last);
  ExprNode* MakeCall(const TExprCollection& tokens, int first, int last);
  ExprNode* NewNodeFor(TExprWord* word);
  // Step 5.
  void CheckArguments(ExprNode* node);
  int TryNamesakes(ExprNode* node, const std::string& name, bool narrowing);
  int TryVariable(ExprNode* node, const std::string& name);
  // Puts a checked 64-to-32-bit conversion in front of every 64-bit
  // argument of `node` that its word takes as a 32-bit integer.
  void NarrowArguments(ExprNode* node);
  // Step 7 and 8.
  void FoldConstants(ExprNode** slot);
  ExprNode* Fold(ExprNode* root);
  void LinkNode(ExprNode* node, TExprBuffer* dest);
  void ReleaseEvaluationList();

  char hex_char_ = '$';
  char arg_separator_ = ',';  // kept for reference: "," is a word of its own
  char decimal_point_ = '.';
  bool optimize_ = true;
  TOCollection<TExprWord> constants_;
  ExprNode* last_node_ = nullptr;
  ExprNode* first_node_ = nullptr;
  TExprBuffer result_;
  TExpressList word_list_;
  // Every node of the current compilation, tree and list alike.
  std::vector<std::unique_ptr<ExprNode>> nodes_;
  // Levels of MakeTree under way; the later steps recurse no deeper.
  int tree_depth_ = 0;
  // Where each token of the expression being compiled starts.
  std::vector<int> positions_;
  // Offset of the trimmed text within the text given to Compile.
  int text_offset_ = 0;
  int error_position_ = -1;
  std::string error_token_;
  TEvalContext context_;
};

}  // namespace expr

#endif  // EXPR_DBF_PRSCORE_H_
