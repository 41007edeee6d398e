// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on the cube cipher at two or more rounds; cube_rounds_attack.h
// explains the commuting chains and the counts.
#include "attack/cube_rounds_attack.h"
#include "attack/oracle_call.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kAmbiguous = 0xFFFFFFFEu;

void checkShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 1) throw std::invalid_argument("the cube cipher takes gray images only");
  if (shape.cells() > kCubeRoundsAttackMaxCells)
    throw std::invalid_argument("the cube attack on two or more rounds takes at most " +
                                std::to_string(kCubeRoundsAttackMaxCells) + " cells, not " +
                                std::to_string(shape.cells()));
}

std::uint8_t addXor(unsigned x, unsigned k) {
  return static_cast<std::uint8_t>(((x + k) & 0xFFu) ^ k);
}
std::uint8_t unAddXor(unsigned y, unsigned k) {
  return static_cast<std::uint8_t>(((y ^ k) - k) & 0xFFu);
}

// Calls part(begin, end) on `threads` contiguous ranges of 0..count-1: the first on this thread,
// each other on a thread of its own (or on this one when the system has none to give). Returns
// once all have ended, rethrowing the exception of the lowest range that threw.
template <class Part>
void inRanges(std::size_t count, std::size_t threads, const Part& part) {
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  if (threads == 1) {
    part(std::size_t{0}, count);
    return;
  }
  std::vector<std::exception_ptr> errors(threads);
  const auto range = [&](std::size_t i) {
    try {
      part(count * i / threads, count * (i + 1) / threads);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    others.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) {
      try {
        others.emplace_back(range, i);
      } catch (const std::system_error&) {
        range(i);
      }
    }
    range(0);
  }  // joined
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

// The 2-adic valuation class of an octet: 0 .. 7 for the lowest set bit, 8 for 0.
std::size_t valuation(std::uint8_t x) {
  return x == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(x)));
}

std::array<std::size_t, 9> valuationHistogram(const Octets& octets) {
  std::array<std::size_t, 9> histogram{};
  for (const std::uint8_t x : octets) ++histogram[valuation(x)];
  return histogram;
}

// The d values of a pair: F(a) = reverse(U) with chain start `seed`; d[t] = U[t] XOR U[t-1].
Octets differences(const Octets& image, std::uint8_t seed) {
  const std::size_t n = image.size();
  Octets d(n);
  unsigned previous = seed;
  for (std::size_t t = 0; t < n; ++t) {
    const unsigned u = image[n - 1 - t];
    d[t] = static_cast<std::uint8_t>(u ^ previous);
    previous = u;
  }
  return d;
}

// The chains stay among images whose octets are multiples of 2^v, v the valuation of the
// chain start (capped at 7): each octet carries 8 - v bits. A signature packs the first
// signatureOctets(v) octets of a source's chain values into 64 bits.
std::size_t signatureOctets(std::size_t v) { return 64 / (8 - v); }

std::uint64_t packed(std::uint64_t key, std::uint8_t x, std::size_t v) {
  return key << (8 - v) | static_cast<std::uint64_t>(x >> v);
}

