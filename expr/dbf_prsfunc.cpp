#include "expr/dbf_prsfunc.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "expr/dbf_prsstr.h"
#include "pager/dbf_intstr.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace expr {
namespace {

// ---- Reading arguments, writing results
// ----------------------------------------

template <typename T>
T ArgValue(const ExprNode* node, int index) {
  T value;
  std::memcpy(&value, node->Arg(index), sizeof value);
  return value;
}

std::string_view ArgText(const ExprNode* node, int index) {
  return std::string_view(node->Arg(index));
}

bool HasArg(const ExprNode* node, int index) {
  return node->Arg(index) != nullptr;
}

template <typename T>
void Result(ExprNode* node, T value) {
  node->res.Store(&value, sizeof value);
}

void ResultLogical(ExprNode* node, bool value) {
  Result<std::uint8_t>(node, value ? 1 : 0);
}

// ---- Arithmetic
// ------------------------------------------------------------------

// Checked answers true on overflow.
struct OpAdd {
  static long double Float(long double a, long double b) { return a + b; }
  static bool Checked(int64_t a, int64_t b, int64_t& r) {
    return __builtin_add_overflow(a, b, &r);
  }
};
struct OpSub {
  static long double Float(long double a, long double b) { return a - b; }
  static bool Checked(int64_t a, int64_t b, int64_t& r) {
    return __builtin_sub_overflow(a, b, &r);
  }
};
struct OpMul {
  static long double Float(long double a, long double b) { return a * b; }
  static bool Checked(int64_t a, int64_t b, int64_t& r) {
    return __builtin_mul_overflow(a, b, &r);
  }
};

// A float result from any mix of float, integer and 64-bit operands.
template <typename A, typename B, typename Op>
void FloatArith(ExprNode* node) {
  long double a = static_cast<long double>(ArgValue<A>(node, 0));
  long double b = static_cast<long double>(ArgValue<B>(node, 1));
  Result<double>(node, static_cast<double>(Op::Float(a, b)));
}

template <typename A, typename B>
void FloatDivide(ExprNode* node) {
  long double a = static_cast<long double>(ArgValue<A>(node, 0));
  long double b = static_cast<long double>(ArgValue<B>(node, 1));
  if (b == 0) throw platform::EDivByZero();
  Result<double>(node, static_cast<double>(a / b));
}

// Whole-number sums, differences and products are 64-bit (two 32-bit
// numbers never overflow them: 100000 * 100000 is 10000000000, as dBase
// has it); a result beyond 64 bits is refused, never wrapped.
template <typename A, typename B, typename Op>
void IntArith(ExprNode* node) {
  int64_t a = ArgValue<A>(node, 0);
  int64_t b = ArgValue<B>(node, 1);
  int64_t r;
  if (Op::Checked(a, b, r)) {
    throw EParserException(
        platform::FormatText(kStrNumericOverflow, {node->word->Name()}));
  }
  Result<int64_t>(node, r);
}

// A ^ B and A ** B: always a float.
template <typename A, typename B>
void FloatPower(ExprNode* node) {
  long double a = static_cast<long double>(ArgValue<A>(node, 0));
  long double b = static_cast<long double>(ArgValue<B>(node, 1));
  Result<double>(node, static_cast<double>(std::pow(a, b)));
}

// ---- Dates
// -------------------------------------------------------------------

// A date plus or minus a number of days is a date.
template <typename A, typename B, int kSign>
void DateShift(ExprNode* node) {
  double date, days;
  if constexpr (std::is_same_v<A, double> && kSign != 0) {
    date = ArgValue<double>(node, 0);
    days = static_cast<double>(ArgValue<B>(node, 1));
  } else {
    days = static_cast<double>(ArgValue<A>(node, 0));
    date = ArgValue<double>(node, 1);
  }
  Result<double>(node, kSign < 0 ? date - days : date + days);
}

// A date minus a date: the days between them, counting whole days.
void DateDifference(ExprNode* node) {
  double days = std::trunc(ArgValue<double>(node, 0)) -
                std::trunc(ArgValue<double>(node, 1));
  // Dates lie within a few million days of each other; anything else is no
  // date and no count of days.
  if (!(days >= INT32_MIN && days <= INT32_MAX)) {
    throw EParserException(
        platform::FormatText(kStrNumericOverflow, {node->word->Name()}));
  }
  Result<int32_t>(node, static_cast<int32_t>(days));
}

// ---- Comparisons and logic
// -------------------------------------------------------

struct CmpEq {
  static bool Test(int c) { return c == 0; }
};
struct CmpLt {
  static bool Test(int c) { return c < 0; }
};
struct CmpGt {
  static bool Test(int c) { return c > 0; }
};
struct CmpLe {
  static bool Test(int c) { return c <= 0; }
};
struct CmpGe {
  static bool Test(int c) { return c >= 0; }
};
struct CmpNe {
  static bool Test(int c) { return c != 0; }
};

// Exact, on both values converted to the wider type.
template <typename A, typename B, typename Cmp>
void NumCompare(ExprNode* node) {
  using C = std::common_type_t<A, B>;
  C a = static_cast<C>(ArgValue<A>(node, 0));
  C b = static_cast<C>(ArgValue<B>(node, 1));
  ResultLogical(node, Cmp::Test(a < b ? -1 : (b < a ? 1 : 0)));
}

void FuncNot(ExprNode* node) { ResultLogical(node, *node->Arg(0) == 0); }
void FuncAnd(ExprNode* node) {
  ResultLogical(node, *node->Arg(0) != 0 && *node->Arg(1) != 0);
}
void FuncOr(ExprNode* node) {
  ResultLogical(node, *node->Arg(0) != 0 || *node->Arg(1) != 0);
}

// ---- Text comparisons
// --------------------------------------------------------------

using TCompareFunc = int (*)(std::string_view, std::string_view);

template <TCompareFunc Compare, typename Cmp>
void TextCompare(ExprNode* node) {
  ResultLogical(node, Cmp::Test(Compare(ArgText(node, 0), ArgText(node, 1))));
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (platform::AnsiUpperChar(static_cast<unsigned char>(a[i])) !=
        platform::AnsiUpperChar(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A $ B: whether the text B holds the text A, with regard to case; an
// empty A is held nowhere.
void FuncContained(ExprNode* node) {
  std::string_view part = ArgText(node, 0);
  ResultLogical(node, !part.empty() && ArgText(node, 1).find(part) !=
                                           std::string_view::npos);
}

// Whether `value` contains `part`; with `ignore_case` both are taken in
// upper case by the workstation's ANSI rules, a character at a time.
bool Contains(std::string_view value, std::string_view part, bool ignore_case) {
  if (!ignore_case) return value.find(part) != std::string_view::npos;
  for (size_t at = 0; at + part.size() <= value.size(); ++at) {
    if (EqualIgnoringCase(value.substr(at, part.size()), part)) return true;
  }
  return false;
}

// "=" with wildcards: the right operand is the pattern. "*X*" looks for X
// anywhere ("*" and "**" match nothing), "*X" compares the value's end,
// "X*" and anything else its start ("ANA" = "AN" holds, "AN" = "ANA" does
// not).
template <TCompareFunc Compare, bool kIgnoreCase>
void WildcardEqual(ExprNode* node) {
  std::string_view value = ArgText(node, 0);
  std::string_view pattern = ArgText(node, 1);
  size_t n = pattern.size();
  bool star_first = n > 0 && pattern.front() == '*';
  bool star_last = n > 0 && pattern.back() == '*';
  bool equal;
  if (star_first && star_last) {
    std::string_view middle = n >= 2 ? pattern.substr(1, n - 2) : "";
    equal = !middle.empty() && Contains(value, middle, kIgnoreCase);
  } else if (star_first) {
    equal =
        value.size() >= n - 1 &&
        Compare(value.substr(value.size() - (n - 1)), pattern.substr(1)) == 0;
  } else if (star_last) {
    equal = value.size() >= n - 1 &&
            Compare(value.substr(0, n - 1), pattern.substr(0, n - 1)) == 0;
  } else {
    // As dBase compares with SET EXACT OFF: the value's first characters,
    // as many as the pattern has; an empty pattern matches every value.
    equal = value.size() >= n && Compare(value.substr(0, n), pattern) == 0;
  }
  ResultLogical(node, equal);
}

// ---- STR
// ---------------------------------------------------------------------------

int ClampWidth(int32_t width) {
  return width > kMaxStrWidth ? kMaxStrWidth : width;
}

// Significant digits a float is written with before STR rounds it: the
// decimal the value was stored as (2.675 rounds to 2.68, as ROUND does),
// not the binary double's expansion (2.67499999999999982...).
constexpr int kStrDigits = 16;

// |value| in fixed-point notation with `decimals` digits after ".", rounded
// half away from zero from its 16 significant digits, "-" in front of a
// negative value that does not round to zero. Answers the length; `out`
// holds at least 330 + decimals characters.
int FixedText(double value, int decimals, char* out) {
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    std::memcpy(out, text, std::strlen(text));
    return static_cast<int>(std::strlen(text));
  }
  constexpr int kSlots = kStrDigits + 1;
  // d.ddd...e±x: kStrDigits digits.
  char sci[40];
  std::to_chars_result r =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value),
                    std::chars_format::scientific, kStrDigits - 1);
  char digits[kSlots];
  digits[0] = '0';  // room for a carry out of the first digit
  digits[1] = sci[0];
  std::memcpy(digits + 2, sci + 2, kStrDigits - 1);
  int exponent = 0;
  const char* e = sci + kStrDigits + 2;  // after "e"
  std::from_chars(e + (*e == '+' ? 1 : 0), r.ptr, exponent);
  // digits[1..] = 0.DDD x 10^point; with the carry slot, point + 1.
  int point = exponent + 2;
  int keep = point + decimals;  // digits kept, counting the carry slot
  if (keep < 0) keep = 0;
  if (keep < kSlots) {
    bool round_up = digits[keep] >= '5';
    for (int i = keep; i < kSlots; ++i) digits[i] = '0';
    for (int i = keep - 1; round_up && i >= 0; --i) {
      round_up = digits[i] == '9';
      digits[i] = round_up ? '0' : static_cast<char>(digits[i] + 1);
    }
  }
  auto digit_at = [&](int i) { return i >= 0 && i < kSlots ? digits[i] : '0'; };
  int len = 0;
  bool nonzero = false;
  auto put = [&](char c) {
    out[len++] = c;
    nonzero = nonzero || (c > '0' && c <= '9');
  };
  put('-');  // taken back below when the value is not negative
  int first = 0;
  while (first < point - 1 && digit_at(first) == '0') ++first;
  if (point <= 0) put('0');
  for (int i = first; i < point; ++i) put(digit_at(i));
  if (decimals > 0) {
    put('.');
    for (int k = 0; k < decimals; ++k) put(digit_at(point + k));
  }
  if (value < 0 && nonzero) return len;
  std::memmove(out, out + 1, static_cast<size_t>(len - 1));
  return len - 1;
}

// Appends `text` fitted to `width`: cut to its first `width` characters, or
// right-justified with spaces when `pad` and shorter.
void AppendFitted(ExprNode* node, const char* text, int len, int width,
                  bool pad) {
  if (width <= 0) {
    node->res.Append("", 0);
    return;
  }
  if (len >= width) {
    node->res.Append(text, width);
    return;
  }
  char spaces[kMaxStrWidth];
  int fill = pad ? width - len : 0;
  std::memset(spaces, ' ', static_cast<size_t>(fill));
  node->res.Append(spaces, fill);
  node->res.Append(text, len);
}

// `width` stars: what STR writes for a number its width cannot hold.
void AppendStars(ExprNode* node, int width) {
  char stars[kMaxStrWidth];
  std::memset(stars, '*', static_cast<size_t>(width));
  node->res.Append(stars, width);
}

// STR(value [, width [, decimals]]) of a float: width 10 and 0 decimals by
// default, as dBase has them; the text is right-justified in the width.
// When the decimals do not fit, fewer are written; when the whole part does
// not fit, the width is filled with "*".
void FuncStrFloat(ExprNode* node) {
  double value = ArgValue<double>(node, 0);
  int width = HasArg(node, 1) ? ClampWidth(ArgValue<int32_t>(node, 1))
                              : kDefaultStrWidth;
  int decimals = HasArg(node, 2) ? ClampWidth(ArgValue<int32_t>(node, 2)) : 0;
  if (decimals < 0) decimals = 0;
  char text[340 + kMaxStrWidth];
  int len = FixedText(value, decimals, text);
  if (width > 0 && len > width && std::isfinite(value)) {
    int whole = FixedText(value, 0, text);
    if (whole > width) {
      AppendStars(node, width);
      return;
    }
    // Room for the point and at least one decimal, or none.
    int fit = width - whole - 1;
    len = FixedText(value, fit > 0 ? std::min(fit, decimals) : 0, text);
    if (len > width) {  // a carry made the whole part longer
      AppendStars(node, width);
      return;
    }
  }
  AppendFitted(node, text, len, width, true);
}

// Digits of a whole number with its sign.
template <typename T>
int SignedLength(T value) {
  int n = value < 0 ? 2 : 1;
  for (T v = value; v / 10 != 0; v /= 10) ++n;
  return n;
}

// STR(value [, width [, decimals]]) of a whole number: exactly `width`
// characters (10 without one, as dBase has it), "*" in each when the number
// does not fit; decimals add "." and zeros.
template <typename T>
void FuncStrInt(ExprNode* node) {
  T value = ArgValue<T>(node, 0);
  char text[24 + 2 * kMaxStrWidth];
  int len = 0;
  int width = HasArg(node, 1) ? ClampWidth(ArgValue<int32_t>(node, 1))
                              : kDefaultStrWidth;
  if (width <= 0) {
    node->res.Append("", 0);
    return;
  }
  if (SignedLength(value) > width) {
    std::memset(text, '*', static_cast<size_t>(width));
    len = width;
  } else if constexpr (sizeof(T) == 4) {
    len = pager::JustifiedOf32(value, width, ' ', text);
  } else {
    len = pager::JustifiedOf64(value, width, ' ', text);
  }
  int decimals = HasArg(node, 2) ? ArgValue<int32_t>(node, 2) : -1;
  if (decimals >= 0) {
    decimals = ClampWidth(decimals);
    text[len++] = '.';
    std::memset(text + len, '0', static_cast<size_t>(decimals));
    len += decimals;
  }
  node->res.Append(text, len);
}

// ---- DTOS, SUBSTR, case
// ----------------------------------------------------------

// Day counts of 1 January 0001 and of the day after 31 December 9999.
constexpr double kFirstDay = -693593.0;
constexpr double kDayAfterLast = 2958466.0;

void PutDigits(char* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10) {
    out[i] = static_cast<char>('0' + value % 10);
  }
}

