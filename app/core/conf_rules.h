// Settings record rules without widgets: the defaults of a new settings
// record and the texts of the window bounds the configuration page shows.
#ifndef APP_CORE_CONF_RULES_H_
#define APP_CORE_CONF_RULES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sysutils.h"

namespace db {
class TDataSet;
}

namespace app {

// Writes the defaults into the current record of the settings dataset (edit
// or insert state): TAMANHO 6, LIMITE1 "01:00:00", LIMITE5 "03:49:00",
// LIMITE2 and LIMITE6 "00:10:00", LIMITE3 "00:49:00", LIMITE7 "01:00:00",
// LIMITE4 "03:59:00", LIMITE8 "12:59:00", NOTURNO "18:00:00", FORALIMITE
// "E", EXTRA "S". FLAG is left alone.
void SetConfDefaults(db::TDataSet& conf);

// Makes sure the settings table holds a record: when it has none, inserts
// one (the insert hook writes the defaults), writes the defaults once more
// and posts it. In any case goes to the first record.
void EnsureConfRecord(db::TDataSet& conf);

// "hh:nn" of a window bound: the time of day of `value` as the workstation
// formats it (whole days dropped; a negative value shows the time of day of
// its absolute value).
std::string WindowBoundText(platform::TDateTime value);

// The text edTamanho shows for a stored TAMANHO (blank reads as 0): the
// plain integer, with "0" replaced by "6".
std::string CardLengthText(std::int32_t tamanho);

}  // namespace app

#endif  // APP_CORE_CONF_RULES_H_
