#pragma once

#include <webkit2/webkit2.h>

#include "shell/configuration.h"

namespace heathmoor {

// Serves the embedded front end on heathmoor://localhost/ in context, every
// HTML file with the content security policy header for that page. config
// must outlive the context. Main thread only.
void register_page_scheme(WebKitWebContext* context, const ShellConfiguration& config);

}  // namespace heathmoor
