#pragma once

#include <span>
#include <string>
#include <vector>

namespace heathmoor {

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

// The page's content security policy before any page's script hashes: eight
// directives; connect-src names only the command channel, so the page reaches
// no network address and not even its own origin.
std::vector<PolicyDirective> default_content_policy();

// The header text for one HTML page: each directive as its name and sources
// joined by single spaces, directives joined by "; ", and the page's script
// hash sources added to script-src.
std::string content_policy_text(std::span<const PolicyDirective> policy,
                                std::span<const std::string> script_hashes);

}  // namespace heathmoor
