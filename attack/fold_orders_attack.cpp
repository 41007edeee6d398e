// SPDX-License-Identifier: BSD-3-Clause
// The chosen-plaintext attack on the fold cipher at two rounds, any size; fold_orders_attack.h
// derives how single-bit images locate cells in round 1, how the stripe lists follow, and how
// round 2's order is read bit by bit.
#include "attack/fold_orders_attack.h"
#include "attack/oracle_call.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;
using Order = std::vector<std::uint32_t>;

constexpr std::size_t kCheckCells = 8;
constexpr std::size_t kThresholdPairs = 48;
constexpr std::uint32_t kColourLanes = 24;

void checkShape(const ImageShape& shape) {
  if (shape.rows == 0 || shape.columns == 0)
    throw std::invalid_argument("the attack needs an image with at least one cell");
  if (shape.planes != 1 && shape.planes != 3)
    throw std::invalid_argument("the fold-order attack takes gray or colour images");
  if (shape.columns > std::numeric_limits<std::int32_t>::max() / shape.rows)
    throw std::invalid_argument("the fold cipher takes at most 2147483647 cells");
}

void checkRounds(std::int32_t rounds) {
  if (rounds != 2 && rounds != 3)
    throw std::invalid_argument("the fold-order attack takes 2 or 3 rounds, not " +
                                std::to_string(rounds));
}

// The bit positions of a cell that the rounds map alike: the lowest bit of a gray cell, all 24
// of a colour cell.
std::uint32_t lanesOf(const ImageShape& shape) { return shape.planes == 1 ? 1 : kColourLanes; }
std::uint32_t laneMask(const ImageShape& shape) {
  return shape.planes == 1 ? 1u : (1u << kColourLanes) - 1;
}

// Cells as words (colour: plane 1 in bits 0-7, 2 in 8-15, 3 in 16-23) and back.
Words wordsOf(std::span<const std::uint8_t> octets, const ImageShape& shape) {
  const std::size_t n = shape.cells();
  Words words(n);
  for (std::size_t k = 0; k < n; ++k) {
    words[k] = octets[k];
    if (shape.planes == 3)
      words[k] |= static_cast<std::uint32_t>(octets[n + k]) << 8 |
                  static_cast<std::uint32_t>(octets[2 * n + k]) << 16;
  }
  return words;
}

Octets octetsOf(const Words& words, const ImageShape& shape) {
  const std::size_t n = shape.cells();
  Octets octets(shape.octets());
  for (std::size_t k = 0; k < n; ++k) {
    octets[k] = static_cast<std::uint8_t>(words[k]);
    if (shape.planes == 3) {
      octets[n + k] = static_cast<std::uint8_t>(words[k] >> 8);
      octets[2 * n + k] = static_cast<std::uint8_t>(words[k] >> 16);
    }
  }
  return octets;
}

void prefixXor(Words& v) {
  for (std::size_t w = 1; w < v.size(); ++w) v[w] ^= v[w - 1];
}
void undoPrefixXor(Words& v) {
  for (std::size_t w = v.size(); w-- > 1;) v[w] ^= v[w - 1];
}

// L P x, lane by lane.
Words roundOf(const Words& x, const Order& order) {
  Words v(x.size());
  for (std::size_t w = 0; w < x.size(); ++w) v[w] = x[order[w]];
  prefixXor(v);
  return v;
}

// (L P)^-1 y.
Words roundUndone(Words y, const Order& order) {
  undoPrefixXor(y);
  Words x(y.size());
  for (std::size_t w = 0; w < y.size(); ++w) x[order[w]] = y[w];
  return x;
}

bool isPermutation(const Order& order) {
  std::vector<bool> seen(order.size(), false);
  for (const std::uint32_t cell : order) {
    if (cell >= order.size() || seen[cell]) return false;
    seen[cell] = true;
  }
  return true;
}

