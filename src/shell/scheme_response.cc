/*
 * Hands a body string to WebKit without copying it, as a memory stream behind a scheme response,
 * and sets the response's status, content type and headers.
 */
#include "shell/scheme_response.h"

namespace heathmoor {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  // The string moves to the heap, and the GBytes deletes it through its free function once the
  // last reference goes, so the data pointer stays valid while the stream is read.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* http_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The MIME type above is WebKit's own; only a header shows the type to the
  // page's script.
  soup_message_headers_append(http_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(http_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, http_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only the references taken here are dropped; whatever WebKit still reads it holds through its
  // own.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace heathmoor
