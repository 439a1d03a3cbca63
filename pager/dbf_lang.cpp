#include "pager/dbf_lang.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace pager {
namespace {

// The name part as stored: characters in ascending byte order, then zeros.
constexpr std::uint32_t NamePart(std::string_view text) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < text.size() && i < 3; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]))
             << (8 * i);
  }
  return value;
}

struct TDriverEntry {
  int id;
  std::uint16_t code_page;
  std::uint32_t language_id;
  std::uint32_t name_part;
};

// The listed drivers; every other id has code page 0, language id 0 and an
// empty name part. The comment gives the id range (first: dBase, second:
// FoxPro).
constexpr TDriverEntry kDrivers[] = {
    {0x00, 0, 0x10000, kNamePartNone},       // first
    {0x01, 437, 0x0409, NamePart("US0")},    // second
    {0x02, 850, 0x0809, NamePart("UK0")},    // second
    {0x03, 1252, 0x0809, NamePart("UK0")},   // second
    {0x04, 10000, 0x0809, NamePart("UK0")},  // second
    {0x08, 865, 0x0406, NamePart("DA0")},    // first
    {0x09, 437, 0x0413, NamePart("NL0")},    // first
    {0x0A, 850, 0x0413, NamePart("NL0")},    // first
    {0x0B, 437, 0x040B, NamePart("FI0")},    // first
    {0x0C, 850, 0x040B, NamePart("FI0")},    // first
    {0x0D, 437, 0x040C, NamePart("FR0")},    // first
    {0x0E, 850, 0x040C, NamePart("FR0")},    // first
    {0x0F, 437, 0x0407, NamePart("DE0")},    // first
    {0x10, 850, 0x0407, NamePart("DE0")},    // first
    {0x11, 437, 0x0410, NamePart("IT0")},    // first
    {0x12, 850, 0x0410, NamePart("IT1")},    // first
    {0x13, 932, 0x0411, NamePart("JP0")},    // first
    {0x14, 850, 0x040A, NamePart("ES0")},    // first
    {0x15, 437, 0x041D, NamePart("SV0")},    // first
    {0x16, 850, 0x041D, NamePart("SV1")},    // first
    {0x17, 865, 0x0414, NamePart("NO0")},    // first
    {0x18, 437, 0x040A, NamePart("ES1")},    // first
    {0x19, 437, 0x0809, NamePart("UK0")},    // first
    {0x1A, 850, 0x0809, NamePart("UK0")},    // first
    {0x1B, 437, 0x0409, NamePart("US0")},    // first
    {0x1C, 863, 0x0C0C, NamePart("CF1")},    // first
    {0x1D, 850, 0x0C0C, NamePart("CF1")},    // first
    {0x1F, 852, 0x0405, NamePart("CZ0")},    // first
    {0x20, 867, 0x0405, NamePart("CZ0")},    // first
    {0x22, 852, 0x040E, NamePart("HDC")},    // first
    {0x23, 852, 0x0415, NamePart("PO0")},    // first
    {0x24, 860, 0x0416, NamePart("PT0")},    // first
    {0x25, 850, 0x0416, NamePart("PT0")},    // first
    {0x26, 866, 0x0419, NamePart("RU0")},    // first
    {0x37, 850, 0x0409, NamePart("US0")},    // first
    {0x4D, 936, 0x0804, NamePart("CN0")},    // first
    {0x4E, 949, 0x0412, NamePart("KO0")},    // first
    {0x4F, 950, 0x0404, NamePart("TW0")},    // first
    {0x50, 874, 0x041E, NamePart("TH0")},    // first
    {0x56, 932, 0x0411, NamePart("JP1")},    // first
    {0x57, 1252, 0x0000, NamePart("US0")},   // first
    {0x58, 1252, 0x0809, NamePart("WE0")},   // first
    {0x59, 1252, 0x040A, NamePart("ES0")},   // first
    {0x5E, 437, 0x0407, NamePart("DE")},     // second
    {0x5F, 437, 0x0414, NamePart("NO")},     // second
    {0x60, 850, 0x0414, NamePart("NO")},     // second
    {0x61, 1252, 0x0407, NamePart("DE")},    // second
    {0x62, 1252, 0x0414, NamePart("NO")},    // second
    {0x64, 852, 0x0405, NamePart("CZ0")},    // second
    {0x65, 866, 0x0419, NamePart("RU0")},    // second
    {0x66, 865, 0x0414, NamePart("NO")},     // second
    {0x67, 861, 0x040F, NamePart("IC0")},    // second
    {0x68, 895, 0x0405, NamePart("CZ0")},    // second
    {0x69, 620, 0x0415, NamePart("PO1")},    // second
    {0x6A, 737, 0x0408, NamePart("GR0")},    // second
    {0x6B, 857, 0x041F, NamePart("TR0")},    // second
    {0x78, 950, 0x0C04, NamePart("CH0")},    // second
    {0x79, 949, 0x0412, NamePart("KO0")},    // second
    {0x7A, 936, 0x21004, NamePart("CS0")},   // second
    {0x7B, 932, 0x0411, NamePart("JP0")},    // second
    {0x7C, 874, 0x041E, NamePart("TH0")},    // second
    {0x7D, 1255, 0x040D, NamePart("REW")},   // second
    {0x7E, 1256, 0x0401, NamePart("AR0")},   // second
    {0x85, 862, 0x040D, NamePart("REW")},    // second
    {0x86, 437, 0x0408, NamePart("GR0")},    // second
    {0x87, 852, 0x041B, NamePart("SL0")},    // second
    {0x88, 857, 0x041F, NamePart("TR0")},    // second
    {0x8E, 868, 0x0402, kNamePartSpecial},   // second
    {0x96, 10007, 0x0419, NamePart("RU0")},  // second
    {0x97, 10029, 0x0405, NamePart("CZ0")},  // second
    {0x98, 10006, 0x0408, NamePart("GR0")},  // second
    {0x9B, 1250, 0x0405, NamePart("")},      // second
    {0x9C, 850, 0x0405, NamePart("")},       // second
    {0xC8, 1250, 0x0405, NamePart("CZ0")},   // second
    {0xC9, 1251, 0x0419, NamePart("RU0")},   // second
    {0xCA, 1254, 0x041F, NamePart("TR0")},   // second
    {0xCB, 1253, 0x0408, NamePart("GR0")},   // second
};

