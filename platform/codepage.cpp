#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/icu.h"

namespace platform {
namespace {

TWorkstation g_workstation;

// Code pages a table or the workstation may name; those ICU can convert make
// up the installed list.
constexpr int kKnownCodePages[] = {
    437,  620,  737,  775,   850,   852,   855,  857,  860,  861,
    862,  863,  864,  865,   866,   867,   868,  869,  874,  895,
    932,  936,  949,  950,   1250,  1251,  1252, 1253, 1254, 1255,
    1256, 1257, 1258, 10000, 10006, 10007, 10029};

// ICU's name for a Windows code page number, or "" when ICU has none.
std::string IcuName(int code_page) {
  switch (code_page) {
    case 10000:
      return "macintosh";
    case 10006:
      return "x-mac-greek";
    case 10007:
      return "x-mac-cyrillic";
    case 10029:
      return "x-mac-centraleurroman";
    case 932:
      return "windows-31j";
    case 936:
      return "windows-936-2000";
    case 949:
      return "windows-949-2000";
    case 950:
      return "windows-950-2000";
    default:
      break;
  }
  if (code_page >= 1250 && code_page <= 1258) {
    return "windows-" + std::to_string(code_page);
  }
  // Thai: the Windows page (with the euro sign and the quotes at 0x80 to
  // 0x97), as Windows and Python know code page 874, not IBM's.
  if (code_page == 874) return "windows-874-2000";
  return "ibm-" + std::to_string(code_page);
}

// Code pages no converter knows, kept here: both are the PC code page 437
// with the letters of a language put in place of some of its characters.
struct TCharAt {
  unsigned char byte;
  char16_t ch;
};
// Mazovia (Polish; language driver 0x69, code page 620).
constexpr TCharAt kMazovia[] = {
    {0x86, u'ą'}, {0x8D, u'ć'}, {0x8F, u'Ą'}, {0x90, u'Ę'}, {0x91, u'ę'},
    {0x92, u'ł'}, {0x95, u'Ć'}, {0x98, u'Ś'}, {0x9C, u'Ł'}, {0x9E, u'ś'},
    {0xA0, u'Ź'}, {0xA1, u'Ż'}, {0xA3, u'Ó'}, {0xA4, u'ń'}, {0xA5, u'Ń'},
    {0xA6, u'ź'}, {0xA7, u'ż'}};
// Kamenický (Czech and Slovak; code page 895): 0x80 to 0xAD.
constexpr char16_t kKamenicky[] =
    u"ČüéďäĎŤčěĚĹÍľĺÄÁÉžŽôöÓůÚýÖÜŠĽÝŘť"
    u"áíóúňŇŮÔšřŕŔ¼§";
constexpr unsigned char kKamenickyFirst = 0x80;

bool IsOwnTable(int code_page) { return code_page == 620 || code_page == 895; }

// Code pages whose bytes 0x00 to 0x7F are ASCII's characters (the PC pages
// with the corrections of BuildByteChars below): text of such bytes alone
// reads and writes as itself, without ICU. (864 puts the Arabic percent
// sign at 0x25; 932's converter rotates 0x1A, 0x1C and 0x7F; 867 and 868
// are left out unchecked.)
bool KeepsAscii(int code_page) {
  return code_page != 864 && code_page != 867 && code_page != 868 &&
         code_page != 932 &&
         std::find(std::begin(kKnownCodePages), std::end(kKnownCodePages),
                   code_page) != std::end(kKnownCodePages);
}

bool AllAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

using Text16 = std::u16string;

struct ConverterCloser {
  void operator()(UConverter* c) const { Icu()->close_converter(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per code page, opened on first use and kept; the engine is
// single-threaded, but tests may run threads, so each thread has its own.
UConverter* ConverterFor(int code_page) {
  thread_local std::map<int, Converter> cache;
  auto it = cache.find(code_page);
  if (it != cache.end()) return it->second.get();
  const TIcuFunctions* icu = Icu();
  if (icu == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::string name = IcuName(code_page);
  UConverter* c = icu->open_converter(name.c_str(), &status);
  if (U_FAILURE(status)) {
    c = nullptr;
  } else {
    // Unmappable characters become "?", with best-fit mappings where the
    // code page has them, as the platform's conversion does.
    UErrorCode ignored = U_ZERO_ERROR;
    icu->set_subst_chars(c, "?", 1, &ignored);
    icu->set_fallback(c, true);
  }
  cache[code_page] = Converter(c);
  return c;
}

bool IsSingleByte(int code_page) {
  if (IsOwnTable(code_page)) return true;
  UConverter* c = ConverterFor(code_page);
  return c != nullptr && Icu()->max_char_size(c) == 1;
}

// The character of every byte of a single-byte code page, as Windows and
// Python's codecs read it; kUndefined where the page defines none (the
// converter has no character, or only a C1 control or a private-use
// character as a stand-in). Built once per code page from the converter,
// with these corrections:
// - the PC (OEM) pages: the converter's tables rotate 0x1A, 0x1C and 0x7F
//   (IBM's control layout); as everywhere else they are U+001A, U+001C and
//   U+007F;
// - 437 and its relatives 860 to 865: 0xE6 is the micro sign, not mu;
// - 852: 0xAA is the not sign, which the converter lacks;
// - 620 (Mazovia) and 895 (Kamenický) come from the tables above.
constexpr char16_t kUndefined = 0xFFFF;

struct TByteChars {
  std::array<char16_t, 256> chars;
  std::unordered_map<char16_t, unsigned char> bytes;  // the way back
};

char16_t ConverterChar(UConverter* c, unsigned char byte) {
  const TIcuFunctions& icu = *Icu();
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  icu.reset_converter(c);
  UConverterToUCallback old_action;
  const void* old_context;
  icu.set_to_unicode_callback(c, icu.to_unicode_stop, nullptr, &old_action,
                              &old_context, &status);
  char in = static_cast<char>(byte);
  int32_t n = icu.to_uchars(c, out, 4, &in, 1, &status);
  UErrorCode ignored = U_ZERO_ERROR;
  icu.set_to_unicode_callback(c, old_action, old_context, nullptr, nullptr,
                              &ignored);
  icu.reset_converter(c);
  if (U_FAILURE(status) || n != 1) return kUndefined;
  char16_t ch = out[0];
  bool stand_in = (ch >= 0x80 && ch <= 0x9F) || (ch >= 0xE000 && ch <= 0xF8FF);
  return stand_in ? kUndefined : ch;
}

std::optional<std::array<char16_t, 256>> BuildByteChars(int code_page) {
  std::array<char16_t, 256> chars;
  int base = IsOwnTable(code_page) ? 437 : code_page;
  UConverter* c = ConverterFor(base);
  if (c == nullptr || Icu()->max_char_size(c) != 1) return std::nullopt;
  for (int b = 0; b < 256; ++b) {
    chars[b] = ConverterChar(c, static_cast<unsigned char>(b));
  }
  if (IcuName(base).rfind("ibm-", 0) == 0) {
    for (char16_t control : {0x1A, 0x1C, 0x7F}) chars[control] = control;
  }
  if (base == 437 || (base >= 860 && base <= 865)) chars[0xE6] = u'µ';
  if (code_page == 852) chars[0xAA] = u'¬';
  // The Apple logo, which Mac OS Roman gives a private-use character.
  if (code_page == 10000) chars[0xF0] = 0xF8FF;
  if (code_page == 620) {
    for (const TCharAt& at : kMazovia) chars[at.byte] = at.ch;
  }
  if (code_page == 895) {
    for (size_t i = 0; kKamenicky[i] != 0; ++i) {
      chars[kKamenickyFirst + i] = kKamenicky[i];
    }
  }
  return chars;
}

// Null for code pages that are not single-byte (or not installed).
const TByteChars* ByteCharsOf(int code_page) {
  thread_local std::map<int, std::unique_ptr<TByteChars>> cache;
  auto it = cache.find(code_page);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<TByteChars> table;
  if (auto chars = BuildByteChars(code_page)) {
    table = std::make_unique<TByteChars>();
    table->chars = *chars;
    // The lowest byte of a character wins where two share it.
    for (int b = 255; b >= 0; --b) {
      if (table->chars[b] != kUndefined) {
        table->bytes[table->chars[b]] = static_cast<unsigned char>(b);
      }
    }
  }
  return cache.emplace(code_page, std::move(table)).first->second.get();
}

Text16 ToUnicode(std::string_view text, int code_page) {
  if (const TByteChars* table = ByteCharsOf(code_page)) {
    // An undefined byte reads as the visible replacement character.
    Text16 out;
    out.reserve(text.size());
    for (char b : text) {
      char16_t ch = table->chars[static_cast<unsigned char>(b)];
      out += ch == kUndefined ? u'\uFFFD' : ch;
    }
    return out;
  }
  UConverter* c = ConverterFor(code_page);
  if (c == nullptr) {
    // No conversion: each byte stands for the code point of its value.
    Text16 out;
    out.reserve(text.size());
    for (char b : text)
      out += static_cast<char16_t>(static_cast<unsigned char>(b));
    return out;
  }
  std::vector<UChar> out(text.size() * 2 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n =
      Icu()->to_uchars(c, out.data(), static_cast<int32_t>(out.size()),
                       text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return Text16();
  return Text16(out.data(), static_cast<size_t>(n));
}

// UTF-8 and UTF-16, every sequence that is not one read or written as the
// replacement character U+FFFD.
std::string Utf16ToUtf8(const Text16& text) {
  const TIcuFunctions* icu = Icu();
  if (icu == nullptr) return std::string();
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu->to_utf8(out.data(), static_cast<int32_t>(out.size()), &length,
               text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
               &status);
  if (U_FAILURE(status)) return std::string();
  out.resize(static_cast<size_t>(length));
  return out;
}

Text16 Utf8ToUtf16(std::string_view text) {
  const TIcuFunctions* icu = Icu();
  if (icu == nullptr) return Text16();
  Text16 out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu->from_utf8(out.data(), static_cast<int32_t>(out.size()), &length,
                 text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                 nullptr, &status);
  if (U_FAILURE(status)) return Text16();
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string FromUnicodeThroughConverter(const Text16& text, int code_page);

// A character the page lacks takes the converter's best fit when that is a
// byte the page defines, else "?".
std::string FromUnicode(const Text16& text, int code_page) {
  const TByteChars* table = ByteCharsOf(code_page);
  if (table == nullptr) return FromUnicodeThroughConverter(text, code_page);
  std::string out;
  out.reserve(text.size());
  for (char16_t ch : text) {
    auto it = table->bytes.find(ch);
    if (it != table->bytes.end()) {
      out += static_cast<char>(it->second);
      continue;
    }
    std::string fit = IsOwnTable(code_page) ? std::string()
                                            : FromUnicodeThroughConverter(
                                                  Text16(1, ch), code_page);
    bool usable =
        fit.size() == 1 &&
        table->chars[static_cast<unsigned char>(fit[0])] != kUndefined &&
        fit[0] != 0x1A && fit[0] != 0x1C && fit[0] != 0x7F;
    out += usable ? fit[0] : '?';
  }
  return out;
}

std::string FromUnicodeThroughConverter(const Text16& text, int code_page) {
  UConverter* c = ConverterFor(code_page);
  if (c == nullptr) return Utf16ToUtf8(text);
  std::string out(text.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = Icu()->from_uchars(c, out.data(),
                                 static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::string();
  out.resize(static_cast<size_t>(n));
  return out;
}

// 256-entry translation between two single-byte code pages, built once.
using ByteTable = std::array<unsigned char, 256>;

const ByteTable& TranslationTable(int from_cp, int to_cp) {
  thread_local std::map<std::pair<int, int>, ByteTable> tables;
  auto key = std::make_pair(from_cp, to_cp);
  auto it = tables.find(key);
  if (it != tables.end()) return it->second;
  ByteTable table;
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    std::string out =
        FromUnicode(ToUnicode(std::string_view(&byte, 1), from_cp), to_cp);
    table[b] = out.size() == 1 ? static_cast<unsigned char>(out[0]) : '?';
  }
  return tables.emplace(key, table).first->second;
}

// Case tables of the ANSI code page: a byte maps to the byte of its upper
// (lower) case letter when that letter exists in the code page.
struct CaseTables {
  int code_page = 0;
  ByteTable upper;
  ByteTable lower;
};

void FillCaseTables(CaseTables& tables, int cp);

const CaseTables& AnsiCase() {
  thread_local CaseTables tables;
  int cp = AnsiCodePage();
  if (tables.code_page == cp) return tables;
  FillCaseTables(tables, cp);
  return tables;
}

const CaseTables& CaseOf(int code_page) {
  thread_local std::map<int, std::unique_ptr<CaseTables>> cache;
  std::unique_ptr<CaseTables>& slot = cache[code_page];
  if (!slot) {
    slot = std::make_unique<CaseTables>();
    FillCaseTables(*slot, code_page);
  }
  return *slot;
}

void FillCaseTables(CaseTables& tables, int cp) {
  tables.code_page = cp;
  for (int b = 0; b < 256; ++b) {
    tables.upper[b] = tables.lower[b] = static_cast<unsigned char>(b);
    char byte = static_cast<char>(b);
    Text16 u = ToUnicode(std::string_view(&byte, 1), cp);
    if (u.size() != 1 || Icu() == nullptr) continue;
    UChar32 ch = u[0];
    for (int pass = 0; pass < 2; ++pass) {
      UChar32 mapped = pass == 0 ? Icu()->to_upper(ch) : Icu()->to_lower(ch);
      // A case partner outside the first plane has no byte here anyway.
      if (mapped == ch || mapped > 0xFFFF) continue;
      std::string back =
          FromUnicode(Text16(1, static_cast<char16_t>(mapped)), cp);
      // Only a true round trip counts: a best-fit "?" is no case partner.
      if (back.size() == 1 && back[0] != '?') {
        (pass == 0 ? tables.upper : tables.lower)[b] =
            static_cast<unsigned char>(back[0]);
      }
    }
  }
}

struct CollatorCloser {
  void operator()(UCollator* c) const { Icu()->close_collator(c); }
};

// The workstation locale's collation, opened on first use; null without
// ICU.
UCollator* WorkstationCollator(bool ignore_case) {
  const TIcuFunctions* icu = Icu();
  if (icu == nullptr) return nullptr;
  thread_local std::unique_ptr<UCollator, CollatorCloser> with_case,
      without_case;
  auto& slot = ignore_case ? without_case : with_case;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    char name[64] = {};
    icu->locale_for_lcid(static_cast<uint32_t>(UserDefaultLocale()), name,
                         sizeof name - 1, &status);
    if (U_FAILURE(status)) {
      std::snprintf(name, sizeof name, "pt_BR");
    }
    status = U_ZERO_ERROR;
    slot.reset(icu->open_collator(name, &status));
    if (U_FAILURE(status) || !slot) {
      status = U_ZERO_ERROR;
      slot.reset(icu->open_collator("", &status));
    }
    if (!slot) return nullptr;
    icu->set_strength(slot.get(), ignore_case ? UCOL_SECONDARY : UCOL_TERTIARY);
  }
  return slot.get();
}

// The ANSI code page's characters as UTF-16, one per byte (single-byte
// code pages), so comparisons convert without allocating.
struct AnsiChars {
  int code_page = 0;
  bool single_byte = false;
  UChar chars[256];
};

const AnsiChars& AnsiTable() {
  thread_local AnsiChars table;
  int cp = AnsiCodePage();
  if (table.code_page == cp) return table;
  table.code_page = cp;
  table.single_byte = IsSingleByte(cp);
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    Text16 u = ToUnicode(std::string_view(&byte, 1), cp);
    table.chars[b] = u.size() == 1 ? u[0] : static_cast<UChar>(b);
  }
  return table;
}

int Compare(std::string_view a, std::string_view b, bool ignore_case) {
  UCollator* collator = WorkstationCollator(ignore_case);
  auto bytes = [&] {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  if (collator == nullptr) return bytes();
  UCollationResult r;
  const AnsiChars& table = AnsiTable();
  constexpr size_t kStack = 256;
  if (table.single_byte && a.size() <= kStack && b.size() <= kStack) {
    // Filters compare once per record: keep this path free of allocations.
    UChar ua[kStack], ub[kStack];
    for (size_t i = 0; i < a.size(); ++i)
      ua[i] = table.chars[static_cast<unsigned char>(a[i])];
    for (size_t i = 0; i < b.size(); ++i)
      ub[i] = table.chars[static_cast<unsigned char>(b[i])];
    r = Icu()->compare(collator, ua, static_cast<int32_t>(a.size()), ub,
                       static_cast<int32_t>(b.size()));
  } else {
    int cp = AnsiCodePage();
    Text16 ua = ToUnicode(a, cp), ub = ToUnicode(b, cp);
    r = Icu()->compare(collator, ua.data(), static_cast<int32_t>(ua.size()),
                       ub.data(), static_cast<int32_t>(ub.size()));
  }
  // Texts the collation calls equal but that differ in their bytes must not
  // compare equal with case: fall back to the bytes.
  if (r == UCOL_EQUAL && !ignore_case) return bytes();
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

const TWorkstation& Workstation() { return g_workstation; }
void SetWorkstation(const TWorkstation& workstation) {
  g_workstation = workstation;
}

int AnsiCodePage() { return g_workstation.ansi_code_page; }
int OemCodePage() { return g_workstation.oem_code_page; }
int UserDefaultLocale() { return g_workstation.user_locale; }

bool IsCodePageInstalled(int code_page) {
  return IsOwnTable(code_page) || ConverterFor(code_page) != nullptr;
}

bool IsByteDefined(int code_page, unsigned char byte) {
  if (byte < 0x80 && KeepsAscii(code_page)) return true;
  const TByteChars* table = ByteCharsOf(code_page);
  return table == nullptr || table->chars[byte] != kUndefined;
}

int CountUndefinedBytes(std::string_view text, int code_page) {
  if (KeepsAscii(code_page) && AllAscii(text)) return 0;
  const TByteChars* table = ByteCharsOf(code_page);
  if (table == nullptr) return 0;
  int count = 0;
  for (char b : text) {
    if (table->chars[static_cast<unsigned char>(b)] == kUndefined) ++count;
  }
  return count;
}

const std::vector<int>& InstalledCodePages() {
  static const std::vector<int> pages = [] {
    std::vector<int> result;
    for (int cp : kKnownCodePages) {
      if (IsCodePageInstalled(cp)) result.push_back(cp);
    }
    return result;
  }();
  return pages;
}

const std::vector<int>& InstalledLocales() {
  static const std::vector<int> locales = [] {
    std::set<int> ids;
    const TIcuFunctions* icu = Icu();
    int32_t count = icu != nullptr ? icu->count_locales() : 0;
    for (int32_t i = 0; i < count; ++i) {
      uint32_t lcid = icu->lcid_of(icu->locale_at(i));
      if (lcid != 0) ids.insert(static_cast<int>(lcid));
    }
    return std::vector<int>(ids.begin(), ids.end());
  }();
  return locales;
}

namespace {

// How text converts from one code page to another.
struct TConversion {
  int from = -1, to = -1;
  int kind = 0;  // 0 unchanged, 1 byte table, 2 through UTF-16
  const ByteTable* table = nullptr;
  bool keeps_ascii = false;  // the table leaves " " to "~" as they are
};

// Text fields convert on every read, and a look-up converts both ways: the
// last few pairs' decisions and tables are kept instead of looked up each
// time.
const TConversion& ConversionOf(int from_code_page, int to_code_page) {
  constexpr int kKept = 4;
  thread_local std::array<TConversion, kKept> kept;
  thread_local int next = 0;
  for (const TConversion& c : kept) {
    if (c.from == from_code_page && c.to == to_code_page) return c;
  }
  TConversion& c = kept[next];
  next = (next + 1) % kKept;
  c = TConversion{};
  c.from = from_code_page;
  c.to = to_code_page;
  if (from_code_page == to_code_page || !IsCodePageInstalled(from_code_page) ||
      !IsCodePageInstalled(to_code_page)) {
    c.kind = 0;
  } else if (IsSingleByte(from_code_page) && IsSingleByte(to_code_page)) {
    c.kind = 1;
    c.table = &TranslationTable(from_code_page, to_code_page);
    c.keeps_ascii = true;
    for (int ch = 0x20; ch < 0x7F; ++ch) {
      c.keeps_ascii = c.keeps_ascii && (*c.table)[ch] == ch;
    }
  } else {
    c.kind = 2;
  }
  return c;
}

// Text of ASCII bytes between pages that keep them is itself: no table, no
// ICU.
bool AsciiStays(std::string_view text, int from_code_page, int to_code_page) {
  return from_code_page == to_code_page ||
         (KeepsAscii(from_code_page) && KeepsAscii(to_code_page) &&
          AllAscii(text));
}

}  // namespace

std::string ConvertCodePage(std::string_view text, int from_code_page,
                            int to_code_page) {
  if (text.empty()) return std::string();
  if (AsciiStays(text, from_code_page, to_code_page)) return std::string(text);
  const TConversion& c = ConversionOf(from_code_page, to_code_page);
  if (c.kind == 2) {
    return FromUnicode(ToUnicode(text, from_code_page), to_code_page);
  }
  std::string out(text);
  if (c.kind == 1) {
    for (char& ch : out)
      ch = static_cast<char>((*c.table)[static_cast<unsigned char>(ch)]);
  }
  return out;
}

bool KeepsPrintableAscii(int from_code_page, int to_code_page) {
  if (from_code_page == to_code_page ||
      (KeepsAscii(from_code_page) && KeepsAscii(to_code_page))) {
    return true;
  }
  const TConversion& c = ConversionOf(from_code_page, to_code_page);
  return c.kind == 0 || (c.kind == 1 && c.keeps_ascii);
}

void ConvertCodePageInPlace(std::string& text, int from_code_page,
                            int to_code_page) {
  if (text.empty() || AsciiStays(text, from_code_page, to_code_page)) return;
  const TConversion& c = ConversionOf(from_code_page, to_code_page);
  if (c.kind == 1) {
    if (c.keeps_ascii && IsPrintableAscii(text)) return;
    for (char& ch : text)
      ch = static_cast<char>((*c.table)[static_cast<unsigned char>(ch)]);
  } else if (c.kind == 2) {
    text = FromUnicode(ToUnicode(text, from_code_page), to_code_page);
  }
}

std::string CodePageToUtf8(std::string_view text, int code_page) {
  if (KeepsAscii(code_page) && AllAscii(text)) return std::string(text);
  return Utf16ToUtf8(ToUnicode(text, code_page));
}

std::string Utf8ToCodePage(std::string_view text, int code_page) {
  if (KeepsAscii(code_page) && AllAscii(text)) return std::string(text);
  return FromUnicode(Utf8ToUtf16(text), code_page);
}

const unsigned char* UpperTableOf(int code_page) {
  return CaseOf(code_page).upper.data();
}
const unsigned char* LowerTableOf(int code_page) {
  return CaseOf(code_page).lower.data();
}

unsigned char AnsiUpperChar(unsigned char c) { return AnsiCase().upper[c]; }

namespace {

// Every ANSI code page keeps ASCII's bytes and their case rules, so text of
// such bytes alone changes case without the page's tables, which take a
// while to make: a name or an expression typed on the command line is.
std::string AnsiChangeCase(std::string_view text, bool upper) {
  std::string out(text);
  if (std::all_of(out.begin(), out.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    for (char& c : out) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const CaseTables& t = AnsiCase();
  const ByteTable& map = upper ? t.upper : t.lower;
  for (char& c : out) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace

std::string AnsiUpperCase(std::string_view text) {
  return AnsiChangeCase(text, true);
}

std::string AnsiLowerCase(std::string_view text) {
  return AnsiChangeCase(text, false);
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Compare(a, b, false);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return Compare(a, b, true);
}

}  // namespace platform
