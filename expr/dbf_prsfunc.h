// The vocabulary of the key-expression language: every operator and function
// word, grouped into seven global word lists from which each parser builds
// its own word list.
//
// The lists are built once, on first use, and released at program end. They
// are only read afterwards, apart from the reference counts of their words,
// which change as parsers add and drop them on the program's one thread.
//
// General word list (208 words), registered in this order:
//   "(", ")", ","
//   "+" SS->S (concatenation), then for each of "+", "-", "*":
//       FF FI IF ->F, II ->L, FL ->F, IL ->L, LF ->F, LL LI ->L
//   "/" for the same nine pairs, always ->F (7 / 2 is 3.5, as in dBase)
//   "^" and "**" for the same nine pairs ->F
//   "+" DI DF DL ID FD LD ->D, "-" DI DF DL ->D, "-" DD ->I (days)
//   "=", "<", ">", "<=", ">=", "<>", "==" for FF FI II IF LL LF LI FL IL DD
//   "NOT" B, "AND" BB, "OR" BB, "$" SS->B
//   STR(F[,I[,I]]), STR(I[,I[,I]]), STR(L[,I[,I]]), DTOS(D),
//   SUBSTR/SUBS(S,I[,I]), UPPERCASE/UPPER(S), LOWERCASE/LOWER(S), then the
//   library of dbf_prslib.cpp: the signs "-@" and "+@" (F, I, L),
//   TRIM RTRIM LTRIM ALLTRIM LEN LEFT RIGHT AT SPACE
//   REPLICATE/REPL ASC CHR, VAL ABS INT ROUND MOD MIN MAX, DATE YEAR MONTH
//   DAY DTOC CTOD CDOW CMONTH, IIF RECNO DELETED
// Text comparisons (SS->B, "==" among them) live in their own lists.
// Precedences: see kPrecedenceSign and the constants after it.
//
// Arithmetic: an integer meeting a float becomes a double, an integer
// meeting a 64-bit integer is sign-extended, a 64-bit integer meeting a
// float becomes a double. Float operations run in extended precision and
// store a double. Whole-number sums, differences and products are 64-bit;
// one beyond 64 bits is refused (EParserException "numeric overflow"),
// never wrapped, and so is a 64-bit value where a word takes a 32-bit one
// (the compiler narrows such arguments with a check). Division by zero
// raises platform::EDivByZero (a float division by zero would otherwise
// yield an infinity or NaN that sorts and compares unpredictably).
//
// Cases the language leaves open, as answered here:
//   SUBSTR(t, s, c)  a start below 1 counts as 1; a start beyond the end
//                    plus one, or a count of 0 or less, gives "".
//   STR              a number its width cannot hold gives the width in "*";
//                    the decimals give way first (STR(1234.567, 6, 2) is
//                    "1234.6"); floats round half away from zero from the
//                    16 significant digits they are stored with.
//   STR              a width of 0 or less gives "" (whatever the decimals);
//                    negative decimals count as none (no "." at all for an
//                    integer, 0 for a float); widths and decimals above 255
//                    count as 255, so a slip like STR(N, 100000000) cannot
//                    ask for gigabytes per record. Floats with more integer
//                    digits than 16 are written in full, zeros after the
//                    16th significant digit; infinities give "INF"/"-INF",
//                    NaN "NAN".
//   DTOS             a blank date (day 0) gives 8 spaces, as dBase; a day
//                    count outside 1 January 0001 - 31 December 9999 (or
//                    NaN) gives "00000000".
//   STR              without a width: width 10 (dBase's), right-justified.
//   SPACE, REPLICATE at most 65535 characters; SPACE of more is refused,
//                    CHR of a code outside 0-255 too.
//   SUBSTR           without a count: to the end of the text.
//   CDOW, CMONTH     English names; a blank date gives "".
//   LEFT, RIGHT      a count below 0 gives "", above the length the text.
//   VAL              the number the text starts with after its leading
//                    spaces (sign, digits, one point); 0 when none.
//   ROUND            half away from zero at the decimal digit the value is
//                    written with: ROUND(2.675, 2) is 2.68.
//   MOD              the sign of the divisor: MOD(-7, 3) is 2; 0 divisor
//                    raises EDivByZero.
//   dates            day 0 is a blank date: YEAR, MONTH, DAY give 0, DTOC
//                    "  /  /  ". DTOC writes MM/DD/YY and CTOD reads it
//                    (dBase's defaults: SET DATE AMERICAN, century off,
//                    two-digit years in the 1900s); a text that is no date
//                    gives a blank date.
//   IIF              both choices are evaluated.
#ifndef EXPR_DBF_PRSFUNC_H_
#define EXPR_DBF_PRSFUNC_H_

#include "expr/dbf_prsdef.h"

namespace expr {

// Precedences of the operators (a higher number binds more loosely), as
// dBase binds them: signs, then the power, then products and quotients,
// then sums and differences, then comparisons, NOT, AND, OR. Operators of
// two operands that bind alike group from the left.
inline constexpr int kPrecedenceSign = 10;
inline constexpr int kPrecedencePower = 20;
inline constexpr int kPrecedenceProduct = 30;
inline constexpr int kPrecedenceArithmetic = 40;
inline constexpr int kPrecedenceComparison = 80;
inline constexpr int kPrecedenceNot = 85;
inline constexpr int kPrecedenceAnd = 90;
inline constexpr int kPrecedenceOr = 100;

// Widest text STR writes, and most decimals it writes; also the most
// spaces SPACE writes.
inline constexpr int kMaxStrWidth = 255;
// Longest text REPLICATE builds.
inline constexpr int kMaxTextWidth = 65535;
// STR's width when none is given, as dBase has it.
inline constexpr int kDefaultStrWidth = 10;

// Adds the functions of dbf_prslib.cpp (text, numbers, dates, IIF, RECNO,
// DELETED) to `list`; the general list holds them.
void AddLibraryWords(TExpressList& list);

// The seven global lists.
TExpressList& GeneralWordList();
// Text "<", ">", "<=", ">=", "<>" by the locale collation, ignoring case.
TExpressList& NoCaseOrderWords();
// Text "=", exact, ignoring case.
TExpressList& NoCaseEqualWord();
// Text "=" with "*" wildcards at the ends of the right operand, ignoring
// case.
TExpressList& NoCaseWildcardEqualWord();
TExpressList& CaseOrderWords();
TExpressList& CaseEqualWord();
TExpressList& CaseWildcardEqualWord();

// Adds every word of `source` to `target`, in `source`'s order. Because a
// new word goes in front of its namesakes, the overloads of a name end up in
// `target` in the order they were registered.
void AddWords(TExpressList& target, TExpressList& source);

// The word list of a parser: the general words, then one ordering list and
// one "=" list chosen by the settings. The text comparison of a name comes
// first among its namesakes.
void AddStandardWords(TExpressList& target, bool ignore_case,
                      bool wildcard_equals);

}  // namespace expr

#endif  // EXPR_DBF_PRSFUNC_H_