constexpr std::array<TLangDriver, 256> BuildDriverTable() {
  std::array<TLangDriver, 256> table{};
  for (const TDriverEntry& e : kDrivers) {
    table[e.id] = TLangDriver{e.code_page, e.language_id, e.name_part};
  }
  return table;
}

constexpr std::array<TLangDriver, 256> kDriverTable = BuildDriverTable();
constexpr TLangDriver kNoDriver{0, 0, 0};

enum TDriverColumn { dcLanguageId, dcNamePart };

// Runs over ids 0 to 255 for the drivers of `code_page` (0: any) whose
// `column` holds `value`, keeping the last dBase and the last FoxPro match;
// the dBase one wins unless FoxPro is preferred and matched. Unlisted ids
// (code page 0) name no driver and never match, not even a search with any
// code page for language id 0.
int SearchDriver(int code_page, TDriverColumn column, std::uint32_t value,
                 bool prefer_foxpro) {
  int dbase = 0;
  int foxpro = 0;
  for (int id = 0; id < 256; ++id) {
    const TLangDriver& d = kDriverTable[id];
    if (d.code_page == 0) continue;
    if (code_page != 0 && d.code_page != code_page) continue;
    const std::uint32_t held =
        column == dcLanguageId ? d.language_id : d.name_part;
    if (held != value) continue;
    (IsFoxProDriver(id) ? foxpro : dbase) = id;
  }
  if (dbase != 0 && !(prefer_foxpro && foxpro != 0)) return dbase;
  return foxpro;
}

