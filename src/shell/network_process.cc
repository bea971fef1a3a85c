#include "shell/network_process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// WebKit starts its network process as a child of the program. One that has
// already ended, even if not yet reaped, has no program file to read.
std::vector<pid_t> network_processes() {
  std::vector<pid_t> found;
  GDir* processes = g_dir_open("/proc", 0, nullptr);
  if (processes == nullptr) return found;
  const pid_t program = getpid();
  while (const gchar* entry = g_dir_read_name(processes)) {
    std::string process = entry;
    if (process.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(process) == program && runs_network_process(process)) {
      found.push_back(static_cast<pid_t>(std::stol(process)));
    }
  }
  g_dir_close(processes);
  return found;
}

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
  for (pid_t process : network_processes()) {
    int descriptor = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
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

}  // namespace heathmoor
