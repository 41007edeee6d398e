// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The names every front end (the MEX functions, the tool, the analysis) uses for the two
// ciphers and the two directions.

namespace chaosmix {

enum class Cipher { cube, fold };
enum class Direction { encrypt, decrypt };

}  // namespace chaosmix
