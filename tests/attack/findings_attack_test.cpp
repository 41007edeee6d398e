// SPDX-License-Identifier: BSD-3-Clause
// The attacks any cipher gets from what probes found about it: the octet attack on ciphers whose
// octets do not interact, the affine attack on gray as well as colour images, the plans the
// findings give, and the entry that runs them against a cipher behind the common interface.
#include <chaosmix/attack.h>

#include "attack/affine_attack.h"
#include "attack/octet_attack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/random_inputs.h"

namespace chaosmix::attack {
namespace {

using Octets = std::vector<std::uint8_t>;
using HostMap = std::function<Octets(std::span<const std::uint8_t>)>;

// A random permutation of 0 .. n-1.
std::vector<std::size_t> shuffled(std::mt19937& rng, std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

// Cipher octet o = ((p[src(o)] + add[o]) mod 256) XOR mask[o], src a permutation of all octets.
HostMap octetCipher(std::mt19937& rng, std::size_t octets, bool add, bool mask, bool move) {
  auto source = std::make_shared<std::vector<std::size_t>>(shuffled(rng, octets));
  if (!move) std::iota(source->begin(), source->end(), 0);
  auto adds = std::make_shared<Octets>(add ? test::randomOctets(rng, octets) : Octets(octets, 0));
  auto masks = std::make_shared<Octets>(mask ? test::randomOctets(rng, octets) : Octets(octets, 0));
  return [=](std::span<const std::uint8_t> image) {
    Octets out(image.size());
    for (std::size_t o = 0; o < out.size(); ++o)
      out[o] = static_cast<std::uint8_t>(
          static_cast<std::uint8_t>(image[(*source)[o]] + (*adds)[o]) ^ (*masks)[o]);
    return out;
  };
}

TEST(OctetAttack, DecryptsEveryCipherWhoseOctetsDoNotInteract) {
  std::mt19937 rng(5);
  const struct {
    const char* name;
    bool add, mask, move;
  } kinds[] = {{"keystream XOR", false, true, false},
               {"keystream addition", true, false, false},
               {"permutation of the octets", false, false, true},
               {"add, XOR and permute", true, true, true}};
  const ImageShape shapes[] = {{1, 1, 1}, {16, 16, 1}, {9, 7, 3}, {300, 300, 1}};
  for (const auto& kind : kinds)
    for (const ImageShape& shape : shapes) {
      SCOPED_TRACE(std::string(kind.name) + ", " + shapeText(shape));
      const HostMap cipher = octetCipher(rng, shape.octets(), kind.add, kind.mask, kind.move);
      std::size_t asked = 0;
      const EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
        ++asked;
        return cipher(image);
      };
      const OctetAttackResult result = attackOctets(oracle, shape);
      EXPECT_EQ(result.chosenImages, asked);
      EXPECT_EQ(asked, octetChosenImageCount(shape));
      const Octets plain = test::randomOctets(rng, shape.octets());
      const AttackDecryption decrypted = result.key.decrypt(cipher(plain));
      EXPECT_EQ(decrypted.image, plain);
      EXPECT_EQ(decrypted.lostCells, 0u);
    }
  // 3 + the base-256 digits of octets - 1.
  EXPECT_EQ(octetChosenImageCount({1, 1, 1}), 3u);
  EXPECT_EQ(octetChosenImageCount({16, 16, 1}), 4u);
  EXPECT_EQ(octetChosenImageCount({16, 16, 3}), 5u);
  EXPECT_EQ(octetChosenImageCount({512, 512, 3}), 6u);
  EXPECT_THROW(octetChosenImageCount({0, 3, 1}), std::invalid_argument);
}

TEST(OctetAttack, ReportsTheOctetsNoCipherOctetCarries) {
  // Two plain octets land on one cipher octet (the later wins), so plain octet 4 is lost; cipher
  // octet 9 is a constant.
  const ImageShape shape{4, 3, 1};
  const HostMap cipher = [](std::span<const std::uint8_t> image) {
    Octets out(image.begin(), image.end());
    out[4] = image[5];
    out[9] = 0x3C;
    for (auto& o : out) o ^= 0x96;
    return out;
  };
  const OctetAttackResult result = attackOctets(cipher, shape);
  const Octets plain{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const AttackDecryption decrypted = result.key.decrypt(cipher(plain));
  EXPECT_EQ(decrypted.lostCells, 2u);
  for (std::size_t s = 0; s < plain.size(); ++s) {
    const bool lost = s == 4 || s == 9;
    EXPECT_EQ(decrypted.recoveredCells[s], !lost) << s;
    if (!lost) {
      EXPECT_EQ(decrypted.image[s], plain[s]) << s;
    }
  }
}

TEST(OctetAttack, AnOctetSubstitutionOutsideTheModelDecryptsWrongly) {
  // An S-box is no add-then-XOR step: the attack runs and its decryption is wrong.
  std::mt19937 rng(8);
  const std::vector<std::size_t> box = shuffled(rng, 256);
  const HostMap cipher = [&box](std::span<const std::uint8_t> image) {
    Octets out(image.size());
    for (std::size_t o = 0; o < out.size(); ++o) out[o] = static_cast<std::uint8_t>(box[image[o]]);
    return out;
  };
  const ImageShape shape{20, 20, 1};
  const Octets plain = test::randomOctets(rng, shape.octets());
  EXPECT_NE(attackOctets(cipher, shape).key.decrypt(cipher(plain)).image, plain);
}

TEST(AffineMapAttack, DecryptsGrayAndColourImagesOfAMapTheSameOnEveryBitPosition) {
  // Permute the cells, XOR a keystream, chain with prefix XOR (the fold colour round's form) on
  // gray and colour images: affine over GF(2), one matrix for every bit position.
  std::mt19937 rng(12);
  for (const ImageShape& shape : {ImageShape{1, 1, 1}, ImageShape{8, 9, 1}, ImageShape{64, 64, 1},
                                  ImageShape{13, 5, 3}}) {
    SCOPED_TRACE(shapeText(shape));
    const std::size_t n = shape.cells();
    const std::vector<std::size_t> source = shuffled(rng, n);
    const Octets keystream = test::randomOctets(rng, shape.octets());
    const HostMap cipher = [&](std::span<const std::uint8_t> image) {
      Octets out(image.size());
      for (std::size_t p = 0; p < shape.planes; ++p) {
        std::uint8_t chain = 0;
        for (std::size_t i = 0; i < n; ++i) {
          chain = static_cast<std::uint8_t>(chain ^ image[p * n + source[i]] ^ keystream[p * n + i]);
          out[p * n + i] = chain;
        }
      }
      return out;
    };
    std::size_t asked = 0;
    const EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
      ++asked;
      return cipher(image);
    };
    const AffineAttackResult result = attackAffineMap(oracle, shape);
    EXPECT_EQ(asked, affineMapChosenImageCount(shape));
    EXPECT_EQ(asked, 1 + (n + 8 * shape.planes - 1) / (8 * shape.planes));
    EXPECT_EQ(result.key.rank(), n);
    const Octets plain = test::randomOctets(rng, shape.octets());
    EXPECT_EQ(result.key.decrypt(cipher(plain)).image, plain);
  }
  const EncryptionOracle identity = [](std::span<const std::uint8_t> image) {
    return Octets(image.begin(), image.end());
  };
  EXPECT_THROW(attackAffineMap(identity, {65, 64, 1}), std::invalid_argument);
  EXPECT_THROW(attackAffineMap(identity, {4, 4, 2}), std::invalid_argument);
  // The colour-only entry still refuses gray images.
  EXPECT_THROW(attackAffine(identity, {4, 4, 1}), std::invalid_argument);
}

TEST(FindingsAttack, PlansFollowTheFindings) {
  using Reach = CipherFindings::Reach;
  const struct {
    CipherFindings findings;
    ImageShape shape;
    bool oneRound, octets, affine;
    const char* affineWhy;  // part of the affine attack's limitation
  } cases[] = {
      {{true, false, Reach::planeSuffix}, {16, 16, 1}, true, false, false, "not affine"},
      {{true, false, Reach::oneOctet}, {16, 16, 1}, false, true, false, "not affine"},
      {{true, true, Reach::oneOctet}, {64, 64, 3}, false, true, true, "same matrix"},
      {{true, true, Reach::unknown}, {65, 64, 1}, false, false, false, "at most 4096"},
      {{false, true, Reach::oneOctet}, {16, 16, 1}, false, false, false, "not found deterministic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shapeText(c.shape));
    const std::vector<AttackPlan> plans = plansForFindings(c.findings, c.shape);
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].kind, AttackKind::oneRound);
    EXPECT_EQ(plans[0].covered, c.oneRound);
    EXPECT_EQ(plans[1].kind, AttackKind::octets);
    EXPECT_EQ(plans[1].covered, c.octets);
    EXPECT_EQ(plans[2].kind, AttackKind::affineMap);
    EXPECT_EQ(plans[2].covered, c.affine);
    EXPECT_NE(plans[2].limitation.find(c.affineWhy), std::string::npos) << plans[2].limitation;
    for (const AttackPlan& plan : plans)
      if (!plan.covered) {
        EXPECT_FALSE(plan.limitation.empty());
      }
  }
}

// A cipher from outside: a host-order map and its inverse.
class MapCipher final : public ImageCipher {
 public:
  MapCipher(ImageShape shape, HostMap forward, HostMap backward)
      : shape_(shape), forward_(std::move(forward)), backward_(std::move(backward)) {}
  std::string name() const override { return "map"; }
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return shape_; }
  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& in,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    apply(forward_, image, in, out, outLayout);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& in,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    apply(backward_, image, in, out, outLayout);
  }
  std::size_t keyChanges() const override { return 0; }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t) const override {
    throw std::out_of_range("no key changes");
  }

 private:
  void apply(const HostMap& map, std::span<const std::uint8_t> image, const ImageLayout& in,
             std::span<std::uint8_t> out, const ImageLayout& outLayout) const {
    Octets host(shape_.octets());
    copyImage(image, in, host, hostLayout(shape_), shape_.rows, shape_.columns, shape_.planes);
    const Octets result = map(host);
    copyImage(result, hostLayout(shape_), out, outLayout, shape_.rows, shape_.columns,
              shape_.planes);
  }
  ImageShape shape_;
  HostMap forward_, backward_;
};

