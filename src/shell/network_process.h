#pragma once

#include <functional>

namespace heathmoor {

// Calls ended once every network process that WebKit started for the
// program has ended: at once when none is running, else from the event loop
// as the last one ends. That process writes the page's local storage to disk
// and commits what it still holds only as it ends, after its connection to
// the program has closed. Main thread only.
void when_network_processes_end(std::function<void()> ended);

}  // namespace heathmoor
