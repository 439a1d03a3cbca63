// The functions of dBase keys and filters beyond the core words: text,
// numbers, dates and the record. Each takes the argument types and gives
// the result type dBase gives; see dbf_prsfunc.h for the cases the
// language leaves open.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "expr/dbf_prsfunc.h"
#include "expr/dbf_prsstr.h"
#include "platform/clock.h"
#include "platform/sysutils.h"

namespace expr {
namespace {

// Copies the argument's bytes rather than casting the pointer, so a value stored at any alignment
// is read without breaking C++ aliasing rules; T must match the width the word's type letter gives
// that argument.
template <typename T>
T Arg(const ExprNode* node, int index) {
  T value;
  std::memcpy(&value, node->Arg(index), sizeof value);
  return value;
}

// A string_view built from a char pointer ends at the first zero byte, so a text argument is read
// only up to its first NUL.
std::string_view Text(const ExprNode* node, int index) {
  return std::string_view(node->Arg(index));
}

// Writes the raw bytes of `value` as the node's result; the template type fixes the width, so
// Put<int32_t> gives 4 bytes and Put<std::uint8_t> gives 1.
template <typename T>
void Put(ExprNode* node, T value) {
  node->res.Store(&value, sizeof value);
}

// Appends the text's bytes to the result; the size is narrowed to int for res.Append.
void PutText(ExprNode* node, std::string_view text) {
  node->res.Append(text.data(), static_cast<int>(text.size()));
}

// A count of characters asked of SPACE, REPLICATE, LEFT or RIGHT, within
// 0 and `most`.
int64_t Count(int64_t asked, int64_t most) {
  // Example: Count(-3, 10) is 0 and Count(20, 10) is 10, so callers never index before the start
  // or beyond `most`.
  return std::clamp<int64_t>(asked, 0, most);
}

// ---- Text
// ----------------------------------------------------------------------

std::string_view WithoutTrailing(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Only the space character is stripped, from either end: tabs and other blanks stay, and an
// all-space text becomes empty.
std::string_view WithoutLeading(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return t;
}

// TRIM and RTRIM are both registered with this routine, so the two names behave alike.
void FuncTrim(ExprNode* node) { PutText(node, WithoutTrailing(Text(node, 0))); }
void FuncLTrim(ExprNode* node) { PutText(node, WithoutLeading(Text(node, 0))); }
void FuncAllTrim(ExprNode* node) {
  PutText(node, WithoutLeading(WithoutTrailing(Text(node, 0))));
}

void FuncLen(ExprNode* node) {
  // Counts every byte up to the first NUL, spaces included: LEN("ab  ") is 4.
  Put<int32_t>(node, static_cast<int32_t>(Text(node, 0).size()));
}

void FuncLeft(ExprNode* node) {
  std::string_view t = Text(node, 0);
  // Count bounds n by the length: LEFT("abc", 5) is "abc" and LEFT("abc", -1) is "".
  PutText(node, t.substr(0, Count(Arg<int32_t>(node, 1), t.size())));
}

void FuncRight(ExprNode* node) {
  std::string_view t = Text(node, 0);
  // Because n is at most t.size(), the start t.size() - n below cannot wrap: RIGHT("abcde", 2)
  // gives n = 2 and substr(3), "de".
  auto n = static_cast<size_t>(Count(Arg<int32_t>(node, 1), t.size()));
  PutText(node, t.substr(t.size() - n));
}

// AT(part, text): where `part` starts in `text`, from 1; 0 when it does not
// occur or is empty.
void FuncAt(ExprNode* node) {
  std::string_view part = Text(node, 0);
  // An empty part is treated as not found, since find("") would answer 0 and AT would then give 1.
  // AT("lo", "hello") finds 3 and gives 4.
  size_t at = part.empty() ? std::string_view::npos : Text(node, 1).find(part);
  Put<int32_t>(node,
               at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1);
}

// What a function cannot give is refused, never cut or wrapped.
[[noreturn]] void Refuse(const char* function, int64_t argument,
                         const char* why) {
  // The message follows kStrBadArgument "%s(%s): %s", e.g. "SPACE(70000): at most 65535 spaces".
  throw EParserException(platform::FormatText(
      kStrBadArgument, {function, std::to_string(argument), why}));
}

// SPACE(n): n spaces, none for n below 1; more than REPLICATE builds is
// refused.
void FuncSpace(ExprNode* node) {
  int32_t asked = Arg<int32_t>(node, 0);
  // The check runs before Count, so only a count above the limit is refused; a negative count
  // falls through and gives "".
  if (asked > kMaxTextWidth) {
    Refuse("SPACE", asked, "at most 65535 spaces");
  }
  // A fixed block of 256 spaces is appended in chunks instead of building the whole text:
  // SPACE(600) appends 256, 256 and 88.
  char spaces[256];
  std::memset(spaces, ' ', sizeof spaces);
  // This empty Append runs even when the loop below appends nothing, so SPACE(0) still writes its
  // result through res.Append.
  node->res.Append("", 0);
  for (auto n = static_cast<int>(Count(asked, kMaxTextWidth)); n > 0;) {
    int part = std::min(n, static_cast<int>(sizeof spaces));
    node->res.Append(spaces, part);
    n -= part;
  }
}

// The whole result is bounded like SPACE's: kMaxTextWidth characters.
void FuncReplicate(ExprNode* node) {
  std::string_view t = Text(node, 0);
  // `times` is capped at kMaxTextWidth, and `room` caps the total length. REPLICATE("ab", 40000):
  // after 32767 copies 65534 characters are written and room is 1, so the next copy appends only
  // "a" and the loop stops at 65535.
  int64_t times = Count(Arg<int32_t>(node, 1), kMaxTextWidth);
  int64_t room = kMaxTextWidth;
  node->res.Append("", 0);
  // An empty text stops the loop at once, so REPLICATE("", n) gives "" for any n.
  for (int64_t i = 0; i < times && !t.empty(); ++i) {
    auto n = static_cast<int>(std::min<int64_t>(room, t.size()));
    node->res.Append(t.data(), n);
    room -= n;
    if (room == 0) break;
  }
}

void FuncAsc(ExprNode* node) {
  std::string_view t = Text(node, 0);
  // The unsigned char cast makes bytes above 127 give 128 to 255 rather than negative codes; an
  // empty text gives 0.
  Put<int32_t>(node, t.empty() ? 0 : static_cast<unsigned char>(t[0]));
}

void FuncChr(ExprNode* node) {
  int32_t code = Arg<int32_t>(node, 0);
  // Code 0 is accepted and appends a single zero byte.
  if (code < 0 || code > 255) Refuse("CHR", code, "a code from 0 to 255");
  char c = static_cast<char>(code);
  node->res.Append(&c, 1);
}

// ---- Numbers
// -------------------------------------------------------------------

// VAL(text): the number the text starts with after its leading spaces (a
// sign, digits, one point, digits); 0 when none.
void FuncVal(ExprNode* node) {
  // Copies the leading number into a local buffer for strtod. VAL("  -12.5kg") copies "-12.5" and
  // gives -12.5; VAL("1.2.3") stops at the second point and gives 1.2; VAL("abc") leaves the
  // buffer empty, and strtod gives 0.
  std::string_view t = WithoutLeading(Text(node, 0));
  char digits[80];
  size_t n = 0;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) digits[n++] = t[i++];
  bool point = false;
  // n + 1 < sizeof digits leaves room for the terminator, so at most 79 characters are copied and
  // any longer number is cut at that point.
  for (; i < t.size() && n + 1 < sizeof digits; ++i) {
    char c = t[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c < '0' || c > '9') {
      break;
    }
    digits[n++] = c;
  }
  digits[n] = '\0';
  double value = std::strtod(digits, nullptr);
  // A result of -0.0, from a text such as "-0", is stored as 0.0.
  Put<double>(node, value == 0 ? 0.0 : value);
}

template <typename T>
void FuncAbs(ExprNode* node) {
  T v = Arg<T>(node, 0);
  if constexpr (std::is_floating_point_v<T>) {
    Put<T>(node, std::fabs(v));
  } else {
    // The smallest integer has no positive partner: it wraps to itself.
    using U = std::make_unsigned_t<T>;
    // Negating in the unsigned type is defined modulo 2^n, which gives the wrap described above
    // without signed overflow.
    U u = static_cast<U>(v);
    Put<T>(node, static_cast<T>(v < 0 ? U{0} - u : u));
  }
}

// Serves the "-@" sign. Integers go through the unsigned type, as in FuncAbs, so the wrap is
// defined behaviour.
template <typename T>
void FuncNegate(ExprNode* node) {
  if constexpr (std::is_floating_point_v<T>) {
    Put<T>(node, -Arg<T>(node, 0));
  } else {
    using U = std::make_unsigned_t<T>;  // the smallest integer wraps
    Put<T>(node, static_cast<T>(U{0} - static_cast<U>(Arg<T>(node, 0))));
  }
}

void FuncIntFloat(ExprNode* node) {
  // Truncates toward zero: INT(-2.7) is -2, not -3.
  Put<double>(node, std::trunc(Arg<double>(node, 0)));
}

template <typename T>
void FuncSame(ExprNode* node) {
  // Returns its argument unchanged; it serves "+@" and INT of whole numbers.
  Put<T>(node, Arg<T>(node, 0));
}

// ROUND(value, decimals): half away from zero at the decimal digit the
// value is written with (17 significant digits), so 2.675 rounds to 2.68
// as it reads; negative decimals round to tens, hundreds...
double RoundDecimal(double value, int decimals) {
  // Infinities, NaN and zero come back as they are.
  if (!std::isfinite(value) || value == 0) return value;
  // The bounds keep exponent + 1 + decimals, computed below, far from int overflow for any 32-bit
  // decimals.
  decimals = std::clamp(decimals, -300, 300);
  char text[64];
  // "%.15e" writes one digit before the point and 15 after, so `digits` gets 16 significant
  // digits: p[0], then p[2] to p[16]; p[17] is the 'e', and p + 18 is the signed exponent that
  // atoi reads.
  std::snprintf(text, sizeof text, "%.15e", value);
  // text: [-]d.ddddddddddddddde±x
  bool negative = text[0] == '-';
  const char* p = text + (negative ? 1 : 0);
  char digits[17];
  digits[0] = p[0];
  std::memcpy(digits + 1, p + 2, 15);
  int exponent = std::atoi(p + 18);
  // Trace of ROUND(2.675, 2): the text is 2.675000000000000e+00, so exponent 0 and keep 3;
  // digits[3] is '5', so kept becomes 267 + 1 = 268, and the scale 10^2 divides it to 2.68.
  int keep = exponent + 1 + decimals;  // significant digits kept
  // With all 16 digits kept there is nothing to round, and the value is returned as it stands.
  if (keep >= 16) return value;
  // The rounding digit lies before the first significant digit, so the result is zero with the
  // value's sign.
  if (keep < 0) return negative ? -0.0 : 0.0;
  // keep 0 still works: ROUND(0.6, 0) gives exponent -1 and keep 0; digits[0] is '6', so kept is 1
  // and the scale 10^0 gives 1.
  bool up = digits[keep] >= '5';
  long double kept = 0;
  // At most 15 digits are gathered, which a double holds exactly.
  for (int i = 0; i < keep; ++i) kept = kept * 10 + (digits[i] - '0');
  if (up) kept += 1;
  long double scale =
      std::pow(10.0L, static_cast<long double>(std::abs(exponent + 1 - keep)));
  // A negative exponent + 1 - keep means decimals remain, so divide; otherwise multiply.
  // ROUND(1234, -2): keep is 2, kept is 12, and 12 * 10^2 is 1200.
  long double result = exponent + 1 - keep >= 0 ? kept * scale : kept / scale;
  return static_cast<double>(negative ? -result : result);
}

void FuncRoundFloat(ExprNode* node) {
  Put<double>(node, RoundDecimal(Arg<double>(node, 0), Arg<int32_t>(node, 1)));
}

void FuncRoundInt(ExprNode* node) {
  // A whole number has no decimals, so decimals of 0 or more leave it unchanged. Negative decimals
  // round through RoundDecimal: ROUND(1250, -2) gives 1300.
  int32_t v = Arg<int32_t>(node, 0);
  int32_t d = Arg<int32_t>(node, 1);
  if (d >= 0) {
    Put<int32_t>(node, v);
    return;
  }
  Put<int32_t>(node, static_cast<int32_t>(RoundDecimal(v, d)));
}

// MOD(a, b): the remainder with the sign of the divisor, as dBase gives it
// (MOD(-7, 3) is 2).
void FuncModInt(ExprNode* node) {
  // Working in 64 bits keeps a % b and r += b within range for any 32-bit operands. MOD(-7, 3): -7
  // % 3 is -1 in C++, whose sign differs from 3, so r becomes 2; MOD(7, -3) gives 1 - 3 = -2.
  int64_t a = Arg<int32_t>(node, 0);
  int64_t b = Arg<int32_t>(node, 1);
  if (b == 0) throw platform::EDivByZero();
  int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  Put<int32_t>(node, static_cast<int32_t>(r));
}

template <typename A, typename B>
void FuncModFloat(ExprNode* node) {
  // Mixed integer and float operands are both widened to double first. MOD(-7.5, 2): fmod gives
  // -1.5, whose sign differs from 2, so the result is 0.5.
  double a = static_cast<double>(Arg<A>(node, 0));
  double b = static_cast<double>(Arg<B>(node, 1));
  if (b == 0) throw platform::EDivByZero();
  double r = std::fmod(a, b);
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  Put<double>(node, r);
}

template <typename A, typename B, typename R, bool kMax>
void FuncMinMax(ExprNode* node) {
  // Both operands are converted to R before comparing, so MIN(2, 1.5) compares 2.0 with 1.5. When
  // the two are equal, `a` is returned.
  R a = static_cast<R>(Arg<A>(node, 0));
  R b = static_cast<R>(Arg<B>(node, 1));
  Put<R>(node, kMax ? (a < b ? b : a) : (b < a ? b : a));
}

// ---- Dates
// ---------------------------------------------------------------------

// A blank date field holds day 0 here: it has no year, month or day.
bool DateParts(double value, int& year, int& month, int& day) {
  // All three parts are zeroed first, so any caller that ignores a false answer still sees 0 for
  // the year, month and day.
  year = month = day = 0;
  if (value == 0 || !std::isfinite(value) || value < -693593.0 ||
      value >= 2958466.0) {
    return false;
  }
  platform::DecodeDate(value, year, month, day);
  return true;
}

void FuncDate(ExprNode* node) { Put<double>(node, platform::Date()); }

// CDOW(date), CMONTH(date): the English names dBase gives; a blank date
// gives "".
void FuncCdow(ExprNode* node) {
  static const char* const kDays[] = {"Sunday",    "Monday",   "Tuesday",
                                      "Wednesday", "Thursday", "Friday",
                                      "Saturday"};
  int year, month, day;
  double value = Arg<double>(node, 0);
  if (!DateParts(value, year, month, day)) {
    PutText(node, "");
    return;
  }
  // Day 0, 30 December 1899, was a Saturday.
  auto whole = static_cast<int64_t>(std::floor(value));
  // Index 0 is Sunday. Day 0 gives (0 + 13) % 7 = 6, Saturday. Day -1 gives (-1 + 13) % 7 = 5,
  // Friday; the + 7 keeps a negative remainder from indexing before the table.
  PutText(node, kDays[((whole % 7) + 7 + 6) % 7]);
}

void FuncCmonth(ExprNode* node) {
  static const char* const kMonths[] = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  int year, month, day;
  if (!DateParts(Arg<double>(node, 0), year, month, day)) {
    PutText(node, "");
    return;
  }
  // DateParts answered true, so month counts from 1 and month - 1 indexes the table.
  PutText(node, kMonths[month - 1]);
}

template <int kPart>
void FuncDatePart(ExprNode* node) {
  int parts[3];
  // The answer of DateParts is not needed: for a blank date all three parts are already 0. kPart
  // 0, 1 and 2 give the year, month and day, as registered below.
  DateParts(Arg<double>(node, 0), parts[0], parts[1], parts[2]);
  Put<int32_t>(node, parts[kPart]);
}

// DTOC(date): "MM/DD/YY", dBase's default date format (SET DATE AMERICAN,
// century off); a blank date gives "  /  /  ".
void FuncDtoc(ExprNode* node) {
  int year, month, day;
  char text[16] = "  /  /  ";
  if (DateParts(Arg<double>(node, 0), year, month, day)) {
    // Each field is taken modulo 100, so the text is always 8 characters; a four-digit year keeps
    // only its last two digits.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", month % 100, day % 100,
                  year % 100);
  }
  // Appends exactly 8 bytes, leaving out the terminator that snprintf wrote.
  node->res.Append(text, 8);
}

// CTOD(text): month, day and year in that order, as DTOC writes them, any
// non-digits between; a two-digit year is in the 1900s (dBase's default
// epoch). A text that is no date gives a blank date.
void FuncCtod(ExprNode* node) {
  std::string_view t = Text(node, 0);
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int part = 0;
  // Digits build the current part. A non-digit moves on to the next part only after the current
  // one has digits, so leading or repeated separators are skipped. The loop ends once a third part
  // is closed, and only the first 4 digits of a part add to its value.
  for (size_t i = 0; i < t.size() && part < 3; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      if (digits[part] < 4) parts[part] = parts[part] * 10 + (c - '0');
      ++digits[part];
    } else if (digits[part] > 0) {
      ++part;
    }
  }
  int year = parts[2];
  // A year written with 1 or 2 digits is put in the 1900s (87 becomes 1987, 7 becomes 1907); one
  // written with 3 or more digits is taken as it stands.
  if (digits[2] > 0 && digits[2] <= 2) year += 1900;
  platform::TDateTime value = 0;
  // Any part without digits, or a combination TryEncodeDate rejects such as month 13, leaves the
  // blank date 0.
  if (digits[0] == 0 || digits[1] == 0 || digits[2] == 0 ||
      !platform::TryEncodeDate(year, parts[0], parts[1], value)) {
    value = 0;
  }
  Put<double>(node, value);
}

