#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Case-insensitive comparison of names: both sides are lower-cased by the
// full Unicode mapping of the root locale (one character may become several;
// a capital sigma becomes a final sigma where it ends a word), never by ASCII
// rules alone. Thread-safe.
namespace heathmoor {

// The lower-case form of valid UTF-8 text.
std::string lower_case(std::string_view text);

// The lower-case form of the display form of a native name, written into
// out, whose storage is reused from call to call.
void lower_case_name(std::string_view native, std::string& out);

// True when the lower-cased display form of a native name contains the
// lower-cased text `lowered`, or equals it. `buffer` is scratch space reused
// from call to call, so that a name costs no allocation once it has grown.
bool lower_case_contains(std::string_view native, std::string_view lowered, std::string& buffer);
bool lower_case_equals(std::string_view native, std::string_view lowered, std::string& buffer);

// The forms in which names are ordered by their lower-cased display forms:
// an ASCII name as it stands, since folding its capitals byte by byte while
// comparing gives its lower-case form, and any other name lower-cased once
// here, however often it is compared. A form lives as long as this object.
class NameSortForms {
 public:
  std::string_view form_of(std::string_view native);

 private:
  // The lowered names, packed into blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  char* end_ = nullptr;
  std::string lowering_;
};

// Orders two sort forms code point by code point (byte by byte in UTF-8),
// a prefix before the longer name. Negative, zero or positive.
int compare_sort_forms(std::string_view a, std::string_view b);

}  // namespace heathmoor