std::size_t ceilDiv(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// The bits a position needs: ceil(log2 n).
std::size_t positionBits(std::size_t n) { return n <= 1 ? 0 : std::bit_width(n - 1); }

// A box whose fold order is the same for every stripe list: the cells in index order.
bool orderIsFixed(const FoldBoxGuess& box) {
  return (box.Q == 1 && box.R == 1) || (box.P == 1 && box.R == 1);
}

// Images for the probes: the q-stripe scan and the p-stripe scan are two batches.
std::size_t probeImages(const FoldBoxGuess& box, std::size_t lanes) {
  if (orderIsFixed(box)) return 0;
  return ceilDiv(box.Q, lanes) + ceilDiv(box.P - 1, lanes);
}

// The prime factors of n with their multiplicities.
std::vector<std::pair<std::size_t, std::size_t>> primePowers(std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> powers;
  for (std::size_t d = 2; d <= n / d; ++d) {
    std::size_t count = 0;
    while (n % d == 0) {
      n /= d;
      ++count;
    }
    if (count > 0) powers.emplace_back(d, count);
  }
  if (n > 1) powers.emplace_back(n, 1);
  return powers;
}

// The attack's state against one oracle: the zero image's ciphertext and the probes answered.
class Prober {
 public:
  Prober(const EncryptionOracle& oracle, const ImageShape& shape, std::int32_t rounds)
      : oracle_(oracle), shape_(shape), n_(shape.cells()), lanes_(lanesOf(shape)),
        mask_(laneMask(shape)), rounds_(rounds) {
    zeroCipher_ = askOracle(oracle_, Octets(shape_.octets(), 0));
    zero_ = wordsOf(zeroCipher_, shape_);
    ++asked_;
  }

  // T x = L^-1 (Y(x) XOR Y(0)) on every lane of x at once.
  Words transform(const Words& x) {
    const Octets answer = askOracle(oracle_, octetsOf(x, shape_));
    ++asked_;
    Words y = wordsOf(answer, shape_);
    for (std::size_t k = 0; k < n_; ++k) y[k] = (y[k] ^ zero_[k]) & mask_;
    undoPrefixXor(y);
    return y;
  }

  // The round-1 position of each cell (n - the weight of T e_s), one probe per lane; cells
  // answered before are not asked again. Repeated cells must not appear.
  void locate(const std::vector<std::size_t>& cells, bool useKnown) {
    std::vector<std::size_t> ask;
    for (const std::size_t cell : cells)
      if (!useKnown || !position_.contains(cell)) ask.push_back(cell);
    for (std::size_t first = 0; first < ask.size(); first += lanes_) {
      const std::size_t count = std::min<std::size_t>(lanes_, ask.size() - first);
      Words x(n_, 0);
      for (std::size_t j = 0; j < count; ++j) x[ask[first + j]] = 1u << j;
      const Words t = transform(x);
      std::vector<std::size_t> weight(count, 0);
      for (const std::uint32_t word : t)
        for (std::size_t j = 0; j < count; ++j) weight[j] += (word >> j) & 1u;
      for (std::size_t j = 0; j < count; ++j) {
        checked_[ask[first + j]] = n_ - weight[j];
        if (useKnown) position_[ask[first + j]] = n_ - weight[j];
      }
    }
  }

  std::size_t position(std::size_t cell) const { return position_.at(cell); }
  std::size_t checkedPosition(std::size_t cell) const { return checked_.at(cell); }

  // T (e_a XOR e_b) for each pair of cells, one pair per lane (the cells of a batch distinct);
  // visit(pair index, the answer's words, lane).
  template <typename Visit>
  void pairSets(const std::vector<std::pair<std::size_t, std::size_t>>& pairs, Visit&& visit) {
    for (std::size_t first = 0; first < pairs.size(); first += lanes_) {
      const std::size_t count = std::min<std::size_t>(lanes_, pairs.size() - first);
      Words x(n_, 0);
      for (std::size_t j = 0; j < count; ++j) {
        x[pairs[first + j].first] |= 1u << j;
        x[pairs[first + j].second] |= 1u << j;
      }
      const Words t = transform(x);
      for (std::size_t j = 0; j < count; ++j) visit(first + j, t, static_cast<unsigned>(j));
    }
  }

  // Order B from ceil(log2 n) images through the known order A (round 1, and round 3 at three
  // rounds, peeled off the answer).
  Order readSecondOrder(const Order& orderA) {
    const std::size_t bits = positionBits(n_);
    Order orderB(n_, 0);
    for (std::size_t first = 0; first < bits; first += lanes_) {
      const std::size_t count = std::min<std::size_t>(lanes_, bits - first);
      // V's lane j holds bit first + j of the position; x = P_A^-1 L^-1 V.
      Words v(n_, 0);
      for (std::size_t w = 0; w < n_; ++w)
        for (std::size_t j = 0; j < count; ++j)
          v[w] |= static_cast<std::uint32_t>((w >> (first + j)) & 1u) << j;
      Words t = transform(roundUndone(std::move(v), orderA));
      if (rounds_ == 3) {
        Words moved(n_);
        for (std::size_t w = 0; w < n_; ++w) moved[orderA[w]] = t[w];
        undoPrefixXor(moved);
        t = std::move(moved);
      }
      for (std::size_t w = 0; w < n_; ++w)
        for (std::size_t j = 0; j < count; ++j)
          orderB[w] |= ((t[w] >> j) & 1u) << (first + j);
    }
    return orderB;
  }

  // Whether a random image comes out as the two orders predict on the lanes.
  bool predicts(const Order& orderA, const Order& orderB, std::mt19937& rng) {
    Words x(n_);
    const std::uint32_t imageMask = shape_.planes == 1 ? 0xFFu : mask_;  // gray: all 8 planes
    for (std::uint32_t& word : x) word = static_cast<std::uint32_t>(rng()) & imageMask;
    const Octets answer = askOracle(oracle_, octetsOf(x, shape_));
    ++asked_;
    for (std::uint32_t& word : x) word &= mask_;
    Words predicted = roundOf(roundOf(x, orderA), orderB);
    if (rounds_ == 3) predicted = roundOf(predicted, orderA);
    const Words y = wordsOf(answer, shape_);
    for (std::size_t k = 0; k < n_; ++k)
      if (((y[k] ^ zero_[k]) & mask_) != predicted[k]) return false;
    return true;
  }

  std::size_t asked() const { return asked_; }
  std::size_t lanes() const { return lanes_; }
  Octets takeZeroCipher() { return std::move(zeroCipher_); }

 private:
  const EncryptionOracle& oracle_;
  ImageShape shape_;
  std::size_t n_;
  std::size_t lanes_;
  std::uint32_t mask_;
  std::int32_t rounds_;
  Octets zeroCipher_;
  Words zero_;
  std::map<std::size_t, std::size_t> position_;  // the scans' cells
  std::map<std::size_t, std::size_t> checked_;   // every cell located
  std::size_t asked_ = 0;
};

// The widths of the stripes starting at the given starts (ascending, the first 0) of an extent.
std::vector<std::size_t> widthsFromStarts(const std::vector<std::size_t>& starts,
                                          std::size_t extent) {
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < starts.size(); ++i)
    widths.push_back((i + 1 < starts.size() ? starts[i + 1] : extent) - starts[i]);
  return widths;
}

