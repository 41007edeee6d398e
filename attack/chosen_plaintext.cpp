// SPDX-License-Identifier: BSD-3-Clause
// Chooses the attack for a case, runs it, and plays it against an unseen image.
#include <chaosmix/attack.h>

#include "attack/affine_attack.h"
#include "attack/cube_rounds_attack.h"
#include "attack/fold_gray_attack.h"
#include "attack/fold_orders_attack.h"
#include "attack/octet_attack.h"
#include "attack/one_round_attack.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace chaosmix::attack {

namespace {

std::string roundsText(std::int32_t rounds) {
  return std::to_string(rounds) + " round" + (rounds == 1 ? "" : "s");
}

// What no attack here reaches, by cipher and form, at two or more rounds.
std::string uncoveredText(Cipher cipher, std::int32_t rounds, const ImageShape& shape) {
  const std::string tail = "; the one-round attack runs instead, and with " +
                           roundsText(rounds) + " its model does not hold: expect it to fail";
  const std::string orders =
      rounds == 3 ? "the fold-order attack takes 3 rounds only where the key's box can have 3 "
                    "layers or more (no box of " + std::to_string(shape.cells()) + " cells has); "
                  : "the fold-order attack takes 2 rounds at any size and 3 where the key's box "
                    "has 3 layers or more, not more rounds; ";
  if (cipher == Cipher::fold && shape.planes == 3)
    return orders + "the affine attack on the fold cipher's colour form takes at most " +
           std::to_string(kAffineAttackMaxCells) + " cells (its memory grows as cells^2, its "
           "time as cells^3), this image has " + std::to_string(shape.cells()) + tail;
  if (cipher == Cipher::fold)
    return orders + "the bit-plane attack on the fold cipher's gray form takes at most " +
           std::to_string(kFoldGrayAttackMaxCells) + " cells (it asks for one chosen image per "
           "cell, its memory grows as cells^2, its time as cells^3), this image has " +
           std::to_string(shape.cells()) + tail;
  return "the attack on the cube cipher's repeated rounds takes at most " +
         std::to_string(kCubeRoundsAttackMaxCells) + " cells (it keeps 2 x " +
         std::to_string(cubeRoundsPairCount(shape.cells())) +
         " chained images), this image has " + std::to_string(shape.cells()) + tail;
}

}  // namespace

AttackPlan planAttack(Cipher cipher, std::int32_t rounds, const ImageShape& shape) {
  if (rounds < 1) throw std::invalid_argument("the attack needs at least one round");
  if (cipher == Cipher::cube && shape.planes != 1)
    throw std::invalid_argument("the cube cipher takes gray images only");
  AttackPlan plan;
  plan.chosenImages = chosenImageCount(shape);  // checks the shape
  plan.method = "one round";
  if (rounds == 1) {
    plan.covered = true;
    return plan;
  }
  if (cipher == Cipher::cube && shape.cells() <= kCubeRoundsAttackMaxCells) {
    plan.covered = true;
    plan.kind = AttackKind::cubeRounds;
    plan.method = "cube, any round count";
    plan.chosenImages = cubeRoundsChosenImageCount(shape);
    plan.limitation =
        "a key whose cube permutation is not one-to-one makes the first round differ from the "
        "others: the attack then finds no key and recovers nothing";
    return plan;
  }
  // The fold orders at two rounds; at three only above the limits of the attacks that
  // reach any round count, which are sure to succeed where this one needs the box to fit.
  const bool aboveLimits = shape.cells() > (shape.planes == 3 ? kAffineAttackMaxCells
                                                              : kFoldGrayAttackMaxCells);
  if (cipher == Cipher::fold &&
      (rounds == 2 || (rounds == 3 && aboveLimits && foldOrdersAttackReaches(shape, rounds)))) {
    plan.covered = true;
    plan.kind = AttackKind::foldOrders;
    plan.method = "fold, the fold orders";
    plan.chosenImages = foldOrdersChosenImageCount(shape, rounds);
    plan.limitation =
        std::string(rounds == 2 ? "2 rounds at any size"
                                : "3 rounds: a key whose box has fewer than 3 layers is not "
                                  "reached") +
        (shape.planes == 1 ? "; decrypting a ciphertext asks the cipher for 7 chosen images "
                             "more, one per bit plane above the lowest"
                           : "");
    return plan;
  }
  if (cipher == Cipher::fold && shape.planes == 3 && shape.cells() <= kAffineAttackMaxCells) {
    plan.covered = true;
    plan.kind = AttackKind::foldColourAffine;
    plan.method = "fold colour, affine over GF(2)";
    plan.chosenImages = affineChosenImageCount(shape);
    return plan;
  }
  if (cipher == Cipher::fold && shape.planes == 1 && shape.cells() <= kFoldGrayAttackMaxCells) {
    plan.covered = true;
    plan.kind = AttackKind::foldGrayPlanes;
    plan.method = "fold gray, bit plane by bit plane";
    plan.chosenImages = foldGrayChosenImageCount(shape);
    plan.limitation = "decrypting a ciphertext asks the cipher for 7 chosen images more, one per "
                      "bit plane above the lowest";
    return plan;
  }
  plan.limitation = uncoveredText(cipher, rounds, shape);
  return plan;
}