// Open addressing from a source's signature to s; kAmbiguous where two sources share one.
// Most lookups are for signatures no source has (every wrong offset of a target). A filter of
// about 8 bits per source, small enough to stay in the cache, turns nearly all of them away
// before the slots, which lie far apart in memory, are read: each signature sets three bits of
// one 64-bit word, and a signature with any of its three bits clear is in no slot.
class SignatureTable {
 public:
  SignatureTable(const std::vector<Octets>& chain, std::size_t v) {
    const std::size_t n = chain[0].size();
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    mask_ = capacity - 1;
    slots_.assign(capacity, Slot{});
    const std::size_t words = capacity / 16;  // 4 bits per slot, 8 or more per source
    wordShift_ = 64 - static_cast<unsigned>(std::bit_width(words - 1));
    filter_.assign(words, 0);
    for (std::size_t s = 0; s < n; ++s) {
      std::uint64_t key = 0;
      for (std::size_t m = 0; m < signatureOctets(v); ++m) key = packed(key, chain[m][s], v);
      filter_[filterWord(key)] |= filterBits(key);
      std::size_t at = slot(key);
      while (slots_[at].value != kNone && slots_[at].key != key) at = (at + 1) & mask_;
      if (slots_[at].value != kNone) {
        slots_[at].value = kAmbiguous;
      } else {
        slots_[at] = {key, static_cast<std::uint32_t>(s)};
      }
    }
  }
  std::uint32_t find(std::uint64_t key) const {
    const std::uint64_t bits = filterBits(key);
    if ((filter_[filterWord(key)] & bits) != bits) return kNone;
    for (std::size_t at = slot(key);; at = (at + 1) & mask_) {
      if (slots_[at].value == kNone) return kNone;
      if (slots_[at].key == key) return slots_[at].value;
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = kNone;
  };
  static std::uint64_t hash(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }
  std::size_t slot(std::uint64_t key) const {
    return static_cast<std::size_t>(hash(key) >> 20) & mask_;
  }
  // The filter's word from the hash's top bits (a shift of 64 for a single word: none).
  std::size_t filterWord(std::uint64_t key) const {
    return wordShift_ >= 64 ? 0 : static_cast<std::size_t>(hash(key) >> wordShift_);
  }
  // Its three bits from a second hash.
  static std::uint64_t filterBits(std::uint64_t key) {
    const std::uint64_t h = (key ^ (key >> 31)) * 0xBF58476D1CE4E5B9ull;
    return std::uint64_t{1} << (h >> 58) | std::uint64_t{1} << (h >> 52 & 63) |
           std::uint64_t{1} << (h >> 46 & 63);
  }
  std::size_t mask_ = 0;
  std::vector<Slot> slots_;
  unsigned wordShift_ = 64;
  std::vector<std::uint64_t> filter_;
};

// Recovers src and k mod 128 (its bits from v up; on multiples of 2^v h_k depends on no lower
// bit) from the pairs (a_m, F(a_m)) under one chain-start candidate, or nothing when some target
// matches no source or two targets claim one source. Says whether some cell's offset is open.
struct Match {
  std::vector<std::uint32_t> source;
  Octets offset;
  bool ambiguous = false;  // some cell's offset is not pinned by the pairs
};

std::optional<Match> matchPairs(const std::vector<Octets>& a, const std::vector<Octets>& d,
                                std::size_t v, std::size_t threads) {
  const SignatureTable table(a, v);
  const std::size_t n = a[0].size();
  const std::size_t pairs = d.size();
  const std::size_t width = signatureOctets(v);
  std::vector<std::uint32_t> source(n, kNone);
  Octets offset(n, 0);
  // The targets are matched on the threads, each range apart; a target without a source stops
  // them all. Whether two targets claim one source is checked after, in order.
  std::atomic<bool> unmatched{false};
  std::atomic<bool> open{false};
  inRanges(n, threads, [&](std::size_t begin, std::size_t end) {
    bool openHere = false;
    for (std::size_t t = begin; t < end && !unmatched; ++t) {
      for (unsigned high = 0; high < (128u >> v) && source[t] == kNone; ++high) {
        const unsigned k = high << v;
        std::uint64_t key = 0;
        for (std::size_t m = 0; m < width; ++m) key = packed(key, unAddXor(d[m][t], k), v);
        const std::uint32_t s = table.find(key);
        if (s == kNone || s == kAmbiguous) continue;
        bool agrees = true;
        for (std::size_t m = width; m < pairs && agrees; ++m)
          agrees = addXor(a[m][s], k) == d[m][t];
        if (!agrees) continue;
        source[t] = s;
        offset[t] = static_cast<std::uint8_t>(k);
      }
      if (source[t] == kNone) {
        unmatched = true;
        return;
      }
      // Another offset that fits every pair leaves this cell's offset open.
      for (unsigned high = (offset[t] >> v) + 1u; high < (128u >> v) && !openHere; ++high) {
        const unsigned k = high << v;
        bool agrees = true;
        for (std::size_t m = 0; m < pairs && agrees; ++m)
          agrees = addXor(a[m][source[t]], k) == d[m][t];
        openHere = agrees;
      }
    }
    if (openHere) open = true;
  });
  if (unmatched) return std::nullopt;
  std::vector<bool> taken(n, false);
  for (std::size_t t = 0; t < n; ++t) {
    if (taken[source[t]]) return std::nullopt;
    taken[source[t]] = true;
  }
  Match match;
  match.ambiguous = open;
  match.source = std::move(source);
  match.offset = std::move(offset);
  return match;
}

}  // namespace

std::size_t cubeRoundsPairCount(std::size_t cells) {
  return static_cast<std::size_t>(std::bit_width(cells)) + 13;
}

std::size_t cubeRoundsChosenImageCount(const ImageShape& shape) {
  checkShape(shape);
  return 255 + 2 * cubeRoundsPairCount(shape.cells());
}