// The fold order of a box and stripe lists: order[w] = the cell listed at w.
Order foldOrder(const FoldBoxGuess& box, const std::vector<std::size_t>& qStripes,
                const std::vector<std::size_t>& pStripes) {
  Order order;
  order.reserve(box.P * box.Q * box.R);
  std::size_t vStart = 0;
  for (const std::size_t qWidth : qStripes) {
    std::size_t uStart = 0;
    for (const std::size_t pWidth : pStripes) {
      for (std::size_t z = 0; z < box.R; ++z)
        for (std::size_t v = vStart; v < vStart + qWidth; ++v)
          for (std::size_t u = uStart; u < uStart + pWidth; ++u)
            order.push_back(static_cast<std::uint32_t>(u + box.P * v + box.P * box.Q * z));
      uStart += pWidth;
    }
    vStart += qWidth;
  }
  return order;
}

// Round 1's order if the key's box is `box`, from the scans (derivation in the header).
Order firstOrder(Prober& prober, const FoldBoxGuess& box) {
  const std::size_t P = box.P, Q = box.Q, R = box.R;
  if (orderIsFixed(box)) return foldOrder(box, {Q}, {P});
  std::vector<std::size_t> vCells;
  for (std::size_t v = 0; v < Q; ++v) vCells.push_back(P * v);
  prober.locate(vCells, true);
  std::vector<std::size_t> qStarts;
  for (std::size_t v = 0; v < Q; ++v)
    if (v == 0 || prober.position(P * v) == v * P * R) qStarts.push_back(v);
  const std::vector<std::size_t> qStripes = widthsFromStarts(qStarts, Q);
  std::size_t vm = 0, qwm = 0;
  for (std::size_t i = 0; i < qStarts.size(); ++i)
    if (qStripes[i] > qwm) {
      qwm = qStripes[i];
      vm = qStarts[i];
    }
  std::vector<std::size_t> uCells;
  for (std::size_t u = 0; u < P; ++u) uCells.push_back(u + P * vm);
  prober.locate(uCells, true);
  std::vector<std::size_t> pStarts;
  for (std::size_t u = 0; u < P; ++u) {
    const std::size_t w = prober.position(u + P * vm);
    if (u == 0 || (w >= vm * P * R && w - vm * P * R == u * qwm * R)) pStarts.push_back(u);
  }
  return foldOrder(box, qStripes, widthsFromStarts(pStarts, P));
}

}  // namespace