// Characters `first` to `last` (1-based, inclusive) of `text`, as far as it
// reaches.
std::string_view Chars(std::string_view text, std::size_t first,
                       std::size_t last) {
  if (text.size() < first) return {};
  return text.substr(first - 1, last - first + 1);
}

std::string NamePartText(std::uint32_t part) {
  std::string text;
  for (; part != 0; part >>= 8) text += static_cast<char>(part & 0xFF);
  return text;
}

// Code pages in driver names: "WIN" is 1252, "REW" and "HEB" 1255 (the
// Hebrew driver is named "DBHEBREW"), any other text a decimal number.
int CodePageOfNameText(std::string_view text) {
  if (text == "WIN") return 1252;
  if (text == "REW" || text == "HEB") return 1255;
  return platform::StrToInt(text);
}

std::string CodePageNameText(int code_page) {
  if (code_page == 1252) return "WIN";
  if (code_page == 1255) return "HEB";
  return platform::IntToStr(code_page);
}

bool LocaleAvailable(int driver, const TLCIDList& lcids) {
  const int language = static_cast<int>(DriverLanguageId(driver) & 0xFFFF);
  return language == 0 || lcids.Contains(language);
}

}  // namespace

const TLangDriver& LangDriver(int id) {
  if (id < 0 || id > 255) return kNoDriver;
  return kDriverTable[id];
}

int DriverCodePage(int id) { return LangDriver(id).code_page; }

std::uint32_t DriverLanguageId(int id) { return LangDriver(id).language_id; }

bool IsFoxProDriver(int id) {
  return (id >= 1 && id <= 4) || (id >= 94 && id <= 255);
}

int DriverId(int code_page, std::uint32_t language_id, bool prefer_foxpro) {
  const std::uint32_t language = language_id & 0xFFFF;
  const int id = SearchDriver(code_page, dcLanguageId, language, prefer_foxpro);
  if (id != 0) return id;
  return SearchDriver(0, dcLanguageId, language, prefer_foxpro);
}

int DriverIdOfCodePage(int code_page, std::uint32_t language_id,
                       bool prefer_foxpro) {
  for (std::uint32_t language : {language_id, std::uint32_t{0x0409}}) {
    const int id =
        SearchDriver(code_page, dcLanguageId, language & 0xFFFF, prefer_foxpro);
    if (id != 0) return id;
  }
  // Any driver of the code page: the last dBase one, or FoxPro's.
  int dbase = 0;
  int foxpro = 0;
  for (int id = 1; id < 256; ++id) {
    if (code_page == 0 || kDriverTable[id].code_page != code_page) continue;
    (IsFoxProDriver(id) ? foxpro : dbase) = id;
  }
  if (dbase != 0 && !(prefer_foxpro && foxpro != 0)) return dbase;
  return foxpro;
}

std::string DriverName(int code_page, std::uint32_t language_id,
                       bool prefer_foxpro) {
  const int id = DriverId(code_page, language_id, prefer_foxpro);
  const TLangDriver& d = LangDriver(id);
  if (d.name_part == kNamePartNone) return std::string();
  if (d.name_part == kNamePartSpecial) return kSpecialDriverName;
  const std::string page = CodePageNameText(d.code_page);
  const std::string part = NamePartText(d.name_part);
  if (prefer_foxpro) return "FOX" + part + page;
  return "DB" + page + part;
}

int DriverIdOfName(std::string_view name) {
  // A header holds the name NUL-padded.
  name = name.substr(0, name.find('\0'));
  if (name == kSpecialDriverName) return kSpecialDriverId;
  const bool foxpro = name.substr(0, 3) == "FOX";
  const std::string_view page = foxpro ? Chars(name, 6, 8) : Chars(name, 3, 5);
  const std::string_view part = foxpro ? Chars(name, 4, 5) : Chars(name, 6, 8);
  return SearchDriver(CodePageOfNameText(page), dcNamePart, NamePart(part),
                      foxpro);
}

