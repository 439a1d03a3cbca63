// Message texts of the expression compiler, in one table: the compiler and
// the tests both use these constants. "%s" is filled by
// platform::FormatText.
#ifndef EXPR_DBF_PRSSTR_H_
#define EXPR_DBF_PRSSTR_H_

namespace expr {

// Registering words.
inline constexpr char kStrTooManyArguments[] = "Too many arguments";

// Token resolution.
inline constexpr char kStrUnknownVariable[] = "Unknown variable '%s' found.";
// A name followed by a bracket that is neither a function nor a name the
// parser resolves.
inline constexpr char kStrUnknownFunction[] = "Unknown function '%s'.";

// A word between dots that the language does not have (".AND." and its
// kind are known).
inline constexpr char kStrUnknownDottedWord[] = "Unknown word '%s'.";
// An integer literal beyond the 64-bit range.
inline constexpr char kStrNumberTooLarge[] =
    "'%s' is too large: numbers here hold at most 19 digits "
    "(9223372036854775807)";

// Syntax checks, in the order they are made.
inline constexpr char kStrUnequalBrackets[] = "Unequal brackets";
inline constexpr char kStrMissingOperatorBetween[] =
    "Missing operator between '%s' and '%s'";
inline constexpr char kStrMissingClosingBracket[] = "Missing closing bracket";
inline constexpr char kStrMissingOperatorBrackets[] =
    "Missing operator between )(";
inline constexpr char kStrMissingOperatorAfterBracket[] =
    "Missing operator between ) and constant/variable";
inline constexpr char kStrMissingOperatorBeforeBracket[] =
    "Missing operator between constant/variable and (";

// Building the tree.
inline constexpr char kStrOperatorFunctionMissing[] =
    "Operator/function missing";
inline constexpr char kStrEmptyExpression[] = "Expression is empty";
// Deeper nesting than kMaxExpressionDepth (dbf_prscore.h): the compiler's
// steps recurse once per level, so a bound keeps the stack safe.
inline constexpr char kStrExpressionTooComplex[] =
    "expression too complex: more than %s levels of operators, functions "
    "and brackets";

// Evaluation: a value no type of the language holds, and what a function
// cannot give.
inline constexpr char kStrNumericOverflow[] =
    "numeric overflow: the result of '%s' is beyond 64 bits";
inline constexpr char kStrNarrowOverflow[] =
    "numeric overflow: %s does not fit where a 32-bit whole number is "
    "taken";
inline constexpr char kStrBadArgument[] = "%s(%s): %s";

// Type check: the states 1 to 4 of a failed argument check.
inline constexpr char kStrTooFewArgs[] =
    "Function or operand has too few arguments";
inline constexpr char kStrArgTypeMismatch[] = "Argument type mismatch";
inline constexpr char kStrTooManyArgs[] =
    "Function or operand has too many arguments";
inline constexpr char kStrNoFunctionRemoveBrackets[] =
    "No function with this name, remove brackets for variable";

}  // namespace expr

#endif  // EXPR_DBF_PRSSTR_H_