std::vector<FoldBoxGuess> foldBoxCandidates(std::size_t cells) {
  const auto powers = primePowers(cells);
  std::size_t k = 0;
  for (const auto& [prime, count] : powers) k += count;
  const std::size_t countP = (k + 2) / 3, countQ = (k + 1) / 3;
  std::vector<FoldBoxGuess> boxes;
  // Every split of the factors: take[i] of prime i to P, then of the rest to Q.
  std::vector<std::size_t> toP(powers.size(), 0), toQ(powers.size(), 0);
  const auto power = [](std::size_t prime, std::size_t count) {
    std::size_t product = 1;
    for (std::size_t i = 0; i < count; ++i) product *= prime;
    return product;
  };
  const auto finish = [&] {
    FoldBoxGuess box{1, 1, 1};
    for (std::size_t i = 0; i < powers.size(); ++i) {
      box.P *= power(powers[i].first, toP[i]);
      box.Q *= power(powers[i].first, toQ[i]);
      box.R *= power(powers[i].first, powers[i].second - toP[i] - toQ[i]);
    }
    if (box.P < box.R) std::swap(box.P, box.R);
    if (box.Q < box.R) std::swap(box.Q, box.R);
    if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) boxes.push_back(box);
  };
  // Depth-first over the primes: i the prime, inP / inQ the factors dealt so far.
  const auto deal = [&](const auto& self, std::size_t i, std::size_t inP, std::size_t inQ) -> void {
    if (i == powers.size()) {
      if (inP == countP && inQ == countQ) finish();
      return;
    }
    for (std::size_t p = 0; p <= powers[i].second && inP + p <= countP; ++p)
      for (std::size_t q = 0; p + q <= powers[i].second && inQ + q <= countQ; ++q) {
        toP[i] = p;
        toQ[i] = q;
        self(self, i + 1, inP + p, inQ + q);
      }
  };
  deal(deal, 0, 0, 0);
  return boxes;
}

std::size_t foldOrdersChosenImageCount(const ImageShape& shape, std::int32_t rounds) {
  checkShape(shape);
  checkRounds(rounds);
  const std::size_t lanes = lanesOf(shape);
  std::size_t least = std::numeric_limits<std::size_t>::max();
  for (const FoldBoxGuess& box : foldBoxCandidates(shape.cells())) {
    if (rounds == 3) {
      if (orderIsFixed(box)) least = 0;
      else if (box.R >= 3) least = std::min<std::size_t>(least, 1);
      continue;
    }
    const std::size_t checks =
        orderIsFixed(box) ? 0 : ceilDiv(std::min(kCheckCells, shape.cells()), lanes);
    least = std::min(least, probeImages(box, lanes) + checks);
  }
  if (least == std::numeric_limits<std::size_t>::max()) least = 0;
  return 1 + least + ceilDiv(positionBits(shape.cells()), lanes) + 1;
}

bool foldOrdersAttackReaches(const ImageShape& shape, std::int32_t rounds) {
  checkShape(shape);
  if (rounds == 2) return true;
  if (rounds != 3) return false;
  for (const FoldBoxGuess& box : foldBoxCandidates(shape.cells()))
    if (orderIsFixed(box) || box.R >= 3) return true;
  return false;
}

FoldOrdersKey::FoldOrdersKey(ImageShape shape, std::int32_t rounds, Order orderA, Order orderB,
                             Octets zeroCipher, EncryptionOracle oracle)
    : shape_(shape), rounds_(rounds), orderA_(std::move(orderA)), orderB_(std::move(orderB)),
      zeroCipher_(std::move(zeroCipher)), oracle_(std::move(oracle)) {
  if (zeroCipher_.size() != shape_.octets())
    throw std::invalid_argument("a fold-order key's zero ciphertext does not fit its shape");
  if (found() && (orderA_.size() != shape_.cells() || orderB_.size() != shape_.cells()))
    throw std::invalid_argument("a fold-order key's orders do not fit its shape");
}

