// libFuzzer target: the command handler as the page reaches it, over a small
// real tree that the process scans first.
//
// An input is one or more calls separated by the byte 0x1E. A call is a
// command name, a line feed and the payload; a payload that begins with
// "bytes:" is sent as a bytes payload instead of JSON. In a payload, "@scan"
// stands for the current scan's id and "@root" for the tree's path, so that
// mutations get past the first checks.
//
// Every call must be answered exactly once, in time, with JSON or with an
// error text, both valid UTF-8; a name that is no command must never be
// answered. Anything else aborts, which libFuzzer reports as a finding.
//
// The process keeps to a folder of its own: HOME and the XDG folders lie in
// it (the Trash too), there is no session bus, listings outside it are
// refused (a scan of "/" lists nothing), nothing outside it is moved to the
// Trash, and the file manager and the Trash opener are never started.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "base/app_state.h"
#include "base/json.h"
#include "base/runtime.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "scan/scan_commands.h"
#include "scan/scan_records.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;

constexpr auto kAnswerDeadline = std::chrono::seconds(20);
constexpr size_t kMaxCallsPerInput = 8;
constexpr char kCallSeparator = '\x1E';
constexpr std::string_view kBytesPrefix = "bytes:";
constexpr size_t kTrashedBeforeEmptying = 200;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "heathmoor_fuzz: %s\n", what.c_str());
  std::abort();
}

bool below_or_at(const std::string& path, const std::string& folder) {
  const std::string normal = normal_form(path);
  return normal == folder || is_strictly_below(normal, folder);
}

// The real platform, kept inside the fuzz folder and off the desktop.
class FuzzPlatform : public PlatformWrapper {
 public:
  FuzzPlatform(Platform& inner, std::string home) : PlatformWrapper(inner), home_(std::move(home)) {}

  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
    if (!below_or_at(path, home_)) return OsError{"Permission denied (os error 13)", "permission denied"};
    return PlatformWrapper::list_directory(path);
  }
  Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) override {
    if (!below_or_at(path, home_)) return Error{"Outside the fuzz folder"};
    return PlatformWrapper::move_to_trash(path, last_check);
  }
  Result<void> reveal_in_file_manager(const std::string&) override { return Error{"No file manager here"}; }
  Result<void> open_trash() override { return Error{"No Trash opener here"}; }

 private:
  std::string home_;
};

struct Fixture {
  std::string base;  // the fuzz folder, HOME
  std::string root;  // the scanned tree
  std::string trash_files;
  std::unique_ptr<FuzzPlatform> os;
  AppState app;
  Runtime runtime;
  std::unique_ptr<CommandHandler> handler;
  uint64_t scan_id = 0;
};

Fixture* fixture = nullptr;

void write_file(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Recycling empties the tree little by little: each input starts with the
// files it had, and the Trash is emptied now and then.
void restore_tree() {
  const std::string& root = fixture->root;
  fs::create_directories(root + "/docs/deep/deeper/deepest");
  fs::create_directories(root + "/media");
  struct File {
    const char* relative;
    std::string_view contents;
  };
  static const std::string big(300 * 1024, 'b');
  const File files[] = {
      {"/docs/report.txt", "same contents"},        {"/docs/copy of report.txt", "same contents"},
      {"/media/report.txt", "same contents"},       {"/docs/deep/deeper/deepest/leaf.md", "leaf"},
      {"/media/big.bin", big},                      {"/media/big copy.bin", big},
      {"/media/empty", ""},                         {"/caf\xE9 latin-1.txt", "bytes that are no UTF-8"},
  };
  std::error_code ignored;
  for (const File& file : files) {
    if (!fs::exists(fs::symlink_status(root + file.relative, ignored))) write_file(root + file.relative, file.contents);
  }
  if (!fs::exists(fs::symlink_status(root + "/docs/hard link.txt", ignored))) {
    fs::create_hard_link(root + "/docs/report.txt", root + "/docs/hard link.txt", ignored);
  }
  if (!fs::exists(fs::symlink_status(root + "/link to media", ignored))) {
    fs::create_symlink(root + "/media", root + "/link to media", ignored);
  }
  size_t trashed = 0;
  for (auto at = fs::directory_iterator(fixture->trash_files, ignored); at != fs::directory_iterator(); at.increment(ignored)) {
    if (++trashed > kTrashedBeforeEmptying) {
      // The fuzz folder's own Trash, filled by the fuzzer's own moves: emptied
      // so that a long run does not fill the disk. The program never does this.
      fs::remove_all(fs::path(fixture->trash_files).parent_path(), ignored);
      break;
    }
  }
}

// The answer of one call, seen from the page's side.
struct Call {
  std::mutex mutex;
  std::condition_variable answered;
  int answers = 0;
  Result<std::string> answer = Error{};
};

void check_utf8(const std::string& text, std::string_view what) {
  if (display_form(text) != text) finding(std::string(what) + " is not valid UTF-8: " + display_form(text));
}

void check_answer(std::string_view name, const Result<std::string>& answer) {
  if (!answer) {
    if (answer.error().text.empty()) finding("an empty error text from " + std::string(name));
    check_utf8(answer.error().text, "an error text of " + std::string(name));
    return;
  }
  check_utf8(*answer, "the answer of " + std::string(name));
  try {
    (void)Json::parse(*answer);
  } catch (const Json::exception& failure) {
    finding("the answer of " + std::string(name) + " is not JSON: " + failure.what());
  }
}

// Waits until the scan is no longer "scanning", so that the next calls meet
// a finished scan as the page usually does.
void wait_for_scan(uint64_t id) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(fixture->app, id);
  if (!scan) return;  // already replaced
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    auto data = (*scan)->data.lock_unless_broken();
    if (!data || (*data)->phase != Phase::scanning) return;
    data.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  finding("scan " + std::to_string(id) + " did not end");
}

