#include "shell/network_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

namespace heathmoor {
namespace {

constexpr std::string_view kNetworkProcessProgram = "WebKitNetworkProcess";

std::string read_text(const std::string& path) {
  gchar* contents = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) return {};
  std::string text = contents;
  g_free(contents);
  return text;
}

// The parent's id from /proc/PID/stat: the field after the state, which
// follows the command name in parentheses (a name may hold spaces and ")").
pid_t parent_of(const std::string& process) {
  std::string stat = read_text("/proc/" + process + "/stat");
  std::size_t name_end = stat.rfind(')');
  int parent = 0;
  if (name_end == std::string::npos || std::sscanf(stat.c_str() + name_end + 1, " %*c %d", &parent) != 1) return 0;
  return parent;
}

bool runs_network_process(const std::string& process) {
  gchar* program = g_file_read_link(("/proc/" + process + "/exe").c_str(), nullptr);
  if (program == nullptr) return false;
  gchar* name = g_path_get_basename(program);
  bool matches = kNetworkProcessProgram == name;
  g_free(name);
  g_free(program);
  return matches;
}

// The network processes for which chosen holds. One that has already ended,
// even if not yet reaped, has no program file to read.
template <typename Choice>
std::vector<pid_t> network_processes(Choice chosen) {
  std::vector<pid_t> found;
  GDir* processes = g_dir_open("/proc", 0, nullptr);
  if (processes == nullptr) return found;
  while (const gchar* entry = g_dir_read_name(processes)) {
    std::string process = entry;
    if (process.find_first_not_of("0123456789") != std::string::npos) continue;
    if (runs_network_process(process) && chosen(process)) found.push_back(static_cast<pid_t>(std::stol(process)));
  }
  g_dir_close(processes);
  return found;
}

// Whether process has a file below folder (a path without links) open.
bool holds_file_below(const std::string& process, const std::string& folder) {
  const std::string descriptors = "/proc/" + process + "/fd";
  GDir* open_files = g_dir_open(descriptors.c_str(), 0, nullptr);
  if (open_files == nullptr) return false;
  bool holds = false;
  while (const gchar* entry = g_dir_read_name(open_files)) {
    gchar* file = g_file_read_link((descriptors + "/" + entry).c_str(), nullptr);
    if (file != nullptr) holds = std::string_view(file).starts_with(folder + "/");
    g_free(file);
    if (holds) break;
  }
  g_dir_close(open_files);
  return holds;
}

int watch_process(pid_t process) { return static_cast<int>(syscall(SYS_pidfd_open, process, 0)); }

struct Waiting {
  int running;
  std::function<void()> ended;
};

// A process's descriptor becomes readable when the process ends, whether or
// not WebKit has reaped it yet, and watching it leaves the reaping to WebKit.
gboolean process_ended(gint descriptor, GIOCondition, gpointer data) {
  close(descriptor);
  auto* waiting = static_cast<Waiting*>(data);
  if (--waiting->running == 0) {
    waiting->ended();
    delete waiting;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void when_network_processes_end(std::function<void()> ended) {
  auto* waiting = new Waiting{0, std::move(ended)};
  // WebKit starts its network process as a child of the program.
  const pid_t program = getpid();
  for (pid_t process :
       network_processes([program](const std::string& process) { return parent_of(process) == program; })) {
    int descriptor = watch_process(process);
    if (descriptor < 0 && errno == ESRCH) continue;  // ended since it was found
    ++waiting->running;
    // A kernel older than Linux 5.3 cannot watch a process: the caller's
    // deadline ends the wait.
    if (descriptor >= 0) g_unix_fd_add(descriptor, G_IO_IN, process_ended, waiting);
  }
  if (waiting->running == 0) {
    waiting->ended();
    delete waiting;
  }
}

bool wait_for_network_processes_holding(const std::string& folder, int deadline_ms) {
  char real[PATH_MAX];
  // A folder that does not exist yet has nothing in it to hold.
  if (realpath(folder.c_str(), real) == nullptr) return true;
  const std::string below = real;
  const gint64 deadline = g_get_monotonic_time() + gint64{deadline_ms} * 1000;
  for (;;) {
    std::vector<pid_t> holding =
        network_processes([&below](const std::string& process) { return holds_file_below(process, below); });
    if (holding.empty()) return true;
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0) return false;
    std::vector<pollfd> watched;
    for (pid_t process : holding) {
      int descriptor = watch_process(process);
      if (descriptor >= 0) watched.push_back(pollfd{descriptor, POLLIN, 0});
    }
    // Each that ended since it was found is looked for again at once; one
    // that a kernel older than Linux 5.3 cannot watch, after a while.
    const int slice_ms = watched.size() == holding.size() ? static_cast<int>(left_ms) : 50;
    poll(watched.data(), watched.size(), std::min<int>(slice_ms, static_cast<int>(left_ms)));
    for (const pollfd& watch : watched) close(watch.fd);
  }
}

}  // namespace heathmoor