namespace {

template <class Result>
RecoveredCipher recovered(const AttackPlan& plan, Result result) {
  RecoveredCipher out;
  out.plan = plan;
  out.chosenImages = result.chosenImages;
  out.decrypt = [key = std::move(result.key)](std::span<const std::uint8_t> octets) {
    return key.decrypt(octets);
  };
  return out;
}

// Runs the attack the plan names.
RecoveredCipher runPlan(const AttackPlan& plan, std::int32_t rounds,
                        const EncryptionOracle& oracle, const ImageShape& shape,
                        const EncryptionBatch& batch = {}, std::size_t threads = 1) {
  switch (plan.kind) {
    case AttackKind::cubeRounds:
      return recovered(plan, attackCubeRounds(oracle, shape, rounds, batch, threads));
    case AttackKind::foldGrayPlanes: return recovered(plan, attackFoldGray(oracle, shape));
    case AttackKind::foldOrders: return recovered(plan, attackFoldOrders(oracle, shape, rounds));
    case AttackKind::foldColourAffine: return recovered(plan, attackAffine(oracle, shape));
    case AttackKind::affineMap: return recovered(plan, attackAffineMap(oracle, shape));
    case AttackKind::octets: return recovered(plan, attackOctets(oracle, shape));
    case AttackKind::oneRound: break;
  }
  return recovered(plan, attackOneRound(oracle, shape, batch));
}

}  // namespace

RecoveredCipher attackCipher(Cipher cipher, std::int32_t rounds, const EncryptionOracle& oracle,
                             const ImageShape& shape) {
  return runPlan(planAttack(cipher, rounds, shape), rounds, oracle, shape);
}

AttackOutcome attackUnseenImage(Cipher cipher, std::int32_t rounds,
                                const EncryptionOracle& victim, const ImageShape& shape,
                                std::span<const std::uint8_t> plain, const EncryptionBatch& batch,
                                std::size_t threads) {
  return attackUnseenImage(planAttack(cipher, rounds, shape), rounds, victim, shape, plain, batch,
                           threads);
}

AttackOutcome attackUnseenImage(const AttackPlan& plan, std::int32_t rounds,
                                const EncryptionOracle& victim, const ImageShape& shape,
                                std::span<const std::uint8_t> plain, const EncryptionBatch& batch,
                                std::size_t threads) {
  if (plain.size() != shape.octets())
    throw std::invalid_argument("the unseen image does not have the shape's octet count");
  // The ciphertext of the unseen image, made on the victim's side before the attack starts.
  const std::vector<std::uint8_t> target = victim(plain);
  AttackOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const RecoveredCipher recovered = runPlan(plan, rounds, victim, shape, batch, threads);
  AttackDecryption decryption = recovered.decrypt(target);
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.plan = recovered.plan;
  outcome.chosenImages = recovered.chosenImages + decryption.chosenImages;
  outcome.totalOctets = plain.size();
  outcome.lostCells = decryption.lostCells;
  // An octet counts when its cell was recovered and it is right (an unrecovered cell left 0
  // does not count because the image happens to hold 0 there).
  const std::size_t cells = shape.cells();
  for (std::size_t i = 0; i < plain.size(); ++i)
    outcome.recoveredOctets +=
        decryption.recoveredCells[i % cells] && decryption.image[i] == plain[i] ? 1 : 0;
  outcome.success = outcome.recoveredOctets == outcome.totalOctets;
  outcome.decrypted = std::move(decryption.image);
  return outcome;
}

