// SPDX-License-Identifier: BSD-3-Clause
// The prepared ciphers' calling forms: the span forms write what the vector forms return, also
// in place and into an output that overlaps the image; a mismatched image or output is refused
// and nothing is written; preparing refuses shapes the ciphers cannot take.

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;
using test::randomKey;
using test::randomOctets;

// One prepared cipher behind uniform calls, so that both ciphers run through one table.
struct Prepared {
  std::string name;
  std::size_t octets;  // of one image
  std::function<Octets(const Octets&, std::int32_t, Direction)> vectorForm;
  std::function<void(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::int32_t,
                     Direction)>
      spanForm;
  std::function<void(std::span<const std::uint8_t>, const ImageLayout&, std::span<std::uint8_t>,
                     const ImageLayout&, std::int32_t, Direction)>
      layoutForm;
};

template <class Cipher>
Prepared wrap(std::string name, const Cipher& cipher, std::size_t octets) {
  return {std::move(name), octets,
          [cipher](const Octets& image, std::int32_t rounds, Direction d) {
            return d == Direction::encrypt ? cipher.encrypt(image, rounds)
                                           : cipher.decrypt(image, rounds);
          },
          [cipher](std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                   std::int32_t rounds, Direction d) {
            if (d == Direction::encrypt)
              cipher.encrypt(image, out, rounds);
            else
              cipher.decrypt(image, out, rounds);
          },
          [cipher](std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                   std::span<std::uint8_t> out, const ImageLayout& outLayout,
                   std::int32_t rounds, Direction d) {
            if (d == Direction::encrypt)
              cipher.encrypt(image, imageLayout, out, outLayout, rounds);
            else
              cipher.decrypt(image, imageLayout, out, outLayout, rounds);
          }};
}

std::vector<Prepared> preparedCiphers() {
  std::mt19937 rng(31);
  const CipherKey key = randomKey(rng);
  return {wrap("cube 13 x 29", CubeCipher(key, 13, 29), 13 * 29),
          wrap("fold gray 13 x 29", FoldCipher(key, 13, 29, CellKind::gray), 13 * 29),
          wrap("fold colour 13 x 29", FoldCipher(key, 13, 29, CellKind::colour), 3 * 13 * 29)};
}

TEST(PreparedCipher, SpanFormsWriteWhatTheVectorFormsReturn) {
  std::mt19937 rng(5);
  for (const Prepared& p : preparedCiphers()) {
    for (const Direction d : {Direction::encrypt, Direction::decrypt}) {
      for (const std::int32_t rounds : {1, 2, 3, 0}) {
        SCOPED_TRACE(p.name + (d == Direction::encrypt ? " encrypt, " : " decrypt, ") +
                     std::to_string(rounds) + " rounds");
        const Octets image = randomOctets(rng, p.octets);
        const Octets expected = p.vectorForm(image, rounds, d);
        ASSERT_EQ(expected.size(), image.size());
        if (rounds >= 1) {
          EXPECT_NE(expected, image);
        }

        Octets out(p.octets, 0x5A);
        p.spanForm(image, out, rounds, d);
        EXPECT_EQ(out, expected) << "separate output";

        Octets inPlace = image;
        p.spanForm(inPlace, inPlace, rounds, d);
        EXPECT_EQ(inPlace, expected) << "in place";

        // The output starts one octet after the image, so each write lands on an octet that
        // a later read of the image needs.
        Octets shared(p.octets + 1);
        std::copy(image.begin(), image.end(), shared.begin());
        const std::span<std::uint8_t> all(shared);
        p.spanForm(all.first(p.octets), all.subspan(1), rounds, d);
        EXPECT_EQ(Octets(shared.begin() + 1, shared.end()), expected) << "overlapping output";
      }
    }
  }
}

// Places a host-layout image into another layout (the rest of the span holds 0xEE).
Octets relayout(const Octets& host, std::size_t rows, std::size_t columns, std::size_t planes,
                const ImageLayout& layout, std::size_t size) {
  Octets out(size, 0xEE);
  for (std::size_t p = 0; p < planes; ++p)
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t r = 0; r < rows; ++r)
        out[r * layout.rowStride + c * layout.columnStride + p * layout.planeStride] =
            host[r + rows * c + rows * columns * p];
  return out;
}

