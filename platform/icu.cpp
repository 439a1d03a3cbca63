/*
 * Fills the table of ICU functions once. The table is either the one registered by UseLinkedIcu,
 * or one built by opening ICU's common and i18n libraries for the major version built against and
 * looking up each function by its versioned exported name. Icu caches its first answer in a local
 * static, so a registration takes effect only if it comes before the first call to Icu. A failed
 * load stays null for the rest of the program.
 */
#include "platform/icu.h"

#include <dlfcn.h>

#include <string>

namespace platform {
namespace {

// The exported name of an ICU function: ICU's headers give each the suffix
// of its version ("ucnv_open" is ucnv_open_72), which these expand first.
#define PONTO_ICU_NAME_OF(name) #name
// The extra level lets `name`, which ICU's headers define as a macro, expand before # turns it
// into text.
#define PONTO_ICU_NAME(name) PONTO_ICU_NAME_OF(name)
// The same two steps turn the version macro's number into text for the library file names.
#define PONTO_ICU_TEXT(number) PONTO_ICU_NAME_OF(number)

// Set only by UseLinkedIcu and read only by the first call to Icu.
const TIcuFunctions* g_linked = nullptr;

template <typename F>
bool Find(void* library, const char* name, F& function) {
  // dlsym returns void*, and the cast gives the field ICU's exact signature.
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// Loads ICU's libraries and finds every function; null when one is
// missing.
const TIcuFunctions* LoadIcu() {
  const std::string version = PONTO_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM);
  void* common = dlopen(("libicuuc.so." + version).c_str(), RTLD_NOW);
  void* i18n = dlopen(("libicui18n.so." + version).c_str(), RTLD_NOW);
  if (common == nullptr || i18n == nullptr) return nullptr;
  // Static, so the returned pointer stays valid. The && chain stops at the first missing name, and
  // the table is then not returned.
  static TIcuFunctions f;
  const bool found =
      Find(common, PONTO_ICU_NAME(ucnv_open), f.open_converter) &&
      Find(common, PONTO_ICU_NAME(ucnv_close), f.close_converter) &&
      Find(common, PONTO_ICU_NAME(ucnv_setSubstChars), f.set_subst_chars) &&
      Find(common, PONTO_ICU_NAME(ucnv_setFallback), f.set_fallback) &&
      Find(common, PONTO_ICU_NAME(ucnv_getMaxCharSize), f.max_char_size) &&
      Find(common, PONTO_ICU_NAME(ucnv_reset), f.reset_converter) &&
      Find(common, PONTO_ICU_NAME(ucnv_setToUCallBack),
           f.set_to_unicode_callback) &&
      Find(common, PONTO_ICU_NAME(UCNV_TO_U_CALLBACK_STOP),
           f.to_unicode_stop) &&
      Find(common, PONTO_ICU_NAME(ucnv_toUChars), f.to_uchars) &&
      Find(common, PONTO_ICU_NAME(ucnv_fromUChars), f.from_uchars) &&
      Find(common, PONTO_ICU_NAME(u_toupper), f.to_upper) &&
      Find(common, PONTO_ICU_NAME(u_tolower), f.to_lower) &&
      Find(common, PONTO_ICU_NAME(u_strFromUTF8WithSub), f.from_utf8) &&
      Find(common, PONTO_ICU_NAME(u_strToUTF8WithSub), f.to_utf8) &&
      Find(common, PONTO_ICU_NAME(uloc_getLocaleForLCID), f.locale_for_lcid) &&
      Find(common, PONTO_ICU_NAME(uloc_countAvailable), f.count_locales) &&
      Find(common, PONTO_ICU_NAME(uloc_getAvailable), f.locale_at) &&
      Find(common, PONTO_ICU_NAME(uloc_getLCID), f.lcid_of) &&
      Find(i18n, PONTO_ICU_NAME(ucol_open), f.open_collator) &&
      Find(i18n, PONTO_ICU_NAME(ucol_close), f.close_collator) &&
      Find(i18n, PONTO_ICU_NAME(ucol_setStrength), f.set_strength) &&
      Find(i18n, PONTO_ICU_NAME(ucol_strcoll), f.compare);
  return found ? &f : nullptr;
}

}  // namespace

const TIcuFunctions* Icu() {
  // Initialized once, thread-safely under the language's rule for local statics; later calls
  // return the same pointer even if UseLinkedIcu runs afterwards.
  static const TIcuFunctions* functions =
      g_linked != nullptr ? g_linked : LoadIcu();
  return functions;
}

void UseLinkedIcu(const TIcuFunctions& functions) {
  // A copy in static storage, so the caller's table need not outlive the call.
  static TIcuFunctions linked;
  linked = functions;
  g_linked = &linked;
}

}  // namespace platform
