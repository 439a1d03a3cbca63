#include "expr/dbf_prscore.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "expr/dbf_prsstr.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace expr {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

bool IsLeftBracket(const TExprWord* word) {
  return word->ResultType() == etLeftBracket;
}
bool IsRightBracket(const TExprWord* word) {
  return word->ResultType() == etRightBracket;
}
bool IsComma(const TExprWord* word) { return word->ResultType() == etComma; }
bool IsStructural(const TExprWord* word) {
  return IsLeftBracket(word) || IsRightBracket(word) || IsComma(word);
}
bool IsSign(const TExprWord* word) {
  return word->IsOperator() && (word->Name() == "+" || word->Name() == "-");
}

int PrecedenceOf(const TExprWord* word) {
  const auto* function = dynamic_cast<const TFunction*>(word);
  return function != nullptr ? function->Precedence() : 0;
}

[[noreturn]] void Fail(const char* message) { throw EParserException(message); }

// Type-check states of one word against one node.
enum TCheckState { csPassed, csTooFew, csTypeMismatch, csTooMany, csNotCall };

const char* MessageOf(int state) {
  switch (state) {
    case csTooFew:
      return kStrTooFewArgs;
    case csTypeMismatch:
      return kStrArgTypeMismatch;
    case csTooMany:
      return kStrTooManyArgs;
    default:
      return kStrNoFunctionRemoveBrackets;
  }
}

// Checks `word` against the node's arguments (whose own words are final).
// With `narrowing`, a 64-bit argument may stand where the word takes a
// 32-bit one (NarrowArguments then converts it, refusing what does not fit).
int CheckWord(const ExprNode* node, const TExprWord* word,
              bool narrowing = false) {
  bool called_function = word->IsFunction() && !word->IsOperator();
  if (called_function != node->is_call) return csNotCall;
  std::string_view types = word->ArgTypes();
  int max_args = word->MaxArgs();
  for (int i = 0; i < max_args && i < static_cast<int>(types.size()) &&
                  node->args[i].sub_node != nullptr;
       ++i) {
    ExprType given = node->args[i].sub_node->word->ResultType();
    ExprType taken = ExprTypeOfLetter(types[i]);
    if (taken == given) continue;
    if (narrowing && taken == etInteger && given == etLargeInteger) continue;
    return csTypeMismatch;
  }
  int count = node->ArgCount();
  if (count < word->MinArgs()) return csTooFew;
  if (count > max_args) return csTooMany;
  return csPassed;
}

bool ContainsVariable(const ExprNode* node) {
  if (node->word->IsVariable() || node->word->Varies()) return true;
  for (int i = 0; i < node->ArgCount(); ++i) {
    if (ContainsVariable(node->args[i].sub_node)) return true;
  }
  return false;
}

// A 64-bit value where a word takes a 32-bit one: refused when it does not
// fit, never cut.
void NarrowLargeInt(ExprNode* node) {
  int64_t value;
  std::memcpy(&value, node->Arg(0), sizeof value);
  if (value < INT32_MIN || value > INT32_MAX) {
    throw EParserException(
        platform::FormatText(kStrNarrowOverflow, {std::to_string(value)}));
  }
  auto narrow = static_cast<int32_t>(value);
  node->res.Store(&narrow, sizeof narrow);
}

TExprWord* NarrowingWord() {
  static const std::unique_ptr<TFunction> word = TFunction::NewFunction(
      "INT", "", "L", 1, etInteger, NarrowLargeInt, "64-bit to 32-bit");
  return word.get();
}

// The dotted words of dBase: the logical operators and constants.
struct TDottedWord {
  const char* text;
  const char* word;  // the operator it stands for, or "" for a constant
  bool value;
};
constexpr TDottedWord kDottedWords[] = {
    {".AND.", "AND", false}, {".OR.", "OR", false},  {".NOT.", "NOT", false},
    {".T.", "", true},       {".TRUE.", "", true},   {".Y.", "", true},
    {".F.", "", false},      {".FALSE.", "", false}, {".N.", "", false},
};