// The date as 8 digits: year, month, day. The fraction is ignored; 0 (an
// empty date) gives 8 spaces, as dBase gives them.
void FuncDtos(ExprNode* node) {
  double value = ArgValue<double>(node, 0);
  char text[8];
  if (value == 0) {
    std::memset(text, ' ', sizeof text);
    node->res.Append(text, sizeof text);
    return;
  }
  std::memset(text, '0', sizeof text);
  if (value > kFirstDay - 1 && value < kDayAfterLast) {
    int year, month, day;
    platform::DecodeDate(value, year, month, day);
    if (year >= 1 && year <= 9999) {
      PutDigits(text, year, 4);
      PutDigits(text + 4, month, 2);
      PutDigits(text + 6, day, 2);
    }
  }
  node->res.Append(text, sizeof text);
}

// SUBSTR(text, start, count), start 1-based.
void FuncSubstr(ExprNode* node) {
  std::string_view text = ArgText(node, 0);
  int64_t start = ArgValue<int32_t>(node, 1);
  int64_t length = static_cast<int64_t>(text.size());
  // Without a count: to the end of the text.
  int64_t count = HasArg(node, 2) ? ArgValue<int32_t>(node, 2) : length;
  if (start < 1) start = 1;
  if (count <= 0 || start > length) {
    node->res.Append("", 0);
    return;
  }
  if (start - 1 + count > length) count = length - start + 1;
  node->res.Append(text.data() + start - 1, static_cast<int>(count));
}

