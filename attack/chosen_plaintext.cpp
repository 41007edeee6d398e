// SPDX-License-Identifier: BSD-3-Clause
// Chooses the attack for a case, runs it, and plays it against an unseen image.
#include <chaosmix/attack.h>

#include "attack/one_round_attack.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace chaosmix::attack {

AttackPlan planAttack(Cipher cipher, std::int32_t rounds, const ImageShape& shape) {
  if (rounds < 1) throw std::invalid_argument("the attack needs at least one round");
  if (cipher == Cipher::cube && shape.planes != 1)
    throw std::invalid_argument("the cube cipher takes gray images only");
  AttackPlan plan;
  plan.chosenImages = chosenImageCount(shape);  // checks the shape
  plan.method = "one round";
  plan.covered = rounds == 1;
  if (!plan.covered)
    plan.limitation = "this attack covers one round; with " + std::to_string(rounds) +
                      " rounds its model of the cipher does not hold, and it is expected to fail";
  return plan;
}

RecoveredCipher attackCipher(Cipher cipher, std::int32_t rounds, const EncryptionOracle& oracle,
                             const ImageShape& shape) {
  RecoveredCipher recovered;
  recovered.plan = planAttack(cipher, rounds, shape);
  AttackResult result = attackOneRound(oracle, shape);
  recovered.chosenImages = result.chosenImages;
  recovered.decrypt = [key = std::move(result.key)](std::span<const std::uint8_t> cipherOctets) {
    return key.decrypt(cipherOctets);
  };
  return recovered;
}

AttackOutcome attackUnseenImage(Cipher cipher, std::int32_t rounds,
                                const EncryptionOracle& victim, const ImageShape& shape,
                                std::span<const std::uint8_t> plain) {
  if (plain.size() != shape.octets())
    throw std::invalid_argument("the unseen image does not have the shape's octet count");
  // The ciphertext of the unseen image, made on the victim's side before the attack starts.
  const std::vector<std::uint8_t> target = victim(plain);
  AttackOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const RecoveredCipher recovered = attackCipher(cipher, rounds, victim, shape);
  AttackDecryption decryption = recovered.decrypt(target);
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.plan = recovered.plan;
  outcome.chosenImages = recovered.chosenImages;
  outcome.totalOctets = plain.size();
  outcome.lostCells = decryption.lostCells;
  for (std::size_t i = 0; i < plain.size(); ++i)
    outcome.recoveredOctets += decryption.image[i] == plain[i] ? 1 : 0;
  outcome.success = outcome.recoveredOctets == outcome.totalOctets;
  outcome.decrypted = std::move(decryption.image);
  return outcome;
}

}  // namespace chaosmix::attack
