/*
 * Checks the lookup against small tables built in-process in the generated form, covering
 * normalisation, each fallback, a missing index and streams that do not decode. It then checks the
 * real built-in table against the dist folder file by file. Finally it checks that the only
 * scripts a page may run are the single JavaScript bundle, by its SHA-256 hash.
 */
#include "shell/embedded_files.h"

#include <filesystem>
#include <map>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;

// The output is sized to the encoder's worst case and then shrunk to the written size; a failed
// compress fails the test but still returns.
std::string compressed(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small table in the generated form, over files chosen to reach every
// fallback.
class SmallTable {
 public:
  // The std::map iterates in sorted key order, giving the sorted span that lookup needs. All
  // streams are compressed before any entry takes a pointer into stored_, because growing that
  // vector can move its strings.
  explicit SmallTable(std::map<std::string, std::string> files) : contents_(std::move(files)) {
    for (const auto& [path, bytes] : contents_) stored_.push_back(compressed(bytes));
    std::size_t i = 0;
    for (const auto& [path, bytes] : contents_) {
      const std::string& stream = stored_[i++];
      entries_.push_back({path, reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), bytes.size()});
    }
    table_.files = entries_;
  }
  // Entries view the keys of contents_ and the strings of stored_, so a copy would point into the
  // original. site() still returns by value through guaranteed elision.
  SmallTable(const SmallTable&) = delete;
  SmallTable& operator=(const SmallTable&) = delete;
  const EmbeddedFileTable& table() const { return table_; }
  // Entries are mutable so a test can damage them; table_.files views this same vector.
  std::vector<EmbeddedFile>& entries() { return entries_; }

 private:
  std::map<std::string, std::string> contents_;  // sorted, as the generator sorts
  std::vector<std::string> stored_;
  std::vector<EmbeddedFile> entries_;
  EmbeddedFileTable table_;
};

// "/about.html" reaches the ".html" fallback and "/docs/index.html" the folder fallback. "/a
// b.txt" needs a percent escape, and the font's NUL and 0xff bytes check that binary data passes
// unchanged.
SmallTable site() {
  return SmallTable({{"/index.html", "<!DOCTYPE html>page"},
                     {"/about.html", "about"},
                     {"/docs/index.html", "docs"},
                     {"/assets/app.css", "body{}"},
                     {"/a b.txt", "spaced"},
                     {"/font.woff2", std::string("wOF2\0\x01\xff", 7)}});
}

TEST(EmbeddedFiles, RequestPathsAreNormalisedAndFallBackInOrder) {
  SmallTable files = site();
  struct Case {
    const char* request;
    const char* served;
  };
  // "/index.html/" loses its slash and matches exactly. Every row that names no file, such as
  // "/assets/missing.css" or "/%zz", ends at "/index.html".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.css", "/assets/app.css"},
      {"/assets/app.css?v=2", "/assets/app.css"},
      {"/assets/app.css#top", "/assets/app.css"},
      {"/assets/app.css?v=2#top", "/assets/app.css"},
      {"/assets/app.css/", "/assets/app.css"},
      {"assets/app.css", "/assets/app.css"},
      {"/assets%2Fapp.css", "/assets/app.css"},
      {"/a%20b.txt", "/a b.txt"},
      {"/font.woff2", "/font.woff2"},
      {"/assets/missing.css", "/index.html"},
      {"/no/such/folder/", "/index.html"},
      {"/%zz", "/index.html"},
      {"/index.html/", "/index.html"},
  };
  for (const Case& row : cases) {
    std::optional<ServedFile> file = find_embedded_file(files.table(), row.request);
    // ASSERT stops at the first row with no file, because the next line dereferences it.
    ASSERT_TRUE(file) << row.request;
    EXPECT_EQ(file->path, row.served) << row.request;
  }
  // The string is built with an explicit length of 7, so the embedded NUL survives the comparison.
  EXPECT_EQ(find_embedded_file(files.table(), "/font.woff2")->bytes, std::string("wOF2\0\x01\xff", 7));
  EXPECT_EQ(find_embedded_file(files.table(), "/a%20b.txt")->bytes, "spaced");
}

TEST(EmbeddedFiles, WithoutIndexAnUnknownPathIsNotFound) {
  SmallTable files(std::map<std::string, std::string>{{"/about.html", "about"}});
  // Without "/index.html" even the last fallback misses, while "/about" still finds "/about.html".
  EXPECT_FALSE(find_embedded_file(files.table(), "/missing"));
  EXPECT_EQ(find_embedded_file(files.table(), "/about")->bytes, "about");
}

TEST(EmbeddedFiles, AStreamThatDoesNotDecodeServesNothing) {
  SmallTable files = site();
  // Halving every stored size truncates each stream, so the hit "/about.html" cannot decode.
  for (EmbeddedFile& entry : files.entries()) entry.stored_size /= 2;
  EXPECT_FALSE(find_embedded_file(files.table(), "/about"));
}

// A 32-byte digest encodes to 44 Base64 characters plus a NUL, which fits in text;
// EVP_EncodeBlock's return value excludes the NUL.
std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char text[64];
  int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(written));
}

TEST(EmbeddedFrontEnd, ServesEveryBuiltFileByteForByte) {
  const fs::path dist = HEATHMOOR_DIST_DIR;
  std::vector<std::string> built;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // The key is the path relative to dist, with forward slashes and a leading "/", which is the
    // table's key form.
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    built.push_back(key);
    std::optional<ServedFile> served = find_embedded_file(embedded_front_end(), key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(served->path, key);
    EXPECT_TRUE(served->bytes == testing::contents_of(entry.path().string())) << key << " differs from dist/";
  }
  std::vector<std::string> embedded;
  for (const EmbeddedFile& file : embedded_front_end().files) embedded.emplace_back(file.path);
  // Directory order is unspecified, so the built list is sorted before comparison; equality also
  // proves the table holds no extra files.
  std::sort(built.begin(), built.end());
  EXPECT_EQ(embedded, built);
  // The page, its script and style sheet, the logo and nine font files.
  EXPECT_EQ(embedded.size(), 13u);
}

TEST(EmbeddedFrontEnd, ThePageMayRunExactlyTheBundle) {
  std::vector<std::string> bundles;
  for (const EmbeddedFile& file : embedded_front_end().files) {
    if (file.path.ends_with(".js")) bundles.emplace_back(file.path);
  }
  // There is exactly one ".js" file. substr(1) drops its leading "/" so that operator/ joins it
  // under dist instead of replacing dist with an absolute path.
  ASSERT_EQ(bundles.size(), 1u);
  std::string bundle = testing::contents_of((fs::path(HEATHMOOR_DIST_DIR) / bundles[0].substr(1)).string());
  // "/index.html" gets the bundle's hash source and nothing else, so the page has no inline script
  // hashes of its own.
  EXPECT_EQ(script_hashes_for_page(embedded_front_end(), "/index.html"),
            std::vector<std::string>{"'sha256-" + sha256_base64(bundle) + "'"});
}

}  // namespace
}  // namespace heathmoor