// Appends the argument and maps the appended bytes in place, by the case
// rules of the code page the evaluating parser's texts are in.
template <bool kUpper>
void FuncMapCase(ExprNode* node) {
  std::string_view text = ArgText(node, 0);
  int offset = static_cast<int>(node->res.Position() - node->res.Start());
  node->res.Append(text.data(), static_cast<int>(text.size()));
  const unsigned char* map = g_eval_context->CaseTable(kUpper);
  for (char* p = node->res.Start() + offset; p < node->res.Position(); ++p) {
    *p = static_cast<char>(map[static_cast<unsigned char>(*p)]);
  }
}

// ---- Registration
// ------------------------------------------------------------------

void AddOperator(TExpressList& list, const char* name, const char* types,
                 int precedence, ExprType result, TExprFunc routine,
                 const char* description) {
  list.Add(TFunction::NewOperator(name, types, precedence, result, routine,
                                  description));
}

// One arithmetic operator in its registration order: FF FI IF II FL IL LF
// LL LI. Whole numbers give 64-bit results.
template <typename Op>
void AddArithmetic(TExpressList& list, const char* name, int p,
                   const char* what) {
  AddOperator(list, name, "FF", p, etFloat, FloatArith<double, double, Op>,
              what);
  AddOperator(list, name, "FI", p, etFloat, FloatArith<double, int32_t, Op>,
              what);
  AddOperator(list, name, "IF", p, etFloat, FloatArith<int32_t, double, Op>,
              what);
  AddOperator(list, name, "II", p, etLargeInteger,
              IntArith<int32_t, int32_t, Op>, what);
  AddOperator(list, name, "FL", p, etFloat, FloatArith<double, int64_t, Op>,
              what);
  AddOperator(list, name, "IL", p, etLargeInteger,
              IntArith<int32_t, int64_t, Op>, what);
  AddOperator(list, name, "LF", p, etFloat, FloatArith<int64_t, double, Op>,
              what);
  AddOperator(list, name, "LL", p, etLargeInteger,
              IntArith<int64_t, int64_t, Op>, what);
  AddOperator(list, name, "LI", p, etLargeInteger,
              IntArith<int64_t, int32_t, Op>, what);
}

