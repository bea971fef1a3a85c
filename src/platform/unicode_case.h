#pragma once

#include <string>
#include <string_view>

namespace heathmoor {

// Writes the lower-case form of valid UTF-8 text into out, by the full
// Unicode mapping of the root locale: one character may become several (İ
// gives i and U+0307), a capital sigma becomes a final sigma where it ends a
// word, and no language's own rules apply. The same on every system.
// Thread-safe.
void full_lower_case(std::string_view text, std::string& out);

}  // namespace heathmoor
