// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The chosen-plaintext attacks on the ciphers, behind one entry: which attack covers a cipher,
// a round count and an image shape; running it through an encryption oracle; and playing both
// sides against an image the attack never sees (the tool's `attack` command, the analysis's
// attack section and the Python package all go through here).
#include <chaosmix/attack_export.h>
#include <chaosmix/cipher.h>
#include <chaosmix/image_cipher.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::attack {

// Encrypts the image octets it is given (host order, the shape's octet count) under a key the
// attack does not know, with the round count the attack was told, and returns the cipher octets.
using EncryptionOracle =
    std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

// The same oracle asked for several chosen images at once, where the attack chose them all
// before seeing any answer: returns their cipher octets in their order, as the oracle would one
// after the other (it may run them on several threads). An attack given an empty batch, or none,
// asks the oracle for one image after the other; either way it asks for the same images.
using EncryptionBatch = std::function<std::vector<std::vector<std::uint8_t>>(
    std::span<const std::vector<std::uint8_t>>)>;

// What the attack decrypted: the image, and for every cell whether it was recovered (cells the
// permutation overwrites are lost and left 0).
struct AttackDecryption {
  std::vector<std::uint8_t> image;
  std::vector<bool> recoveredCells;
  std::size_t lostCells = 0;
  std::size_t chosenImages = 0;  // oracle calls the decryption itself made (0 for most attacks)
};

// Which attack covers a case. One round of either cipher: the one-round attack. The cube cipher
// at two or more rounds, up to 1024 x 1024 cells: the attack on repeated rounds (it finds no key
// when the key's cube permutation is not one-to-one). The fold cipher at exactly two rounds, gray
// or colour, any size: the fold-order attack (foldOrders; 7 chosen images more per gray
// decryption). The fold cipher's colour form at three or more rounds, up to 4096 cells: the
// affine attack. The fold cipher's gray form at three or more rounds, up to 4096 cells: the
// bit-plane attack (7 chosen images more per decryption). Nothing
// else is covered: `covered` is false and `limitation` says why; attackCipher then still runs the
// one-round attack, whose model of the cipher does not hold, so that its failure can be shown.
// The attacks themselves, each with its derivation, are in the source tree's attack/ directory:
// one_round_attack.h, cube_rounds_attack.h, fold_orders_attack.h, affine_attack.h and
// fold_gray_attack.h.
// Any other cipher gets the attacks whose model what probes found about it fits (see
// CipherFindings below): the one-round attack, the octet attack (octet_attack.h) and the affine
// attack on gray or colour images (affineMap).
enum class AttackKind {
  oneRound,
  cubeRounds,
  foldColourAffine,
  foldGrayPlanes,
  octets,
  affineMap,
  foldOrders,
};

struct AttackPlan {
  bool covered = false;
  AttackKind kind = AttackKind::oneRound;  // what runs
  std::string method;      // its name, e.g. "one round"
  std::string limitation;  // what the attack does not reach (empty when nothing to say)
  // The oracle calls it makes; for the cube cipher at two or more rounds the least it makes
  // when it finds a key (wrong chain-start candidates and open key bits add some, see
  // attack/cube_rounds_attack.h).
  std::size_t chosenImages = 0;
};

// Throws std::invalid_argument for a shape the attacks do not take (no cells, planes other
// than 1 or 3) or rounds below 1.
CHAOSMIX_ATTACK_EXPORT AttackPlan planAttack(Cipher cipher, std::int32_t rounds,
                                             const ImageShape& shape);

// What an attack recovered: a decryption of any ciphertext of the shape under the unknown key.
// `decrypt` may itself ask a copy of the oracle for chosen images (the fold cipher's gray form at
// two or more rounds; the cube cipher there when the chosen images left key bits open: 7 per
// ciphertext, counted in AttackDecryption::chosenImages), so whatever the oracle refers to must
// outlive it.
struct RecoveredCipher {
  AttackPlan plan;
  std::size_t chosenImages = 0;  // the oracle calls made
  std::function<AttackDecryption(std::span<const std::uint8_t>)> decrypt;
};

// Runs the attack the plan names. The oracle encrypts with the stated round count under the
// unknown key. Throws what planAttack throws, and std::invalid_argument for an oracle answer
// of the wrong size.
CHAOSMIX_ATTACK_EXPORT RecoveredCipher attackCipher(Cipher cipher, std::int32_t rounds,
                                                    const EncryptionOracle& oracle,
                                                    const ImageShape& shape);

