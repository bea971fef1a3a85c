// The desktop side of the POSIX platform, on GIO.

#include "platform/desktop_posix.h"

#include <gio/gio.h>

#include <memory>

namespace heathmoor {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct Free {
  void operator()(void* memory) const { g_free(memory); }
};
using Text = std::unique_ptr<char, Free>;

// The message of a GError, which is freed.
std::string take_message(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// A connection of its own for the one request, to the session bus named by
// the environment at this moment. GIO's shared session connection would
// outlive the request and end the whole process when the bus goes away.
Object<GDBusConnection> connect_session_bus() {
  Text address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return nullptr;
  constexpr auto kFlags = static_cast<GDBusConnectionFlags>(
      G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return Object<GDBusConnection>(
      g_dbus_connection_new_for_address_sync(address.get(), kFlags, nullptr, nullptr, nullptr));
}

}  // namespace

Result<bool> show_items_over_dbus(const std::string& path) {
  GError* error = nullptr;
  Text uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) return Error{take_message(error)};
  Object<GDBusConnection> bus = connect_session_bus();
  if (!bus) return false;
  const char* uris[] = {uri.get(), nullptr};
  // The file manager may be started for the call (D-Bus activation); an
  // empty startup id lets it take the focus its own way.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return true;
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    g_error_free(error);
    return false;
  }
  g_dbus_error_strip_remote_error(error);
  return Error{take_message(error)};
}

Result<void> open_with_default_handler(const std::string& uri) {
  // GIO looks up the handler in the application database and starts it
  // before it answers, so a desktop without one is reported here; xdg-open
  // would answer success and fail later, unseen.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Error{take_message(error)};
  return {};
}

Result<void> open_folder_with_default_handler(const std::string& path) {
  GError* error = nullptr;
  Text uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) return Error{take_message(error)};
  return open_with_default_handler(uri.get());
}

}  // namespace heathmoor