AttackDecryption FoldOrdersKey::decrypt(std::span<const std::uint8_t> cipher) const {
  const std::size_t n = shape_.cells();
  if (cipher.size() != shape_.octets())
    throw std::invalid_argument("the ciphertext holds " + std::to_string(cipher.size()) +
                                " octets, the shape " + std::to_string(shape_.octets()));
  AttackDecryption result;
  result.image.assign(shape_.octets(), 0);
  result.recoveredCells.assign(n, false);
  result.lostCells = n;
  if (!found()) return result;
  const auto inverse = [&](Words y) {
    if (rounds_ == 3) y = roundUndone(std::move(y), orderA_);
    return roundUndone(roundUndone(std::move(y), orderB_), orderA_);
  };
  const Words c = wordsOf(cipher, shape_);
  const Words zero = wordsOf(zeroCipher_, shape_);
  if (shape_.planes == 3) {
    Words d(n);
    for (std::size_t k = 0; k < n; ++k) d[k] = (c[k] ^ zero[k]) & laneMask(shape_);
    result.image = octetsOf(inverse(std::move(d)), shape_);
  } else {
    // Plane by plane: plane j of the image of the planes found so far carries f_j.
    Octets x(n, 0);
    for (unsigned j = 0; j < 8; ++j) {
      Octets f;
      if (j == 0) {
        f = zeroCipher_;
      } else {
        f = askOracle(oracle_, x);
        ++result.chosenImages;
      }
      Words z(n);
      for (std::size_t k = 0; k < n; ++k) z[k] = ((cipher[k] ^ f[k]) >> j) & 1u;
      const Words bits = inverse(std::move(z));
      for (std::size_t k = 0; k < n; ++k)
        x[k] = static_cast<std::uint8_t>(x[k] | bits[k] << j);
    }
    result.image = std::move(x);
  }
  result.recoveredCells.assign(n, true);
  result.lostCells = 0;
  return result;
}

namespace {

// Stripe lists that cut Q and P into the blocks of the given sizes (q-stripe i, p-stripe j:
// qw_i pw_j R positions, i outermost), one candidate order per count of p-stripes that fits.
std::vector<Order> ordersFromBlocks(const FoldBoxGuess& box,
                                    const std::vector<std::size_t>& sizes) {
  std::vector<Order> orders;
  const std::size_t blocks = sizes.size();
  std::vector<std::size_t> cells;  // qw_i pw_j of each block
  for (const std::size_t size : sizes) {
    if (size % box.R != 0) return orders;
    cells.push_back(size / box.R);
  }
  for (std::size_t m = 1; m <= blocks; ++m) {
    if (blocks % m != 0) continue;
    std::vector<std::size_t> qStripes, pStripes;
    bool fits = true;
    for (std::size_t i = 0; fits && i < blocks / m; ++i) {
      std::size_t sum = 0;
      for (std::size_t j = 0; j < m; ++j) sum += cells[i * m + j];
      fits = sum % box.P == 0 && sum > 0;
      qStripes.push_back(sum / box.P);
    }
    if (!fits) continue;
    for (std::size_t j = 0; fits && j < m; ++j) {
      fits = cells[j] % qStripes[0] == 0;
      pStripes.push_back(cells[j] / qStripes[0]);
    }
    std::size_t qSum = 0, pSum = 0;
    for (const std::size_t q : qStripes) qSum += q;
    for (const std::size_t p : pStripes) pSum += p;
    fits = fits && qSum == box.Q && pSum == box.P;
    for (std::size_t t = 0; fits && t < blocks; ++t)
      fits = cells[t] == qStripes[t / m] * pStripes[t % m];
    if (fits) orders.push_back(foldOrder(box, qStripes, pStripes));
  }
  return orders;
}

// Three rounds: candidate orders A from pairs of cells next to each other in a row of the box
// (most are next to each other in order A too); each answer that is a threshold set shows the
// blocks of order A as its runs of ones. tryOrder(order) says whether the order is accepted.
template <typename TryOrder>
bool thresholdOrders(Prober& prober, const FoldBoxGuess& box, std::size_t n, std::mt19937& rng,
                     TryOrder&& tryOrder) {
  if (orderIsFixed(box)) return tryOrder(foldOrder(box, {box.Q}, {box.P}));
  if (box.R < 3) return false;  // no threshold shows the blocks (see the header)
  const std::size_t layer = box.P * box.Q;
  // Cells drawn at random (the threshold posB(posA(s)) of a cell near the start of the box is
  // small, of a random cell anywhere), each paired with its neighbour along u, v or z in turn:
  // neighbours along u are next to each other in order A within a p-stripe, along v when the
  // p-stripe is 1 wide, along z when the q-stripe is 1 wide too.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::uniform_int_distribution<std::size_t> anyCell(0, n - 1);
  const std::size_t steps[3] = {1, box.P, box.P * box.Q};
  for (std::size_t tries = 0; pairs.size() < kThresholdPairs && tries < 8 * kThresholdPairs;
       ++tries) {
    const std::size_t s = anyCell(rng);
    const std::size_t along = tries % 3;
    const std::size_t coordinate = along == 0 ? s % box.P : along == 1 ? s / box.P % box.Q
                                                                       : s / layer;
    const std::size_t extent = along == 0 ? box.P : along == 1 ? box.Q : box.R;
    if (coordinate + 1 < extent) pairs.emplace_back(s, s + steps[along]);
  }
  bool accepted = false;
  for (std::size_t first = 0; !accepted && first < pairs.size(); first += prober.lanes()) {
    const std::size_t last = std::min(pairs.size(), first + prober.lanes());
    const std::vector<std::pair<std::size_t, std::size_t>> batch(
        pairs.begin() + static_cast<std::ptrdiff_t>(first),
        pairs.begin() + static_cast<std::ptrdiff_t>(last));
    prober.pairSets(batch, [&](std::size_t, const Words& t, unsigned lane) {
      if (accepted) return;
      std::size_t weight = 0;
      for (const std::uint32_t word : t) weight += (word >> lane) & 1u;
      if (weight < layer || weight > n - layer) return;  // threshold not within [PQ, (R-1) PQ]
      std::vector<std::size_t> sizes;
      std::size_t start = 0;
      for (std::size_t w = 0; w < n; ++w)
        if ((t[w] >> lane & 1u) && (w + 1 == n || !(t[w + 1] >> lane & 1u))) {
          sizes.push_back(w + 1 - start);
          start = w + 1;
        }
      if (start != n) return;
      for (const Order& order : ordersFromBlocks(box, sizes))
        if (!accepted && tryOrder(order)) accepted = true;
    });
  }
  return accepted;
}

}  // namespace