CubeRoundsKey::CubeRoundsKey(ImageShape shape, std::int32_t rounds,
                             std::vector<std::uint32_t> source, Octets offset, std::uint8_t seed)
    : shape_(shape), rounds_(rounds), source_(std::move(source)), offset_(std::move(offset)),
      seed_(seed), found_(true), complete_(true) {
  checkShape(shape_);
  if (source_.size() != shape_.cells() || offset_.size() != shape_.cells())
    throw std::invalid_argument("a cube key's tables do not fit its shape");
}

void CubeRoundsKey::decryptThrough(EncryptionOracle oracle, Octets planeZero) {
  if (planeZero.size() != shape_.cells())
    throw std::invalid_argument("a cube key's plane-0 constant does not fit its shape");
  oracle_ = std::move(oracle);
  planeZero_ = std::move(planeZero);
  complete_ = false;
}

Octets CubeRoundsKey::encrypt(std::span<const std::uint8_t> image) const {
  const std::size_t n = shape_.cells();
  Octets state(image.begin(), image.end());
  Octets next(n);
  for (std::int32_t r = 0; r < rounds_; ++r) {
    unsigned chain = seed_;
    for (std::size_t t = 0; t < n; ++t) {
      chain = addXor(state[source_[t]], offset_[t]) ^ chain;
      next[n - 1 - t] = static_cast<std::uint8_t>(chain);
    }
    std::swap(state, next);
  }
  std::reverse(state.begin(), state.end());  // the last round is not reversed
  return state;
}

Octets CubeRoundsKey::inverseLinearPart(const Octets& y) const {
  const std::size_t n = shape_.cells();
  Octets state = y;
  Octets previous(n);
  for (std::int32_t r = 0; r < rounds_; ++r) {
    unsigned chain = 0;
    for (std::size_t t = 0; t < n; ++t) {
      const unsigned u = state[n - 1 - t];
      previous[source_[t]] = static_cast<std::uint8_t>(u ^ chain);
      chain = u;
    }
    std::swap(state, previous);
  }
  return state;
}

AttackDecryption CubeRoundsKey::decrypt(std::span<const std::uint8_t> cipher) const {
  const std::size_t n = shape_.cells();
  if (found_ && cipher.size() != shape_.octets())
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(shape_.octets()));
  AttackDecryption result;
  if (!found_) {
    result.image.assign(cipher.size(), 0);
    result.recoveredCells.assign(cipher.size(), false);
    result.lostCells = cipher.size();
    return result;
  }
  result.recoveredCells.assign(n, true);
  const Octets y(cipher.rbegin(), cipher.rend());  // F^R(P)
  if (complete_) {
    // F^-1, R times.
    Octets state = y;
    Octets previous(n);
    for (std::int32_t r = 0; r < rounds_; ++r) {
      unsigned chain = seed_;
      for (std::size_t t = 0; t < n; ++t) {
        const unsigned u = state[n - 1 - t];
        previous[source_[t]] = unAddXor(u ^ chain, offset_[t]);
        chain = u;
      }
      std::swap(state, previous);
    }
    result.image = std::move(state);
    return result;
  }
  // Plane by plane: bit j of G(x) is A x_j XOR f_j(bits below j of x), A the linear part.
  Octets x(n, 0);
  for (unsigned j = 0; j < 8; ++j) {
    Octets f;
    if (j == 0) {
      f = planeZero_;
    } else {
      f = oracle_(x);
      ++result.chosenImages;
      if (f.size() != n) throw std::invalid_argument("the oracle returned a wrong octet count");
      std::reverse(f.begin(), f.end());
    }
    Octets w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<std::uint8_t>(((y[i] ^ f[i]) >> j) & 1u);
    const Octets bits = inverseLinearPart(w);
    for (std::size_t s = 0; s < n; ++s) x[s] = static_cast<std::uint8_t>(x[s] | bits[s] << j);
  }
  result.image = std::move(x);
  return result;
}

