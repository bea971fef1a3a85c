#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace heathmoor {

// While one response of the command channel streams into the page, WebKit
// holds back every other response to it: a comparison status of several
// megabytes kept a click's small answer waiting for as long as it streamed.
// So an answer larger than one part waits here instead, and the page fetches
// it part by part; other answers slip in between two parts. Thread-safe.
class AnswerParts {
 public:
  static constexpr std::size_t kPartBytes = std::size_t{1} << 18;
  // An answer the page never finished fetching (it was reloaded meanwhile)
  // is let go once it has waited this long.
  static constexpr std::chrono::seconds kKeptFor{60};

  struct Held {
    std::uint64_t answer;
    std::size_t parts;
  };

  static bool fits_in_one_part(const std::string& text) { return text.size() <= kPartBytes; }

  Held hold(std::string text);
  // One part of a held answer, each given once; the answer is let go with
  // its last part. Nothing for an answer or part not held.
  std::optional<std::string> take(std::uint64_t answer, std::size_t part);

 private:
  struct Waiting {
    std::string text;
    std::vector<std::size_t> ends;  // where each part ends
    std::vector<bool> taken;
    std::chrono::steady_clock::time_point since;
  };

  std::mutex mutex_;
  std::uint64_t next_answer_ = 1;
  std::map<std::uint64_t, Waiting> waiting_;
};

}  // namespace heathmoor