// What an attack achieved against an image it never saw: the numbers every report of it shows
// (the tool's attack command, the analysis's attack section, the image sets' attack rows).
struct AttackResult {
  AttackPlan plan;
  std::size_t chosenImages = 0;
  std::size_t recoveredOctets = 0;
  std::size_t totalOctets = 0;
  std::size_t lostCells = 0;  // plain cells no ciphertext cell carries
  bool success = false;       // every octet recovered
  double seconds = 0;         // chosen images encrypted, key recovered, unseen image decrypted
};

// The attack played against an unseen image: the victim's oracle encrypts `plain` first (the
// ciphertext the attacker wants to read), then the attack runs and decrypts that ciphertext;
// its result is compared with `plain` octet for octet. The outcome is the result and the image
// the attack decrypted.
struct AttackOutcome : AttackResult {
  std::vector<std::uint8_t> decrypted;
};

// `batch`, when given, is the victim's oracle taking the attack's batches of chosen images.
// `threads` is how many threads the attack's own work may use (the cube cipher's repeated-round
// attack matches its chains on them): 1 starts none; the outcome is the same whatever the count.
CHAOSMIX_ATTACK_EXPORT AttackOutcome attackUnseenImage(Cipher cipher, std::int32_t rounds,
                                                       const EncryptionOracle& victim,
                                                       const ImageShape& shape,
                                                       std::span<const std::uint8_t> plain,
                                                       const EncryptionBatch& batch = {},
                                                       std::size_t threads = 1);

// The same against a cipher behind the common interface (its shape is the image's), whose
// encryption is the victim's oracle. chaosmix's own ciphers (BuiltinCipher) get the attacks
// above; no attack covers any other cipher: the outcome says so (`covered` false, nothing
// recovered) without a call.
CHAOSMIX_ATTACK_EXPORT AttackOutcome attackUnseenImage(const ImageCipher& victim,
                                                       std::span<const std::uint8_t> plain);

// ---------------------------------------------------------------------------------------------
// Any cipher: the attacks its observed structure admits

// What black-box probes found about a cipher (the analysis's structural probes fill it): the
// facts the attacks' models rest on.
struct CipherFindings {
  // The same image gave the same cipher image (no nonce): every attack here needs it.
  bool deterministic = false;
  // E(a) XOR E(b) XOR E(c) = E(a XOR b XOR c) held on random images: affine over GF(2).
  bool gf2Affine = false;
  // Where a change of one plain octet shows in the cipher image, when that was the same in
  // every image tried.
  enum class Reach {
    unknown,      // it depended on the image, or was not measured
    oneOctet,     // exactly one cipher octet: no chain, no mixing of octets
    planeSuffix,  // the changed octet's plane from one cell to its last, in host order: a chain
                  // after a permutation, as one round of the one-round attack's model
  };
  Reach reach = Reach::unknown;
};

// The attacks any cipher may get, one plan each, in this order: the one-round attack (its model
// fits when a change reaches a suffix of its plane), the octet attack (when a change reaches one
// octet) and the affine attack on gray or colour images (when the cipher is affine over GF(2),
// up to 4096 cells). All need a deterministic cipher. `covered` says whether the findings fit
// the attack's model, `limitation` why not. Throws std::invalid_argument for a shape without
// cells or with planes other than 1 or 3.
CHAOSMIX_ATTACK_EXPORT std::vector<AttackPlan> plansForFindings(const CipherFindings& findings,
                                                                const ImageShape& shape);

// Runs the attack the plan names (covered or not) against the unseen image, as the
// attackUnseenImage above; `rounds` matters only to the cube cipher's repeated rounds.
CHAOSMIX_ATTACK_EXPORT AttackOutcome attackUnseenImage(const AttackPlan& plan,
                                                       std::int32_t rounds,
                                                       const EncryptionOracle& victim,
                                                       const ImageShape& shape,
                                                       std::span<const std::uint8_t> plain,
                                                       const EncryptionBatch& batch = {},
                                                       std::size_t threads = 1);

// Of the outcomes of attacks tried against one image: the first that succeeded, else the first;
// none tried: an outcome not covered, whose method is "none" and limitation `none`.
CHAOSMIX_ATTACK_EXPORT AttackOutcome chooseOutcome(std::vector<AttackOutcome> tried,
                                                   const std::string& none,
                                                   std::size_t totalOctets);

