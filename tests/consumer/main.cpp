// SPDX-License-Identifier: BSD-3-Clause
// Both ciphers through the installed headers and libraries: a small image encrypted and
// decrypted again by the one-call forms and by the prepared ciphers, the analysis library's count
// of changed octets, a randomness test on the cipher image, the one-round attack reading an
// unseen image, and the analysis running that attack. Exit code 0 on success. Against shared
// libraries, this is what their export macros must make visible.

#include <chaosmix/analysis.h>
#include <chaosmix/attack.h>
#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <chaosmix/randomness.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace {

bool check(bool ok, const char* what) {
  std::printf("%s: %s\n", what, ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main() {
  constexpr std::size_t rows = 24;
  constexpr std::size_t columns = 20;
  const chaosmix::CipherKey key = {12, 250, 7, 99, 0, 31, 128, 64, 200, 5, 17, 240, 33, 1, 77, 160};

  std::vector<std::uint8_t> gray(rows * columns);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7 % 251);
  std::vector<std::uint8_t> colour(3 * rows * columns);
  for (std::size_t i = 0; i < colour.size(); ++i)
    colour[i] = static_cast<std::uint8_t>(i * 13 % 256);

  bool ok = true;
  const auto cube = chaosmix::cubeEncrypt(gray, rows, columns, 2, key);
  ok &= check(cube != gray, "cube encryption changes the image");
  // For this key and size the cube permutation is one-to-one, so decryption restores the image.
  ok &= check(chaosmix::cubePermutationReach(rows * columns, key).oneToOne,
              "cube permutation is one-to-one");
  ok &= check(chaosmix::cubeDecrypt(cube, rows, columns, 2, key) == gray, "cube round trip");
  const chaosmix::CubeCipher cubeCipher(key, rows, columns);
  ok &= check(cubeCipher.encrypt(gray, 2) == cube, "the prepared cube cipher gives the same");

  const auto fold =
      chaosmix::foldEncrypt(colour, rows, columns, chaosmix::CellKind::colour, 3, key);
  // Nearly every octet changes (about 255 in 256 for a sound cipher).
  ok &= check(chaosmix::analysis::differingOctets(fold, colour) > fold.size() * 9 / 10,
              "fold encryption changes nearly every octet");
  ok &= check(chaosmix::foldDecrypt(fold, rows, columns, chaosmix::CellKind::colour, 3, key) ==
                  colour,
              "fold round trip");
  const chaosmix::FoldCipher foldCipher(key, rows, columns, chaosmix::CellKind::colour);
  ok &= check(foldCipher.decrypt(fold, 3) == colour, "the prepared fold cipher decrypts it");
  const auto bits = chaosmix::randomness::BitSequence::fromOctets(fold);
  const auto frequency = chaosmix::randomness::frequency(bits);
  ok &= check(bits.size() == 8 * fold.size() && frequency.pValues.size() == 1,
              "the frequency test reads the cipher image's bits");

  const chaosmix::attack::EncryptionOracle oracle = [&](std::span<const std::uint8_t> image) {
    return chaosmix::foldEncrypt(image, rows, columns, chaosmix::CellKind::colour, 1, key);
  };
  const auto outcome = chaosmix::attack::attackUnseenImage(chaosmix::Cipher::fold, 1, oracle,
                                                           {rows, columns, 3}, colour);
  ok &= check(outcome.success, "the one-round attack reads an unseen image");

  // The analysis runs the attack itself (chaosmix::analysis brings the attack library along).
  chaosmix::analysis::AnalysisOptions options;
  options.rounds = 1;
  options.key = key;
  options.positions = 4;
  const auto analysis = chaosmix::analysis::analyzeCipher({rows, columns, 3, colour}, options);
  ok &= check(analysis.report.attack && analysis.report.attack->success,
              "the analysis's attack section reads the analysed image");
  return ok ? 0 : 1;
}
