// The ICU functions the code pages and collations use, loaded when first
// needed. Loading ICU's libraries costs a short command most of its start
// (relocating them takes longer than a whole look-up), and text of ASCII
// bytes in a code page that keeps them needs no ICU at all
// (platform/codepage.cpp). Private to platform/.
//
// The table is filled from the libraries of the ICU version the program was
// built with (dlopen), or, in a program linked with ICU's archives, from
// the functions linked in (icu_linked.cpp registers them before main).
#ifndef PLATFORM_ICU_H_
#define PLATFORM_ICU_H_

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace platform {

struct TIcuFunctions {
  decltype(&ucnv_open) open_converter = nullptr;
  decltype(&ucnv_close) close_converter = nullptr;
  decltype(&ucnv_setSubstChars) set_subst_chars = nullptr;
  decltype(&ucnv_setFallback) set_fallback = nullptr;
  decltype(&ucnv_getMaxCharSize) max_char_size = nullptr;
  decltype(&ucnv_reset) reset_converter = nullptr;
  decltype(&ucnv_setToUCallBack) set_to_unicode_callback = nullptr;
  decltype(&UCNV_TO_U_CALLBACK_STOP) to_unicode_stop = nullptr;
  decltype(&ucnv_toUChars) to_uchars = nullptr;
  decltype(&ucnv_fromUChars) from_uchars = nullptr;
  decltype(&u_toupper) to_upper = nullptr;
  decltype(&u_tolower) to_lower = nullptr;
  decltype(&u_strFromUTF8WithSub) from_utf8 = nullptr;
  decltype(&u_strToUTF8WithSub) to_utf8 = nullptr;
  decltype(&uloc_getLocaleForLCID) locale_for_lcid = nullptr;
  decltype(&uloc_countAvailable) count_locales = nullptr;
  decltype(&uloc_getAvailable) locale_at = nullptr;
  decltype(&uloc_getLCID) lcid_of = nullptr;
  decltype(&ucol_open) open_collator = nullptr;
  decltype(&ucol_close) close_collator = nullptr;
  decltype(&ucol_setStrength) set_strength = nullptr;
  decltype(&ucol_strcoll) compare = nullptr;
};

// The functions, loaded on the first call; null when ICU's libraries
// cannot be loaded (text then converts as if no code page were installed).
const TIcuFunctions* Icu();

// For a program linked with ICU: the functions it holds, used instead of
// loading the libraries. Called before main by icu_linked.cpp.
void UseLinkedIcu(const TIcuFunctions& functions);

}  // namespace platform

#endif  // PLATFORM_ICU_H_
