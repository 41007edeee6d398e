// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Key recovery from one fold round: which 128-bit keys the one-round attack's equivalent key
// leaves, octet group by octet group, and how many.
//
// One fold round reads the key octets (as signed values s0 .. s15) in five disjoint groups:
//
//   s0 s1 s2     the q-stripe chain: x = ((s0 * 256 + s1) * 256 + s2) * 2^-24, replaced by
//                0.5001 when x <= 0, then s0 + 50 logistic steps; the chain's draws in
//                [0.2, 0.8] give the stripe widths cutting the box's extent Q.
//   s3 s4 s5     the p-stripe chain, the same for the extent P.
//   s6 s7 s8     the keystream chain: the same start rule, s6 + 100 steps, then one keystream
//                value per cell: truncate((x - 0.2) * 425) (gray) or * 27962025 (colour) for
//                each draw x in [0.2, 0.8].
//   s9 s10 s11   the diffusion chain's start: gray s9 XOR s10 XOR s11 (sign-extended),
//                colour (s9 * 256 + s10) * 256 + s11.
//   s12 .. s15   the shuffle: seed S = 256 s12 + s13 and pass sum c = s14 + s15. The box
//                P x Q x R deals the cell count's prime factors shuffled with (S, max(c, 0))
//                passes; both stripe lists are shuffled with (S, max(c, 5)) passes.
//
// The round is c[w] = h_w(p[order(w)]) XOR c[w-1] (see one_round_attack.h), the order listing
// the box's cells stripe block by stripe block. The equivalent key (order, k_w mod 128, e_w)
// constrains the groups as follows.
//
// Diffusion. Gray: e_0 is the low octet of the chain start, so only the XOR of octets 9, 10
// and 11 shows: 2^16 triples remain. Colour: the round XORs the whole 24-bit keystream value
// t_w into the cell, so e_w = t_w for w >= 1, and e_0 = t_0 XOR start: the start's 24 bits, and
// with them octets 9 to 11 (the signed digits of a 24-bit value are unique), follow once the
// keystream is known.
//
// Keystream. A chain start is one of about 2^23 doubles; every triple with x <= 0 starts from
// 0.5001, so there only s6 (the step count) matters: all of (s7, s8) remain, and for s6 <= -100
// (no steps) 29 x 65536 triples give one chain. The chain is tried for every triple: the
// triples with the same s6 take the same number of steps, so their chains run side by side
// (independent operations, one lane each), and a triple is dropped at the first keystream value
// that differs (gray: 7 bits per cell, k mod 128; colour: 24 bits from cell 1 on). About
// 2^23 x 160 logistic steps.
//
// Order. For a box, the order determines the stripe lists except where it cannot show them:
// - if R >= 2, or some q-stripe is wider than 1, every p-stripe shows as the length of the
//   first row segment of its block, so the p-list is unique;
// - if R >= 2, or there are two p-stripes or more, every q-stripe shows as the number of rows
//   its first block visits before starting over, so the q-list is unique;
// - left over is R = 1 with all q-stripes 1 wide or a single p-stripe: exactly the cases in
//   which the order is the identity. Then any key whose q-chain draws Q stripes of width 1, or
//   whose p-chain draws the single width P, gives the order, whatever the shuffle.
// The attack knows neither the box nor the lists, so it tries every box the shuffle can deal
// (one, when all prime factors are equal), reads the lists off the order by these rules, and
// keeps the box when its lists rebuild the order exactly.
//
// Shuffle and stripe chains together. The order shows the lists after the shuffle. For every
// (S, c) (65536 seeds, 255 pass classes: c <= 0 shuffles the box with no pass, c = 1 .. 254
// with c passes; the lists take max(c, 5)), the shuffle's position permutation is built pass by
// pass and undone on the seen lists, giving the lists the chains must have drawn; the number of
// (s0, s1, s2) and (s3, s4, s5) triples drawing exactly those lists is looked up. The triples
// are counted once beforehand, every chain against the multiset of widths seen (a chain is
// dropped at its first width the multiset lacks); only the lists of that multiset are kept.
// Then keys = sum over (S, c) of [box(S, c) = B] q-triples x p-triples x #(s14, s15 with sum
// class c).
//
// What it costs: two passes over the 2^24 triples (stripes and keystream, some 10^9 logistic
// steps each) and 65536 x 254 shuffle passes over the lists and factors (about (lengths of both
// lists + factors) x 1.7 x 10^7 generator draws); measured at 512 x 512, 2.1 s on one core, the
// whole `chaosmix attack` process at 18 MB. Memory: one lane of 8 octets per (s1, s2) pair,
// besides the equivalent key.
//
// Known octets (side information an attacker may hold; the tests fix all but two octets and
// count by brute force) restrict every enumeration to the octets' allowed values.
//
// The key is one-round equivalent to the true key exactly when it is counted; the count is
// exact (no estimate): the recovery runs the fold cipher's own key schedule functions (fold/)
// on the candidate octets, so what it counts is what the cipher derives. When the count is at most
// the caller's limit, the keys are listed and each is checked by encrypting an image with it
// (one round) and decrypting that with the equivalent key.
#include "attack/one_round_attack.h"

#include <chaosmix/attack.h>
#include <chaosmix/interruption.h>
#include <chaosmix/key.h>

#include <cstdint>
#include <span>
#include <vector>

namespace chaosmix::attack {

// Derives the keys the equivalent key (from the one-round attack on the fold cipher) leaves.
// Throws std::invalid_argument for an equivalent key of a shape the fold cipher does not take.
FoldKeyRecovery recoverFoldKey(const EquivalentKey& key, const FoldKeyRecoveryOptions& options,
                               const Interruption& interruption = {});

}  // namespace chaosmix::attack
