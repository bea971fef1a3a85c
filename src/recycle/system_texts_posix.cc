/*
 * Gives the back end's system-specific texts their Linux wording, naming the Trash and the file
 * manager, for the names declared in system_texts.h.
 */
#include "recycle/system_texts.h"

namespace heathmoor {

const std::string_view kNoteMovedToTrash = "Moved to Trash";
const std::string_view kSystemFile = "System files are protected";
const std::string_view kAlreadyInTrash = "Already in the Trash";
const std::string_view kFileManagerFailed = "File manager operation failed";
const std::string_view kShownIn = " in the file manager";
const std::string_view kTrashName = "the Trash";

}  // namespace heathmoor
