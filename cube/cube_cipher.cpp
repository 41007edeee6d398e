// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// The cube cipher prepared for a key and an image shape, and the one-call forms.

#include <chaosmix/cube.h>

#include "common/beside.h"
#include "common/tiles.h"
#include "cube/key_schedule.h"
#include "cube/permutation.h"
#include "cube/rounds.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace chaosmix {

namespace {

// Checks the extents before anything is allocated and returns the cell count.
std::size_t checkedCellCount(std::size_t rows, std::size_t columns) {
  // The division keeps rows * columns from wrapping before the check, and it runs even when no
  // tables are built.
  if (rows != 0 && columns > kCubeMaxCells / rows) throw std::length_error(kCubeTooLargeMessage);
  return rows * columns;
}

// what names the buffer in the message, so "output" gives "cube cipher: the output must hold rows
// x columns octets".
void checkSize(std::span<const std::uint8_t> octets, std::size_t cells, const char* what) {
  if (octets.size() != cells)
    throw std::invalid_argument(std::string("cube cipher: the ") + what +
                                " must hold rows x columns octets");
}

// std::less gives a total order on pointers, which plain < does not promise for unrelated arrays;
// two ranges overlap when each starts before the other ends, and an empty span overlaps nothing.
bool overlap(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::less<const std::uint8_t*> before;
  return !a.empty() && !b.empty() && before(a.data(), b.data() + b.size()) &&
         before(b.data(), a.data() + a.size());
}

// Runs the engine of the direction into out, which has the image's size. An image that shares
// memory with out is copied first, since the first encrypting round reads it in another order.
void runRounds(const cube::CubeRoundTables& tables, Direction direction,
               std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
               std::int32_t rounds, const Interruption& interruption) {
  // A count of zero or below writes an all-zero output without reading the tables, which is why
  // encrypt and decrypt demand preparation only for rounds >= 1.
  if (rounds <= 0) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return;
  }
  std::vector<std::uint8_t> copy;
  if (overlap(image, out)) {
    copy.assign(image.begin(), image.end());
    image = copy;
  }
  std::vector<std::uint8_t> scratch(out.size());
  if (direction == Direction::encrypt)
    cube::cubeEncryptRounds(tables, image, out, scratch, rounds, interruption);
  else
    cube::cubeDecryptRounds(tables, image, out, scratch, rounds, interruption);
}

}  // namespace

CubeCipher::CubeCipher(const CipherKey& key, std::size_t rows, std::size_t columns)
    : CubeCipher(key, rows, columns, Tables::both, PrepareOptions{}) {}

CubeCipher::CubeCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       const PrepareOptions& options)
    : CubeCipher(key, rows, columns, Tables::both, options) {}

// rows_ and columns_ are set before anything else, so even with Tables::none the cipher serves
// calls with rounds <= 0; for a non-empty shape, any call with rounds >= 1 then throws
// std::logic_error, since the tables stay empty.
CubeCipher::CubeCipher(const CipherKey& key, std::size_t rows, std::size_t columns,
                       Tables tables, const PrepareOptions& options)
    : rows_(rows), columns_(columns) {
  checkPrepareOptions(options);
  const std::size_t n = checkedCellCount(rows, columns);
  if (tables == Tables::none) return;
  // The scrambled key's reals are computed once and only read by both sides.
  const cube::KeyReals reals = cube::keyReals(cube::scrambleKeyBits(key));
  // The keystream (a serial chain) on this thread; the permutation's reals and tables, which
  // do not depend on it, beside it. Each side writes only its own members.
  const auto keystreamSide = [&] {
    // The seeds come from reals 6 and 7 alone, so this side needs nothing from the permutation
    // side.
    const cube::CubeMapParams seeds = cube::deriveCubeSeeds(reals);
    diffusionSeed_ = seeds.diffusionSeed;
    keystream_.resize(n);
    cube::cubeKeystream(keystream_, seeds.logisticSeed);
  };
  const auto permutationSide = [&] {
    const cube::CubeMapParams params = cube::deriveCubeMapReals(reals);
    std::size_t unreached = 0;
    // Encryption needs only source_, so it is built directly and unreached cells are those holding
    // kCubeUnreached; otherwise target_ is built, and for Tables::both source_ is derived from it
    // by gatherFromTable rather than by a second build.
    if (tables == Tables::encryptOnly) {
      source_.resize(n);
      cube::buildCubeGather(source_, params);
      unreached = static_cast<std::size_t>(
          std::count(source_.begin(), source_.end(), cube::kCubeUnreached));
    } else {
      target_.resize(n);
      cube::buildCubePermutation(target_, params);
      unreached = cube::countUnreached(target_);
      if (tables == Tables::both) {
        source_.resize(n);
        cube::gatherFromTable(target_, source_);
      }
    }
    reach_ = {unreached == 0, unreached};
  };
  runBeside(options, keystreamSide, permutationSide);
}

