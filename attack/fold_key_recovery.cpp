// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the chains below must round exactly as the cipher's

// Key recovery from one fold round; fold_key_recovery.h derives what the equivalent key shows
// of each octet group and how the keys left are counted.
#include "attack/fold_key_recovery.h"

#include "common/logistic.h"
#include "fold/box_shape.h"
#include "fold/factorise.h"
#include "fold/fold_order.h"
#include "fold/logistic_chain.h"
#include "fold/round_key.h"
#include "fold/seeded_generator.h"

#include <chaosmix/fold.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace chaosmix::attack {

// ---------------------------------------------------------------------------------------------
// KeyCount

namespace {

// a * b as a 128-bit value.
KeyCount multiply64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
  const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFu)};
}

constexpr KeyCount kMaxCount{~std::uint64_t{0}, ~std::uint64_t{0}};

}  // namespace

KeyCount& KeyCount::operator+=(const KeyCount& other) {
  const std::uint64_t sumLow = low + other.low;
  const std::uint64_t carry = sumLow < low ? 1 : 0;
  const std::uint64_t sumHigh = high + other.high + carry;
  if (sumHigh < high || (carry != 0 && sumHigh == high)) {
    *this = kMaxCount;
    return *this;
  }
  high = sumHigh;
  low = sumLow;
  return *this;
}

KeyCount operator*(const KeyCount& a, const KeyCount& b) {
  if (a.isZero() || b.isZero()) return {};
  if (a.high != 0 && b.high != 0) return kMaxCount;
  const KeyCount& wide = a.high != 0 ? a : b;
  const std::uint64_t narrow = a.high != 0 ? b.low : a.low;
  KeyCount result = multiply64(wide.low, narrow);
  const KeyCount top = multiply64(wide.high, narrow);
  if (top.high != 0) return kMaxCount;
  const std::uint64_t high = result.high + top.low;
  if (high < result.high) return kMaxCount;
  result.high = high;
  return result;
}

double KeyCount::log2() const {
  if (isZero()) return -std::numeric_limits<double>::infinity();
  return std::log2(static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low));
}

std::string KeyCount::text() const {
  // Four 32-bit limbs, most significant first, divided by 10 until nothing is left.
  std::uint64_t limbs[4] = {high >> 32, high & 0xFFFFFFFFu, low >> 32, low & 0xFFFFFFFFu};
  std::string digits;
  for (;;) {
    std::uint64_t remainder = 0;
    bool any = false;
    for (std::uint64_t& limb : limbs) {
      const std::uint64_t value = (remainder << 32) | limb;
      limb = value / 10;
      remainder = value % 10;
      any = any || limb != 0;
    }
    digits.push_back(static_cast<char>('0' + remainder));
    if (!any) break;
  }
  return {digits.rbegin(), digits.rend()};
}

// ---------------------------------------------------------------------------------------------
// The recovery

