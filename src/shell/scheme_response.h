#pragma once

#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace heathmoor {

// Answers a scheme request with status, content type, headers and body;
// takes the body over.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string body);

}  // namespace heathmoor