std::string substitute(std::string_view payload) {
  std::string text;
  for (size_t i = 0; i < payload.size();) {
    if (payload.substr(i).starts_with("@scan")) {
      text += std::to_string(fixture->scan_id);
      i += 5;
    } else if (payload.substr(i).starts_with("@root")) {
      text += fixture->root;
      i += 5;
    } else {
      text += payload[i++];
    }
  }
  return text;
}

// Calls whose answers are still counted: a second answer may come late.
std::vector<std::shared_ptr<Call>> recent_calls;

void check_recent_calls() {
  for (const std::shared_ptr<Call>& call : recent_calls) {
    std::lock_guard lock(call->mutex);
    if (call->answers > 1) finding("a call was answered " + std::to_string(call->answers) + " times");
  }
}

void run_call(std::string_view record) {
  const size_t line_end = record.find('\n');
  const std::string name(record.substr(0, line_end));
  const std::string_view rest = line_end == std::string_view::npos ? std::string_view() : record.substr(line_end + 1);
  Payload payload;
  if (rest.starts_with(kBytesPrefix)) {
    payload = Payload{Payload::Kind::bytes, std::string(rest.substr(kBytesPrefix.size()))};
  } else {
    payload = Payload{Payload::Kind::json, substitute(rest)};
  }

  auto call = std::make_shared<Call>();
  recent_calls.push_back(call);
  const bool handled = fixture->handler->handle(name, std::move(payload), [call](Result<std::string> answer) {
    std::lock_guard lock(call->mutex);
    if (++call->answers == 1) call->answer = std::move(answer);
    call->answered.notify_all();
  });
  std::unique_lock lock(call->mutex);
  if (!handled) {
    if (call->answers != 0) finding("a name that is no command was answered");
    return;
  }
  if (!call->answered.wait_for(lock, kAnswerDeadline, [&call] { return call->answers > 0; })) {
    finding(name + " was not answered within 20 s");
  }
  const Result<std::string> answer = call->answer;
  lock.unlock();
  check_answer(name, answer);
  if (name == "start_scan" && answer) {
    fixture->scan_id = Json::parse(*answer).get<uint64_t>();
    wait_for_scan(fixture->scan_id);
  }
}

void set_up() {
  std::string folder = (fs::temp_directory_path() / "heathmoor-fuzz-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) finding("cannot create the fuzz folder");
  fixture = new Fixture;
  fixture->base = folder;
  // The fuzz folder is the fuzzer's own scratch space, made above by mkdtemp.
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(fixture->base, ignored);
  });
  fixture->root = fixture->base + "/tree";
  const std::string data_home = fixture->base + "/.local/share";
  fixture->trash_files = data_home + "/Trash/files";
  // Before GLib reads any of them: GIO's Trash, the clean-up locations and
  // the desktop calls then find this folder and no session bus.
  ::setenv("HOME", fixture->base.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (fixture->base + "/.cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (fixture->base + "/.config").c_str(), 1);
  ::setenv("TMPDIR", (fixture->base + "/tmp").c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  fs::create_directories(data_home);
  fs::create_directories(fixture->base + "/.cache/google-chrome/Default/Cache");
  fs::create_directories(fixture->base + "/tmp");
  fs::create_directories(fixture->base + "/Downloads");
  restore_tree();

  fixture->os = std::make_unique<FuzzPlatform>(default_platform(), fixture->base);
  fixture->handler = std::make_unique<CommandHandler>(fixture->app, *fixture->os, fixture->runtime);
  run_call("start_scan\n{\"path\":\"@root\"}");
  if (fixture->scan_id == 0) finding("the fixture tree could not be scanned");
  recent_calls.clear();
}

}  // namespace
}  // namespace heathmoor

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  heathmoor::set_up();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace heathmoor;
  check_recent_calls();
  recent_calls.clear();
  restore_tree();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t calls = 0; calls < kMaxCallsPerInput && !input.empty(); ++calls) {
    const size_t end = input.find(kCallSeparator);
    run_call(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  check_recent_calls();
  return 0;
}
