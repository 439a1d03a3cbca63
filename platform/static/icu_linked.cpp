// For a program linked with ICU's archives (a static dbftool): the ICU
// functions it holds, registered before main so that nothing is loaded.
// Only such a program compiles this file (tools/CMakeLists.txt); the
// platform library leaves this folder out.
#include "platform/icu.h"

namespace {

const bool kRegistered = [] {
  platform::TIcuFunctions f;
  f.open_converter = &ucnv_open;
  f.close_converter = &ucnv_close;
  f.set_subst_chars = &ucnv_setSubstChars;
  f.set_fallback = &ucnv_setFallback;
  f.max_char_size = &ucnv_getMaxCharSize;
  f.reset_converter = &ucnv_reset;
  f.set_to_unicode_callback = &ucnv_setToUCallBack;
  f.to_unicode_stop = &UCNV_TO_U_CALLBACK_STOP;
  f.to_uchars = &ucnv_toUChars;
  f.from_uchars = &ucnv_fromUChars;
  f.to_upper = &u_toupper;
  f.to_lower = &u_tolower;
  f.from_utf8 = &u_strFromUTF8WithSub;
  f.to_utf8 = &u_strToUTF8WithSub;
  f.locale_for_lcid = &uloc_getLocaleForLCID;
  f.count_locales = &uloc_countAvailable;
  f.locale_at = &uloc_getAvailable;
  f.lcid_of = &uloc_getLCID;
  f.open_collator = &ucol_open;
  f.close_collator = &ucol_close;
  f.set_strength = &ucol_setStrength;
  f.compare = &ucol_strcoll;
  platform::UseLinkedIcu(f);
  return true;
}();

}  // namespace
