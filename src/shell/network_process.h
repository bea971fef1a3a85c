#pragma once

#include <functional>
#include <string>

namespace heathmoor {

// Calls ended once every network process that WebKit started for the
// program has ended: at once when none is running, else from the event loop
// as the last one ends. That process writes the page's local storage to disk
// and commits what it still holds only as it ends, after its connection to
// the program has closed. Main thread only.
void when_network_processes_end(std::function<void()> ended);

// Waits until no WebKit network process of this user has a file below folder
// open, for deadline_ms at most; false when one still has then. A run of the
// program that was ended before its network process (killed, or closed past
// its deadline) leaves that process still writing the page's last local
// storage to folder. Blocks the calling thread.
bool wait_for_network_processes_holding(const std::string& folder, int deadline_ms);

}  // namespace heathmoor
