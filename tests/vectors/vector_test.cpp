// SPDX-License-Identifier: BSD-3-Clause
// Every row of the frozen ciphertexts, run through every way the project offers the ciphers.
// The rows come from an independent implementation and define the correct octets: a failure
// here is a fault in our code, never a reason to change the table.

#include "vector_table.h"

#include "tests/host/harness/deliverables.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <chaosmix/interruption.h>
#include <chaosmix/prepare_options.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace chaosmix::test {
namespace {

// One way of running a row: the result octets for the row's input.
struct Way {
  const char* name;
  Octets (*run)(const VectorRow& row, const Octets& input);
};

CellKind kindOf(const VectorRow& row) {
  return row.planes == 1 ? CellKind::gray : CellKind::colour;
}

// The library's free functions, prepared on the calling thread alone (the default) or on two
// (chaosmix/prepare_options.h).
Octets runLibraryWith(const VectorRow& row, const Octets& input, const PrepareOptions& options) {
  const bool encrypt = row.direction == Direction::encrypt;
  if (row.cipher == Cipher::cube) {
    if (row.planes != 1) throw std::invalid_argument("the cube cipher takes gray images only");
    return encrypt ? cubeEncrypt(input, row.rows, row.columns, row.rounds, row.key, options)
                   : cubeDecrypt(input, row.rows, row.columns, row.rounds, row.key, options);
  }
  return encrypt ? foldEncrypt(input, row.rows, row.columns, kindOf(row), row.rounds, row.key,
                               options)
                 : foldDecrypt(input, row.rows, row.columns, kindOf(row), row.rounds, row.key,
                               options);
}

Octets runLibrary(const VectorRow& row, const Octets& input) {
  const bool encrypt = row.direction == Direction::encrypt;
  if (row.cipher == Cipher::cube) {
    if (row.planes != 1) throw std::invalid_argument("the cube cipher takes gray images only");
    return encrypt ? cubeEncrypt(input, row.rows, row.columns, row.rounds, row.key)
                   : cubeDecrypt(input, row.rows, row.columns, row.rounds, row.key);
  }
  return encrypt ? foldEncrypt(input, row.rows, row.columns, kindOf(row), row.rounds, row.key)
                 : foldDecrypt(input, row.rows, row.columns, kindOf(row), row.rounds, row.key);
}

Octets runLibraryTwoThreads(const VectorRow& row, const Octets& input) {
  return runLibraryWith(row, input, PrepareOptions{.threads = 2});
}

// A cipher prepared for the row's key and shape, used twice: the second image through one
// prepared cipher must not differ from the first. The host layout's span form.
Octets runPreparedWith(const VectorRow& row, const Octets& input, const PrepareOptions& options) {
  const bool encrypt = row.direction == Direction::encrypt;
  Octets first(input.size()), second(input.size());
  if (row.cipher == Cipher::cube) {
    if (row.planes != 1) throw std::invalid_argument("the cube cipher takes gray images only");
    const CubeCipher cipher(row.key, row.rows, row.columns, options);
    for (Octets* out : {&first, &second}) {
      if (encrypt)
        cipher.encrypt(input, *out, row.rounds);
      else
        cipher.decrypt(input, *out, row.rounds);
    }
  } else {
    const FoldCipher cipher(row.key, row.rows, row.columns, kindOf(row), options);
    for (Octets* out : {&first, &second}) {
      if (encrypt)
        cipher.encrypt(input, *out, row.rounds);
      else
        cipher.decrypt(input, *out, row.rounds);
    }
  }
  if (first != second) throw std::runtime_error("a second call gave other octets");
  return first;
}

Octets runPrepared(const VectorRow& row, const Octets& input) {
  return runPreparedWith(row, input, PrepareOptions{});
}

Octets runPreparedTwoThreads(const VectorRow& row, const Octets& input) {
  return runPreparedWith(row, input, PrepareOptions{.threads = 2});
}

// A prepared cipher reading and writing the rows of an image file (samples of a pixel
// together), as the tool and numpy arrays hold images.
Octets runPreparedInterleaved(const VectorRow& row, const Octets& input) {
  const std::size_t rows = row.rows, columns = row.columns, planes = row.planes;
  const ImageLayout file = ImageLayout::interleaved(columns, planes);
  Octets interleaved(input.size()), result(input.size()), back(input.size());
  for (std::size_t p = 0; p < planes; ++p)
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t r = 0; r < rows; ++r)
        interleaved[(r * columns + c) * planes + p] = input[r + rows * c + rows * columns * p];
  const bool encrypt = row.direction == Direction::encrypt;
  if (row.cipher == Cipher::cube) {
    if (planes != 1) throw std::invalid_argument("the cube cipher takes gray images only");
    const CubeCipher cipher(row.key, rows, columns);
    if (encrypt)
      cipher.encrypt(interleaved, file, result, file, row.rounds);
    else
      cipher.decrypt(interleaved, file, result, file, row.rounds);
  } else {
    const FoldCipher cipher(row.key, rows, columns, kindOf(row));
    if (encrypt)
      cipher.encrypt(interleaved, file, result, file, row.rounds);
    else
      cipher.decrypt(interleaved, file, result, file, row.rounds);
  }
  for (std::size_t p = 0; p < planes; ++p)
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t r = 0; r < rows; ++r)
        back[r + rows * c + rows * columns * p] = result[(r * columns + c) * planes + p];
  return back;
}