// "^" and "**": every pair of number types, a float result.
void AddPower(TExpressList& list, const char* name) {
  const int p = kPrecedencePower;
  const char* what = "power";
  AddOperator(list, name, "FF", p, etFloat, FloatPower<double, double>, what);
  AddOperator(list, name, "FI", p, etFloat, FloatPower<double, int32_t>, what);
  AddOperator(list, name, "IF", p, etFloat, FloatPower<int32_t, double>, what);
  AddOperator(list, name, "II", p, etFloat, FloatPower<int32_t, int32_t>, what);
  AddOperator(list, name, "FL", p, etFloat, FloatPower<double, int64_t>, what);
  AddOperator(list, name, "IL", p, etFloat, FloatPower<int32_t, int64_t>, what);
  AddOperator(list, name, "LF", p, etFloat, FloatPower<int64_t, double>, what);
  AddOperator(list, name, "LL", p, etFloat, FloatPower<int64_t, int64_t>, what);
  AddOperator(list, name, "LI", p, etFloat, FloatPower<int64_t, int32_t>, what);
}

// Date + days, days + date, date - days: a date; date - date: days.
void AddDateArithmetic(TExpressList& list) {
  const int p = kPrecedenceArithmetic;
  AddOperator(list, "+", "DI", p, etDateTime, DateShift<double, int32_t, 1>,
              "date plus days");
  AddOperator(list, "+", "DF", p, etDateTime, DateShift<double, double, 1>,
              "date plus days");
  AddOperator(list, "+", "DL", p, etDateTime, DateShift<double, int64_t, 1>,
              "date plus days");
  AddOperator(list, "+", "ID", p, etDateTime, DateShift<int32_t, double, 0>,
              "days plus date");
  AddOperator(list, "+", "FD", p, etDateTime, DateShift<double, double, 0>,
              "days plus date");
  AddOperator(list, "+", "LD", p, etDateTime, DateShift<int64_t, double, 0>,
              "days plus date");
  AddOperator(list, "-", "DI", p, etDateTime, DateShift<double, int32_t, -1>,
              "date minus days");
  AddOperator(list, "-", "DF", p, etDateTime, DateShift<double, double, -1>,
              "date minus days");
  AddOperator(list, "-", "DL", p, etDateTime, DateShift<double, int64_t, -1>,
              "date minus days");
  AddOperator(list, "-", "DD", p, etInteger, DateDifference,
              "days between dates");
}