// ---- Choice and the record
// -------------------------------------------------------

template <typename T>
void FuncIif(ExprNode* node) {
  // The condition's first byte is tested, since logical values are stored as one byte (see
  // FuncDeleted). Index 1 is the first choice and index 2 the second.
  Put<T>(node, Arg<T>(node, *node->Arg(0) != 0 ? 1 : 2));
}

void FuncIifText(ExprNode* node) {
  PutText(node, Text(node, *node->Arg(0) != 0 ? 1 : 2));
}

void FuncRecno(ExprNode* node) {
  // Reads the record number from g_eval_context at each evaluation; AddVarying registers this
  // word, because its value depends on the record.
  Put<int32_t>(node, g_eval_context->record_number);
}

void FuncDeleted(ExprNode* node) {
  Put<std::uint8_t>(node, g_eval_context->deleted ? 1 : 0);
}

// ---- Registration
// ------------------------------------------------------------

void Add(TExpressList& list, const char* name, const char* types, int min_args,
         ExprType result, TExprFunc routine, const char* description,
         const char* alias = "") {
  // `types` holds one letter per argument, and `alias` gives a second name (REPL for REPLICATE);
  // an empty alias is the default.
  list.Add(TFunction::NewFunction(name, alias, types, min_args, result, routine,
                                  description));
}

