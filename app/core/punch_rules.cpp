#include "app/core/punch_rules.h"

#include <cmath>
#include <cstdint>

#include "db/dataset.h"
#include "db/fields.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr double kMSecsPerDay = 86400000.0;

std::int64_t ToMSecs(platform::TDateTime value) {
  return std::llround(value * kMSecsPerDay);
}

constexpr const char* kScheduleFields[4] = {"ENTRADA", "S_ALMOCO", "E_ALMOCO",
                                            "SAIDA"};
constexpr const char* kWindowTypes[4] = {"E", "S", "E", "S"};

}  // namespace

std::optional<std::string> ClassifyPunch(const TPunchSettings& settings,
                                         const TPunchSchedule& schedule,
                                         platform::TDateTime now) {
  std::array<std::int64_t, 8> limits{};
  for (int i = 0; i < 8; ++i) {
    limits[i] = ToMSecs(platform::StrToTime(settings.limits[i]));
  }
  std::array<std::int64_t, 4> times{};
  for (int i = 0; i < 4; ++i) {
    times[i] = ToMSecs(platform::StrToDateTime(schedule[i]));
  }
  platform::StrToTime(settings.noturno);  // must be valid; not used
  const std::int64_t t = ToMSecs(now);
  for (int i = 0; i < 4; ++i) {
    if (times[i] - limits[i] <= t && t <= times[i] + limits[i + 4]) {
      return std::string(kWindowTypes[i]);
    }
  }
  if (settings.fora_limite == "B") return std::nullopt;
  return settings.fora_limite;
}

std::string RefusedPunchText() {
  return "FORA DO HOR\xC1RIO DE TRABALHO !\r Bloqueada a entrada/Sa\xED"
         "da ";
}

std::string UnknownCardText() { return "PESSOA N\xC3O CADASTRADA!"; }

std::string BusyTableText(const std::string& file_waited_for,
                          int32_t wait_limit_ms) {
  const std::string table = platform::ChangeFileExt(
      platform::ExtractFileName(file_waited_for), ".dbf");
  std::string seconds = std::to_string(wait_limit_ms / 1000);
  if (wait_limit_ms % 1000 != 0) {
    seconds += "," + std::to_string(1000 + wait_limit_ms % 1000).substr(1);
    while (seconds.back() == '0') seconds.pop_back();
  }
  return "A tabela " + table + " est\xE1 em uso por outro programa h\xE1 " +
         seconds +
         " s.\rA marca\xE7\xE3o N\xC3O foi gravada: passe o "
         "cart\xE3o de novo.";
}

TPunchRecorder::TPunchRecorder(db::TDataSet& pessoas, db::TDataSet& mov,
                               db::TDataSet& conf,
                               const platform::TClock& clock)
    : pessoas_(pessoas), mov_(mov), conf_(conf), clock_(clock) {}

TPunchSettings TPunchRecorder::ReadSettings() const {
  TPunchSettings settings;
  for (int i = 0; i < 8; ++i) {
    settings.limits[i] =
        conf_.FieldByName("LIMITE" + std::to_string(i + 1)).AsString();
  }
  settings.noturno = conf_.FieldByName("NOTURNO").AsString();
  settings.fora_limite = conf_.FieldByName("FORALIMITE").AsString();
  return settings;
}

TPunchSchedule TPunchRecorder::ReadSchedule() const {
  TPunchSchedule schedule;
  for (int i = 0; i < 4; ++i) {
    schedule[i] = pessoas_.FieldByName(kScheduleFields[i]).AsString();
  }
  return schedule;
}

TPunchResult TPunchRecorder::Record(std::string_view card,
                                    const TEvents& events) {
  TPunchResult result;
  if (!pessoas_.Locate("Numero", db::TVariant(std::string(card)), {})) {
    return result;  // poUnknownCard
  }
  result.numero = pessoas_.FieldByName("NUMERO").AsString();
  result.nome = pessoas_.FieldByName("NOME").AsString();
  if (events.person_found) events.person_found(result);

  mov_.Insert();
  try {
    mov_.FieldByName("NUMERO").SetAsString(card);
    // One reading of the clock gives the date and the time: read twice, a
    // punch at the last millisecond of a day would get that day's date and
    // the next day's 00:00:00.
    const platform::TDateTime clock_now = clock_.Now();
    result.date = std::floor(clock_now);
    mov_.FieldByName("DATA").SetAsDateTime(result.date);
    result.now = platform::TimeOf(clock_now);
    // Another station may have saved the settings since the last punch:
    // they are read from the file again (an edit in progress on this
    // station's settings page is left alone).
    if (conf_.State() == db::dsBrowse) {
      conf_.Refresh();
      conf_.First();
    }
    const TPunchSettings settings = ReadSettings();
    // The time conversions of the limits come before HORA is set, as the
    // type is decided from the same reading of the clock.
    for (const std::string& limit : settings.limits) platform::StrToTime(limit);
    mov_.FieldByName("HORA").SetAsString(
        platform::FormatDateTime("hh:nn:ss", result.now));
    std::optional<std::string> tipo =
        ClassifyPunch(settings, ReadSchedule(), result.now);
    if (!tipo) {
      result.outcome = poRefused;
      if (events.refused) events.refused();
      mov_.Cancel();
      return result;
    }
    result.tipo = *tipo;
    mov_.FieldByName("TIPO").SetAsString(result.tipo);
    mov_.Post();
    result.outcome = poStored;
    return result;
  } catch (...) {
    if (mov_.State() == db::dsInsert || mov_.State() == db::dsEdit) {
      mov_.Cancel();
    }
    throw;
  }
}

}  // namespace app
