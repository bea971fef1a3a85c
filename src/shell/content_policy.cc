/*
 * Holds the page's default content security policy as a list of directives. It renders that list,
 * together with one page's script hashes, into the text of a policy header.
 */
#include "shell/content_policy.h"

#include "shell/shell_schemes.h"

namespace heathmoor {

std::vector<PolicyDirective> default_content_policy() {
  return {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "data:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'"}},
      {"connect-src", {std::string(kCommandScheme) + ":", std::string(kCommandOrigin)}},
      {"font-src", {"'self'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
  };
}

// Example: {{"a",{"x"}},{"script-src",{"'self'"}}} with hashes {"h"} gives "a x; script-src 'self'
// h". An empty policy gives an empty string.
std::string content_policy_text(std::span<const PolicyDirective> policy,
                                std::span<const std::string> script_hashes) {
  std::string text;
  for (const PolicyDirective& directive : policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const std::string& source : directive.sources) text += " " + source;
    // Hashes follow the directive's own sources. With no script-src directive in the policy, they
    // do not appear at all.
    if (directive.name == "script-src") {
      for (const std::string& hash : script_hashes) text += " " + hash;
    }
  }
  return text;
}

}  // namespace heathmoor