// A cipher behind the common interface, with what probes found about it. chaosmix's own
// ciphers get their attacks as above (the findings change nothing); any other cipher every plan
// of plansForFindings that the findings cover, run in turn, and chooseOutcome's choice. No plan
// covered: not covered, nothing asked, the limitation saying why for each attack.
CHAOSMIX_ATTACK_EXPORT AttackOutcome attackUnseenImage(const ImageCipher& victim,
                                                       std::span<const std::uint8_t> plain,
                                                       const CipherFindings& findings);

// ---------------------------------------------------------------------------------------------
// Key recovery: the fold cipher at one round

// A number of 128-bit keys, 0 .. 2^128 - 1 (products and sums saturate there).
struct CHAOSMIX_ATTACK_EXPORT KeyCount {
  std::uint64_t high = 0, low = 0;

  static KeyCount of(std::uint64_t n) { return {0, n}; }
  bool isZero() const { return high == 0 && low == 0; }
  KeyCount& operator+=(const KeyCount& other);
  friend bool operator==(const KeyCount&, const KeyCount&) = default;
  double log2() const;       // -infinity for 0
  std::string text() const;  // in decimal
};
CHAOSMIX_ATTACK_EXPORT KeyCount operator*(const KeyCount& a, const KeyCount& b);

// Key octets the attacker already knows: octet i is values[i] wherever known[i].
struct KnownKeyOctets {
  std::array<bool, kKeyOctets> known{};
  CipherKey values{};
};

struct FoldKeyRecoveryOptions {
  KnownKeyOctets known;
  // When at most this many keys remain they are listed, and each is checked by encrypting.
  std::uint64_t listUpTo = 64;
};

// A box the order fits, the stripe lists it shows (after the shuffle), and the keys with it.
struct FoldBoxFinding {
  std::int32_t P = 1, Q = 1, R = 1;
  // The order is the identity (R = 1 with one p-stripe or all q-stripes 1 wide): the lists do
  // not show, and qStripes and pStripes are empty.
  bool identity = false;
  std::vector<std::int32_t> qStripes, pStripes;
  KeyCount keys;  // octets 0 to 5 and 12 to 15 with this box
};

// What one fold round's equivalent key leaves of the 128-bit key, octet group by octet group
// (attack/fold_key_recovery.h derives it). Every count is exact.
struct FoldKeyRecovery {
  ImageShape shape;
  std::size_t chosenImages = 0;      // the one-round attack's oracle calls
  std::vector<FoldBoxFinding> boxes;  // the boxes some key fits
  KeyCount orderKeys;                 // octets 0 to 5 (stripe chains), 12 to 15 (shuffle, box)
  std::size_t shuffleSeeds = 0;       // (octet 12, octet 13) pairs left
  std::size_t passSums = 0;           // octet 14 + octet 15 sums left
  KeyCount keystreamKeys;             // octets 6 to 8 (the keystream chain's start)
  std::vector<std::array<std::uint8_t, 3>> keystreamOctets;  // listed when at most 16
  KeyCount keystreamDiffusionKeys;    // octets 6 to 11 (with the diffusion chain's start)
  int diffusionXor = -1;              // gray: octet 9 XOR octet 10 XOR octet 11
  KeyCount keys;                      // all 16 octets: orderKeys x keystreamDiffusionKeys
  double log2Keys = 0;
  double effectiveKeyBits = 0;        // 128 - log2Keys
  bool listed = false;                // keys <= listUpTo: candidates holds them all
  std::vector<CipherKey> candidates;
  std::size_t candidatesVerified = 0;  // those whose one-round encryption checked out
  double seconds = 0;
};

// Runs the one-round attack on the fold cipher (gray or colour) through the oracle, which
// encrypts with one round, and derives which keys its equivalent key leaves. A few seconds:
// every 24-bit chain start is tried. Throws what attackCipher throws; Interrupted when the
// interruption says stop (asked a few hundred times).
CHAOSMIX_ATTACK_EXPORT FoldKeyRecovery recoverFoldKey(const EncryptionOracle& oracle,
                                                      const ImageShape& shape,
                                                      const FoldKeyRecoveryOptions& options = {},
                                                      const Interruption& interruption = {});

}  // namespace chaosmix::attack
