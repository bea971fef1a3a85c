#include "duplicates/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace heathmoor {

struct Sha256::Context {
  EVP_MD_CTX* evp = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(evp); }
};

namespace {

// EVP picks the fastest implementation the processor offers (SHA extensions,
// AVX2). It is looked up once: EVP_sha256() alone would make every digest
// look it up again, under a lock that every hashing thread shares. Never
// freed, as it serves until the process ends.
const EVP_MD* sha256_method() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->evp == nullptr || EVP_DigestInit_ex(context_->evp, sha256_method(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

// Updating and finishing fail only for a context that could not be set up,
// which the constructor refuses.
void Sha256::update(const char* bytes, std::size_t size) { EVP_DigestUpdate(context_->evp, bytes, size); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  EVP_DigestFinal_ex(context_->evp, digest.data(), nullptr);
  return digest;
}

}  // namespace heathmoor