// A function of the record being read or of the moment (TFunction::Varies).
void AddVarying(TExpressList& list, const char* name, ExprType result,
                TExprFunc routine, const char* description) {
  // A varying word takes no arguments; it differs from Add only by the SetVaries mark.
  std::unique_ptr<TFunction> function =
      TFunction::NewFunction(name, "", "", 0, result, routine, description);
  function->SetVaries();
  list.Add(std::move(function));
}

void AddTextFunctions(TExpressList& list) {
  // TRIM and RTRIM are two names for the same routine, registered separately instead of through an
  // alias.
  Add(list, "TRIM", "S", 1, etText, FuncTrim, "text without trailing spaces");
  Add(list, "RTRIM", "S", 1, etText, FuncTrim, "text without trailing spaces");
  Add(list, "LTRIM", "S", 1, etText, FuncLTrim, "text without leading spaces");
  Add(list, "ALLTRIM", "S", 1, etText, FuncAllTrim,
      "text without leading and trailing spaces");
  Add(list, "LEN", "S", 1, etInteger, FuncLen, "length of a text");
  Add(list, "LEFT", "SI", 2, etText, FuncLeft, "first characters: LEFT(t, n)");
  Add(list, "RIGHT", "SI", 2, etText, FuncRight,
      "last characters: RIGHT(t, n)");
  Add(list, "AT", "SS", 2, etInteger, FuncAt,
      "position of a text in another: AT(part, text)");
  Add(list, "SPACE", "I", 1, etText, FuncSpace, "n spaces");
  Add(list, "REPLICATE", "SI", 2, etText, FuncReplicate,
      "a text n times: REPLICATE(t, n)", "REPL");
  Add(list, "ASC", "S", 1, etInteger, FuncAsc, "code of the first character");
  Add(list, "CHR", "I", 1, etText, FuncChr, "the character of a code");
}

