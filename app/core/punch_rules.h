// Punch classification and recording, with no widgets: the window's punch
// field and `ponto --punch` both go through TPunchRecorder.
//
// A punch is classified against four tolerance windows, each a schedule
// time of the person and two limits of the settings record:
//
//   order  schedule   before    after     type
//   1      ENTRADA    LIMITE1   LIMITE5   "E"
//   2      S_ALMOCO   LIMITE2   LIMITE6   "S"
//   3      E_ALMOCO   LIMITE3   LIMITE7   "E"
//   4      SAIDA      LIMITE4   LIMITE8   "S"
//
// Window n holds the times t with schedule - before <= t <= schedule + after,
// both bounds included and nothing brought back into one day (a window
// reaching past midnight never matches the small hours). The first window
// that holds the punch gives its type; outside all of them the settings'
// FORALIMITE decides: "B" refuses the punch, any other text is stored as the
// type unchanged.
#ifndef APP_CORE_PUNCH_RULES_H_
#define APP_CORE_PUNCH_RULES_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/sysutils.h"

namespace db {
class TDataSet;
}

namespace app {

// The settings a punch reads, as the texts stored in conf.dbf.
struct TPunchSettings {
  std::array<std::string, 8> limits;  // LIMITE1 … LIMITE8
  std::string noturno;
  std::string fora_limite;
};

// A person's schedule texts in window order: ENTRADA, S_ALMOCO, E_ALMOCO,
// SAIDA.
using TPunchSchedule = std::array<std::string, 4>;

// The type of a punch at time of day `now` (a fraction of a day, with its
// fraction of a second), or nullopt when the punch is refused. Converts, in
// this order, LIMITE1 to LIMITE8 (EConvertError "'%s' is not a valid time"),
// the four schedule times ("'%s' is not a valid date and time") and NOTURNO,
// which must be a valid time but takes no part in the decision.
// Bounds are compared in whole milliseconds, so that a bound such as
// 08:00:00 - 01:00:00 equals the punch time 07:00:00.000 exactly.
std::optional<std::string> ClassifyPunch(const TPunchSettings& settings,
                                         const TPunchSchedule& schedule,
                                         platform::TDateTime now);

enum TPunchOutcome { poUnknownCard, poStored, poRefused };

struct TPunchResult {
  TPunchOutcome outcome = poUnknownCard;
  std::string numero;            // the person's NUMERO (ANSI text)
  std::string nome;              // the person's NOME
  std::string tipo;              // stored type; empty when refused
  platform::TDateTime date = 0;  // DATA of the punch
  platform::TDateTime now = 0;   // time of day used for HORA and the type
};

// The refusal text of a blocked punch (ANSI, with its carriage return).
std::string RefusedPunchText();
// "PESSOA NÃO CADASTRADA!" in ANSI.
std::string UnknownCardText();
// The message of a punch given up because another program kept a table busy
// longer than the wait limit, in ANSI: names the table ("mov.dbf", from the
// file waited for, which may be its index) and says the punch was not
// stored.
std::string BusyTableText(const std::string& file_waited_for,
                          int32_t wait_limit_ms);

// Records punches into the punch table. Borrows the three datasets (open,
// with the fields NUMERO, NOME, ENTRADA, S_ALMOCO, E_ALMOCO, SAIDA; NUMERO,
// DATA, HORA, TIPO; LIMITE1 … LIMITE8, NOTURNO, FORALIMITE) and the clock.
class TPunchRecorder {
 public:
  TPunchRecorder(db::TDataSet& pessoas, db::TDataSet& mov, db::TDataSet& conf,
                 const platform::TClock& clock);

  struct TEvents {
    // After the person was found (the result holds numero and nome).
    std::function<void(const TPunchResult&)> person_found;
    // A refused punch, before its record is cancelled.
    std::function<void()> refused;
  };

  // Looks `card` up by "Numero" (exact match) and stores or refuses one
  // punch. The people table is left on the person. On any error the new
  // punch record is cancelled, so nothing of it is stored, and the error
  // propagates.
  TPunchResult Record(std::string_view card, const TEvents& events);
  TPunchResult Record(std::string_view card) { return Record(card, {}); }

 private:
  TPunchSettings ReadSettings() const;
  TPunchSchedule ReadSchedule() const;

  db::TDataSet& pessoas_;
  db::TDataSet& mov_;
  db::TDataSet& conf_;
  const platform::TClock& clock_;
};

}  // namespace app

#endif  // APP_CORE_PUNCH_RULES_H_