std::vector<std::uint8_t> CubeCipher::encrypt(std::span<const std::uint8_t> image,
                                              std::int32_t rounds,
                                              const Interruption& interruption) const {
  // out takes the image's size, so an image of the wrong size is refused by the span overload's
  // size check.
  std::vector<std::uint8_t> out(image.size());
  encrypt(image, out, rounds, interruption);
  return out;
}

std::vector<std::uint8_t> CubeCipher::decrypt(std::span<const std::uint8_t> image,
                                              std::int32_t rounds,
                                              const Interruption& interruption) const {
  std::vector<std::uint8_t> out(image.size());
  decrypt(image, out, rounds, interruption);
  return out;
}

void CubeCipher::encrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                         std::int32_t rounds, const Interruption& interruption) const {
  const std::size_t n = rows_ * columns_;
  checkSize(image, n, "image");
  checkSize(out, n, "output");
  // An empty source_ for a non-empty shape means the cipher was built with Tables::none or
  // Tables::decryptOnly.
  if (rounds >= 1 && source_.size() != n)
    throw std::logic_error("cube cipher: encryption was not prepared");
  runRounds({keystream_, source_, target_, diffusionSeed_}, Direction::encrypt, image, out,
            rounds, interruption);
}

void CubeCipher::decrypt(std::span<const std::uint8_t> image, std::span<std::uint8_t> out,
                         std::int32_t rounds, const Interruption& interruption) const {
  const std::size_t n = rows_ * columns_;
  checkSize(image, n, "image");
  checkSize(out, n, "output");
  // Decryption needs target_, which Tables::encryptOnly never builds.
  if (rounds >= 1 && target_.size() != n)
    throw std::logic_error("cube cipher: decryption was not prepared");
  runRounds({keystream_, source_, target_, diffusionSeed_}, Direction::decrypt, image, out,
            rounds, interruption);
}

namespace {

// The host layout is column-major: cell (r, c) sits at r + c * rows, so with 3 rows cell (1, 2) is
// at octet 7.
bool isHost(const ImageLayout& layout, std::size_t rows) {
  return layout.rowStride == 1 && layout.columnStride == rows;
}

// Any layout: the first round reads the image where its layout places each cell and the last
// writes each result where the output's layout does (cube::cubeEncryptRoundsLaidOut), with no
// pass of its own between layouts. An image that shares memory with out is copied first.
void runInLayouts(const cube::CubeRoundTables& tables, std::size_t rows, std::size_t columns,
                  Direction direction, std::span<const std::uint8_t> image,
                  const ImageLayout& imageLayout, std::span<std::uint8_t> out,
                  const ImageLayout& outLayout, std::int32_t rounds,
                  const Interruption& interruption) {
  checkLayout(image.size(), imageLayout, rows, columns, 1, "cube cipher: the image");
  checkLayout(out.size(), outLayout, rows, columns, 1, "cube cipher: the output");
  const std::size_t n = rows * columns;
  // When both sides already use the host layout, the plain engine runs on the first n octets,
  // where that layout puts every cell.
  if (isHost(imageLayout, rows) && isHost(outLayout, rows)) {
    runRounds(tables, direction, image.first(n), out.first(n), rounds, interruption);
    return;
  }
  // Only the cells the output layout addresses are zeroed; octets of out between them keep their
  // content.
  if (rounds <= 0) {
    forEachCellInTiles(rows, columns, [&](std::size_t r, std::size_t c, std::size_t) {
      out[r * outLayout.rowStride + c * outLayout.columnStride] = 0;
    });
    return;
  }
  std::vector<std::uint8_t> copy;
  if (overlap(image, out)) {
    copy.assign(image.begin(), image.end());
    image = copy;
  }
  const bool encrypt = direction == Direction::encrypt;
  // The work area is a whole number of cell-sized planes, their count set by the direction and the
  // rounds.
  std::vector<std::uint8_t> work(cube::laidOutWorkCells(encrypt, rounds) * n);
  if (encrypt)
    cube::cubeEncryptRoundsLaidOut(tables, rows, image, imageLayout, out, outLayout, work, rounds,
                                   interruption);
  else
    cube::cubeDecryptRoundsLaidOut(tables, rows, image, imageLayout, out, outLayout, work, rounds,
                                   interruption);
}

}  // namespace

