/*
 * Views are never automation-controlled, and allow_automation leaves the context untouched.
 */
#include "shell/automation.h"

namespace heathmoor {

bool views_controlled_by_automation() { return false; }

void allow_automation(WebKitWebContext*, WebKitWebView*) {}

}  // namespace heathmoor
