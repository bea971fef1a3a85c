#include "recycle/system_texts.h"

namespace heathmoor {

const std::string_view kNoteMovedToTrash = "Moved to Recycle Bin";
const std::string_view kSystemFile = "Windows system files are protected";
const std::string_view kAlreadyInTrash = "Already in the Recycle Bin";
const std::string_view kFileManagerFailed = "Explorer operation failed";

}  // namespace heathmoor