namespace {

// The recovery runs the fold cipher's own key schedule pieces on candidate octets.
using fold::kMinStripePasses;
using Box = fold::BoxShape;
using Triple = std::array<std::int8_t, 3>;

constexpr std::int32_t kPassClasses = 255;  // pass sums <= 0, then 1 .. 254
constexpr std::size_t kListedKeystreamTriples = 16;

std::int8_t signedOf(std::uint8_t octet) { return static_cast<std::int8_t>(octet); }

// Which values octet i may take: the known one, else all 256.
struct Allowed {
  std::array<bool, 256> value{};  // indexed by the octet (unsigned)
  std::vector<std::int8_t> list;  // the same, as signed values in increasing order
};

Allowed allowedOctet(const KnownKeyOctets& known, std::size_t i) {
  Allowed a;
  for (int v = -128; v < 128; ++v) {
    const auto octet = static_cast<std::uint8_t>(v);
    if (!known.known[i] || known.values[i] == octet) {
      a.value[octet] = true;
      a.list.push_back(static_cast<std::int8_t>(v));
    }
  }
  return a;
}

bool allows(const Allowed& a, std::int8_t v) { return a.value[static_cast<std::uint8_t>(v)]; }

// One chain start class: a triple whose start is positive, or (low) every allowed (second,
// third) whose start is not, which all start from 0.5001.
struct ChainClass {
  std::int8_t first = 0, second = 0, third = 0;
  bool low = false;
};

bool startIsLow(std::int8_t a, std::int8_t b, std::int8_t c) {
  return (a * 256 + b) * 256 + c <= 0;
}

// The allowed triples of a group (octets i, i + 1, i + 2) in the class, at most `limit` + 1.
std::vector<Triple> classTriples(const ChainClass& k, const Allowed* g, std::size_t limit) {
  std::vector<Triple> out;
  if (!k.low) {
    if (allows(g[0], k.first) && allows(g[1], k.second) && allows(g[2], k.third))
      out.push_back({k.first, k.second, k.third});
    return out;
  }
  if (!allows(g[0], k.first)) return out;
  for (const std::int8_t b : g[1].list)
    for (const std::int8_t c : g[2].list)
      if (startIsLow(k.first, b, c)) {
        out.push_back({k.first, b, c});
        if (out.size() > limit) return out;
      }
  return out;
}

std::uint64_t classCount(const ChainClass& k, const Allowed* g) {
  if (!allows(g[0], k.first)) return 0;
  if (!k.low) return allows(g[1], k.second) && allows(g[2], k.third) ? 1 : 0;
  std::uint64_t n = 0;
  for (const std::int8_t b : g[1].list)
    for (const std::int8_t c : g[2].list) n += startIsLow(k.first, b, c) ? 1 : 0;
  return n;
}

// Visits every chain start class of first octets in `first` and (second, third) in the given
// sets, with the chain after its warm-up (first + warmUp steps). The chains of one first octet
// take the same number of steps and run side by side.
template <typename Visit>
void forEachChain(std::int32_t warmUp, const std::vector<std::int8_t>& first,
                  const std::vector<std::int8_t>& second, const std::vector<std::int8_t>& third,
                  const Interruption& interruption, Visit&& visit) {
  std::vector<double> lanes;
  std::vector<std::pair<std::int8_t, std::int8_t>> pairs;
  lanes.reserve(second.size() * third.size());
  pairs.reserve(second.size() * third.size());
  for (const std::int8_t a : first) {
    interruption.stopIfRequested();
    lanes.clear();
    pairs.clear();
    bool anyLow = false;
    for (const std::int8_t b : second)
      for (const std::int8_t c : third) {
        if (startIsLow(a, b, c)) {
          anyLow = true;
          continue;
        }
        lanes.push_back(fold::keySeed(a, b, c));  // positive and below 0.5: no guard
        pairs.emplace_back(b, c);
      }
    const std::int32_t steps = a + warmUp;
    if (anyLow) visit(fold::chainAfterWarmUp(a, 0, 0, steps), ChainClass{a, 0, 0, true});
    double* x = lanes.data();
    const std::size_t n = lanes.size();
    for (std::int32_t s = 0; s < steps; ++s)
      for (std::size_t i = 0; i < n; ++i) x[i] = logisticStep(x[i]);
    for (std::size_t i = 0; i < n; ++i)
      visit(x[i], ChainClass{a, pairs[i].first, pairs[i].second, false});
  }
}

// The union of two groups' allowed values, as signed values.
std::vector<std::int8_t> unionList(const Allowed& a, const Allowed& b) {
  std::vector<std::int8_t> out;
  for (int v = -128; v < 128; ++v) {
    const auto s = static_cast<std::int8_t>(v);
    if (allows(a, s) || allows(b, s)) out.push_back(s);
  }
  return out;
}

// ---- Stripe lists ---------------------------------------------------------------------------

// The lists a chain group may have drawn: those with the widths of a seen list, how many
// allowed triples draw each, and (up to a limit) which.
struct DrawnList {
  std::uint64_t count = 0;
  std::vector<Triple> triples;
};

struct StripeTarget {
  std::int32_t extent = 1;
  std::array<std::int32_t, 31> widths{};  // how many stripes of each width 1 .. 30
  int group = 0;                          // 0: octets 0 to 2 (q), 1: octets 3 to 5 (p)
  std::map<std::vector<std::int32_t>, DrawnList> drawn;
};

// The list the chain draws for the target's extent, or false at the first width the target's
// multiset lacks.
bool drawMatching(double x, const StripeTarget& target, std::vector<std::int32_t>& out) {
  std::array<std::int32_t, 31> left = target.widths;
  out.clear();
  return fold::drawStripeWidths(x, target.extent, [&](std::int32_t width) {
    if (width > fold::kMaxStripe || left[static_cast<std::size_t>(width)] == 0) return false;
    --left[static_cast<std::size_t>(width)];
    out.push_back(width);
    return true;
  });
}

StripeTarget stripeTarget(std::int32_t extent, std::span<const std::int32_t> seen, int group) {
  StripeTarget t;
  t.extent = extent;
  t.group = group;
  for (const std::int32_t w : seen) {
    if (w < 1 || w > 30) return {};  // no chain draws it: extent 0 marks an empty target
    ++t.widths[static_cast<std::size_t>(w)];
  }
  return t;
}

// ---- The order ------------------------------------------------------------------------------

struct Decoded {
  enum { invalid, identity, lists } status = invalid;
  std::vector<std::int32_t> q, p;
};

bool isIdentity(std::span<const std::uint32_t> order) {
  for (std::size_t w = 0; w < order.size(); ++w)
    if (order[w] != w) return false;
  return true;
}

// Reads the stripe lists off the order for a box (fold_key_recovery.h: when they show, they
// are unique), then checks that they rebuild it.
Decoded decodeOrder(const Box& box, std::span<const std::uint32_t> order) {
  Decoded d;
  const std::size_t P = static_cast<std::size_t>(box.P), Q = static_cast<std::size_t>(box.Q),
                    R = static_cast<std::size_t>(box.R);
  if (P * Q * R != order.size()) return d;
  if (R == 1 && isIdentity(order)) {
    d.status = Decoded::identity;
    return d;
  }
  const auto vOf = [&](std::size_t w) { return (order[w] / P) % Q; };
  // The q-list: the smallest m whose P R m positions visit only the rows vStart .. vStart+m-1.
  std::vector<std::size_t> qStart;  // first position of each q-stripe
  std::size_t w = 0, vStart = 0;
  while (vStart < Q) {
    std::size_t m = 1, maxV = 0;
    bool found = false;
    for (std::size_t pos = w; pos < order.size(); ++pos) {
      maxV = std::max(maxV, vOf(pos));
      if (pos + 1 == w + P * R * m) {
        if (maxV < vStart + m) {
          found = true;
          break;
        }
        ++m;
      }
    }
    if (!found || m > 30) return d;
    qStart.push_back(w);
    d.q.push_back(static_cast<std::int32_t>(m));
    w += P * R * m;
    vStart += m;
  }
  // The p-list, from a q-stripe whose blocks hold more than one row.
  std::size_t at = d.q.size();
  for (std::size_t i = 0; i < d.q.size(); ++i)
    if (static_cast<std::size_t>(d.q[i]) * R >= 2) {
      at = i;
      break;
    }
  if (at == d.q.size()) return {};
  const auto rows = static_cast<std::size_t>(d.q[at]) * R;
  std::size_t pos = qStart[at], uStart = 0;
  while (uStart < P) {
    std::size_t run = 1;
    while (pos + run < order.size() && run < P - uStart && order[pos + run] == order[pos] + run)
      ++run;
    if (run > 30) return {};
    d.p.push_back(static_cast<std::int32_t>(run));
    pos += run * rows;
    uStart += run;
  }
  bool rebuilds = true;
  fold::forEachFoldPosition(box, d.q, d.p, [&](std::size_t at, std::size_t cell) {
    rebuilds = rebuilds && order[at] == cell;
  });
  if (!rebuilds) return {};
  d.status = Decoded::lists;
  return d;
}

// ---- The shuffle ----------------------------------------------------------------------------

// The position permutation of a shuffle of `length` values, pass after pass: at[j] is the
// original position of the value now at j.
struct Tracker {
  std::vector<std::uint32_t> at;
  void reset(std::size_t length) {
    at.resize(length);
    std::iota(at.begin(), at.end(), 0u);
  }
};

template <typename T>
void shuffleOnce(std::vector<T>& values, std::int32_t s) {
  fold::shufflePass(std::span<T>(values), s);
}

struct BoxCase {
  Box box;
  Decoded decoded;
  StripeTarget* q = nullptr;  // the q- and p-targets of a box whose lists show
  StripeTarget* p = nullptr;
  std::size_t lengthQ = 0, lengthP = 0;  // tracker indices
  KeyCount keys;
  std::uint64_t identityWeight = 0;  // shuffle keys (octets 12 to 15) giving the box
};

// One (seed, pass class, box) that some key fits, with the drawn lists (null for an identity
// box: any of its keys).
struct OrderMatch {
  std::int32_t seed = 0;
  std::int32_t passClass = 0;
  std::size_t box = 0;
  const DrawnList* q = nullptr;
  const DrawnList* p = nullptr;
};

// ---- The keystream --------------------------------------------------------------------------

struct KeystreamClass {
  ChainClass chain;
  std::int32_t t0 = 0;  // the first keystream value (colour: e_0 = t_0 XOR the diffusion start)
  std::uint64_t keys = 0;
};

// The diffusion start's octets (9, 10, 11) from its low 24 bits: the signed digits of
// (s9 * 256 + s10) * 256 + s11, each taken off before the next (a negative digit borrows).
Triple diffusionOctets(std::int32_t start24) {
  auto v = static_cast<std::uint32_t>(start24);
  const std::int8_t s11 = signedOf(static_cast<std::uint8_t>(v));
  v = (v - static_cast<std::uint32_t>(static_cast<std::int32_t>(s11))) >> 8;
  const std::int8_t s10 = signedOf(static_cast<std::uint8_t>(v));
  v = (v - static_cast<std::uint32_t>(static_cast<std::int32_t>(s10))) >> 8;
  return {signedOf(static_cast<std::uint8_t>(v)), s10, s11};
}

// A probe image and the check that a key encrypts like the equivalent key (one round).
bool encryptsLike(const EquivalentKey& key, const CipherKey& candidate,
                  std::span<const std::uint8_t> probe) {
  const ImageShape& shape = key.shape();
  const FoldCipher cipher(candidate, shape.rows, shape.columns,
                          shape.planes == 1 ? CellKind::gray : CellKind::colour);
  const AttackDecryption back = key.decrypt(cipher.encrypt(probe, 1));
  return std::equal(back.image.begin(), back.image.end(), probe.begin(), probe.end()) &&
         back.lostCells == 0;
}

}  // namespace