// The shortest text that reads back as `value`, with "." as the point: the
// name of a folded float constant.
std::string ShortestText(double value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

TCustomExpressionParser::TCustomExpressionParser() {
  result_.Allocate(kBufferStep);
  SetCaseCodePage(platform::AnsiCodePage());
}

void TCustomExpressionParser::SetCaseCodePage(int code_page) {
  context_.case_code_page = code_page;
}

const unsigned char* TEvalContext::CaseTable(bool upper) const {
  if (tables_code_page_ != case_code_page) {
    upper_ = platform::UpperTableOf(case_code_page);
    lower_ = platform::LowerTableOf(case_code_page);
    tables_code_page_ = case_code_page;
  }
  return upper ? upper_ : lower_;
}

TCustomExpressionParser::~TCustomExpressionParser() { ReleaseEvaluationList(); }

ExprType TCustomExpressionParser::ResultType() const {
  return last_node_ != nullptr ? last_node_->word->ResultType() : etUnknown;
}

void TCustomExpressionParser::ClearCompiled() { ReleaseEvaluationList(); }

void TCustomExpressionParser::ReleaseEvaluationList() {
  first_node_ = last_node_ = nullptr;
  nodes_.clear();
  // Constants are only referenced by the nodes just released.
  constants_.Clear();
  result_.has_writer = false;
  result_.pos = result_.start;
  *result_.start = '\0';
}

ExprNode* TCustomExpressionParser::NewNode() {
  nodes_.push_back(std::make_unique<ExprNode>());
  return nodes_.back().get();
}

ExprNode* TCustomExpressionParser::NewNodeFor(TExprWord* word) {
  ExprNode* node = NewNode();
  node->word = word;
  node->oper = word->Routine();
  return node;
}

void TCustomExpressionParser::Compile(std::string_view text) {
  error_position_ = -1;
  error_token_.clear();
  if (text.empty()) return;
  ReleaseEvaluationList();
  tree_depth_ = 0;
  positions_.clear();
  text_offset_ = 0;
  while (text_offset_ < static_cast<int>(text.size()) &&
         static_cast<unsigned char>(text[text_offset_]) <= ' ') {
    ++text_offset_;
  }
  try {
    TExprCollection tokens;
    Tokenize(text, tokens);
    CheckSyntax(tokens);
    ExprNode* root = MakeTree(tokens, 0, tokens.Count() - 1);
    if (root == nullptr) Fail(kStrEmptyExpression);
    CheckArguments(root);
    if (optimize_) FoldConstants(&root);
    LinkNode(root, &result_);
  } catch (...) {
    ReleaseEvaluationList();
    throw;
  }
}

// ---- Variables
// ----------------------------------------------------------------

TIntegerVariable* TCustomExpressionParser::AddIntegerVariable(
    std::string name, const int32_t* value) {
  auto word = std::make_unique<TIntegerVariable>(std::move(name), value);
  return static_cast<TIntegerVariable*>(word_list_.Add(std::move(word)));
}

TLargeIntVariable* TCustomExpressionParser::AddLargeIntVariable(
    std::string name, const int64_t* value) {
  auto word = std::make_unique<TLargeIntVariable>(std::move(name), value);
  return static_cast<TLargeIntVariable*>(word_list_.Add(std::move(word)));
}

TDateTimeVariable* TCustomExpressionParser::AddDateTimeVariable(
    std::string name, const double* value) {
  auto word = std::make_unique<TDateTimeVariable>(std::move(name), value);
  return static_cast<TDateTimeVariable*>(word_list_.Add(std::move(word)));
}

TBooleanVariable* TCustomExpressionParser::AddBooleanVariable(
    std::string name, const std::uint8_t* value) {
  auto word = std::make_unique<TBooleanVariable>(std::move(name), value);
  return static_cast<TBooleanVariable*>(word_list_.Add(std::move(word)));
}

TFloatVariable* TCustomExpressionParser::AddFloatVariable(std::string name,
                                                          const double* value) {
  auto word = std::make_unique<TFloatVariable>(std::move(name), value);
  return static_cast<TFloatVariable*>(word_list_.Add(std::move(word)));
}

TStringVariable* TCustomExpressionParser::AddStringVariable(
    std::string name, const char* const* text) {
  auto word = std::make_unique<TStringVariable>(std::move(name), text);
  return static_cast<TStringVariable*>(word_list_.Add(std::move(word)));
}

// ---- 1, 2: tokens and their words
// ----------------------------------------------

void TCustomExpressionParser::NoteErrorAt(int position,
                                          std::string_view token) {
  error_position_ = position;
  error_token_ = std::string(token);
}

void TCustomExpressionParser::Tokenize(std::string_view text,
                                       TExprCollection& tokens) {
  text = platform::Trim(text);
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    const TExprWord* last =
        tokens.Count() > 0 ? tokens.At(tokens.Count() - 1) : nullptr;
    bool after_operand =
        last != nullptr && (last->IsValueWord() || IsRightBracket(last));
    size_t end = TokenEnd(text, pos, after_operand);
    // A control character makes a token of its own that trims to nothing.
    std::string_view token = platform::Trim(text.substr(pos, end - pos));
    int position = text_offset_ + static_cast<int>(pos);
    pos = end;
    size_t next = pos;
    while (next < text.size() && text[next] == ' ') ++next;
    bool called = next < text.size() && text[next] == '(';
    if (token.empty()) continue;
    try {
      tokens.Add(ResolveToken(token, called));
    } catch (...) {
      NoteErrorAt(position, token);
      throw;
    }
    positions_.push_back(position);
  }
}

