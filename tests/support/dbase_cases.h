// Expressions as dBase users write them, with the records dBase picks for
// each. One table of cases, run through the record filter's parser, an
// index tag's key parser and dbftool's --filter, over the same four
// records.
#ifndef TESTS_SUPPORT_DBASE_CASES_H_
#define TESTS_SUPPORT_DBASE_CASES_H_

#include <string_view>

namespace testing_support {

// The table: dbftool's --fields list, and the records as dbftool's JSON
// lines (record 3 leaves its date and numbers blank).
inline constexpr std::string_view kDbaseCaseFields =
    "NOME:C:10,QTD:N:5:0,DT:D:8,A:N:20:0,P:N:8:3";
inline constexpr std::string_view kDbaseCaseRecords[] = {
    R"({"NOME":"ana","QTD":1,"DT":"2024-03-05","A":12,"P":2.675})",
    R"({"NOME":"bia","QTD":22,"DT":"2024-03-06","A":9000000000000000000,"P":1})",
    R"({"NOME":"caio","QTD":333})",
    R"({"NOME":"Dora","QTD":4444,"DT":"2023-12-31","A":7,"P":10.5})",
};
// The same records field by field as stored, without padding: NOME,
// QTD, DT, A, P ("" for blank).
inline constexpr std::string_view kDbaseCaseValues[][5] = {
    {"ana", "1", "20240305", "12", "2.675"},
    {"bia", "22", "20240306", "9000000000000000000", "1.000"},
    {"caio", "333", "", "", ""},
    {"Dora", "4444", "20231231", "7", "10.500"},
};

struct TDbaseCase {
  std::string_view expression;
  // The records dBase picks, by number, in file order.
  std::string_view picks;
  // Compares a text field with a literal: the key parser reads text fields
  // as stored (blank-padded, "=" exact), so only filters take it.
  bool filter_only = false;
};

inline constexpr TDbaseCase kDbaseCases[] = {
    // The record's number and mark.
    {"RECNO() < 2", "1"},
    {"RECNO() = 3", "3"},
    {".NOT. DELETED()", "1 2 3 4"},
    // Dotted words.
    {"QTD > 10 .AND. QTD < 1000", "2 3"},
    {"QTD = 1 .OR. .F.", "1"},
    {".t.", "1 2 3 4"},
    {"qtd = 22 .and. .not. .F.", "2"},
    // Precedence: products before sums, each from the left.
    {"2 * 3 + 4 = 10", "1 2 3 4"},
    {"5 - 3 - 1 = 1", "1 2 3 4"},
    {"10 / 2 * 5 = 25", "1 2 3 4"},
    {"QTD * 2 + 1 = 45", "2"},
    {"NOT QTD = 1 AND QTD < 400 OR QTD = 4444", "2 3 4"},
    {"-QTD + 1 = 0", "1"},
    // Numbers: exact to 64 bits, quotients with decimals, powers.
    {"100000 * 100000 = 10000000000", "1 2 3 4"},
    {"A > 1000", "2"},
    {"A = 9000000000000000000", "2"},
    {"A = 0", "3"},
    {"A + 1 = 9000000000000000001", "2"},
    {"7 / 2 = 3.5", "1 2 3 4"},
    {"QTD / 2 = 0.5", "1"},
    {"QTD ^ 2 = 484", "2"},
    {"QTD ** 2 > 1000", "3 4"},
    {"2 ^ 3 ^ 2 = 64", "1 2 3 4"},
    // Dates: date +- days, date - date, names.
    {"DTOS(DT + 30) == '20240404'", "1"},
    {"DTOS(30 + DT) == '20240405'", "2"},
    {"DTOS(DT - 5) == '20240229'", "1"},
    {"DT - CTOD('03/01/2024') = 4", "1"},
    {"DT - CTOD('03/01/2024') < 0", "3 4"},
    {"CDOW(DT) == 'Tuesday'", "1"},
    {"CMONTH(DT) == 'March'", "1 2"},
    {"CMONTH(DT) == 'December'", "4"},
    {"DTOS(DT) == '        '", "3"},
    // STR rounds the stored decimal and fills with stars.
    {"STR(P, 5, 2) == ' 2.68'", "1"},
    {"STR(P, 4, 1) == '10.5'", "4"},
    {"STR(QTD, 3) == '***'", "4"},
    {"STR(A, 19) == '9000000000000000000'", "2"},
    // Texts.
    {"SUBSTR(DTOS(DT), 5) == '0305'", "1"},
    {"'an' $ NOME", "1"},
    {"'ai' $ NOME .OR. 'or' $ NOME", "3 4"},
    {"SPACE(2) + 'x' == '  x'", "1 2 3 4"},
    {"QTD == 22", "2"},
    {"NOME = 'an'", "1", true},
    {"NOME = 'ana'", "1", true},
    {"NOME == 'an'", "", true},
    {"NOME == 'ana'", "1", true},
    {"NOME = 'd*'", "4", true},
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_DBASE_CASES_H_
