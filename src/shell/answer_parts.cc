#include "shell/answer_parts.h"

#include <algorithm>
#include <utility>

namespace heathmoor {
namespace {

// The page reads each part as text on its own, so a part never ends inside
// the bytes of one UTF-8 character: a cut moves on past continuation bytes.
std::vector<std::size_t> part_ends(const std::string& text) {
  std::vector<std::size_t> ends;
  for (std::size_t end = 0; end < text.size();) {
    end = std::min(end + AnswerParts::kPartBytes, text.size());
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ends.push_back(end);
  }
  return ends;
}

}  // namespace

AnswerParts::Held AnswerParts::hold(std::string text) {
  std::vector<std::size_t> ends = part_ends(text);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [now](const auto& entry) { return now - entry.second.since > kKeptFor; });
  const std::uint64_t answer = next_answer_++;
  const std::size_t parts = ends.size();
  waiting_.emplace(answer, Waiting{std::move(text), std::move(ends), std::vector<bool>(parts), now});
  return Held{answer, parts};
}

std::optional<std::string> AnswerParts::take(std::uint64_t answer, std::size_t part) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(answer);
  if (found == waiting_.end()) return std::nullopt;
  Waiting& waiting = found->second;
  if (part >= waiting.ends.size() || waiting.taken[part]) return std::nullopt;
  const std::size_t begin = part == 0 ? 0 : waiting.ends[part - 1];
  std::string text = waiting.text.substr(begin, waiting.ends[part] - begin);
  waiting.taken[part] = true;
  if (std::find(waiting.taken.begin(), waiting.taken.end(), false) == waiting.taken.end()) waiting_.erase(found);
  return text;
}

}  // namespace heathmoor