FoldKeyRecovery recoverFoldKey(const EquivalentKey& key, const FoldKeyRecoveryOptions& options,
                               const Interruption& interruption) {
  const auto start = std::chrono::steady_clock::now();
  const ImageShape shape = key.shape();
  if (shape.cells() > kFoldMaxCells)
    throw std::invalid_argument(
        "fold key recovery: the fold cipher takes at most 2147483647 cells");
  const bool gray = shape.planes == 1;
  const std::size_t n = shape.cells();
  // Listing keeps what it lists: at most 2^16 keys.
  const std::uint64_t listLimit = std::min<std::uint64_t>(options.listUpTo, 1u << 16);
  const auto storeLimit = static_cast<std::size_t>(listLimit);

  FoldKeyRecovery result;
  result.shape = shape;
  Allowed octet[16];
  for (std::size_t i = 0; i < 16; ++i) octet[i] = allowedOctet(options.known, i);

  std::vector<std::uint32_t> order(key.source().begin(), key.source().end());
  const bool bijective =
      std::none_of(order.begin(), order.end(),
                   [](std::uint32_t s) { return s == EquivalentKey::kNoSource; }) &&
      key.lostCells() == 0;

  // ---- Boxes: every box the shuffle deals, and what the order shows for it.
  // n is at most 2^31 - 1 (checked above), so the cipher's 32-bit product of the extents is n.
  fold::FactorList factorList;
  fold::factorise(static_cast<std::int32_t>(n), factorList);
  const bool boxVaries = std::adjacent_find(factorList.begin(), factorList.end(),
                                            std::not_equal_to<>()) != factorList.end();

  // Pass classes: the (octet 14, octet 15) pairs of each (class 0: sums <= 0).
  std::array<std::uint64_t, kPassClasses> passWeight{};
  std::array<int, kPassClasses> sumsInClass{};
  {
    std::array<std::uint64_t, 511> bySum{};
    for (const std::int8_t a : octet[14].list)
      for (const std::int8_t b : octet[15].list) ++bySum[static_cast<std::size_t>(a + b + 256)];
    for (int sum = -256; sum <= 254; ++sum) {
      const std::uint64_t w = bySum[static_cast<std::size_t>(sum + 256)];
      if (w == 0) continue;
      const int c = std::max(sum, 0);
      passWeight[static_cast<std::size_t>(c)] += w;
      ++sumsInClass[static_cast<std::size_t>(c)];
    }
  }
  std::vector<std::int32_t> seeds;
  for (const std::int8_t a : octet[12].list)
    for (const std::int8_t b : octet[13].list) seeds.push_back(256 * a + b);

  // The distinct boxes (with all factors equal there is one).
  std::vector<BoxCase> cases;
  const auto caseOf = [&](const Box& box) -> std::size_t {
    for (std::size_t i = 0; i < cases.size(); ++i)
      if (cases[i].box == box) return i;
    BoxCase c;
    c.box = box;
    c.decoded = bijective ? decodeOrder(box, order) : Decoded{};
    cases.push_back(std::move(c));
    return cases.size() - 1;
  };
  if (!boxVaries) {
    caseOf(fold::dealBoxShape(factorList));
  } else {
    fold::FactorList dealt;
    for (const std::int32_t seed : seeds) {
      dealt = factorList;
      std::int32_t s = seed;
      for (std::int32_t c = 0; c < kPassClasses; ++c) {
        if (c > 0) s = fold::shufflePass(std::span<std::int32_t>(dealt), s);
        if (passWeight[static_cast<std::size_t>(c)] != 0) caseOf(fold::dealBoxShape(dealt));
      }
    }
  }

  // ---- Stripe chains: the lists of every box's seen widths, counted over all triples.
  std::vector<std::unique_ptr<StripeTarget>> targets;
  std::vector<std::size_t> lengths;  // distinct list lengths the shuffle is tracked for
  const auto lengthIndex = [&](std::size_t length) {
    const auto it = std::find(lengths.begin(), lengths.end(), length);
    if (it != lengths.end()) return static_cast<std::size_t>(it - lengths.begin());
    lengths.push_back(length);
    return lengths.size() - 1;
  };
  for (BoxCase& c : cases) {
    if (c.decoded.status == Decoded::lists) {
      targets.push_back(std::make_unique<StripeTarget>(stripeTarget(c.box.Q, c.decoded.q, 0)));
      c.q = targets.back().get();
      targets.push_back(std::make_unique<StripeTarget>(stripeTarget(c.box.P, c.decoded.p, 1)));
      c.p = targets.back().get();
      c.lengthQ = lengthIndex(c.decoded.q.size());
      c.lengthP = lengthIndex(c.decoded.p.size());
    } else if (c.decoded.status == Decoded::identity) {
      // Q stripes of width 1 (q), or the single width P (p).
      const std::vector<std::int32_t> ones(static_cast<std::size_t>(c.box.Q), 1);
      targets.push_back(std::make_unique<StripeTarget>(stripeTarget(c.box.Q, ones, 0)));
      c.q = targets.back().get();
      const std::vector<std::int32_t> whole{c.box.P};
      targets.push_back(std::make_unique<StripeTarget>(stripeTarget(c.box.P, whole, 1)));
      c.p = targets.back().get();
    }
  }
  const Allowed* groupOctets[2] = {&octet[0], &octet[3]};
  if (!targets.empty()) {
    std::vector<std::int32_t> drawnList;
    forEachChain(fold::kStripeWarmUp, unionList(octet[0], octet[3]), unionList(octet[1], octet[4]),
                 unionList(octet[2], octet[5]), interruption, [&](double x, const ChainClass& k) {
                   for (const auto& t : targets) {
                     if (t->extent == 0) continue;
                     const Allowed* g = groupOctets[t->group];
                     const std::uint64_t count = classCount(k, g);
                     if (count == 0 || !drawMatching(x, *t, drawnList)) continue;
                     DrawnList& entry = t->drawn[drawnList];
                     entry.count += count;
                     if (entry.triples.size() <= storeLimit) {
                       for (const Triple& tr : classTriples(k, g, storeLimit)) {
                         if (entry.triples.size() > storeLimit) break;
                         entry.triples.push_back(tr);
                       }
                     }
                   }
                 });
  }
  std::uint64_t allowedTriples[2] = {1, 1};
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < 3; ++i) allowedTriples[g] *= octet[3 * g + i].list.size();

  // ---- Shuffle: every (seed, pass class), the lists undone and looked up.
  std::vector<OrderMatch> matches;
  std::vector<bool> seedLeft(65536, false);
  std::array<bool, kPassClasses> classLeft{};
  const bool anyLists = std::any_of(cases.begin(), cases.end(), [](const BoxCase& c) {
    return c.decoded.status != Decoded::invalid;
  });
  if (anyLists) {
    std::vector<Tracker> trackers(lengths.size());
    fold::FactorList dealt;
    std::vector<std::int32_t> undone;
    const auto lookup = [&](const StripeTarget& t, const std::vector<std::int32_t>& seen,
                            const Tracker& tracker) -> const DrawnList* {
      if (t.drawn.empty()) return nullptr;
      undone.resize(seen.size());
      for (std::size_t j = 0; j < seen.size(); ++j) undone[tracker.at[j]] = seen[j];
      const auto it = t.drawn.find(undone);
      return it == t.drawn.end() ? nullptr : &it->second;
    };
    std::size_t seedsDone = 0;
    for (const std::int32_t seed : seeds) {
      if (++seedsDone % 256 == 0) interruption.stopIfRequested();
      for (Tracker& t : trackers) t.reset(lengths[static_cast<std::size_t>(&t - trackers.data())]);
      dealt = factorList;
      std::int32_t boxSeed = seed, listSeed = seed;
      for (std::int32_t p = 0; p < kMinStripePasses; ++p) {
        for (Tracker& t : trackers) shuffleOnce(t.at, listSeed);
        listSeed = fold::nextPassSeed(listSeed);
      }
      for (std::int32_t c = 0; c < kPassClasses; ++c) {
        if (c > 0) {
          if (boxVaries) shuffleOnce(dealt, boxSeed);
          boxSeed = fold::nextPassSeed(boxSeed);
          if (c > kMinStripePasses) {
            for (Tracker& t : trackers) shuffleOnce(t.at, listSeed);
            listSeed = fold::nextPassSeed(listSeed);
          }
        }
        const std::uint64_t weight = passWeight[static_cast<std::size_t>(c)];
        if (weight == 0) continue;
        std::size_t which = 0;
        if (boxVaries) {
          const Box box = fold::dealBoxShape(dealt);
          while (!(cases[which].box == box)) ++which;
        }
        BoxCase& bc = cases[which];
        bool fits = false;
        if (bc.decoded.status == Decoded::identity) {
          bc.identityWeight += weight;
          fits = true;
          if (matches.size() <= storeLimit) matches.push_back({seed, c, which, nullptr, nullptr});
        } else if (bc.decoded.status == Decoded::lists) {
          const DrawnList* q = lookup(*bc.q, bc.decoded.q, trackers[bc.lengthQ]);
          if (q == nullptr) continue;
          const DrawnList* p = lookup(*bc.p, bc.decoded.p, trackers[bc.lengthP]);
          if (p == nullptr) continue;
          bc.keys += KeyCount::of(q->count) * KeyCount::of(p->count) * KeyCount::of(weight);
          fits = true;
          if (matches.size() <= storeLimit) matches.push_back({seed, c, which, q, p});
        }
        if (fits) {
          seedLeft[static_cast<std::uint16_t>(seed)] = true;
          classLeft[static_cast<std::size_t>(c)] = true;
        }
      }
    }
  }
  for (BoxCase& c : cases) {
    if (c.decoded.status == Decoded::identity && c.identityWeight != 0) {
      // q-chains drawing Q ones, or p-chains drawing the single width P (the union).
      const auto total = [](const StripeTarget& t) {
        std::uint64_t s = 0;
        for (const auto& [list, entry] : t.drawn) s += entry.count;
        return s;
      };
      const std::uint64_t aq = total(*c.q), ap = total(*c.p);
      KeyCount chains = KeyCount::of(aq) * KeyCount::of(allowedTriples[1]);
      chains += KeyCount::of(allowedTriples[0]) * KeyCount::of(ap);
      // minus aq * ap: both at once were counted twice
      const KeyCount both = KeyCount::of(aq) * KeyCount::of(ap);
      const std::uint64_t lowBefore = chains.low;
      chains.low -= both.low;
      chains.high -= both.high + (lowBefore < both.low ? 1 : 0);
      c.keys = chains * KeyCount::of(c.identityWeight);
    }
    if (c.keys.isZero()) continue;
    result.orderKeys += c.keys;
    FoldBoxFinding finding;
    finding.P = c.box.P;
    finding.Q = c.box.Q;
    finding.R = c.box.R;
    finding.identity = c.decoded.status == Decoded::identity;
    finding.qStripes = c.decoded.q;
    finding.pStripes = c.decoded.p;
    finding.keys = c.keys;
    result.boxes.push_back(std::move(finding));
  }
  result.shuffleSeeds =
      static_cast<std::size_t>(std::count(seedLeft.begin(), seedLeft.end(), true));
  for (std::int32_t c = 0; c < kPassClasses; ++c)
    if (classLeft[static_cast<std::size_t>(c)])
      result.passSums += static_cast<std::size_t>(sumsInClass[static_cast<std::size_t>(c)]);

  // ---- Keystream and diffusion.
  const std::vector<std::uint8_t>& offset = key.offset();
  const std::vector<std::uint8_t>& mask = key.mask();
  const auto seenValue = [&](std::size_t w) -> std::int32_t {
    if (gray) return offset[w];
    return mask[w] | (mask[n + w] << 8) | (mask[2 * n + w] << 16);
  };
  // Gray: the diffusion triples whose XOR is e_0, per keystream triple.
  std::uint64_t grayDiffusion = 0;
  if (gray) {
    result.diffusionXor = mask[0];
    for (const std::int8_t a : octet[9].list)
      for (const std::int8_t b : octet[10].list) {
        const auto c = static_cast<std::uint8_t>(mask[0] ^ static_cast<std::uint8_t>(a) ^
                                                 static_cast<std::uint8_t>(b));
        grayDiffusion += octet[11].value[c] ? 1 : 0;
      }
  }
  const Allowed* keystreamOctets = &octet[6];
  std::vector<KeystreamClass> keystreamClasses;
  bool keystreamClassesComplete = true;
  forEachChain(
      fold::kKeystreamWarmUp, octet[6].list, octet[7].list, octet[8].list, interruption,
      [&](double x, const ChainClass& k) {
        const std::uint64_t count = classCount(k, keystreamOctets);
        if (count == 0) return;
        x = fold::guardSeed(x);
        std::int32_t t0 = 0;
        for (std::size_t w = 0; w < n; ++w) {
          const double value = fold::drawInWindow(x);
          std::int32_t t = 0;
          if (gray) {
            t = static_cast<std::uint8_t>(fold::keystreamValue(value, fold::kGrayKeystreamScale)) &
                127;
          } else {
            t = fold::keystreamValue(value, fold::kColourKeystreamScale);
          }
          if (w == 0) t0 = t;
          if ((gray || w > 0) && t != seenValue(w)) return;
        }
        std::uint64_t diffusion = grayDiffusion;
        if (!gray) {
          const Triple d = diffusionOctets(seenValue(0) ^ t0);
          diffusion =
              allows(octet[9], d[0]) && allows(octet[10], d[1]) && allows(octet[11], d[2]) ? 1 : 0;
        }
        result.keystreamKeys += KeyCount::of(count);
        result.keystreamDiffusionKeys += KeyCount::of(count) * KeyCount::of(diffusion);
        if (keystreamClasses.size() <= storeLimit + kListedKeystreamTriples)
          keystreamClasses.push_back({k, t0, count});
        else
          keystreamClassesComplete = false;
      });
  if (result.keystreamKeys.high == 0 && result.keystreamKeys.low <= kListedKeystreamTriples) {
    for (const KeystreamClass& k : keystreamClasses)
      for (const Triple& t : classTriples(k.chain, keystreamOctets, kListedKeystreamTriples))
        result.keystreamOctets.push_back({static_cast<std::uint8_t>(t[0]),
                                          static_cast<std::uint8_t>(t[1]),
                                          static_cast<std::uint8_t>(t[2])});
  }

  result.keys = result.orderKeys * result.keystreamDiffusionKeys;
  result.log2Keys = result.keys.log2();
  result.effectiveKeyBits = 128.0 - result.log2Keys;

  // ---- Listing: every key left, checked by encrypting.
  if (!result.keys.isZero() && result.keys.high == 0 && result.keys.low <= listLimit &&
      keystreamClassesComplete) {
    // Octets 0 to 5 and 12 to 15.
    std::vector<CipherKey> orderParts;
    const auto allTriples = [&](int g) {
      std::vector<Triple> out;
      for (const std::int8_t a : octet[3 * g].list)
        for (const std::int8_t b : octet[3 * g + 1].list)
          for (const std::int8_t c : octet[3 * g + 2].list) out.push_back({a, b, c});
      return out;
    };
    for (const OrderMatch& m : matches) {
      std::vector<std::pair<Triple, Triple>> chains;
      if (m.q != nullptr) {
        for (const Triple& q : m.q->triples)
          for (const Triple& p : m.p->triples) chains.emplace_back(q, p);
      } else {
        const BoxCase& bc = cases[m.box];
        const std::vector<Triple> anyQ = allTriples(0), anyP = allTriples(1);
        for (const auto& [list, entry] : bc.q->drawn)
          for (const Triple& q : entry.triples)
            for (const Triple& p : anyP) chains.emplace_back(q, p);
        for (const auto& [list, entry] : bc.p->drawn)
          for (const Triple& p : entry.triples)
            for (const Triple& q : anyQ) {
              bool counted = false;
              for (const auto& [qList, qEntry] : bc.q->drawn)
                counted = counted || std::find(qEntry.triples.begin(), qEntry.triples.end(), q) !=
                                         qEntry.triples.end();
              if (!counted) chains.emplace_back(q, p);
            }
      }
      for (const auto& [q, p] : chains)
        for (const std::int8_t a : octet[14].list)
          for (const std::int8_t b : octet[15].list) {
            if (std::max(a + b, 0) != m.passClass) continue;
            CipherKey part{};
            for (int i = 0; i < 3; ++i) {
              part[static_cast<std::size_t>(i)] =
                  static_cast<std::uint8_t>(q[static_cast<std::size_t>(i)]);
              part[static_cast<std::size_t>(3 + i)] =
                  static_cast<std::uint8_t>(p[static_cast<std::size_t>(i)]);
            }
            // S = 256 s12 + s13 with s13 the signed low octet.
            const std::int32_t s13 = signedOf(static_cast<std::uint8_t>(m.seed & 0xFF));
            part[12] = static_cast<std::uint8_t>((m.seed - s13) / 256);
            part[13] = static_cast<std::uint8_t>(s13);
            part[14] = static_cast<std::uint8_t>(a);
            part[15] = static_cast<std::uint8_t>(b);
            orderParts.push_back(part);
          }
    }
    // Octets 6 to 11.
    std::vector<std::pair<Triple, Triple>> streamParts;
    for (const KeystreamClass& k : keystreamClasses)
      for (const Triple& t : classTriples(k.chain, keystreamOctets, storeLimit)) {
        if (gray) {
          for (const std::int8_t a : octet[9].list)
            for (const std::int8_t b : octet[10].list) {
              const auto c = static_cast<std::int8_t>(mask[0] ^ static_cast<std::uint8_t>(a) ^
                                                      static_cast<std::uint8_t>(b));
              if (allows(octet[11], c)) streamParts.push_back({t, Triple{a, b, c}});
            }
        } else {
          const Triple d = diffusionOctets(seenValue(0) ^ k.t0);
          if (allows(octet[9], d[0]) && allows(octet[10], d[1]) && allows(octet[11], d[2]))
            streamParts.push_back({t, d});
        }
      }
    std::vector<std::uint8_t> probe(shape.octets());
    std::uint32_t state = 12345;
    for (std::uint8_t& o : probe) {
      state = state * 1103515245u + 12345u;
      o = static_cast<std::uint8_t>(state >> 23);
    }
    for (const CipherKey& part : orderParts)
      for (const auto& [t, d] : streamParts) {
        CipherKey candidate = part;
        for (int i = 0; i < 3; ++i) {
          candidate[static_cast<std::size_t>(6 + i)] =
              static_cast<std::uint8_t>(t[static_cast<std::size_t>(i)]);
          candidate[static_cast<std::size_t>(9 + i)] =
              static_cast<std::uint8_t>(d[static_cast<std::size_t>(i)]);
        }
        interruption.stopIfRequested();
        result.candidatesVerified += encryptsLike(key, candidate, probe) ? 1 : 0;
        result.candidates.push_back(candidate);
      }
    result.listed = true;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

FoldKeyRecovery recoverFoldKey(const EncryptionOracle& oracle, const ImageShape& shape,
                               const FoldKeyRecoveryOptions& options,
                               const Interruption& interruption) {
  const auto start = std::chrono::steady_clock::now();
  const OneRoundAttackResult attack = attackOneRound(oracle, shape);
  FoldKeyRecovery result = recoverFoldKey(attack.key, options, interruption);
  result.chosenImages = attack.chosenImages;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace chaosmix::attack