// "/" gives a float whatever its operands, as dBase divides: 7 / 2 is 3.5.
void AddDivision(TExpressList& list) {
  const int p = kPrecedenceProduct;
  const char* what = "quotient";
  AddOperator(list, "/", "FF", p, etFloat, FloatDivide<double, double>, what);
  AddOperator(list, "/", "FI", p, etFloat, FloatDivide<double, int32_t>, what);
  AddOperator(list, "/", "IF", p, etFloat, FloatDivide<int32_t, double>, what);
  AddOperator(list, "/", "II", p, etFloat, FloatDivide<int32_t, int32_t>, what);
  AddOperator(list, "/", "FL", p, etFloat, FloatDivide<double, int64_t>, what);
  AddOperator(list, "/", "IL", p, etFloat, FloatDivide<int32_t, int64_t>, what);
  AddOperator(list, "/", "LF", p, etFloat, FloatDivide<int64_t, double>, what);
  AddOperator(list, "/", "LL", p, etFloat, FloatDivide<int64_t, int64_t>, what);
  AddOperator(list, "/", "LI", p, etFloat, FloatDivide<int64_t, int32_t>, what);
}

// The six comparisons of one pair of operand types, "=" first.
template <typename A, typename B>
void AddComparisons(TExpressList& list, const char* types) {
  const int p = kPrecedenceComparison;
  AddOperator(list, "=", types, p, etLogical, NumCompare<A, B, CmpEq>, "equal");
  AddOperator(list, "<", types, p, etLogical, NumCompare<A, B, CmpLt>, "less");
  AddOperator(list, ">", types, p, etLogical, NumCompare<A, B, CmpGt>,
              "greater");
  AddOperator(list, "<=", types, p, etLogical, NumCompare<A, B, CmpLe>,
              "less or equal");
  AddOperator(list, ">=", types, p, etLogical, NumCompare<A, B, CmpGe>,
              "greater or equal");
  AddOperator(list, "<>", types, p, etLogical, NumCompare<A, B, CmpNe>,
              "not equal");
  AddOperator(list, "==", types, p, etLogical, NumCompare<A, B, CmpEq>,
              "exactly equal");
}

