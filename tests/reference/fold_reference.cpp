// SPDX-License-Identifier: BSD-3-Clause
// The fold cipher, transcribed step by step: the factorisation by trial division up to n, the
// seeded generator and the shuffle, the box, the round key expansion with its three logistic
// chains, and the fold pass with its fold order list, a scratch copy, and separate gather,
// diffusion and scatter.

#include "reference.h"

#include "common/truncate.h"

#include <stdexcept>
#include <utility>

namespace chaosmix::reference {

namespace {

constexpr double kRestart = 0.5001;  // the replacement start value of every fold chain

// The next value of a fold chain inside the window [0.2, 0.8]. A chain that reaches exactly 1
// falls to 0 and would stay there; when a step yields exactly 0 that value is spent and the
// chain goes on from the replacement value.
double drawInWindow(double x) {
  // Values outside [0.2, 0.8] are stepped past without being returned, so one call may take
  // several steps.
  for (;;) {
    x = logisticStep(x);
    if (x == 0.0) {
      x = kRestart;
    } else if (x >= 0.2 && x <= 0.8) {
      return x;
    }
  }
}

// ---- box shape -----------------------------------------------------------------------------

std::vector<std::int32_t> factorise(std::int32_t n) {
  // Each pass of the outer loop removes at most one factor 2 and then the smallest odd factor, so
  // factors come out interleaved rather than sorted: 12 gives [2, 3, 2]. For n = 1 the list is
  // empty.
  std::vector<std::int32_t> list;
  while (n != 1) {
    if (n % 2 == 0) {
      list.push_back(2);
      n = n / 2;
    }
    if (n >= 3) {
      for (std::int32_t d = 3; d <= n; d += 2) {
        if (n % d == 0) {
          list.push_back(d);
          n = n / d;
          break;
        }
      }
    }
  }
  return list;
}

struct SeededGenerator {
  std::uint32_t state = 0;
  void seed(std::int32_t value) { state = static_cast<std::uint32_t>(value); }
  std::int32_t draw() {
    // Unsigned arithmetic wraps the state modulo 2^32, and draw keeps 15 bits, so every value lies
    // in 0..32767.
    state = state * 214013u + 2531011u;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
  }
};

void shuffleSequence(std::vector<std::int32_t>& values, std::int32_t shuffleSeed,
                     std::int32_t shufflePasses) {
  // Zero or negative passes leave the sequence untouched.
  if (shufflePasses <= 0) return;
  SeededGenerator generator;
  std::int32_t s = shuffleSeed;
  for (std::int32_t pass = 0; pass < shufflePasses; ++pass) {
    // Each pass reseeds from the first draw of the pass before it, so the passes are chained
    // through s.
    generator.seed(s);
    s = generator.draw();
    for (std::size_t j = 0; j < values.size(); ++j) {
      const std::int64_t r = generator.draw();
      // Because r is at most 32767, k lies in 0..j and stays in range; the 64-bit product keeps j
      // * r from overflowing.
      const auto k = static_cast<std::size_t>((static_cast<std::int64_t>(j) * r) / 32767);
      std::swap(values[j], values[k]);
    }
  }
}

// ---- round key -----------------------------------------------------------------------------

struct RoundKey {
  std::vector<std::int32_t> qStripes, pStripes;
  double logisticSeed;
  std::int32_t diffusionSeed;
};

std::int32_t signedOctet(const CipherKey& key, int k) {
  // The octet is read as signed: 0xFF becomes -1 and 0x80 becomes -128.
  return static_cast<std::int32_t>(static_cast<std::int8_t>(key[k]));
}

double guardSeed(double x) {
  // A NaN fails x > 0.0 and is replaced as well; 0.5 is excluded because the step sends it to 1
  // and then to 0.
  if (!(x > 0.0) || x >= 1.0 || x == 0.5) return kRestart;
  return x;
}

double chainStart(const CipherKey& key, int a, std::int32_t warmUpBase) {
  const double twoToMinus24 = 5.9604644775390625e-08;
  // Three signed octets form a 24-bit signed value scaled by 2^-24, so x lies between about -0.502
  // and 0.498; guardSeed replaces zero and negative results.
  double x = ((static_cast<double>(signedOctet(key, a)) * 256.0 + signedOctet(key, a + 1)) *
                  256.0 +
              signedOctet(key, a + 2)) *
             twoToMinus24;
  x = guardSeed(x);
  // The warm-up count depends on the first octet, so octet 0x80 with base 50 gives -78 and no
  // warm-up steps at all.
  const std::int32_t w = signedOctet(key, a) + warmUpBase;
  for (std::int32_t i = 0; i < w; ++i) x = logisticStep(x);
  return x;
}

std::vector<std::int32_t> drawStripes(double x, std::int32_t extent) {
  std::vector<std::int32_t> list;
  std::int32_t remainder = extent;
  do {
    x = drawInWindow(x);
    const std::int32_t cap = remainder > 30 ? 30 : remainder;
    // With x in [0.2, 0.8], (x - 0.2) / 0.6 lies in [0, 1], so width runs from 0 to cap; zero
    // widths are drawn again rather than stored. Extent 1 always gives [1]: a width of 1 ends the
    // loop, and a width of 0 leaves a remainder of 1 that is appended.
    const std::int32_t width = truncateToInt32(((x - 0.2) * cap) * 1.6666666666666667);
    if (width > 0) {
      list.push_back(width);
      remainder -= width;
    }
  } while (remainder > 1);
  if (remainder == 1) list.push_back(1);
  return list;
}

RoundKey expandRoundKey(const CipherKey& key, std::int32_t Q, std::int32_t P, CellKind kind) {
  RoundKey rk;
  // Octets 0-2 seed the q stripes, 3-5 the p stripes and 6-8 the keystream, which gets 100 warm-up
  // steps; octets 9-11 form the diffusion seed and 12-15 the stripe shuffle.
  rk.qStripes = drawStripes(chainStart(key, 0, 50), Q);
  rk.pStripes = drawStripes(chainStart(key, 3, 50), P);
  rk.logisticSeed = chainStart(key, 6, 100);
  const std::int32_t s9 = signedOctet(key, 9), s10 = signedOctet(key, 10),
                     s11 = signedOctet(key, 11);
  rk.diffusionSeed = kind == CellKind::gray ? (s9 ^ s10 ^ s11) : (s9 * 256 + s10) * 256 + s11;
  const std::int32_t shuffleSeed = signedOctet(key, 12) * 256 + signedOctet(key, 13);
  std::int32_t passes = signedOctet(key, 14) + signedOctet(key, 15);
  // Only the stripe shuffle clamps passes to at least 5; boxFromKey passes the unclamped sum.
  if (passes < 5) passes = 5;
  shuffleSequence(rk.qStripes, shuffleSeed, passes);
  shuffleSequence(rk.pStripes, shuffleSeed, passes);
  return rk;
}

// ---- fold pass -----------------------------------------------------------------------------

std::vector<std::size_t> foldOrder(const BoxShape& box, const RoundKey& rk) {
  // Visits the box one (q stripe, p stripe) block at a time, going through every layer z, the
  // block's rows v and its columns u, and emits the index u + P * v + P * Q * z; when the widths
  // sum to Q and P, each cell appears exactly once.
  const std::size_t P = static_cast<std::size_t>(box.P), Q = static_cast<std::size_t>(box.Q),
                    R = static_cast<std::size_t>(box.R);
  std::vector<std::size_t> order;
  order.reserve(P * Q * R);
  std::size_t G = 0;
  for (const std::int32_t qi : rk.qStripes) {
    std::size_t H = 0;
    for (const std::int32_t pj : rk.pStripes) {
      for (std::size_t z = 0; z < R; ++z)
        for (std::size_t v = G; v < G + static_cast<std::size_t>(qi); ++v)
          for (std::size_t u = H; u < H + static_cast<std::size_t>(pj); ++u)
            order.push_back(u + P * v + P * Q * z);
      H += static_cast<std::size_t>(pj);
    }
    G += static_cast<std::size_t>(qi);
  }
  return order;
}

std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void foldPass(std::vector<std::int32_t>& cells, const BoxShape& box, const RoundKey& rk,
              CellKind kind, int direction) {
  // The whole keystream is drawn before any cell moves, one value per cell.
  const std::size_t n = cells.size();
  const std::vector<std::size_t> order = foldOrder(box, rk);
  std::vector<std::int32_t> keystream(n);
  double x = guardSeed(rk.logisticSeed);
  const double scale = kind == CellKind::gray ? 425.0 : 27962025.0;
  for (std::size_t w = 0; w < n; ++w) {
    x = drawInWindow(x);
    // Since x - 0.2 is at most 0.6, gray values reach at most 255 and colour values at most
    // 16777215.
    keystream[w] = truncateToInt32((x - 0.2) * scale);
  }
  std::vector<std::int32_t> scratch(n);
  // Encryption chains b through each output cell. Gray example with s = 200, t = 100, b = 0: v =
  // 300 % 256 = 44 and y = 44 ^ 100 = 72.
  if (direction == 1) {
    for (std::size_t w = 0; w < n; ++w) scratch[w] = cells[order[w]];
    std::int32_t b = rk.diffusionSeed;
    for (std::size_t w = 0; w < n; ++w) {
      const std::int32_t s = scratch[w], t = keystream[w];
      std::int32_t y;
      if (kind == CellKind::gray) {
        const std::int32_t v = wrapAdd(s, t) % 256;
        y = v ^ t ^ b;
      } else {
        y = t ^ s ^ b;
      }
      cells[w] = y;
      b = y;
    }
  } else {
    // Decryption chains b through the incoming ciphertext, so each cell is undone independently.
    // Reversing the example: 72 ^ 100 = 44, then 44 - 100 + 256 = 200, and 200 % 256 = 200.
    std::int32_t b = rk.diffusionSeed;
    for (std::size_t w = 0; w < n; ++w) {
      const std::int32_t y = cells[w], t = keystream[w];
      if (kind == CellKind::gray) {
        const std::int32_t r = wrapAdd(wrapAdd(y ^ t ^ b, -t), 256);
        scratch[w] = r % 256;
      } else {
        scratch[w] = t ^ y ^ b;
      }
      b = y;
    }
    // The scatter back through the same order runs only after every cell has been undiffused,
    // because diffusion ran on the gathered sequence.
    for (std::size_t w = 0; w < n; ++w) cells[order[w]] = scratch[w];
  }
}

// ---- drivers -------------------------------------------------------------------------------

void reverseKey(CipherKey& key) {
  for (int i = 0; i < 8; ++i) std::swap(key[i], key[15 - i]);
}

BoxShape boxFromKey(const CipherKey& key, std::int32_t M, std::int32_t N) {
  // The box takes columns first (N, M), and its passes are not clamped, so a sum of zero or below
  // leaves the factors unshuffled.
  const std::int32_t shuffleSeed = 256 * signedOctet(key, 12) + signedOctet(key, 13);
  const std::int32_t shufflePasses = signedOctet(key, 14) + signedOctet(key, 15);
  return makeBoxShape(N, M, shuffleSeed, shufflePasses);
}

void encryptRounds(std::vector<std::int32_t>& cells, CipherKey key, std::int32_t M,
                   std::int32_t N, CellKind kind, std::int32_t rounds) {
  // The box is fixed from the key as given and is the same for every round, even though reversal
  // swaps octets 12-15.
  const BoxShape box = boxFromKey(key, M, N);
  for (std::int32_t r = 0; r < rounds; ++r) {
    const RoundKey rk = expandRoundKey(key, box.Q, box.P, kind);
    foldPass(cells, box, rk, kind, 1);
    // Rounds alternate between the key and its reverse; zero or negative rounds leave the cells
    // unchanged.
    reverseKey(key);
  }
}

void decryptRounds(std::vector<std::int32_t>& cells, CipherKey key, std::int32_t M,
                   std::int32_t N, CellKind kind, std::int32_t rounds) {
  const BoxShape box = boxFromKey(key, M, N);
  // The key must end up matching the last encryption round: with 3 rounds, encryption used K, rev
  // K, K, and decryption pre-reverses to rev K, then reverses before each pass to give K, rev K,
  // K. With an even count the pre-reversal is skipped.
  if (rounds % 2 != 0) reverseKey(key);
  for (std::int32_t r = 0; r < rounds; ++r) {
    reverseKey(key);
    const RoundKey rk = expandRoundKey(key, box.Q, box.P, kind);
    foldPass(cells, box, rk, kind, 0);
  }
}

// ---- image <-> cells -------------------------------------------------------------------------

std::vector<std::uint8_t> runFold(bool encrypt, std::span<const std::uint8_t> image,
                                  std::size_t rows, std::size_t columns, CellKind kind,
                                  std::int32_t rounds, const CipherKey& key) {
  const std::size_t n = rows * columns;
  const std::size_t planes = kind == CellKind::gray ? 1 : 3;
  if (n == 0 || image.size() != n * planes)
    throw std::invalid_argument("reference fold: bad image size");
  std::vector<std::int32_t> cells(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (kind == CellKind::gray)
      cells[k] = image[k];
    else
      cells[k] = image[2 * n + k] * 65536 + image[n + k] * 256 + image[k];
  }
  const auto M = static_cast<std::int32_t>(rows), N = static_cast<std::int32_t>(columns);
  if (encrypt)
    encryptRounds(cells, key, M, N, kind, rounds);
  else
    decryptRounds(cells, key, M, N, kind, rounds);
  std::vector<std::uint8_t> out(n * planes);
  for (std::size_t k = 0; k < n; ++k) {
    // The output keeps only the low 8 bits, or for colour the low 24 bits split back into the
    // three planes.
    const auto cell = static_cast<std::uint32_t>(cells[k]);
    out[k] = static_cast<std::uint8_t>(cell & 0xFFu);
    if (kind == CellKind::colour) {
      out[n + k] = static_cast<std::uint8_t>((cell >> 8) & 0xFFu);
      out[2 * n + k] = static_cast<std::uint8_t>((cell >> 16) & 0xFFu);
    }
  }
  return out;
}

}  // namespace

BoxShape makeBoxShape(std::int32_t columns, std::int32_t rows, std::int32_t shuffleSeed,
                      std::int32_t shufflePasses) {
  // The cell count is multiplied in unsigned arithmetic, so overflow wraps.
  const std::int32_t n = static_cast<std::int32_t>(static_cast<std::uint32_t>(columns) *
                                                   static_cast<std::uint32_t>(rows));
  std::vector<std::int32_t> factors = factorise(n);
  shuffleSequence(factors, shuffleSeed, shufflePasses);
  std::int32_t P = 1, Q = 1, R = 1;
  // Factors are dealt in turn to P, Q and R. For 640 x 480 with no passes the list is
  // [2,3,2,5,2,5,2,2,2,2,2,2,2,2,2], giving P = 80, Q = 48 and R = 80.
  for (std::size_t i = 0; i < factors.size(); i += 3) {
    P *= factors[i];
    if (i + 1 < factors.size()) Q *= factors[i + 1];
    if (i + 2 < factors.size()) R *= factors[i + 2];
  }
  // After both swaps R is the smallest of the three: in the example, Q = 48 < R = 80 swaps to give
  // {80, 80, 48}.
  if (P < R) std::swap(P, R);
  if (Q < R) std::swap(Q, R);
  return {P, Q, R};
}

std::vector<std::uint8_t> foldEncrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key) {
  return runFold(true, image, rows, columns, kind, rounds, key);
}

std::vector<std::uint8_t> foldDecrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, CellKind kind, std::int32_t rounds,
                                      const CipherKey& key) {
  return runFold(false, image, rows, columns, kind, rounds, key);
}

}  // namespace chaosmix::reference
