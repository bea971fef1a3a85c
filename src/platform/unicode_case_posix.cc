/*
 * Lower-cases UTF-8 text with ICU's case mapping for the root locale. One case map is opened on
 * first use and kept for the life of the process. full_lower_case guesses a buffer size, lets ICU
 * report the length it needs when the guess is too small, and then maps again at exactly that
 * size.
 */
#include "platform/unicode_case.h"

#include <unicode/ucasemap.h>

#include <stdexcept>

namespace heathmoor {
namespace {

// The root locale ("") has no language-specific rules: no Turkish dotless i.
const UCaseMap& root_case_map() {
  // A function-local static is set up once, even when first calls come from several threads at the
  // same time. If the lambda throws, the static stays unset and the next call tries to open the
  // map again.
  static const UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU case map: ") + u_errorName(status));
    return opened;
  }();
  return *map;
}

}  // namespace

void full_lower_case(std::string_view text, std::string& out) {
  // The eight spare bytes absorb small growth, such as İ (two bytes) becoming i plus U+0307 (three
  // bytes), so that the first pass usually fits.
  out.resize(text.size() + 8);
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(&root_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow, ICU returns the full length it needs, so the second pass fits without growing
      // again.
      out.resize(static_cast<size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU lower case: ") + u_errorName(status));
    out.resize(static_cast<size_t>(length));
    return;
  }
}

}  // namespace heathmoor