void AddFunction(TExpressList& list, const char* name, const char* alias,
                 const char* types, int min_args, ExprType result,
                 TExprFunc routine, const char* description) {
  list.Add(TFunction::NewFunction(name, alias, types, min_args, result, routine,
                                  description));
}

void BuildGeneralList(TExpressList& list) {
  list.Add(std::make_unique<TLeftBracket>());
  list.Add(std::make_unique<TRightBracket>());
  list.Add(std::make_unique<TComma>());
  // Concatenation has no routine: both operands write into its destination.
  AddOperator(list, "+", "SS", kPrecedenceArithmetic, etText, nullptr,
              "concatenation");
  AddArithmetic<OpAdd>(list, "+", kPrecedenceArithmetic, "sum");
  AddArithmetic<OpSub>(list, "-", kPrecedenceArithmetic, "difference");
  AddArithmetic<OpMul>(list, "*", kPrecedenceProduct, "product");
  AddDivision(list);
  AddPower(list, "^");
  AddPower(list, "**");
  AddDateArithmetic(list);
  AddComparisons<double, double>(list, "FF");
  AddComparisons<double, int32_t>(list, "FI");
  AddComparisons<int32_t, int32_t>(list, "II");
  AddComparisons<int32_t, double>(list, "IF");
  AddComparisons<int64_t, int64_t>(list, "LL");
  AddComparisons<int64_t, double>(list, "LF");
  AddComparisons<int64_t, int32_t>(list, "LI");
  AddComparisons<double, int64_t>(list, "FL");
  AddComparisons<int32_t, int64_t>(list, "IL");
  AddComparisons<double, double>(list, "DD");
  AddOperator(list, "NOT", "B", kPrecedenceNot, etLogical, FuncNot, "negation");
  AddOperator(list, "AND", "BB", kPrecedenceAnd, etLogical, FuncAnd, "and");
  AddOperator(list, "OR", "BB", kPrecedenceOr, etLogical, FuncOr, "or");
  AddOperator(list, "$", "SS", kPrecedenceComparison, etLogical, FuncContained,
              "contained in");
  AddFunction(list, "STR", "", "FII", 1, etText, FuncStrFloat,
              "float as text: STR(value, width, decimals)");
  AddFunction(list, "STR", "", "III", 1, etText, FuncStrInt<int32_t>,
              "integer as text: STR(value, width, decimals)");
  AddFunction(list, "STR", "", "LII", 1, etText, FuncStrInt<int64_t>,
              "integer as text: STR(value, width, decimals)");
  AddFunction(list, "DTOS", "", "D", 1, etText, FuncDtos, "date as yyyymmdd");
  AddFunction(list, "SUBSTR", "SUBS", "SII", 2, etText, FuncSubstr,
              "part of a text: SUBSTR(text, start [, count])");
  AddFunction(list, "UPPERCASE", "UPPER", "S", 1, etText, FuncMapCase<true>,
              "text in upper case");
  AddFunction(list, "LOWERCASE", "LOWER", "S", 1, etText, FuncMapCase<false>,
              "text in lower case");
  AddLibraryWords(list);
}