// The end of the token that starts at `start`; the first character decides
// its kind.
size_t TCustomExpressionParser::TokenEnd(std::string_view text, size_t start,
                                         bool after_operand) const {
  auto at = [text](size_t i) { return i < text.size() ? text[i] : '\0'; };
  char c = text[start];
  size_t i = start + 1;
  if (c == hex_char_ && after_operand) {
    // "A $ B": the substring operator.
  } else if (c == decimal_point_ && IsLetter(at(i))) {
    // A dotted word: ".AND.", ".T.".
    while (IsLetter(at(i))) ++i;
    if (at(i) == decimal_point_) ++i;
  } else if (c == hex_char_) {
    if (IsHexDigit(at(i))) {
      while (IsHexDigit(at(i))) ++i;
    } else {
      while (IsNameChar(at(i))) ++i;
    }
  } else if (IsDigit(c) || c == decimal_point_) {
    i = start;
    while (IsDigit(at(i))) ++i;
    // "1.AND." ends the number before the dotted word.
    if (at(i) == decimal_point_ && !IsLetter(at(i + 1))) {
      ++i;
      while (IsDigit(at(i))) ++i;
    }
    if (at(i) == 'e') {
      ++i;
      if (at(i) == '+' || at(i) == '-') ++i;
      while (IsDigit(at(i))) ++i;
    }
  } else if (c == '\'' || c == '"') {
    // No escapes: the literal runs to the next quote of its kind.
    size_t close = text.find(c, i);
    i = close == std::string_view::npos ? text.size() : close + 1;
  } else if (IsLetter(c) || c == '_') {
    while (IsNameChar(at(i))) ++i;
  } else if (c == '<' || c == '>' || c == '=') {
    if (at(i) == '<' || at(i) == '=' || at(i) == '>') ++i;
  } else if (c == '&' || c == '|') {
    if (at(i) == c) ++i;
  } else if (c == ':' || c == '!') {
    if (at(i) == '=') ++i;
  } else if (c == '*') {
    if (at(i) == '*') ++i;  // "**", the power
  } else if (c == '+' || c == '-') {
    int index;
    if (at(i) == c && word_list_.SearchName(text.substr(start, 2), index)) ++i;
  }
  return i;
}

TExprWord* TCustomExpressionParser::ResolveToken(std::string_view token,
                                                 bool called) {
  char c = token.front();
  if (c == hex_char_ && token.size() > 1 && IsHexDigit(token[1])) {
    return MakeHexNumber(token);
  }
  if (c == decimal_point_ && token.size() > 1 && IsLetter(token[1])) {
    return DottedWord(token);
  }
  if (IsDigit(c) || c == decimal_point_) return MakeNumber(token, token);
  if (c == '\'' || c == '"') {
    return constants_.Add(TStringConstant::FromToken(token));
  }
  int index;
  if (word_list_.SearchName(token, index)) return word_list_.At(index);
  // A name written as a call that no word and no field answers is an
  // unknown function, whatever the resolver says of unknown names.
  try {
    ResolveUnknownName(token);
  } catch (...) {
    if (!called) throw;
    word_list_.SearchName(token, index);
  }
  if (word_list_.SearchName(token, index)) return word_list_.At(index);
  throw EParserException(platform::FormatText(
      called ? kStrUnknownFunction : kStrUnknownVariable, {token}));
}

