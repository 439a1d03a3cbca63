// Punch classification: the four windows, their inclusive bounds in
// fractions of a second, overlaps, midnight, the out-of-limit decision and
// the conversion errors, with no window involved.
#include "app/core/punch_rules.h"

#include <gtest/gtest.h>

#include "platform/sysutils.h"

namespace {

using app::ClassifyPunch;
using app::TPunchSchedule;
using app::TPunchSettings;

// Window i runs from the i-th schedule time minus limits[i-1] to that time plus limits[i+3], as
// the cases trace. Window 1 is 08:00 minus 01:00 to 08:00 plus 03:49, that is 07:00 to 11:49.
TPunchSettings DefaultSettings() {
  TPunchSettings s;
  s.limits = {"01:00:00", "00:10:00", "00:49:00", "03:59:00",
              "03:49:00", "00:10:00", "01:00:00", "12:59:00"};
  s.noturno = "18:00:00";
  // Decides a punch outside every window: B refuses it, and any other value, empty included,
  // becomes the type.
  s.fora_limite = "E";
  return s;
}

const TPunchSchedule kDefaultSchedule = {"08:00:00", "12:00:00", "13:00:00",
                                         "18:00:00"};

// Time as a fraction of a day, to the millisecond: At(12, 0, 0) is 43,200,000 / 86,400,000 = 0.5.
double At(int h, int m, int s, double ms = 0) {
  return (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

struct ClassifyCase {
  const char* name;
  double now;
  const char* fora;      // FORALIMITE
  const char* expected;  // nullptr: refused
};

// The windows give E, S, E, S. At the default settings they span 07:00-11:49, 11:50-12:10,
// 12:11-14:00 and 14:01 onward, and both bounds of each window are inside it.
TEST(PunchRulesTest, DefaultWindowsAndTheirEdges) {
  const ClassifyCase cases[] = {
      {"first instant of window 1", At(7, 0, 0), "E", "E"},
      {"just before window 1", At(6, 59, 59, 999), "S", "S"},
      {"last instant of window 1", At(11, 49, 0), "S", "E"},
      {"half a second after window 1", At(11, 49, 0, 500), "S", "S"},
      {"gap second between windows 1 and 2", At(11, 49, 30), "E", "E"},
      {"gap second, blocked", At(11, 49, 30), "B", nullptr},
      {"gap second, other value stored as is", At(11, 49, 30), "X", "X"},
      {"gap second, empty value stored as is", At(11, 49, 30), "", ""},
      {"window 2 start", At(11, 50, 0), "E", "S"},
      {"window 2 end", At(12, 10, 0), "E", "S"},
      {"window 3 start", At(12, 11, 0), "S", "E"},
      {"window 3 end", At(14, 0, 0), "S", "E"},
      {"window 4 start", At(14, 1, 0), "E", "S"},
      {"end of the day", At(23, 59, 59, 999), "E", "S"},
      {"before any window, blocked", At(5, 0, 0), "B", nullptr},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPunchSettings settings = DefaultSettings();
    settings.fora_limite = c.fora;
    std::optional<std::string> tipo =
        ClassifyPunch(settings, kDefaultSchedule, c.now);
    if (c.expected == nullptr) {
      EXPECT_FALSE(tipo.has_value());
    } else {
      ASSERT_TRUE(tipo.has_value());
      EXPECT_EQ(*tipo, c.expected);
    }
  }
}

TEST(PunchRulesTest, OverlappingWindowsTheEarlierWins) {
  TPunchSettings settings = DefaultSettings();
  settings.limits[4] = "05:00:00";  // window 1 now reaches 13:00
  // 12:00 is also inside window 2, an S window; the E answer shows window 1 is checked first.
  EXPECT_EQ(ClassifyPunch(settings, kDefaultSchedule, At(12, 0, 0)), "E");
}

TEST(PunchRulesTest, WindowPastMidnightDoesNotWrap) {
  TPunchSettings settings = DefaultSettings();
  settings.fora_limite = "B";
  TPunchSchedule schedule = {"23:00:00", "23:30:00", "23:40:00", "23:50:00"};
  // Windows 2 to 4 shrink to single instants, while window 1 spans 22:00 to 26:49 on the same
  // day's scale.
  settings.limits = {"01:00:00", "00:00:00", "00:00:00", "00:00:00",
                     "03:49:00", "00:00:00", "00:00:00", "00:00:00"};
  EXPECT_EQ(ClassifyPunch(settings, schedule, At(22, 0, 0)), "E");
  EXPECT_EQ(ClassifyPunch(settings, schedule, At(23, 59, 59)), "E");
  // 00:30 is not read as 24:30, so with B it is refused.
  EXPECT_FALSE(ClassifyPunch(settings, schedule, At(0, 30, 0)).has_value());
}

TEST(PunchRulesTest, NightThresholdTakesNoPartInTheDecision) {
  for (const char* noturno : {"00:00:00", "06:00:00", "18:00:00", "23:59:59"}) {
    SCOPED_TRACE(noturno);
    TPunchSettings settings = DefaultSettings();
    settings.noturno = noturno;
    // 07:30 lies in window 1 and 18:30 in window 4 whatever the threshold.
    EXPECT_EQ(ClassifyPunch(settings, kDefaultSchedule, At(7, 30, 0)), "E");
    EXPECT_EQ(ClassifyPunch(settings, kDefaultSchedule, At(18, 30, 0)), "S");
  }
}

TEST(PunchRulesTest, ConversionErrorsNameTheFirstBadTextInReadingOrder) {
  struct ErrorCase {
    const char* name;
    std::function<void(TPunchSettings&, TPunchSchedule&)> spoil;
    const char* message;
  };
  // Limits are read first, then the schedule, then the threshold. Limits and threshold fail as
  // times and schedule entries as dates and times. An empty schedule entry is refused too.
  const ErrorCase cases[] = {
      {"limit", [](auto& s, auto&) { s.limits[2] = "xx"; },
       "'xx' is not a valid time"},
      {"limits before schedule",
       [](auto& s, auto& t) {
         s.limits[7] = "9";
         t[0] = "";
       },
       "'9' is not a valid time"},
      {"empty schedule", [](auto&, auto& t) { t[1] = ""; },
       "'' is not a valid date and time"},
      {"schedule before threshold",
       [](auto& s, auto& t) {
         t[3] = "18h";
         s.noturno = "x";
       },
       "'18h' is not a valid date and time"},
      {"threshold", [](auto& s, auto&) { s.noturno = "25:00:00"; },
       "'25:00:00' is not a valid time"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPunchSettings settings = DefaultSettings();
    TPunchSchedule schedule = kDefaultSchedule;
    c.spoil(settings, schedule);
    try {
      ClassifyPunch(settings, schedule, At(8, 0, 0));
      ADD_FAILURE() << "no error";
    } catch (const platform::EConvertError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
