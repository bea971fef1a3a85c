/*
 * Serves the page's open and save dialog commands. The command name picks the chooser action, the
 * payload's optional options object is parsed into DialogOptions, and a modal native GTK file
 * chooser is shown. The responder rides with the dialog in a heap OpenDialog and is called from
 * the response signal with JSON text: null on cancel, a path string, or an array of paths when
 * multiple was asked. Bad options are answered at once without showing a dialog.
 */
#include "shell/dialog_plugin.h"

#include <optional>
#include <string>

#include "base/json.h"

namespace heathmoor {
namespace {

// Defaults apply to each key the page leaves out.
struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
};

Error invalid_options(std::string_view command, std::string_view detail) {
  return Error{"invalid args `options` for command `" + std::string(command) + "`: " + std::string(detail)};
}

// Missing or null options yield all defaults. Example: {"options":{"directory":true}} turns an
// open into a folder chooser.
Result<DialogOptions> read_options(std::string_view command, const Payload& payload) {
  if (payload.kind == Payload::Kind::bytes) {
    return invalid_options(command, "command " + std::string(command) +
                                        " expected a value for key options but the IPC call used a bytes payload");
  }
  // Parsing with exceptions off: text that is not JSON comes back discarded instead of throwing.
  Json call = Json::parse(payload.data, nullptr, false);
  if (call.is_discarded() || !call.is_object()) return invalid_options(command, "the arguments are not a JSON object");
  DialogOptions options;
  auto given = call.find("options");
  if (given == call.end() || given->is_null()) return options;
  if (!given->is_object()) return invalid_options(command, "options must be an object");
  // value() and get() throw when a key is present with the wrong type, e.g. "multiple":"yes"; the
  // library's message becomes the error detail.
  try {
    options.directory = given->value("directory", false);
    options.multiple = given->value("multiple", false);
    options.title = given->value("title", std::string());
    if (auto path = given->find("defaultPath"); path != given->end() && !path->is_null()) {
      options.default_path = path->get<std::string>();
    }
  } catch (const Json::exception& mismatch) {
    return invalid_options(command, mismatch.what());
  }
  return options;
}

// A file with no local path yields an empty string.
std::string path_text(GFile* file) {
  gchar* path = g_file_get_path(file);
  std::string text = path != nullptr ? path : "";
  g_free(path);
  return text;
}

struct OpenDialog {
  Responder respond;
  bool multiple;
};

void answer_choice(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  // Stays null when the dialog is cancelled or closed.
  Json chosen = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    if (open->multiple) {
      chosen = Json::array();
      for (GSList* file = files; file != nullptr; file = file->next) chosen.push_back(path_text(G_FILE(file->data)));
    } else if (files != nullptr) {
      chosen = path_text(G_FILE(files->data));
    }
    // Frees the list and drops the reference on each GFile.
    g_slist_free_full(files, g_object_unref);
  }
  // A name that is not UTF-8 cannot travel as JSON text; it is shown with
  // U+FFFD rather than failing the answer.
  open->respond(chosen.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Drops the dialog's own reference. The OpenDialog is freed by the closure notifier passed to
  // g_signal_connect_data.
  g_object_unref(dialog);
}

void show_chooser(GtkWindow* parent, GtkFileChooserAction action, const DialogOptions& options, Responder respond) {
  bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* accept = saving ? "_Save" : (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select" : "_Open");
  // Without a title of the page's, the chooser keeps the system's own.
  const char* title = options.title.empty() ? nullptr : options.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Save never allows several files, and the same rule sets OpenDialog's multiple flag.
  gtk_file_chooser_set_select_multiple(chooser, !saving && options.multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.default_path) {
    GFile* place = g_file_new_for_path(options.default_path->c_str());
    // A folder path opens the chooser inside it. A file path is preselected only when saving, and
    // is ignored for open.
    if (g_file_query_file_type(place, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
      gtk_file_chooser_set_current_folder_file(chooser, place, nullptr);
    } else if (saving) {
      gtk_file_chooser_set_file(chooser, place, nullptr);
    }
    g_object_unref(place);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(answer_choice),
                        new OpenDialog{std::move(respond), !saving && options.multiple},
                        [](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

bool serve_dialog_command(std::string_view name, const Payload& payload, GtkWindow* parent, Responder respond) {
  GtkFileChooserAction action;
  if (name == "plugin:dialog|open") {
    action = GTK_FILE_CHOOSER_ACTION_OPEN;
  } else if (name == "plugin:dialog|save") {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
  } else {
    return false;
  }
  // "plugin:dialog|open" gives "open", the name used in error messages.
  std::string_view command = name.substr(name.find('|') + 1);
  Result<DialogOptions> options = read_options(command, payload);
  if (!options) {
    respond(options.error());
    return true;
  }
  // directory matters only for open; a save stays a save.
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN && options->directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  show_chooser(parent, action, *options, std::move(respond));
  return true;
}

}  // namespace heathmoor