// ".AND.", ".OR.", ".NOT." stand for their words, ".T." and ".F." (and
// ".TRUE.", ".Y.", ".FALSE.", ".N.") for logical constants, in any case.
TExprWord* TCustomExpressionParser::DottedWord(std::string_view token) {
  std::string upper(token);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  for (const TDottedWord& dotted : kDottedWords) {
    if (upper != dotted.text) continue;
    if (dotted.word[0] == '\0') {
      return constants_.Add(std::make_unique<TBooleanConstant>(dotted.value));
    }
    int index;
    if (word_list_.SearchName(dotted.word, index)) {
      return word_list_.At(index);
    }
  }
  throw EParserException(platform::FormatText(kStrUnknownDottedWord, {token}));
}

// A number with a decimal point is a float whatever the workstation's
// decimal separator; any other number is a whole number: 32-bit when it
// fits, else 64-bit; beyond 64 bits it is refused, never cut.
TExprWord* TCustomExpressionParser::MakeNumber(std::string_view text,
                                               std::string_view name) {
  if (text.find(decimal_point_) != std::string_view::npos) {
    std::string local(text);
    for (char& c : local) {
      if (c == decimal_point_) c = platform::FormatSettings().decimal_separator;
    }
    double value;
    try {
      value = platform::StrToFloat(local);
    } catch (const platform::EConvertError&) {
      // The message shows the number as the user wrote it, with its point.
      throw platform::EConvertError(platform::FormatText(
          "'%s' is not a valid floating point value", {text}));
    }
    return constants_.Add(
        std::make_unique<TFloatConstant>(std::string(name), value));
  }
  int64_t value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) {
    // Not a whole number ("1e5"): the conversion's own message.
    return constants_.Add(
        std::make_unique<TIntegerConstant>(platform::StrToInt(text)));
  }
  if (error == std::errc::result_out_of_range) {
    throw EParserException(platform::FormatText(kStrNumberTooLarge, {text}));
  }
  if (value >= INT32_MIN && value <= INT32_MAX) {
    return constants_.Add(
        std::make_unique<TIntegerConstant>(static_cast<int32_t>(value)));
  }
  return constants_.Add(std::make_unique<TLargeIntConstant>(value));
}