// The signs in front of an operand ("-PRECO"), which the compiler names
// "-@" and "+@"; they bind tighter than any other operator.
void AddSigns(TExpressList& list) {
  const int p = kPrecedenceSign;
  auto sign = [&](const char* name, const char* types, ExprType result,
                  TExprFunc routine) {
    // The description is "negation" for "-@" and "plus" for "+@", chosen by the name's first
    // character.
    list.Add(TFunction::NewOperator(name, types, p, result, routine,
                                    name[0] == '-' ? "negation" : "plus"));
  };
  sign("-@", "F", etFloat, FuncNegate<double>);
  sign("-@", "I", etInteger, FuncNegate<int32_t>);
  sign("-@", "L", etLargeInteger, FuncNegate<int64_t>);
  sign("+@", "F", etFloat, FuncSame<double>);
  sign("+@", "I", etInteger, FuncSame<int32_t>);
  sign("+@", "L", etLargeInteger, FuncSame<int64_t>);
}

void AddNumberFunctions(TExpressList& list) {
  Add(list, "VAL", "S", 1, etFloat, FuncVal, "the number a text starts with");
  // ABS, INT, MIN and MAX each have one routine per type letter, and each result keeps its
  // operand's type.
  Add(list, "ABS", "F", 1, etFloat, FuncAbs<double>, "absolute value");
  Add(list, "ABS", "I", 1, etInteger, FuncAbs<int32_t>, "absolute value");
  Add(list, "ABS", "L", 1, etLargeInteger, FuncAbs<int64_t>, "absolute value");
  Add(list, "INT", "F", 1, etFloat, FuncIntFloat, "integer part");
  Add(list, "INT", "I", 1, etInteger, FuncSame<int32_t>, "integer part");
  Add(list, "INT", "L", 1, etLargeInteger, FuncSame<int64_t>, "integer part");
  Add(list, "ROUND", "FI", 2, etFloat, FuncRoundFloat,
      "rounded to n decimals: ROUND(value, n)");
  // ROUND of a whole number stays a whole number; see FuncRoundInt.
  Add(list, "ROUND", "II", 2, etInteger, FuncRoundInt,
      "rounded to n decimals: ROUND(value, n)");
  Add(list, "MOD", "II", 2, etInteger, FuncModInt, "remainder: MOD(a, b)");
  // Only MOD of two integers stays an integer; any float operand makes the result a float.
  Add(list, "MOD", "FF", 2, etFloat, FuncModFloat<double, double>,
      "remainder: MOD(a, b)");
  Add(list, "MOD", "FI", 2, etFloat, FuncModFloat<double, int32_t>,
      "remainder: MOD(a, b)");
  Add(list, "MOD", "IF", 2, etFloat, FuncModFloat<int32_t, double>,
      "remainder: MOD(a, b)");
  Add(list, "MIN", "II", 2, etInteger,
      FuncMinMax<int32_t, int32_t, int32_t, false>, "smaller value");
  Add(list, "MIN", "FF", 2, etFloat, FuncMinMax<double, double, double, false>,
      "smaller value");
  Add(list, "MIN", "FI", 2, etFloat, FuncMinMax<double, int32_t, double, false>,
      "smaller value");
  Add(list, "MIN", "IF", 2, etFloat, FuncMinMax<int32_t, double, double, false>,
      "smaller value");
  Add(list, "MIN", "LL", 2, etLargeInteger,
      FuncMinMax<int64_t, int64_t, int64_t, false>, "smaller value");
  // Dates are read and written as doubles, so MIN and MAX of dates reuse the double routine with
  // the date result type.
  Add(list, "MIN", "DD", 2, etDateTime,
      FuncMinMax<double, double, double, false>, "earlier date");
  Add(list, "MAX", "II", 2, etInteger,
      FuncMinMax<int32_t, int32_t, int32_t, true>, "larger value");
  Add(list, "MAX", "FF", 2, etFloat, FuncMinMax<double, double, double, true>,
      "larger value");
  Add(list, "MAX", "FI", 2, etFloat, FuncMinMax<double, int32_t, double, true>,
      "larger value");
  Add(list, "MAX", "IF", 2, etFloat, FuncMinMax<int32_t, double, double, true>,
      "larger value");
  Add(list, "MAX", "LL", 2, etLargeInteger,
      FuncMinMax<int64_t, int64_t, int64_t, true>, "larger value");
  Add(list, "MAX", "DD", 2, etDateTime,
      FuncMinMax<double, double, double, true>, "later date");
}

