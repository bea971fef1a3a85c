#pragma once

#include <webkit2/webkit2.h>

namespace heathmoor {

// What WebKitWebDriver may do with the program. The shipped program links
// automation_off.cc and allows nothing; the automation test build links
// automation_on.cc instead.

// Whether the window's web view is created as controlled by automation.
bool views_controlled_by_automation();

// Lets an automation session drive view, the one web view of context (its
// requests to close the page reach the window as any other's). Call before the event loop runs.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace heathmoor