// A prepared cipher given a check that never says stop (chaosmix/interruption.h): asked between
// every two rounds, it changes nothing in the octets.
Octets runChecked(const VectorRow& row, const Octets& input) {
  std::int32_t asked = 0;
  const Interruption never([&] {
    ++asked;
    return false;
  });
  Octets out(input.size());
  const bool encrypt = row.direction == Direction::encrypt;
  if (row.cipher == Cipher::cube) {
    if (row.planes != 1) throw std::invalid_argument("the cube cipher takes gray images only");
    const CubeCipher cipher(row.key, row.rows, row.columns);
    if (encrypt)
      cipher.encrypt(input, out, row.rounds, never);
    else
      cipher.decrypt(input, out, row.rounds, never);
  } else {
    const FoldCipher cipher(row.key, row.rows, row.columns, kindOf(row));
    if (encrypt)
      cipher.encrypt(input, out, row.rounds, never);
    else
      cipher.decrypt(input, out, row.rounds, never);
  }
  if (asked != std::max(row.rounds - 1, 0))
    throw std::runtime_error("the check was asked " + std::to_string(asked) + " times");
  return out;
}

// The four deliverables, loaded into this process as a host loads them and called with double
// arrays, as from Octave or MATLAB.
Octets runDeliverable(const VectorRow& row, const Octets& input) {
  const char* name = row.cipher == Cipher::cube
                         ? (row.direction == Direction::encrypt ? "cubemix" : "cubeunmix")
                         : (row.direction == Direction::encrypt ? "foldmix" : "foldunmix");
  std::vector<mwSize> dims{row.rows, row.columns};
  if (row.planes != 1) dims.push_back(row.planes);
  const host::ArrayPtr image =
      host::makeDouble(dims, std::vector<double>(input.begin(), input.end()));
  const host::ArrayPtr rounds = host::makeScalar(row.rounds);
  const host::ArrayPtr key = host::makeRow(std::vector<double>(row.key.begin(), row.key.end()));
  const std::vector<const mxArray*> args{image.get(), rounds.get(), key.get()};
  const host::WarningLog warnings;  // the lossy-permutation warning is not under test here
  const host::ArrayPtr result = host::callMex(deliverable(name), 1, args);
  if (host::dimensionsOf(*result) != dims) throw std::runtime_error("the result's shape differs");
  Octets octets;
  for (const double v : host::valuesOf(*result)) {
    if (!(v >= 0 && v <= 255 && v == std::floor(v)))
      throw std::runtime_error("the result holds " + std::to_string(v) + ", not an octet");
    octets.push_back(static_cast<std::uint8_t>(v));
  }
  return octets;
}