CubeRoundsAttackResult attackCubeRounds(const EncryptionOracle& oracle, const ImageShape& shape,
                                        std::int32_t rounds, const EncryptionBatch& batch,
                                        std::size_t threads) {
  checkShape(shape);
  if (rounds < 2) throw std::invalid_argument("the cube attack on rounds needs 2 or more");
  const std::size_t n = shape.cells();
  std::size_t asked = 0;
  // G(x) = reverse(ciphertext) = F^R(x), for images chosen together.
  const auto G = [&](const std::vector<Octets>& images) {
    asked += images.size();
    std::vector<Octets> ciphers = askOracle(oracle, batch, images);
    for (Octets& cipher : ciphers) std::reverse(cipher.begin(), cipher.end());
    return ciphers;
  };

  // The constant-128 image and its successor q_c for every chain start c.
  const Octets start(n, 128);
  const auto successorOfStart = [&](unsigned c) {
    Octets q(n);
    for (std::size_t i = 0; i < n; ++i)
      q[i] = static_cast<std::uint8_t>(c ^ ((n - 1 - i) % 2 == 0 ? 128u : 0u));
    return q;
  };
  std::vector<Octets> a;  // a[m - 1] = a_m
  std::array<std::size_t, 9> histogram{};
  // b_1 for every chain start c whose valuation histogram fits (the others are dropped at once).
  // The starts are asked for a few at a time (with the constant image first), so that a batch
  // holds a bounded number of images.
  constexpr unsigned kStartsPerBatch = 32;
  std::vector<std::pair<std::uint8_t, Octets>> candidates;
  for (unsigned first = 0; first < 256; first += kStartsPerBatch) {
    std::vector<Octets> images;
    if (first == 0) images.push_back(start);
    const std::size_t before = images.size();
    images.resize(before + kStartsPerBatch);
    inRanges(kStartsPerBatch, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        images[before + i] = successorOfStart(first + static_cast<unsigned>(i));
    });
    std::vector<Octets> answers = G(images);
    std::size_t k = 0;
    if (first == 0) {
      a.push_back(std::move(answers[k++]));
      histogram = valuationHistogram(a[0]);
    }
    // Each start's histogram on the threads; the candidates kept in the order of the starts.
    std::vector<char> fits(kStartsPerBatch, 0);
    inRanges(kStartsPerBatch, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const auto seed = static_cast<std::uint8_t>(first + i);
        fits[i] = valuationHistogram(differences(answers[k + i], seed)) == histogram;
      }
    });
    for (std::size_t i = 0; i < kStartsPerBatch; ++i)
      if (fits[i])
        candidates.emplace_back(static_cast<std::uint8_t>(first + i), std::move(answers[k + i]));
  }
  const std::size_t basePairs = cubeRoundsPairCount(n);
  // Without a candidate the a chain still grows to its base length (the calls stay the same).
  if (candidates.empty())
    while (a.size() < basePairs) a.push_back(std::move(G({a.back()})[0]));

  for (auto& [seed, firstB] : candidates) {
    const std::size_t v = std::min<std::size_t>(valuation(seed), 7);
    const std::size_t pairs = std::max(basePairs, signatureOctets(v));
    std::vector<Octets> d{differences(firstB, seed)};
    Octets b = std::move(firstB);
    // The next steps of both chains, each depending only on its own chain: asked together.
    while (a.size() < pairs || d.size() < pairs) {
      std::vector<Octets> images;
      const bool growA = a.size() < pairs, growB = d.size() < pairs;
      if (growA) images.push_back(a.back());
      if (growB) images.push_back(b);
      std::vector<Octets> answers = G(images);
      if (growA) a.push_back(std::move(answers.front()));
      if (growB) {
        b = std::move(answers.back());
        d.push_back(differences(b, seed));
      }
    }
    auto match = matchPairs(a, d, v, threads);
    if (!match) continue;
    CubeRoundsKey key(shape, rounds, std::move(match->source), std::move(match->offset), seed);
    // The chains pin every offset bit only when the chain start is odd (v = 0) and no cell was
    // left open (a chain's bit planes may keep some cell's bit fixed). Then the key must
    // reproduce the a chain: F^R(x0) = a_1, F^R(a_m) = a_{m+1}.
    if (v == 0 && !match->ambiguous) {
      const auto cipherOf = [&](const Octets& image) {
        Octets g = key.encrypt(image);
        std::reverse(g.begin(), g.end());
        return g;
      };
      // Every step of the chain checked apart, on the threads.
      std::atomic<bool> reproduces{true};
      inRanges(a.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t m = begin; m < end && reproduces; ++m)
          if (cipherOf(m == 0 ? start : a[m - 1]) != a[m]) reproduces = false;
      });
      if (reproduces) return {std::move(key), asked};
      continue;
    }
    // Otherwise decryption goes plane by plane through the oracle, which needs only the
    // permutation; the permutation must bring a_2 back to a_1.
    Octets planeZero(n);
    for (std::size_t i = 0; i < n; ++i) planeZero[i] = a[0][i] & 1u;
    key.decryptThrough(oracle, std::move(planeZero));
    const Octets cipherOfA1(a[1].rbegin(), a[1].rend());
    const AttackDecryption check = key.decrypt(cipherOfA1);
    asked += check.chosenImages;
    if (check.image == a[0]) return {std::move(key), asked};
  }
  return {CubeRoundsKey(), asked};
}

}  // namespace chaosmix::attack
