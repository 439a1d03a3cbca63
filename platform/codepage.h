// Code pages and case mapping of the workstation. Text inside the engine is
// single-byte text in some code page; conversions between code pages go
// through UTF-16, as the platform's conversion services do. Backed by ICU,
// which nothing else in the system calls.
#ifndef PLATFORM_CODEPAGE_H_
#define PLATFORM_CODEPAGE_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The workstation: ANSI code page 1252, OEM code page 850, user locale
// 0x0416 (pt-BR). Settings, so tests can play another workstation.
struct TWorkstation {
  int ansi_code_page = 1252;
  int oem_code_page = 850;
  int user_locale = 0x0416;
};
const TWorkstation& Workstation();
void SetWorkstation(const TWorkstation& workstation);

int AnsiCodePage();
int OemCodePage();
int UserDefaultLocale();

// True when conversions to and from `code_page` are available.
bool IsCodePageInstalled(int code_page);
// Whether single-byte code page `code_page` gives `byte` a character (true
// for any byte of other code pages). Undefined bytes read as U+FFFD, and as
// "?" in another single-byte code page.
bool IsByteDefined(int code_page, unsigned char byte);
// How many bytes of `text` the single-byte code page leaves undefined.
int CountUndefinedBytes(std::string_view text, int code_page);
// The code pages conversions exist for, ascending.
const std::vector<int>& InstalledCodePages();
// The locale identifiers the system supports, ascending.
const std::vector<int>& InstalledLocales();

// Converts single-byte (or DBCS) text between code pages. Characters the
// target cannot hold become its substitute character ("?"). A code page that
// is not installed leaves the text unchanged.
std::string ConvertCodePage(std::string_view text, int from_code_page,
                            int to_code_page);
// The same conversion done in `text` itself (no new string between two
// single-byte code pages).
void ConvertCodePageInPlace(std::string& text, int from_code_page,
                            int to_code_page);

namespace detail {
// Whether every byte of the word lies from 0x20 to 0x7E: a byte at or above
// 0x7F, or below 0x20, sets its high bit in one of the two tests.
template <typename Word>
inline bool PrintableWord(const char* at) {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101ULL);
  constexpr Word kHighs = static_cast<Word>(0x8080808080808080ULL);
  Word w;
  std::memcpy(&w, at, sizeof w);
  return ((w | (w + kOnes)) & kHighs) == 0 &&      // >= 0x7F
         ((w - kOnes * 0x20) & ~w & kHighs) == 0;  // < 0x20
}
}  // namespace detail

// Only characters from " " to "~" (the usual content of a field). Asked of
// every text read from a table: inline. Whole words are tested, the last
// one overlapping the one before when the length is not a multiple.
inline bool IsPrintableAscii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (!detail::PrintableWord<std::uint64_t>(p + i)) return false;
    }
    return detail::PrintableWord<std::uint64_t>(p + n - 8);
  }
  if (n >= 4) {
    return detail::PrintableWord<std::uint32_t>(p) &&
           detail::PrintableWord<std::uint32_t>(p + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}
// Whether converting leaves every text of IsPrintableAscii as it is (true
// between most single-byte code pages), so that a reader may skip it.
bool KeepsPrintableAscii(int from_code_page, int to_code_page);
std::string CodePageToUtf8(std::string_view text, int code_page);
std::string Utf8ToCodePage(std::string_view text, int code_page);

// Upper and lower case of text in the ANSI code page (accented letters
// included), byte for byte.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
unsigned char AnsiUpperChar(unsigned char c);
// The same 256-byte case tables for text in `code_page` (a byte without a
// partner in that code page maps to itself). Valid for the thread's life.
const unsigned char* UpperTableOf(int code_page);
const unsigned char* LowerTableOf(int code_page);
// Comparison of ANSI texts by the workstation's locale collation (pt-BR):
// <0, 0, >0. AnsiCompareStr tells case apart, AnsiCompareText ignores it.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

}  // namespace platform

#endif  // PLATFORM_CODEPAGE_H_