template <TCompareFunc Compare>
void BuildOrderList(TExpressList& list) {
  const int p = kPrecedenceComparison;
  AddOperator(list, "<", "SS", p, etLogical, TextCompare<Compare, CmpLt>,
              "text less");
  AddOperator(list, ">", "SS", p, etLogical, TextCompare<Compare, CmpGt>,
              "text greater");
  AddOperator(list, "<=", "SS", p, etLogical, TextCompare<Compare, CmpLe>,
              "text less or equal");
  AddOperator(list, ">=", "SS", p, etLogical, TextCompare<Compare, CmpGe>,
              "text greater or equal");
  AddOperator(list, "<>", "SS", p, etLogical, TextCompare<Compare, CmpNe>,
              "text not equal");
  AddOperator(list, "==", "SS", p, etLogical, TextCompare<Compare, CmpEq>,
              "text exactly equal");
}

struct TWordLists {
  TExpressList general;
  TExpressList no_case_order;
  TExpressList no_case_equal;
  TExpressList no_case_wildcard_equal;
  TExpressList case_order;
  TExpressList case_equal;
  TExpressList case_wildcard_equal;

  TWordLists() {
    const int p = kPrecedenceComparison;
    BuildGeneralList(general);
    BuildOrderList<platform::AnsiCompareText>(no_case_order);
    AddOperator(no_case_equal, "=", "SS", p, etLogical,
                TextCompare<platform::AnsiCompareText, CmpEq>, "text equal");
    AddOperator(no_case_wildcard_equal, "=", "SS", p, etLogical,
                WildcardEqual<platform::AnsiCompareText, true>,
                "text equal with wildcards");
    BuildOrderList<platform::AnsiCompareStr>(case_order);
    AddOperator(case_equal, "=", "SS", p, etLogical,
                TextCompare<platform::AnsiCompareStr, CmpEq>, "text equal");
    AddOperator(case_wildcard_equal, "=", "SS", p, etLogical,
                WildcardEqual<platform::AnsiCompareStr, false>,
                "text equal with wildcards");
  }
};

TWordLists& Lists() {
  static TWordLists lists;
  return lists;
}

}  // namespace

TExpressList& GeneralWordList() { return Lists().general; }
TExpressList& NoCaseOrderWords() { return Lists().no_case_order; }
TExpressList& NoCaseEqualWord() { return Lists().no_case_equal; }
TExpressList& NoCaseWildcardEqualWord() {
  return Lists().no_case_wildcard_equal;
}
TExpressList& CaseOrderWords() { return Lists().case_order; }
TExpressList& CaseEqualWord() { return Lists().case_equal; }
TExpressList& CaseWildcardEqualWord() { return Lists().case_wildcard_equal; }

void AddWords(TExpressList& target, TExpressList& source) {
  for (int i = 0; i < source.Count(); ++i) target.Add(source.At(i));
}

void AddStandardWords(TExpressList& target, bool ignore_case,
                      bool wildcard_equals) {
  AddWords(target, GeneralWordList());
  if (ignore_case) {
    AddWords(target, NoCaseOrderWords());
    AddWords(target,
             wildcard_equals ? NoCaseWildcardEqualWord() : NoCaseEqualWord());
  } else {
    AddWords(target, CaseOrderWords());
    AddWords(target,
             wildcard_equals ? CaseWildcardEqualWord() : CaseEqualWord());
  }
}

}  // namespace expr
