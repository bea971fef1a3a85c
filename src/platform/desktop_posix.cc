// The desktop side of the POSIX platform, on GIO and posix_spawn.

#include "platform/desktop_posix.h"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <exception>
#include <thread>

extern char** environ;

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

int start_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child starts with every signal at its default and none blocked,
  // whatever this thread blocks or this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int failure = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) return failure;

  try {
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::exception&) {  // no thread, or no memory for one
    // Without a thread to collect it, the ended child stays a zombie until
    // this process ends; the program was started all the same.
  }
  return 0;
}

Result<void> open_with_default_handler(const std::string& uri) {
  // GIO looks up the handler in the application database and starts it
  // before it answers, so a desktop without one is reported here; xdg-open
  // would answer success and fail later, unseen.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Error{take_message(error)};
  return {};
}

}  // namespace heathmoor