TEST(PreparedCipher, AnyLayoutGivesTheHostLayoutsOctets) {
  constexpr std::size_t kRows = 13, kColumns = 29;
  std::mt19937 rng(6);
  for (const Prepared& p : preparedCiphers()) {
    const std::size_t planes = p.octets / (kRows * kColumns);
    const struct {
      const char* name;
      ImageLayout layout;
      std::size_t size;
    } layouts[] = {
        {"host", ImageLayout::host(kRows, kColumns), p.octets},
        {"interleaved rows", ImageLayout::interleaved(kColumns, planes), p.octets},
        // Rows padded to 40 pixels, planes apart: a strided view of a larger array.
        {"padded", {40 * planes + 3, planes, 1},
         (kRows - 1) * (40 * planes + 3) + kColumns * planes},
        {"planes first, column-major", {1, kRows, kRows * kColumns}, p.octets},
    };
    // One, two and three rounds: the first round reads the image's layout, the last writes the
    // output's, and from three on the rounds between alternate in buffers of their own.
    for (const std::int32_t rounds : {1, 2, 3})
      for (const auto& in : layouts) {
        for (const auto& out : layouts) {
          SCOPED_TRACE(p.name + ": " + in.name + " to " + out.name + ", " +
                       std::to_string(rounds) + " rounds");
          const Octets host = randomOctets(rng, p.octets);
          const Octets expected = p.vectorForm(host, rounds, Direction::encrypt);
          const Octets image = relayout(host, kRows, kColumns, planes, in.layout, in.size);
          Octets written(out.size, 0xEE);
          p.layoutForm(image, in.layout, written, out.layout, rounds, Direction::encrypt);
          EXPECT_EQ(written, relayout(expected, kRows, kColumns, planes, out.layout, out.size));
          Octets back(in.size, 0xEE);
          p.layoutForm(written, out.layout, back, in.layout, rounds, Direction::decrypt);
          EXPECT_EQ(back, relayout(p.vectorForm(expected, rounds, Direction::decrypt), kRows,
                                   kColumns, planes, in.layout, in.size));
          // In place: the output over the image, in the image's layout.
          Octets inPlace = image;
          p.layoutForm(inPlace, in.layout, inPlace, in.layout, rounds, Direction::encrypt);
          EXPECT_EQ(inPlace, relayout(expected, kRows, kColumns, planes, in.layout, in.size));
        }
      }
    // A span one octet short of the layout's last sample is refused.
    const ImageLayout rowsLayout = ImageLayout::interleaved(kColumns, planes);
    const Octets image(p.octets, 1);
    Octets shortOut(p.octets - 1, 0x5A);
    EXPECT_THROW(p.layoutForm(image, rowsLayout, shortOut, rowsLayout, 1, Direction::encrypt),
                 std::invalid_argument);
    EXPECT_EQ(shortOut, Octets(p.octets - 1, 0x5A));
    Octets out(p.octets);
    EXPECT_THROW(p.layoutForm(Octets(p.octets - 1), rowsLayout, out, rowsLayout, 1,
                              Direction::decrypt),
                 std::invalid_argument);
    const ImageLayout huge{SIZE_MAX / 2, 1, 1};
    EXPECT_THROW(p.layoutForm(image, huge, out, rowsLayout, 1, Direction::encrypt),
                 std::invalid_argument);
  }
}

TEST(PreparedCipher, MismatchedImagesAndOutputsAreRefusedAndNothingIsWritten) {
  for (const Prepared& p : preparedCiphers()) {
    SCOPED_TRACE(p.name);
    const Octets image(p.octets, 1);
    for (const std::size_t wrong : {std::size_t{0}, p.octets - 1, p.octets + 1}) {
      const Octets wrongImage(wrong, 1);
      Octets out(p.octets, 0x5A);
      EXPECT_THROW(p.spanForm(wrongImage, out, 1, Direction::encrypt), std::invalid_argument);
      EXPECT_THROW(p.vectorForm(wrongImage, 1, Direction::decrypt), std::invalid_argument);
      EXPECT_EQ(out, Octets(p.octets, 0x5A));
      Octets wrongOut(wrong, 0x5A);
      EXPECT_THROW(p.spanForm(image, wrongOut, 1, Direction::decrypt), std::invalid_argument);
      EXPECT_EQ(wrongOut, Octets(wrong, 0x5A));
    }
  }
}

TEST(PreparedCipher, PreparingRefusesShapesTheCiphersCannotTake) {
  const CipherKey key{};
  EXPECT_THROW(CubeCipher(key, 100000, 100000), std::length_error);
  EXPECT_THROW(CubeCipher(key, SIZE_MAX, 2), std::length_error);
  EXPECT_THROW(FoldCipher(key, 0, 5, CellKind::gray), std::invalid_argument);
  EXPECT_THROW(FoldCipher(key, 5, 0, CellKind::colour), std::invalid_argument);
  EXPECT_THROW(FoldCipher(key, 65536, 32768, CellKind::gray), std::length_error);
  EXPECT_THROW(FoldCipher(key, SIZE_MAX, SIZE_MAX, CellKind::colour), std::length_error);
  try {
    CubeCipher(key, 1000, 1000000);
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), kCubeTooLargeMessage);
  }
  // An image without cells is a valid cube cipher shape: it gives empty results.
  const CubeCipher empty(key, 0, 7);
  EXPECT_EQ(empty.encrypt(Octets{}, 3), Octets{});
  EXPECT_EQ(empty.reach(), (CubePermutationReach{true, 0}));
}

TEST(PreparedCipher, ReportsItsShape) {
  const CipherKey key{};
  const CubeCipher cube(key, 3, 5);
  EXPECT_EQ(cube.rows(), 3u);
  EXPECT_EQ(cube.columns(), 5u);
  const FoldCipher fold(key, 7, 2, CellKind::colour);
  EXPECT_EQ(fold.rows(), 7u);
  EXPECT_EQ(fold.columns(), 2u);
  EXPECT_EQ(fold.kind(), CellKind::colour);
}

}  // namespace
}  // namespace chaosmix
