// Writes the full Unicode lower-case mapping of the root locale, as the
// host's ICU has it, as a C++ table for the Windows build, which has no ICU
// (Windows' own LCMapStringEx maps one unit to one unit only). Also the
// Cased and Case_Ignorable ranges that the final-sigma rule needs.
//   make_lower_case_table OUTPUT

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <vector>

namespace {

void write_ranges(std::FILE* out, const char* name, UProperty property) {
  std::fprintf(out, "constexpr CodeRange %s[] = {\n", name);
  UChar32 start = -1;
  for (UChar32 c = 0; c <= 0x110000; ++c) {
    const bool member = c <= 0x10FFFF && u_hasBinaryProperty(c, property);
    if (member && start < 0) start = c;
    if (!member && start >= 0) {
      std::fprintf(out, "    {0x%X, 0x%X},\n", static_cast<unsigned>(start), static_cast<unsigned>(c - 1));
      start = -1;
    }
  }
  std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  UVersionInfo version;
  u_getUnicodeVersion(version);
  std::fprintf(out, "// Generated from ICU's Unicode %d.%d data by make_lower_case_table.\n\n", version[0],
               version[1]);
  std::vector<UChar32> pool;
  std::fprintf(out, "constexpr LowerMapping kLowerMappings[] = {\n");
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lowered, 16, source, source_length, "", &status);
    if (U_FAILURE(status)) return 1;
    std::vector<UChar32> mapped;
    for (int32_t i = 0; i < length;) {
      UChar32 m;
      U16_NEXT(lowered, i, length, m);
      mapped.push_back(m);
    }
    if (mapped.size() == 1 && mapped[0] == c) continue;
    std::fprintf(out, "    {0x%X, %zu, %zu},\n", static_cast<unsigned>(c), pool.size(), mapped.size());
    pool.insert(pool.end(), mapped.begin(), mapped.end());
  }
  std::fprintf(out, "};\n\nconstexpr char32_t kLowerPool[] = {\n");
  for (size_t i = 0; i < pool.size(); ++i) {
    std::fprintf(out, "%s0x%X,%s", i % 12 == 0 ? "    " : "", static_cast<unsigned>(pool[i]),
                 i % 12 == 11 || i + 1 == pool.size() ? "\n" : " ");
  }
  std::fprintf(out, "};\n\n");
  write_ranges(out, "kCased", UCHAR_CASED);
  write_ranges(out, "kCaseIgnorable", UCHAR_CASE_IGNORABLE);
  return std::fclose(out) == 0 ? 0 : 1;
}
