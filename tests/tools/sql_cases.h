// Tables of every level with the types `dbftool sql` maps, for the tests
// that load its output into SQLite and PostgreSQL: date-times, doubles,
// integers, currency, autoincrement values, FoxPro's binary double, and
// blank values.
#ifndef TESTS_TOOLS_SQL_CASES_H_
#define TESTS_TOOLS_SQL_CASES_H_

namespace tools_test {

struct TSqlLevelCase {
  int level;
  const char* fields;   // dbftool create --fields
  const char* records;  // a JSON array of records for dbftool append
};

inline constexpr TSqlLevelCase kSqlLevelCases[] = {
    {3, "NOME:C:10,DATA:D:8,QTD:N:5,OBS:M:10",
     R"([{"NOME": "Ação", "DATA": "2024-03-05", "QTD": -42, "OBS": "m"},
         {"NOME": "", "DATA": null, "QTD": null, "OBS": null}])"},
    {7, "ID:+:4,CONT:I:4,QUANDO:@:8,PESO:O:8,NOME:C:20,OBS:M:10",
     R"([{"CONT": -7, "QUANDO": "2024-03-05T08:00:30", "PESO": -1.5,
          "NOME": "João", "OBS": "Ação"},
         {"CONT": null, "QUANDO": null, "PESO": null, "NOME": "x"}])"},
    {25, "CONT:I:4,QUANDO:T:8,PRECO:Y:8:4,DBL:B:8,NOME:C:30",
     R"([{"CONT": -7, "QUANDO": "2024-03-05T23:59:59", "PRECO": 12.3456,
          "DBL": 1e100, "NOME": "AÇÃO"},
         {"CONT": 0, "QUANDO": null, "PRECO": -0.5, "DBL": 0.0,
          "NOME": ""}])"},
};

}  // namespace tools_test

#endif  // TESTS_TOOLS_SQL_CASES_H_