FoldOrdersAttackResult attackFoldOrders(const EncryptionOracle& oracle, const ImageShape& shape,
                                        std::int32_t rounds) {
  checkShape(shape);
  checkRounds(rounds);
  const std::size_t n = shape.cells();
  Prober prober(oracle, shape, rounds);
  std::mt19937 rng(0x5eed);  // the checks' cells and image: any will do, fixed for repeatability
  std::uniform_int_distribution<std::size_t> anyCell(0, n - 1);
  Order foundA, foundB;
  // Accepts order A when order B read through it is a permutation and a random image agrees.
  const auto tryOrder = [&](const Order& orderA) {
    Order orderB = prober.readSecondOrder(orderA);
    if (!isPermutation(orderB) || !prober.predicts(orderA, orderB, rng)) return false;
    foundA = orderA;
    foundB = std::move(orderB);
    return true;
  };
  for (const FoldBoxGuess& box : foldBoxCandidates(n)) {
    bool accepted = false;
    if (rounds == 3) {
      accepted = thresholdOrders(prober, box, n, rng, tryOrder);
    } else {
      const Order orderA = firstOrder(prober, box);
      bool fits = true;
      if (!orderIsFixed(box)) {
        std::vector<std::size_t> cells;
        while (cells.size() < std::min(kCheckCells, n)) {
          const std::size_t cell = anyCell(rng);
          if (std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
        }
        prober.locate(cells, false);
        Order positionOf(n);
        for (std::size_t w = 0; w < n; ++w) positionOf[orderA[w]] = static_cast<std::uint32_t>(w);
        for (const std::size_t cell : cells)
          fits = fits && prober.checkedPosition(cell) == positionOf[cell];
      }
      accepted = fits && tryOrder(orderA);
    }
    if (accepted) {
      const std::size_t asked = prober.asked();
      return {FoldOrdersKey(shape, rounds, std::move(foundA), std::move(foundB),
                            prober.takeZeroCipher(), oracle),
              asked, box};
    }
  }
  const std::size_t asked = prober.asked();
  return {FoldOrdersKey(shape, rounds, {}, {}, prober.takeZeroCipher(), oracle), asked,
          FoldBoxGuess{}};
}

}  // namespace chaosmix::attack
