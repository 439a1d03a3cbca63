// Language drivers: the one-byte id a dBase III/IV table carries in its header
// (or the driver name of a dBase 7 table) names the code page of the table's
// text and the collation of its character keys. This file holds the table of
// drivers, the conversions between ids, names and (code page, language id)
// pairs, the default driver of new tables and the language check made when a
// production index is opened.
//
// Everything here is constant after start-up and may be read from any thread.
#ifndef PAGER_DBF_LANG_H_
#define PAGER_DBF_LANG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pager/Dbf_Collate.h"

namespace pager {

// One entry of the driver table.
//
// `name_part` holds the characters of the name part ("US0", "DE") in
// ascending byte order, first character in the lowest byte, followed by zero
// bytes; an empty part is 0. Id 0 holds kNamePartNone and id 0x8E, whose
// whole name is "BGDB868", kNamePartSpecial: neither can equal a text of up
// to three characters, whose highest byte is always zero.
struct TLangDriver {
  std::uint16_t code_page;
  std::uint32_t language_id;
  std::uint32_t name_part;
};

inline constexpr std::uint32_t kNamePartNone = 0xFF000000u;
inline constexpr std::uint32_t kNamePartSpecial = 0xFE000000u;
inline constexpr char kSpecialDriverName[] = "BGDB868";
inline constexpr int kSpecialDriverId = 0x8E;

// The entry of `id`; ids not in the table (and ids outside 0 to 255) give an
// entry of code page 0, language id 0 and an empty name part.
const TLangDriver& LangDriver(int id);

// Code page and language id of a driver id (0 for unlisted ids).
int DriverCodePage(int id);
std::uint32_t DriverLanguageId(int id);

// True for the FoxPro drivers (ids 1 to 4 and 94 to 255); the dBase drivers
// are 0 and 5 to 93.
bool IsFoxProDriver(int id);

// The driver of a code page and a Windows language id (its low 16 bits
// count). Among several matches the last dBase driver wins, or the last
// FoxPro driver when `prefer_foxpro` is set or no dBase driver matched. When
// nothing matches the code page, any code page is tried; 0 when nothing
// matches at all (id 0 never matches).
int DriverId(int code_page, std::uint32_t language_id, bool prefer_foxpro);

// The driver of a code page itself, for a user who names only the code
// page: the one of `language_id` (its low 16 bits) when there is one, else
// the US English one, else any driver of that code page (a dBase one unless
// `prefer_foxpro` and FoxPro has one); 0 when no driver has that code page.
// Unlike DriverId, never a driver of another code page.
int DriverIdOfCodePage(int code_page, std::uint32_t language_id,
                       bool prefer_foxpro);
// The driver name written into a dBase 7 header: "DB" + ("WIN" or the code
// page in decimal) + name part, "FOX" + name part + code page with
// `prefer_foxpro`, "BGDB868" for id 0x8E, "" when no driver matches. The code
// page written is the one of the driver found, so that the name reads back
// to that driver.
std::string DriverName(int code_page, std::uint32_t language_id,
                       bool prefer_foxpro);

// The id of a driver name ("DBWINUS0" → 0x57, "FOXDE437" → 0x5E); the name
// may carry trailing NULs, as in a header. 0 when no driver matches. Throws
// platform::EConvertError when the code-page text of the name is neither
// "WIN", "REW" nor a decimal number (for example "dbHebrew").
int DriverIdOfName(std::string_view name);

// The driver new tables get on this workstation: DriverId of the ANSI code
// page and the user's default locale, preferring dBase drivers (0x25 on a
// pt-BR workstation with code page 1252). Computed from the platform at each
// call; the engine globals keep the value of start-up.
int DefaultLanguageDriver();

// The locale identifiers the system supports, enumerated once on first use.
class TLCIDList {
 public:
  TLCIDList() = default;
  explicit TLCIDList(std::vector<int> lcids);
  // Reads the list from the platform.
  static TLCIDList Enumerate();

  bool Contains(int lcid) const;
  const std::vector<int>& Items() const { return lcids_; }

 private:
  std::vector<int> lcids_;  // ascending
};
const TLCIDList& LCIDList();

// ---- Language check of a production index
// ------------------------------------

// What is wrong with the driver an index was written under.
enum TLocaleError {
  leNone,                // nothing: the index matches its table
  leUnknown,             // the collation is the unknown marker
  leTableIndexMismatch,  // the index was written under another driver
  leNotAvailable,        // ... whose locale this system does not support
};

// The answer to a locale problem. A handler may answer any number: one
// that names no answer counts as lsBinary, so the type is an int.
enum TLocaleSolution : int {
  lsNotOpen,  // open the table without this index file
  lsNoEdit,   // open the index, but keep its keys unchanged
  lsBinary,   // open the index and compare its keys byte-wise
};

// The dataset's OnLocaleError handler: receives the problem and the proposed
// answer lsNotOpen, and may change either.
using TLocaleErrorEvent =
    std::function<void(TLocaleError& error, TLocaleSolution& solution)>;

// Outcome of the check.
struct TLanguageCheck {
  TLocaleError error = leNone;           // the problem found, if any
  TLocaleSolution solution = lsNotOpen;  // the answer, when error != leNone
  TCollation collation;                  // for the character keys

  // The index file stays closed (answer lsNotOpen).
  bool NotOpened() const { return error != leNone && solution == lsNotOpen; }
  // The index opens without key maintenance (answer lsNoEdit).
  bool NoEdit() const { return error != leNone && solution == lsNoEdit; }
};

// Checks the driver byte of a production index (header byte 31) against its
// table's driver id. A table without driver (0) takes the index's collation;
// an index without driver (0) or with the table's takes the table's. Any
// other pair is a problem: leNotAvailable when the locale of the index's
// driver is not among LCIDList(), else leTableIndexMismatch, handed to
// `on_locale_error` (when set) with the proposed answer lsNotOpen. The
// answer lsNoEdit keeps the index's own collation, in which its keys are
// ordered; lsBinary and any unknown answer compare byte-wise. A collation
// registered as the unknown marker (no built-in one is) is the problem
// leUnknown. A language id of 0 (driver 0x57) counts as available.
// Requires: table_driver is 0 to 255. LCIDList() is read only when the
// drivers differ; tests give their own `lcids`.
TLanguageCheck CheckIndexLanguage(int table_driver, std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error);
TLanguageCheck CheckIndexLanguage(int table_driver, std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error,
                                  const TLCIDList& lcids);
// As above for a dBase 7 table, whose driver comes from its driver name
// (DriverIdOfName; throws as it does).
TLanguageCheck CheckIndexLanguage(std::string_view table_driver_name,
                                  std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error);
TLanguageCheck CheckIndexLanguage(std::string_view table_driver_name,
                                  std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error,
                                  const TLCIDList& lcids);

}  // namespace pager

#endif  // PAGER_DBF_LANG_H_
