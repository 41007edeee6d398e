// SPDX-License-Identifier: BSD-3-Clause
// AES-128 through OpenSSL's EVP interface: counter mode, and CBC with ciphertext stealing built
// on single-block (ECB) calls.
#include "controls/aes.h"

#include <chaosmix/platform/shared_library.h>

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <stdexcept>

namespace chaosmix::controls {
namespace {

// OpenSSL's libcrypto, loaded when a control cipher first uses AES (chaosmix/platform/
// shared_library.h): the functions this file calls.
struct CryptoLibrary {
  explicit CryptoLibrary(const platform::SharedLibrary& library) {
    library.take(contextNew, "EVP_CIPHER_CTX_new");
    library.take(contextFree, "EVP_CIPHER_CTX_free");
    library.take(setPadding, "EVP_CIPHER_CTX_set_padding");
    library.take(cipherInit, "EVP_CipherInit_ex");
    library.take(cipherUpdate, "EVP_CipherUpdate");
    library.take(aes128Ctr, "EVP_aes_128_ctr");
    library.take(aes128Ecb, "EVP_aes_128_ecb");
  }

  decltype(&EVP_CIPHER_CTX_new) contextNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) contextFree = nullptr;
  decltype(&EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
  decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
  decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
  decltype(&EVP_aes_128_ctr) aes128Ctr = nullptr;
  decltype(&EVP_aes_128_ecb) aes128Ecb = nullptr;
};

const CryptoLibrary& libcrypto() {
  return platform::functionTable<CryptoLibrary>(CHAOSMIX_CRYPTO_SONAME, "the AES control ciphers");
}

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { libcrypto().contextFree(context); }
};
using ContextPointer = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

[[noreturn]] void openSslFailed(const char* what) {
  throw std::runtime_error(std::string("OpenSSL: AES-128 ") + what + " failed");
}

// A context for `cipher` under the key; `encrypt` chooses the direction.
ContextPointer makeContext(const EVP_CIPHER* cipher, const CipherKey& key, const Block* iv,
                           bool encrypt) {
  ContextPointer context(libcrypto().contextNew());
  if (!context) openSslFailed("context");
  if (libcrypto().cipherInit(context.get(), cipher, nullptr, key.data(), iv ? iv->data() : nullptr,
                        encrypt ? 1 : 0) != 1)
    openSslFailed("set-up");
  libcrypto().setPadding(context.get(), 0);
  return context;
}

// Runs the context over `from` into `to` (the same length, possibly the same octets), in pieces
// an int can count.
void update(EVP_CIPHER_CTX* context, const std::uint8_t* from, std::uint8_t* to,
            std::size_t length) {
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (length > 0) {
    const std::size_t piece = std::min(length, kPiece);
    int written = 0;
    if (libcrypto().cipherUpdate(context, to, &written, from, static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece)
      openSslFailed("update");
    from += piece;
    to += piece;
    length -= piece;
  }
}

// One block through an ECB context.
Block blockOf(EVP_CIPHER_CTX* context, const Block& in) {
  Block out{};
  update(context, in.data(), out.data(), in.size());
  return out;
}

Block load(std::span<const std::uint8_t> octets, std::size_t at) {
  Block b{};
  std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(at), b.size(), b.begin());
  return b;
}

void store(std::span<std::uint8_t> octets, std::size_t at, const Block& b, std::size_t count = 16) {
  std::copy_n(b.begin(), count, octets.begin() + static_cast<std::ptrdiff_t>(at));
}

Block xorOf(const Block& a, const Block& b) {
  Block c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return c;
}

void checkLength(std::span<const std::uint8_t> octets) {
  if (octets.size() < 16)
    throw std::invalid_argument("CBC with ciphertext stealing needs at least 16 octets, not " +
                                std::to_string(octets.size()));
}

}  // namespace

void xorCounterKeystream(const CipherKey& key, const Block& counter,
                         std::span<std::uint8_t> octets) {
  const ContextPointer context = makeContext(libcrypto().aes128Ctr(), key, &counter, true);
  update(context.get(), octets.data(), octets.data(), octets.size());
}

struct CounterWords::Context {
  ContextPointer context;
};

CounterWords::CounterWords(const CipherKey& key, const Block& counter)
    : context_(std::make_unique<Context>(
          Context{makeContext(libcrypto().aes128Ctr(), key, &counter, true)})),
      buffer_(4096, 0), used_(buffer_.size()) {}

CounterWords::~CounterWords() = default;

std::uint64_t CounterWords::next() {
  if (used_ == buffer_.size()) {
    // The keystream itself: counter mode over zeros (the context keeps its counter).
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
    update(context_->context.get(), buffer_.data(), buffer_.data(), buffer_.size());
    used_ = 0;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{buffer_[used_ + i]} << (8 * i);
  used_ += 8;
  return word;
}

void cbcStealingEncrypt(const CipherKey& key, const Block& iv, std::span<std::uint8_t> octets) {
  checkLength(octets);
  const ContextPointer aes = makeContext(libcrypto().aes128Ecb(), key, nullptr, true);
  const std::size_t whole = octets.size() / 16, partial = octets.size() % 16;
  Block chain = iv;
  for (std::size_t b = 0; b < whole; ++b) {
    chain = blockOf(aes.get(), xorOf(load(octets, 16 * b), chain));
    store(octets, 16 * b, chain);
  }
  if (partial == 0) return;
  // chain is C_m; the partial block, padded with zeros, is chained on it.
  Block last{};
  std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(16 * whole), partial, last.begin());
  const Block stolen = blockOf(aes.get(), xorOf(last, chain));
  const std::size_t at = 16 * (whole - 1);
  store(octets, at, chain, partial);
  store(octets, at + partial, stolen);
}

void cbcStealingDecrypt(const CipherKey& key, const Block& iv, std::span<std::uint8_t> octets) {
  checkLength(octets);
  const ContextPointer aes = makeContext(libcrypto().aes128Ecb(), key, nullptr, false);
  const std::size_t whole = octets.size() / 16, partial = octets.size() % 16;
  // The whole blocks chained as usual: all of them without a partial block, all but C_m with one.
  const std::size_t chained = partial == 0 ? whole : whole - 1;
  Block lastWhole{}, tail{};
  if (partial != 0) {
    // The output ends with the first `partial` octets of C_m, then C = E(C_m XOR P).
    const std::size_t at = 16 * (whole - 1);
    const Block stolen = load(octets, at + partial);
    const Block opened = blockOf(aes.get(), stolen);  // C_m XOR P, P zero beyond `partial`
    Block cm = opened;
    std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(at), partial, cm.begin());
    tail = xorOf(opened, cm);  // P: its first `partial` octets
    const Block before = whole >= 2 ? load(octets, 16 * (whole - 2)) : iv;
    lastWhole = xorOf(blockOf(aes.get(), cm), before);
  }
  // Backwards, so that each block's predecessor is still ciphertext when it is needed.
  for (std::size_t b = chained; b-- > 0;) {
    const Block before = b > 0 ? load(octets, 16 * (b - 1)) : iv;
    store(octets, 16 * b, xorOf(blockOf(aes.get(), load(octets, 16 * b)), before));
  }
  if (partial != 0) {
    store(octets, 16 * (whole - 1), lastWhole);
    store(octets, 16 * whole, tail, partial);
  }
}

}  // namespace chaosmix::controls