// "$" and hexadecimal digits: the decimal text of the value goes through the
// integer conversion, which refuses values beyond 64 bits.
TExprWord* TCustomExpressionParser::MakeHexNumber(std::string_view token) {
  uint64_t value = 0;
  for (char c : token.substr(1)) {
    int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    // Far beyond 32 bits already: stop before the 64-bit value wraps.
    if (value > (UINT64_MAX >> 4)) {
      value = UINT64_MAX;
      break;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  std::string decimal = std::to_string(value);
  return MakeNumber(decimal, decimal);
}

// ---- 3: syntax checks
// ----------------------------------------------------------

void TCustomExpressionParser::CheckSyntax(TExprCollection& tokens) {
  int depth = 0;
  bool closed_too_early = false;
  for (int i = 0; i < tokens.Count(); ++i) {
    if (IsLeftBracket(tokens.At(i))) ++depth;
    if (IsRightBracket(tokens.At(i)) && --depth < 0) closed_too_early = true;
  }
  if (depth != 0) Fail(kStrUnequalBrackets);

  for (int i = 0; i < tokens.Count(); ++i) {
    if (IsSign(tokens.At(i)) && ExpectsOperand(tokens, i)) {
      MergeSigns(tokens, i);
    }
    const TExprWord* word = tokens.At(i);
    const TExprWord* next = i + 1 < tokens.Count() ? tokens.At(i + 1) : nullptr;
    if (next != nullptr) NoteErrorAt(positions_[i + 1], next->Name());
    if (word->IsValueWord() && next != nullptr) {
      if (next->IsValueWord()) {
        throw EParserException(platform::FormatText(
            kStrMissingOperatorBetween, {word->Name(), next->Name()}));
      }
      if (IsLeftBracket(next)) Fail(kStrMissingOperatorBeforeBracket);
    } else if (IsLeftBracket(word) && next == nullptr) {
      NoteErrorAt(positions_[i], word->Name());
      Fail(kStrMissingClosingBracket);
    } else if (IsRightBracket(word) && next != nullptr) {
      if (IsLeftBracket(next)) Fail(kStrMissingOperatorBrackets);
      if (next->IsValueWord()) Fail(kStrMissingOperatorAfterBracket);
    }
  }
  NoteErrorAt(-1, "");
  // Equal counts in the wrong order, such as "A) + (B": no tree can be made
  // of it, and the parts of a misordered range would be silently dropped.
  if (closed_too_early) Fail(kStrUnequalBrackets);
}

// At the start, after "(" or ",", or after an operator of two arguments.
bool TCustomExpressionParser::ExpectsOperand(const TExprCollection& tokens,
                                             int index) const {
  if (index == 0) return true;
  const TExprWord* before = tokens.At(index - 1);
  return IsLeftBracket(before) || IsComma(before) ||
         (before->IsOperator() && before->MaxArgs() == 2);
}

// A run of signs collapses into its first token, which becomes the unary
// word "-@" or "+@" when the word list has it. The standard words have
// neither, so the sign stays a binary operator short of its left operand and
// the type check refuses it.
void TCustomExpressionParser::MergeSigns(TExprCollection& tokens, int index) {
  bool negative = tokens.At(index)->Name() == "-";
  while (index + 1 < tokens.Count() && IsSign(tokens.At(index + 1))) {
    if (tokens.At(index + 1)->Name() == "-") negative = !negative;
    tokens.Delete(index + 1);
    positions_.erase(positions_.begin() + index + 1);
  }
  int found;
  if (word_list_.SearchName(negative ? "-@" : "+@", found)) {
    tokens.Delete(index);
    tokens.Insert(index, word_list_.At(found));
  }
}

// ---- 4: tree
// ---------------------------------------------------------------------

ExprNode* TCustomExpressionParser::MakeTree(const TExprCollection& tokens,
                                            int first, int last) {
  struct TLevel {
    int& depth;
    explicit TLevel(int& d) : depth(d) { ++depth; }
    ~TLevel() { --depth; }
  } level(tree_depth_);
  if (tree_depth_ > kMaxExpressionDepth) {
    throw EParserException(platform::FormatText(
        kStrExpressionTooComplex, {platform::IntToStr(kMaxExpressionDepth)}));
  }
  // Remove enclosing bracket pairs that match each other: (A)+(B) keeps its
  // brackets, ((A)) loses both pairs.
  int lead = 0;
  while (first + lead <= last && IsLeftBracket(tokens.At(first + lead))) ++lead;
  int trail = 0;
  while (last - trail >= first && IsRightBracket(tokens.At(last - trail))) {
    ++trail;
  }
  int pairs = std::min(std::min(lead, trail), (last - first + 1) / 2);
  if (pairs > 0) {
    int depth = pairs;
    int lowest = pairs;
    for (int i = first + pairs; i <= last - pairs; ++i) {
      if (IsLeftBracket(tokens.At(i))) ++depth;
      if (IsRightBracket(tokens.At(i))) lowest = std::min(lowest, --depth);
    }
    lowest = std::max(lowest, 0);
    first += lowest;
    last -= lowest;
  }
  if (first > last) return nullptr;
  if (first == last) {
    if (IsStructural(tokens.At(first))) {
      NoteErrorAt(positions_[first], tokens.At(first)->Name());
      Fail(kStrOperatorFunctionMissing);
    }
    ExprNode* node = NewNodeFor(tokens.At(first));
    node->position = positions_[first];
    return node;
  }

  // The root is the loosest operator at depth 0. Among operators of two
  // operands that bind alike the rightmost is the root, so that they group
  // from the left (5 - 3 - 1 is (5 - 3) - 1); among operators of one operand
  // (NOT, the signs) the leftmost, which holds the rest.
  int depth = 0;
  int root = -1;
  int loosest = 0;
  for (int i = first; i <= last; ++i) {
    const TExprWord* word = tokens.At(i);
    if (IsLeftBracket(word)) {
      ++depth;
    } else if (IsRightBracket(word)) {
      --depth;
    } else if (depth == 0 && word->IsOperator()) {
      int precedence = PrecedenceOf(word);
      if (root < 0 || precedence > loosest ||
          (precedence == loosest && word->MaxArgs() == 2)) {
        root = i;
        loosest = precedence;
      }
    }
  }
  if (root < 0) return MakeCall(tokens, first, last);

  ExprNode* node = NewNodeFor(tokens.At(root));
  node->position = positions_[root];
  // The operands fill the argument positions in order: "NOT A" has A first.
  int arg = 0;
  if (root > first)
    node->args[arg++].sub_node = MakeTree(tokens, first, root - 1);
  if (root < last) node->args[arg].sub_node = MakeTree(tokens, root + 1, last);
  return node;
}

// A range without an operator at depth 0: a function, called with its
// bracketed arguments split at the commas of depth 1. An empty part leaves
// its position empty, and the arguments count up to the first empty one.
ExprNode* TCustomExpressionParser::MakeCall(const TExprCollection& tokens,
                                            int first, int last) {
  if (!tokens.At(first)->IsFunction()) {
    NoteErrorAt(positions_[first], tokens.At(first)->Name());
    Fail(kStrOperatorFunctionMissing);
  }
  ExprNode* node = NewNodeFor(tokens.At(first));
  node->is_call = true;
  node->position = positions_[first];
  int next = first + 1;
  if (next <= last && IsLeftBracket(tokens.At(next))) {
    int depth = 0;
    int part_start = next + 1;
    int arg = 0;
    int i = next;
    for (; i <= last; ++i) {
      const TExprWord* word = tokens.At(i);
      if (IsLeftBracket(word)) {
        ++depth;
        continue;
      }
      bool closing = IsRightBracket(word) && --depth == 0;
      if (closing || (depth == 1 && IsComma(word))) {
        if (arg == kMaxArgs) {
          NoteErrorAt(positions_[first], tokens.At(first)->Name());
          Fail(kStrTooManyArgs);
        }
        node->args[arg++].sub_node = MakeTree(tokens, part_start, i - 1);
        part_start = i + 1;
      }
      if (closing) break;
    }
    if (i > last) Fail(kStrUnequalBrackets);
    next = i + 1;
  }
  // Whatever follows the call would otherwise be dropped unseen: F(A) G(B).
  if (next <= last) {
    NoteErrorAt(positions_[next], tokens.At(next)->Name());
    Fail(kStrOperatorFunctionMissing);
  }
  // Arguments after an empty position do not count.
  for (int i = node->ArgCount(); i < kMaxArgs; ++i)
    node->args[i].sub_node = nullptr;
  return node;
}

// ---- 5: type check
// -----------------------------------------------------------------

// Children first. When the node's word does not fit its arguments, the other
// words of its name are tried in word-list order; when none fits and the
// node is not a call, the name may still be a variable (a field named like a
// function or an operator).
void TCustomExpressionParser::CheckArguments(ExprNode* node) {
  for (int i = 0; i < node->ArgCount(); ++i) {
    CheckArguments(node->args[i].sub_node);
  }
  if (CheckWord(node, node->word) == csPassed) return;
  std::string name = node->word->Name();
  int state = TryNamesakes(node, name, false);
  if (state != csPassed && TryNamesakes(node, name, true) == csPassed) {
    NarrowArguments(node);
    return;
  }
  // Only a name can be a field: an operator that takes no such operands is
  // a type error, not an unknown field.
  bool is_name = !name.empty() && (IsLetter(name[0]) || name[0] == '_');
  if (state != csPassed && !node->is_call && is_name) {
    int variable_state = TryVariable(node, name);
    if (variable_state >= 0) state = variable_state;
  }
  if (state != csPassed) {
    NoteErrorAt(node->position, name);
    Fail(MessageOf(state));
  }
}

void TCustomExpressionParser::NarrowArguments(ExprNode* node) {
  std::string_view types = node->word->ArgTypes();
  for (int i = 0; i < node->ArgCount() && i < static_cast<int>(types.size());
       ++i) {
    ExprNode* argument = node->args[i].sub_node;
    if (ExprTypeOfLetter(types[i]) != etInteger ||
        argument->word->ResultType() != etLargeInteger) {
      continue;
    }
    ExprNode* narrow = NewNodeFor(NarrowingWord());
    narrow->is_call = true;
    narrow->position = argument->position;
    narrow->args[0].sub_node = argument;
    node->args[i].sub_node = narrow;
  }
}

// Answers the state of the last word tried; on success the node holds the
// word that passed.
int TCustomExpressionParser::TryNamesakes(ExprNode* node,
                                          const std::string& name,
                                          bool narrowing) {
  int state = CheckWord(node, node->word, narrowing);
  if (state == csPassed) return state;
  // A word that takes the arguments' number but not their types says more
  // than the last namesake's mismatch.
  int count_state = state == csTooFew || state == csTooMany ? state : -1;
  int index = word_list_.IndexOf(node->word);
  if (index < 0) return state;
  for (++index; index < word_list_.Count() &&
                CompareWordNames(word_list_.At(index)->Name(), name) == 0;
       ++index) {
    TExprWord* word = word_list_.At(index);
    state = CheckWord(node, word, narrowing);
    if (state == csPassed) {
      node->word = word;
      node->oper = word->Routine();
      return state;
    }
    if (state == csTooFew || state == csTooMany) count_state = state;
  }
  return count_state >= 0 ? count_state : state;
}

// Answers the state of the variable the subclass defined, or -1 when it
// defined none.
int TCustomExpressionParser::TryVariable(ExprNode* node,
                                         const std::string& name) {
  ResolveUnknownName(name);
  int index;
  if (!word_list_.Search(name, index)) return -1;
  for (; index < word_list_.Count() &&
         CompareWordNames(word_list_.At(index)->Name(), name) == 0;
       ++index) {
    TExprWord* word = word_list_.At(index);
    if (!word->IsVariable()) continue;
    // Keep the function first for later mentions of the name.
    word_list_.MoveBehindNamesakes(word);
    node->word = word;
    node->oper = word->Routine();
    return CheckWord(node, word);
  }
  return -1;
}

// ---- 7: constant folding
// -----------------------------------------------------------

void TCustomExpressionParser::FoldConstants(ExprNode** slot) {
  ExprNode* node = *slot;
  if (node->word->IsValueWord()) return;
  ExprType type = node->word->ResultType();
  // Dates have no constant word; they stay in the evaluation list.
  bool foldable = type == etInteger || type == etText || type == etLogical ||
                  type == etFloat || type == etLargeInteger;
  if (foldable && !ContainsVariable(node)) {
    *slot = Fold(node);
    return;
  }
  for (int i = 0; i < node->ArgCount(); ++i) {
    FoldConstants(&node->args[i].sub_node);
  }
}

// Evaluates the constant sub-tree `root` once through the result buffer and
// answers a node holding the value as a constant. The sub-tree's nodes stay
// unused until the evaluation list is released.
ExprNode* TCustomExpressionParser::Fold(ExprNode* root) {
  ExprType type = root->word->ResultType();
  LinkNode(root, &result_);
  Evaluate();
  const char* value = result_.start;
  std::unique_ptr<TExprWord> constant;
  if (type == etText) {
    constant = TStringConstant::FromValue(value);
  } else if (type == etLogical) {
    constant = std::make_unique<TBooleanConstant>(*value != 0);
  } else if (type == etFloat) {
    double number;
    std::memcpy(&number, value, sizeof number);
    constant = std::make_unique<TFloatConstant>(ShortestText(number), number);
  } else if (type == etLargeInteger) {
    int64_t number;
    std::memcpy(&number, value, sizeof number);
    constant = std::make_unique<TLargeIntConstant>(number);
  } else {
    int32_t number;
    std::memcpy(&number, value, sizeof number);
    constant = std::make_unique<TIntegerConstant>(number);
  }
  first_node_ = last_node_ = nullptr;
  result_.has_writer = false;
  result_.pos = result_.start;
  return NewNodeFor(constants_.Add(std::move(constant)));
}

// ---- 6, 8: binding and linking
// -----------------------------------------------------

// Post-order: the arguments of a node, left to right, before the node. The
// first node linked into a destination resets it at each evaluation; later
// ones append (the operands of a text concatenation, which has no routine of
// its own, all write into the concatenation's destination).
void TCustomExpressionParser::LinkNode(ExprNode* node, TExprBuffer* dest) {
  TExprWord* word = node->word;
  node->oper = word->Routine();
  if (node->oper == nullptr) {
    for (int i = 0; i < node->ArgCount(); ++i) {
      LinkNode(node->args[i].sub_node, dest);
    }
    return;
  }
  node->reset_result = !dest->has_writer;
  dest->has_writer = true;
  if (word->IsValueWord()) {
    node->args[0].buffer.Borrow(word->ValueSource());
    node->args[1].buffer.Borrow(word->LengthSource());
  } else {
    for (int i = 0; i < node->ArgCount(); ++i) {
      TArgSlot& slot = node->args[i];
      slot.buffer.Allocate(kBufferStep);
      slot.type = slot.sub_node->word->ResultType();
      LinkNode(slot.sub_node, &slot.buffer);
    }
  }
  node->res = TDynamicType(dest);
  node->next = nullptr;
  if (last_node_ == nullptr) {
    first_node_ = node;
  } else {
    last_node_->next = node;
  }
  last_node_ = node;
}

}  // namespace expr
