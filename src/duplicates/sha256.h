#pragma once

#include <array>
#include <cstddef>

// OpenSSL's context type, declared here so its headers stay in sha256.cc.
struct evp_md_ctx_st;

namespace heathmoor {

using Sha256Digest = std::array<unsigned char, 32>;

// A SHA-256 digest (FIPS 180-4) fed in pieces. Not thread-safe; one per file.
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
  evp_md_ctx_st* context_;
};

}  // namespace heathmoor
