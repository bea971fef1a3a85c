#include "shell/single_instance.h"

#include <string>

namespace heathmoor {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// RequestName's flag: fail at once rather than wait in the name's queue.
constexpr guint32 kDoNotQueue = 4;

// Where GApplication publishes an application id's interfaces: the id with
// its dots as slashes and its dashes as underscores.
std::string object_path_of(const char* id) {
  std::string path = std::string("/") + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// What GTK hands a running instance so that the window it raises may take
// the focus from the start that asked (X11 and Wayland each have their own).
GVariant* activation_platform_data() {
  struct Token {
    const char* variable;
    const char* key;
  };
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  for (Token token : {Token{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                      Token{"XDG_ACTIVATION_TOKEN", "activation-token"}}) {
    const char* value = g_getenv(token.variable);
    if (value != nullptr && *value != '\0') g_variant_builder_add(&data, "{sv}", token.key, g_variant_new_string(value));
  }
  return g_variant_builder_end(&data);
}

// The answers that say the name had no owner, or that its owner left the
// bus without answering.
bool owner_went(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

Error unreachable(GError* error) {
  Error failure{std::string("Heathmoor could not reach its running window: ") + error->message};
  g_error_free(error);
  return failure;
}

void call_bus(GDBusConnection* bus, const char* method, GVariant* arguments) {
  GVariant* answer = g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, method, arguments, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (answer != nullptr) g_variant_unref(answer);
}

}  // namespace

Result<Handover> hand_over_activation(GApplication* application) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return unreachable(error);
  const char* id = g_application_get_application_id(application);
  // GApplication's own activation of a running instance expects no answer,
  // so a start that reached an instance as it ended would be lost.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, id, object_path_of(id).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(@a{sv})", activation_platform_data()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
      nullptr, &error);
  g_object_unref(bus);
  if (answer != nullptr) {
    g_variant_unref(answer);
    return Handover::answered;
  }
  if (!owner_went(error)) return unreachable(error);
  g_error_free(error);
  return Handover::name_let_go;
}

void let_name_go(GApplication* application) {
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (bus == nullptr) return;
  // The bus answers once it has passed on every call that it had sent to
  // the name before; GDBus queues each on the main context as it arrives,
  // ahead of the answer.
  call_bus(bus, "ReleaseName", g_variant_new("(s)", g_application_get_application_id(application)));
}

void take_name_back(GApplication* application) {
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (bus == nullptr) return;
  call_bus(bus, "RequestName", g_variant_new("(su)", g_application_get_application_id(application), kDoNotQueue));
}

}  // namespace heathmoor
