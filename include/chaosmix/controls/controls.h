// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Control ciphers of known quality, for calibrating the analysis: each is an ImageCipher under a
// 128-bit key, so `chaosmix analyze --cipher NAME` and analysis::analyzeCipher measure them
// exactly as they measure chaosmix's own ciphers. None of them is chaos-based, none takes a
// nonce (each is deterministic: equal images give equal cipher images), and none is meant to
// protect data.
//
//   aes-ctr      AES-128 in counter mode over the image's octets in host order (column-major,
//                plane after plane), the initial counter block fixed to 16 zero octets (derived
//                from nothing secret). A sound keystream XORed in: it does not diffuse (a changed
//                octet changes one cipher octet), and with its fixed nonce every image under one
//                key shares one keystream, so one known image reveals it (key reuse) and the
//                cipher is affine over GF(2): E(a) ^ E(b) ^ E(c) = E(a ^ b ^ c).
//   aes-twoway   AES-128 in CBC mode over the octets in host order (initial vector 16 zero
//                octets), then CBC again over the reversed result (initial vector 15 zero
//                octets and a one), each pass with ciphertext stealing so that the cipher image
//                has the plain image's size: a permutation of the images of the shape in which
//                every octet depends on every other (full diffusion both ways). Images of fewer
//                than 16 octets are refused.
//   permutation  The pixel positions permuted, nothing else: a Fisher-Yates shuffle of the cells
//                driven by AES-128-CTR output (the same fixed counter block), every plane moved
//                alike. The cipher image has the plain image's histogram in every plane.
//   xor          A weak keystream XORed in: a 64-bit linear congruential generator (Knuth's MMIX
//                multiplier 6364136223846793005), started at key octets 0-7 (little endian) with
//                key octets 8-15 as increment (its lowest bit forced to 1, the full period), its
//                top octet after each step. Like aes-ctr it does not diffuse and is affine over
//                GF(2); unlike aes-ctr its keystream is no cryptographic one (a truncated LCG
//                is predictable from a few of its outputs).
//
// Key sensitivity: keyChanges() is 128, change b flips bit b % 8 (0: least significant) of key
// octet b / 8, as for chaosmix's ciphers. AES comes from OpenSSL's libcrypto (EVP interface).

#include <chaosmix/image_cipher.h>
#include <chaosmix/key.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace chaosmix::controls {

enum class Control { aesCtr, aesTwoWay, permutation, xorLcg };

// "aes-ctr", "aes-twoway", "permutation", "xor" and back; parseControl gives nullopt for any
// other name.
std::optional<Control> parseControl(std::string_view name);
const char* controlName(Control control);
// "aes-ctr, aes-twoway, permutation, xor": the names, for messages.
std::string controlNamesText();

// The control under the key for images of the shape. Throws std::invalid_argument for a shape
// without cells, a plane count other than 1 or 3, or (aes-twoway) fewer than 16 octets.
std::shared_ptr<const ImageCipher> makeControl(Control control, const CipherKey& key,
                                               const ImageShape& shape);

}  // namespace chaosmix::controls