AttackOutcome attackUnseenImage(const ImageCipher& victim,
                                std::span<const std::uint8_t> plain) {
  const auto* builtin = dynamic_cast<const BuiltinCipher*>(&victim);
  if (!builtin) {
    AttackOutcome outcome;
    outcome.plan.limitation =
        "no chosen-plaintext attack covers the cipher \"" + victim.name() + "\"";
    outcome.totalOctets = plain.size();
    return outcome;
  }
  const EncryptionOracle oracle = [builtin](std::span<const std::uint8_t> image) {
    return builtin->encrypt(image);
  };
  return attackUnseenImage(builtin->kind(), builtin->rounds(), oracle, builtin->shape(), plain);
}

std::vector<AttackPlan> plansForFindings(const CipherFindings& findings,
                                         const ImageShape& shape) {
  chosenImageCount(shape);  // checks the shape
  using Reach = CipherFindings::Reach;
  const std::string nondeterministic =
      "the cipher was not found deterministic (the same image twice gave two cipher images, as "
      "with a nonce, or that was not tried): every attack here compares cipher images of chosen "
      "images";
  std::vector<AttackPlan> plans(3);

  AttackPlan& oneRound = plans[0];
  oneRound.kind = AttackKind::oneRound;
  oneRound.method = "one round";
  oneRound.chosenImages = chosenImageCount(shape);
  oneRound.covered = findings.deterministic && findings.reach == Reach::planeSuffix;
  if (!findings.deterministic)
    oneRound.limitation = nondeterministic;
  else if (!oneRound.covered)
    oneRound.limitation =
        "its model (a permutation, a keystream and a chain in host order) needs a change of one "
        "octet to reach its plane from one cell to the last, the same in every image; the "
        "probes did not see that";

  AttackPlan& octets = plans[1];
  octets.kind = AttackKind::octets;
  octets.method = "keystream and permutation, octet by octet";
  octets.chosenImages = octetChosenImageCount(shape);
  octets.covered = findings.deterministic && findings.reach == Reach::oneOctet;
  if (!findings.deterministic)
    octets.limitation = nondeterministic;
  else if (!octets.covered)
    octets.limitation =
        "its model (each cipher octet one plain octet through a keystream step) needs a change "
        "of one octet to change exactly one cipher octet, the same in every image; the probes "
        "did not see that";

  AttackPlan& affine = plans[2];
  affine.kind = AttackKind::affineMap;
  affine.method = "affine over GF(2)";
  const bool fits = shape.cells() <= kAffineAttackMaxCells;
  affine.chosenImages = fits ? affineMapChosenImageCount(shape) : 0;
  affine.covered = findings.deterministic && findings.gf2Affine && fits;
  if (!findings.deterministic)
    affine.limitation = nondeterministic;
  else if (!findings.gf2Affine)
    affine.limitation = "the probes found the cipher not affine over GF(2)";
  else if (!fits)
    affine.limitation = "the affine attack takes at most " +
                        std::to_string(kAffineAttackMaxCells) + " cells (its memory grows as "
                        "cells^2, its time as cells^3), this image has " +
                        std::to_string(shape.cells());
  else
    affine.limitation = "it assumes the same matrix on every bit position of a cell (bit j "
                        "from bit j only); an affine cipher that mixes bit positions defeats it";
  return plans;
}

AttackOutcome chooseOutcome(std::vector<AttackOutcome> tried, const std::string& none,
                            std::size_t totalOctets) {
  for (AttackOutcome& outcome : tried)
    if (outcome.success) return std::move(outcome);
  if (!tried.empty()) return std::move(tried.front());
  AttackOutcome outcome;
  outcome.plan.method = "none";
  outcome.plan.limitation = none;
  outcome.totalOctets = totalOctets;
  return outcome;
}

AttackOutcome attackUnseenImage(const ImageCipher& victim, std::span<const std::uint8_t> plain,
                                const CipherFindings& findings) {
  if (dynamic_cast<const BuiltinCipher*>(&victim)) return attackUnseenImage(victim, plain);
  const ImageShape shape = victim.shape();
  const EncryptionOracle oracle = [&victim](std::span<const std::uint8_t> image) {
    return victim.encrypt(image);
  };
  std::vector<AttackOutcome> tried;
  std::string none = "no chosen-plaintext attack's model fits what the probes found about the "
                     "cipher \"" + victim.name() + "\"";
  for (const AttackPlan& plan : plansForFindings(findings, shape)) {
    if (plan.covered)
      tried.push_back(attackUnseenImage(plan, victim.rounds(), oracle, shape, plain));
    else
      none += "; " + plan.method + ": " + plan.limitation;
  }
  return chooseOutcome(std::move(tried), none, plain.size());
}

}  // namespace chaosmix::attack