TEST(FindingsAttack, RunsTheCoveredAttacksAgainstACipherFromOutside) {
  using Reach = CipherFindings::Reach;
  std::mt19937 rng(21);
  const ImageShape shape{24, 20, 1};
  const Octets keystream = test::randomOctets(rng, shape.octets());
  const HostMap xorStream = [&](std::span<const std::uint8_t> image) {
    Octets out(image.begin(), image.end());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= keystream[i];
    return out;
  };
  const MapCipher cipher(shape, xorStream, xorStream);
  const Octets plain = test::randomOctets(rng, shape.octets());

  // Both the octet and the affine attack fit; the first that succeeds is the outcome.
  const AttackOutcome both = attackUnseenImage(cipher, plain, {true, true, Reach::oneOctet});
  EXPECT_TRUE(both.plan.covered);
  EXPECT_TRUE(both.success);
  EXPECT_EQ(both.plan.kind, AttackKind::octets);
  EXPECT_EQ(both.decrypted, plain);
  // The affine attack alone.
  const AttackOutcome affine = attackUnseenImage(cipher, plain, {true, true, Reach::unknown});
  EXPECT_EQ(affine.plan.kind, AttackKind::affineMap);
  EXPECT_TRUE(affine.success);
  EXPECT_EQ(affine.chosenImages, affineMapChosenImageCount(shape));
  // The one-round attack's model told wrongly: it runs, fails, and says so.
  const AttackOutcome wrong = attackUnseenImage(cipher, plain, {true, false, Reach::planeSuffix});
  EXPECT_EQ(wrong.plan.kind, AttackKind::oneRound);
  EXPECT_FALSE(wrong.success);
  EXPECT_LT(wrong.recoveredOctets, plain.size());
  // Nothing fits: not covered, nothing asked, each attack's reason given.
  const AttackOutcome none = attackUnseenImage(cipher, plain, {false, true, Reach::oneOctet});
  EXPECT_FALSE(none.plan.covered);
  EXPECT_EQ(none.chosenImages, 0u);
  EXPECT_EQ(none.totalOctets, plain.size());
  EXPECT_NE(none.plan.limitation.find("\"map\""), std::string::npos);
  EXPECT_NE(none.plan.limitation.find("affine over GF(2): the cipher was not found"),
            std::string::npos);
}

}  // namespace
}  // namespace chaosmix::attack
