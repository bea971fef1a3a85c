#include "duplicates/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <new>

namespace heathmoor {

struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Context() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

// The algorithm provider is opened once for the process and shared: CNG
// providers are thread-safe, and opening one is the expensive step.
Sha256::Sha256() : context_(std::make_unique<Context>()) {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) opened = nullptr;
    return opened;
  }();
  // The hash object's memory is CNG's own when none is given.
  if (algorithm == nullptr || ::BCryptCreateHash(algorithm, &context_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

// Hashing fails only for a handle that could not be set up, which the
// constructor refuses. CNG takes at most 4 GiB per call.
void Sha256::update(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    ::BCryptHashData(context_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)), piece, 0);
    bytes += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  ::BCryptFinishHash(context_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

}  // namespace heathmoor
