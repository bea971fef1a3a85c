/*
 * Gives the same texts their Windows wording, naming the Recycle Bin and Explorer; each definition
 * must match a declaration in system_texts.h.
 */
#include "recycle/system_texts.h"

namespace heathmoor {

const std::string_view kNoteMovedToTrash = "Moved to Recycle Bin";
const std::string_view kSystemFile = "Windows system files are protected";
const std::string_view kAlreadyInTrash = "Already in the Recycle Bin";
const std::string_view kFileManagerFailed = "Explorer operation failed";
const std::string_view kShownIn = " in Explorer";
const std::string_view kTrashName = "the Recycle Bin";

}  // namespace heathmoor
