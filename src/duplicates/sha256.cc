#include "duplicates/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace heathmoor {

// EVP picks the fastest implementation the processor offers (SHA extensions,
// AVX2).
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

// Updating and finishing fail only for a context that could not be set up,
// which the constructor refuses.
void Sha256::update(const char* bytes, std::size_t size) { EVP_DigestUpdate(context_, bytes, size); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  EVP_DigestFinal_ex(context_, digest.data(), nullptr);
  return digest;
}

}  // namespace heathmoor