void CubeCipher::encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                         std::span<std::uint8_t> out, const ImageLayout& outLayout,
                         std::int32_t rounds, const Interruption& interruption) const {
  // The laid-out forms check preparation here and leave size checks to checkLayout inside
  // runInLayouts.
  if (rounds >= 1 && source_.size() != rows_ * columns_)
    throw std::logic_error("cube cipher: encryption was not prepared");
  runInLayouts({keystream_, source_, target_, diffusionSeed_}, rows_, columns_,
               Direction::encrypt, image, imageLayout, out, outLayout, rounds, interruption);
}

void CubeCipher::decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
                         std::span<std::uint8_t> out, const ImageLayout& outLayout,
                         std::int32_t rounds, const Interruption& interruption) const {
  if (rounds >= 1 && target_.size() != rows_ * columns_)
    throw std::logic_error("cube cipher: decryption was not prepared");
  runInLayouts({keystream_, source_, target_, diffusionSeed_}, rows_, columns_,
               Direction::decrypt, image, imageLayout, out, outLayout, rounds, interruption);
}

std::vector<std::uint8_t> cubeEncrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, std::int32_t rounds,
                                      const CipherKey& key) {
  return cubeEncrypt(image, rows, columns, rounds, key, PrepareOptions{});
}

std::vector<std::uint8_t> cubeDecrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, std::int32_t rounds,
                                      const CipherKey& key) {
  return cubeDecrypt(image, rows, columns, rounds, key, PrepareOptions{});
}

std::vector<std::uint8_t> cubeEncrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, std::int32_t rounds,
                                      const CipherKey& key, const PrepareOptions& options) {
  // A one-call encryption builds only the gather table, and no tables when no round runs, so a
  // count below 1 costs the shape check and returns zeros.
  const auto tables = rounds >= 1 ? CubeCipher::Tables::encryptOnly : CubeCipher::Tables::none;
  return CubeCipher(key, rows, columns, tables, options).encrypt(image, rounds);
}

std::vector<std::uint8_t> cubeDecrypt(std::span<const std::uint8_t> image, std::size_t rows,
                                      std::size_t columns, std::int32_t rounds,
                                      const CipherKey& key, const PrepareOptions& options) {
  // Likewise, decryption builds only target_.
  const auto tables = rounds >= 1 ? CubeCipher::Tables::decryptOnly : CubeCipher::Tables::none;
  return CubeCipher(key, rows, columns, tables, options).decrypt(image, rounds);
}

CubePermutationReach cubePermutationReach(std::size_t cells, const CipherKey& key) {
  if (cells > kCubeMaxCells) throw std::length_error(kCubeTooLargeMessage);
  std::vector<std::uint32_t> table(cells);
  cube::buildCubePermutation(table, cube::deriveCubeMapParams(key));
  const std::size_t unreached = cube::countUnreached(table);
  return {unreached == 0, unreached};
}

}  // namespace chaosmix