// Every way a caller can run the ciphers; each runs every row.
const Way kWays[] = {
    {"library", runLibrary},
    {"library_two_threads", runLibraryTwoThreads},
    {"prepared", runPrepared},
    {"prepared_two_threads", runPreparedTwoThreads},
    {"prepared_interleaved", runPreparedInterleaved},
    {"checked", runChecked},
    {"deliverable", runDeliverable},
};

const std::vector<VectorRow>& table() {
  static const std::vector<VectorRow> rows = readVectorTable(CHAOSMIX_VECTORS_FILE);
  return rows;
}

std::vector<std::size_t> rowIndices() {
  std::vector<std::size_t> indices(table().size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  return indices;
}

class Vectors : public ::testing::TestWithParam<std::tuple<const Way*, std::size_t>> {};

TEST_P(Vectors, GiveTheFrozenOutput) {
  const auto [way, index] = GetParam();
  const VectorRow& row = table().at(index);
  SCOPED_TRACE("ciphertexts.tsv line " + std::to_string(row.line));
  const Octets input = rowInput(row, CHAOSMIX_TEST_DATA_DIR);
  const Octets actual = way->run(row, input);
  EXPECT_EQ(describeDifference(row, actual), "");
}

std::vector<const Way*> ways() {
  std::vector<const Way*> all;
  for (const Way& way : kWays) all.push_back(&way);
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Vectors,
    ::testing::Combine(::testing::ValuesIn(ways()), ::testing::ValuesIn(rowIndices())),
    [](const ::testing::TestParamInfo<Vectors::ParamType>& info) {
      return std::string(std::get<0>(info.param)->name) + "_" +
             table().at(std::get<1>(info.param)).label();
    });

// The table is the one frozen from the independent implementation: all its rows are read, and
// it covers both ciphers, both directions, colour and the sample images.
TEST(VectorTable, HoldsEveryFrozenRow) {
  const std::vector<VectorRow>& rows = table();
  EXPECT_EQ(rows.size(), 118u);
  std::size_t cube = 0, decrypt = 0, colour = 0, files = 0, hashed = 0;
  for (const VectorRow& row : rows) {
    cube += row.cipher == Cipher::cube;
    decrypt += row.direction == Direction::decrypt;
    colour += row.planes == 3;
    files += !row.inputFile.empty();
    hashed += !row.outputSha256.empty();
  }
  EXPECT_GT(cube, 0u);
  EXPECT_GT(rows.size() - cube, 0u);
  EXPECT_GT(decrypt, 0u);
  EXPECT_GT(colour, 0u);
  EXPECT_EQ(files, 16u);
  EXPECT_EQ(hashed, 16u);
}

// The digest and the difference report the rows rely on.
TEST(VectorTable, Sha256AndDifferencesAreReported) {
  EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex({'a', 'b', 'c'}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  VectorRow row;
  row.rows = 2;
  row.columns = 2;
  row.planes = 1;
  row.output = {1, 2, 3, 4};
  EXPECT_EQ(describeDifference(row, {1, 2, 3, 4}), "");
  EXPECT_NE(describeDifference(row, {1, 2, 9, 4}), "");
  EXPECT_NE(describeDifference(row, {1, 2, 3}), "");
  row.output.clear();
  row.outputSha256 = sha256Hex({1, 2, 3, 4});
  EXPECT_EQ(describeDifference(row, {1, 2, 3, 4}), "");
  EXPECT_NE(describeDifference(row, {1, 2, 3, 5}), "");
}

}  // namespace
}  // namespace chaosmix::test
