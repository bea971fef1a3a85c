#pragma once

#include <string_view>

// The texts that name this system's trash and file manager, the only texts
// of the back end that differ by system: the Recycle Bin and Explorer on
// Windows, the Trash and the file manager on Linux (system_texts_posix.cc,
// system_texts_windows.cc).
namespace heathmoor {

extern const std::string_view kNoteMovedToTrash;  // the note of a recycled item
extern const std::string_view kSystemFile;        // a file of the system's own folders
extern const std::string_view kAlreadyInTrash;    // a file that waits in the trash already
extern const std::string_view kFileManagerFailed;  // the reveal thread failed
extern const std::string_view kShownIn;           // " in the file manager", after "Could not show NAME"
extern const std::string_view kTrashName;         // "the Trash", after "Could not open "

}  // namespace heathmoor
