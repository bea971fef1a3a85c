#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace heathmoor {

using Sha256Digest = std::array<unsigned char, 32>;

// A SHA-256 digest (FIPS 180-4) fed in pieces, by the system's library
// (sha256_posix.cc: OpenSSL, sha256_windows.cc: CNG). Not thread-safe; one per file.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const char* bytes, std::size_t size);
  // The digest of everything fed; the object is spent afterwards.
  Sha256Digest finish();

 private:
  struct Context;  // the library's own, kept out of this header
  std::unique_ptr<Context> context_;
};

}  // namespace heathmoor