int DefaultLanguageDriver() {
  return DriverId(platform::AnsiCodePage(),
                  static_cast<std::uint32_t>(platform::UserDefaultLocale()),
                  false);
}

// ---- Supported locales
// -------------------------------------------------------

TLCIDList::TLCIDList(std::vector<int> lcids) : lcids_(std::move(lcids)) {
  std::sort(lcids_.begin(), lcids_.end());
}

TLCIDList TLCIDList::Enumerate() {
  return TLCIDList(platform::InstalledLocales());
}

bool TLCIDList::Contains(int lcid) const {
  return std::binary_search(lcids_.begin(), lcids_.end(), lcid);
}

const TLCIDList& LCIDList() {
  static const TLCIDList list = TLCIDList::Enumerate();
  return list;
}

// ---- Language check
// ------------------------------------------------------------

namespace {

TLanguageCheck NoProblem(const TCollation& collation) {
  TLanguageCheck check;
  check.collation = collation;
  return check;
}

// Asks the handler about `error` and applies its answer.
TLanguageCheck Problem(TLocaleError error, std::uint8_t index_driver,
                       const TLocaleErrorEvent& on_locale_error) {
  TLocaleError reported = error;
  TLocaleSolution solution = lsNotOpen;
  if (on_locale_error) on_locale_error(reported, solution);
  TLanguageCheck check;
  check.error = error;
  switch (solution) {
    case lsNotOpen:
      check.solution = lsNotOpen;
      break;
    case lsNoEdit:
      // The keys on disk are in the order of the index's own driver; reading
      // them in that order keeps searches right.
      check.solution = lsNoEdit;
      check.collation = *CollationOf(index_driver);
      break;
    default:
      check.solution = lsBinary;
      break;
  }
  return check;
}

}  // namespace

namespace {

// `lcids` null stands for the system's list, enumerated only when the two
// drivers differ: the enumeration is slow, and a sound file never needs it.
TLanguageCheck CheckLanguage(int table_driver, std::uint8_t index_driver,
                             const TLocaleErrorEvent& on_locale_error,
                             const TLCIDList* lcids) {
  // Requires: table_driver is a driver id, 0 to 255.
  assert(table_driver >= 0 && table_driver <= 255);
  int chosen = table_driver;
  if (table_driver == 0) {
    if (index_driver == 0) return NoProblem(TCollation::ByteWise());
    chosen = index_driver;
  } else if (index_driver != 0 && index_driver != table_driver) {
    const TLocaleError error =
        LocaleAvailable(index_driver, lcids ? *lcids : LCIDList())
            ? leTableIndexMismatch
            : leNotAvailable;
    return Problem(error, index_driver, on_locale_error);
  }
  const std::optional<TCollation> collation = CollationOf(chosen);
  if (!collation || collation->kind == ckUnknown) {
    return Problem(leUnknown, index_driver, on_locale_error);
  }
  return NoProblem(*collation);
}

}  // namespace

TLanguageCheck CheckIndexLanguage(int table_driver, std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error) {
  return CheckLanguage(table_driver, index_driver, on_locale_error, nullptr);
}

TLanguageCheck CheckIndexLanguage(int table_driver, std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error,
                                  const TLCIDList& lcids) {
  return CheckLanguage(table_driver, index_driver, on_locale_error, &lcids);
}

TLanguageCheck CheckIndexLanguage(std::string_view table_driver_name,
                                  std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error) {
  return CheckLanguage(DriverIdOfName(table_driver_name), index_driver,
                       on_locale_error, nullptr);
}

TLanguageCheck CheckIndexLanguage(std::string_view table_driver_name,
                                  std::uint8_t index_driver,
                                  const TLocaleErrorEvent& on_locale_error,
                                  const TLCIDList& lcids) {
  return CheckLanguage(DriverIdOfName(table_driver_name), index_driver,
                       on_locale_error, &lcids);
}

}  // namespace pager