void AddDateFunctions(TExpressList& list) {
  AddVarying(list, "DATE", etDateTime, FuncDate, "today");
  Add(list, "YEAR", "D", 1, etInteger, FuncDatePart<0>, "year of a date");
  Add(list, "MONTH", "D", 1, etInteger, FuncDatePart<1>, "month of a date");
  Add(list, "DAY", "D", 1, etInteger, FuncDatePart<2>, "day of a date");
  Add(list, "DTOC", "D", 1, etText, FuncDtoc, "date as MM/DD/YY");
  Add(list, "CDOW", "D", 1, etText, FuncCdow, "name of the day of the week");
  Add(list, "CMONTH", "D", 1, etText, FuncCmonth, "name of the month");
  Add(list, "CTOD", "S", 1, etDateTime, FuncCtod, "MM/DD/YY as a date");
}

void AddOtherFunctions(TExpressList& list) {
  // There are six overloads, one per result type; both choices must have the same type, as there
  // is no mixed overload.
  Add(list, "IIF", "BSS", 3, etText, FuncIifText,
      "choice: IIF(condition, if true, if false)");
  Add(list, "IIF", "BII", 3, etInteger, FuncIif<int32_t>,
      "choice: IIF(condition, if true, if false)");
  Add(list, "IIF", "BFF", 3, etFloat, FuncIif<double>,
      "choice: IIF(condition, if true, if false)");
  Add(list, "IIF", "BLL", 3, etLargeInteger, FuncIif<int64_t>,
      "choice: IIF(condition, if true, if false)");
  Add(list, "IIF", "BDD", 3, etDateTime, FuncIif<double>,
      "choice: IIF(condition, if true, if false)");
  Add(list, "IIF", "BBB", 3, etLogical, FuncIif<std::uint8_t>,
      "choice: IIF(condition, if true, if false)");
  AddVarying(list, "RECNO", etInteger, FuncRecno, "number of the record");
  AddVarying(list, "DELETED", etLogical, FuncDeleted,
             "whether the record is marked deleted");
}

}  // namespace

// These calls register the words in this order; when AddWords copies them, the overloads of one
// name keep that order.
void AddLibraryWords(TExpressList& list) {
  AddSigns(list);
  AddTextFunctions(list);
  AddNumberFunctions(list);
  AddDateFunctions(list);
  AddOtherFunctions(list);
}

}  // namespace expr
