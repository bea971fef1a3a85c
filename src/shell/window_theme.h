#pragma once

#include <webkit2/webkit2.h>

namespace heathmoor {

// Makes the window's own GTK widgets (a drop-down list, the file chooser)
// follow the page's theme: GTK's dark variant while the page's root element
// has data-theme "dark", the light one otherwise, and a drop-down's list in
// the page's own colours. A script of its own, in a world the page cannot
// reach, watches the attribute on the embedded page of content. Main thread
// only.
void follow_page_theme(WebKitUserContentManager* content);

}  // namespace heathmoor
