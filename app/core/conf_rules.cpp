/*
 * Writes the defaults of a new settings record, makes sure such a record exists, and formats a
 * window bound and the card length for the configuration page.
 */
#include "app/core/conf_rules.h"

#include <cmath>

#include "db/dataset.h"
#include "db/fields.h"

namespace app {

void SetConfDefaults(db::TDataSet& conf) {
  conf.FieldByName("TAMANHO").SetAsInteger(6);
  conf.FieldByName("LIMITE1").SetAsString("01:00:00");
  conf.FieldByName("LIMITE5").SetAsString("03:49:00");
  conf.FieldByName("LIMITE2").SetAsString("00:10:00");
  conf.FieldByName("LIMITE6").SetAsString("00:10:00");
  conf.FieldByName("LIMITE3").SetAsString("00:49:00");
  conf.FieldByName("LIMITE7").SetAsString("01:00:00");
  conf.FieldByName("LIMITE4").SetAsString("03:59:00");
  conf.FieldByName("LIMITE8").SetAsString("12:59:00");
  conf.FieldByName("NOTURNO").SetAsString("18:00:00");
  conf.FieldByName("FORALIMITE").SetAsString("E");
  conf.FieldByName("EXTRA").SetAsString("S");
}

void EnsureConfRecord(db::TDataSet& conf) {
  // Only an empty table gets a record, so existing settings are never overwritten.
  if (conf.IsEmpty()) {
    conf.Insert();
    SetConfDefaults(conf);
    conf.Post();
  }
  // The cursor ends on the first record whether or not one was inserted.
  conf.First();
}

std::string WindowBoundText(platform::TDateTime value) {
  // For example 1.75 formats as "18:00:00" and keeps "18:00"; -1.75 gives the same.
  return platform::FormatDateTime("hh:nn:ss", std::fabs(value)).substr(0, 5);
}

std::string CardLengthText(std::int32_t tamanho) {
  std::string text = platform::IntToStr(tamanho);
  return text == "0" ? "6" : text;
}

}  // namespace app
