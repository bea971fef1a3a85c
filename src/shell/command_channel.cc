#include "shell/command_channel.h"

#include <string>

#include "shell/file_system_room.h"
#include "shell/local_storage_probe.h"
#include "shell/scheme_response.h"
#include "shell/shell_schemes.h"

namespace heathmoor {
namespace {

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The body is already in memory when the request arrives, so reading it here
// does not stall the main thread.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char chunk[16384];
  gsize read = 0;
  while (g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr) && read > 0) {
    body.append(chunk, read);
  }
  g_object_unref(stream);
  return body;
}

struct PendingAnswer {
  WebKitURISchemeRequest* request;  // one reference held until answered
  ChannelAnswer answer;
};

gboolean finish_on_main_thread(gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  ChannelAnswer& answer = pending->answer;
  finish_scheme_request(pending->request, answer.status, answer.content_type, answer.headers,
                        std::move(answer.body));
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  g_object_unref(pending->request);
  delete pending;
}

struct Channel {
  const CommandBridge& bridge;
  std::string store;
};

// A write needs room for its value and for the log of the change; a store
// whose disk has less than the room the start-up check asks for is refused
// the write by the page, before WebKit tries it, so the values on disk stay
// as they were.
void answer_storage_room(WebKitURISchemeRequest* request, const std::string& store) {
  const bool room = !short_of_room(store, kMinimumRoom);
  finish_scheme_request(request, 200, "text/plain; charset=utf-8",
                        {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}}, room ? "true" : "false");
}

void serve_command(WebKitURISchemeRequest* request, gpointer data) {
  const auto* channel = static_cast<const Channel*>(data);
  if (webkit_uri_scheme_request_get_uri(request) == std::string(kCommandOrigin) + "/" + std::string(kStorageRoomPath)) {
    answer_storage_room(request, channel->store);
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ChannelRequest call{
      .method = method != nullptr ? method : "",
      .uri = webkit_uri_scheme_request_get_uri(request),
      .origin = header(headers, "Origin"),
      .content_type = header(headers, "Content-Type"),
      .body = read_body(request),
  };
  // Made with the call: an answer given once memory has run out (that the
  // command ended without one) must still reach the page.
  auto* pending = new PendingAnswer{request, {}};
  g_object_ref(request);
  channel->bridge.handle(std::move(call), [pending](ChannelAnswer answer) {
    pending->answer = std::move(answer);
    // Runs at once when already on the main thread, else queued to it.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish_on_main_thread, pending, release);
  });
}

}  // namespace

void register_command_channel(WebKitWebContext* context, const CommandBridge& bridge, std::string store) {
  webkit_web_context_register_uri_scheme(context, std::string(kCommandScheme).c_str(), serve_command,
                                         new Channel{bridge, std::move(store)},
                                         [](gpointer channel) { delete static_cast<Channel*>(channel); });
}

}  // namespace heathmoor
