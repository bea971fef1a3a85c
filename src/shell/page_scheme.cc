/*
 * Serves the page scheme from the embedded files: the part of a URI after the page origin names
 * the file, a miss fails the request with a not-found error, and a hit is answered with status 200
 * through finish_scheme_request, HTML files also getting a content security policy built from that
 * page's script hashes.
 */
#include "shell/page_scheme.h"

#include <string>

#include "shell/content_type.h"
#include "shell/scheme_response.h"
#include "shell/shell_schemes.h"

namespace heathmoor {
namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer configuration) {
  const auto& config = *static_cast<const ShellConfiguration*>(configuration);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedFile> file;
  // A URI outside the page origin is never looked up and ends in the same not-found error.
  if (uri.starts_with(kPageOrigin)) file = find_embedded_file(*config.files, uri.substr(kPageOrigin.size()));
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Heathmoor has no file at %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (file->path.ends_with(".html")) {
    std::vector<std::string> hashes = script_hashes_for_page(*config.files, file->path);
    headers.emplace_back("Content-Security-Policy", content_policy_text(config.policy, hashes));
  }
  std::string type = content_type_for(file->path, file->bytes);
  finish_scheme_request(request, 200, type, headers, std::move(file->bytes));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const ShellConfiguration& config) {
  // No destroy function is given, so config is only borrowed; the cast just fits the callback's
  // data parameter, and serve_page_file reads it back as const.
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page_file,
                                         const_cast<ShellConfiguration*>(&config), nullptr);
}

}  // namespace heathmoor
