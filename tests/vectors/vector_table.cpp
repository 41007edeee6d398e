// SPDX-License-Identifier: BSD-3-Clause
#include "vector_table.h"

#include <chaosmix/imagefile/image_file.h>

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chaosmix::test {
namespace {

// This must equal the number of tab-separated names in kHeader.
constexpr std::size_t kColumns = 9;
constexpr const char* kHeader =
    "cipher\tdirection\trows\tcolumns\tplanes\trounds\tkey\tinput\toutput";

// Every parse error goes through here, so each message names the table line, counted from 1 over
// all lines including blanks and comments.
[[noreturn]] void malformed(std::size_t line, const std::string& what) {
  throw std::runtime_error("ciphertexts.tsv line " + std::to_string(line) + ": " + what);
}

// Empty fields are kept: "a\t\tb" gives three fields, "" gives one, and a trailing tab gives a
// trailing empty field. When no tab is left, substr with npos - start takes the rest of the line.
std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The input takes two base-16 digits per octet, in either case. Odd lengths fail, and an empty
// string gives zero octets and succeeds. On failure `octets` is already resized and partly filled.
bool parseHex(const std::string& hex, Octets& octets) {
  if (hex.size() % 2 != 0) return false;
  octets.resize(hex.size() / 2);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    const char* first = hex.data() + 2 * i;
    const auto [end, error] = std::from_chars(first, first + 2, octets[i], 16);
    if (error != std::errc() || end != first + 2) return false;
  }
  return true;
}

// The whole field must be consumed, so "12x", an empty field, a value out of range or a minus sign
// for size_t all reject. rounds, being int32_t, may be negative.
template <class Number>
Number parseNumber(std::size_t line, const std::string& text, const char* name) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    malformed(line, std::string("bad ") + name + " '" + text + "'");
  return value;
}

VectorRow parseRow(std::size_t line, const std::string& text) {
  const std::vector<std::string> f = splitTabs(text);
  if (f.size() != kColumns) malformed(line, "expected 9 tab-separated fields");
  VectorRow row;
  row.line = line;
  if (f[0] == "cube") row.cipher = Cipher::cube;
  else if (f[0] == "fold") row.cipher = Cipher::fold;
  else malformed(line, "unknown cipher '" + f[0] + "'");
  if (f[1] == "encrypt") row.direction = Direction::encrypt;
  else if (f[1] == "decrypt") row.direction = Direction::decrypt;
  else malformed(line, "unknown direction '" + f[1] + "'");
  row.rows = parseNumber<std::size_t>(line, f[2], "rows");
  row.columns = parseNumber<std::size_t>(line, f[3], "columns");
  row.planes = parseNumber<std::size_t>(line, f[4], "planes");
  row.rounds = parseNumber<std::int32_t>(line, f[5], "rounds");
  if (row.planes != 1 && row.planes != 3) malformed(line, "planes must be 1 or 3");
  Octets key;
  // The length is checked before parsing, so the copy always fills row.key exactly.
  if (f[6].size() != 2 * kKeyOctets || !parseHex(f[6], key)) malformed(line, "bad key");
  std::copy(key.begin(), key.end(), row.key.begin());

  constexpr std::string_view kFile = "file:";
  // An input is either "file:" plus a name that rowInput resolves against the data directory, or
  // inline hex whose octet count must equal row.octets().
  if (f[7].starts_with(kFile)) {
    row.inputFile = f[7].substr(kFile.size());
    if (row.inputFile.empty()) malformed(line, "no file name");
  } else if (!parseHex(f[7], row.input) || row.input.size() != row.octets()) {
    malformed(line, "input is not " + std::to_string(row.octets()) + " octets of hex");
  }
  constexpr std::string_view kSha = "sha256:";
  // The 64 hex digits (32 octets) are parsed only to validate them. The text is stored as written
  // and later compared character for character with sha256Hex's lowercase output.
  if (f[8].starts_with(kSha)) {
    row.outputSha256 = f[8].substr(kSha.size());
    Octets digest;
    if (row.outputSha256.size() != 64 || !parseHex(row.outputSha256, digest))
      malformed(line, "bad sha256");
  } else if (!parseHex(f[8], row.output) || row.output.size() != row.octets()) {
    malformed(line, "output is not " + std::to_string(row.octets()) + " octets of hex");
  }
  return row;
}

}  // namespace

std::string VectorRow::label() const {
  std::ostringstream s;
  s << "line" << line << '_' << (cipher == Cipher::cube ? "cube" : "fold") << '_'
    << (direction == Direction::encrypt ? "encrypt" : "decrypt") << '_' << rows << 'x'
    << columns << 'x' << planes << '_' << rounds << "rounds";
  return s.str();
}

std::vector<VectorRow> readVectorTable(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::vector<VectorRow> rows;
  bool header = false;
  std::string text;
  // Blank lines and '#' lines are skipped before the header check, so comments may precede the
  // header. The first other line must match kHeader exactly.
  for (std::size_t line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text.starts_with('#')) continue;
    if (!header) {
      if (text != kHeader) malformed(line, "unexpected header");
      header = true;
      continue;
    }
    rows.push_back(parseRow(line, text));
  }
  // An empty or comment-only file throws here rather than returning no rows.
  if (!header) throw std::runtime_error(file.string() + " has no header");
  return rows;
}

Octets rowInput(const VectorRow& row, const std::filesystem::path& dataDir) {
  if (row.inputFile.empty()) return row.input;
  const std::filesystem::path path = dataDir / row.inputFile;
  imagefile::DecodedImage decoded = imagefile::readImageFile(path);
  // The table means the file's own 8-bit samples: no conversion may have been applied.
  if (!decoded.notices.empty())
    throw std::runtime_error(path.string() + " needed a conversion: " + decoded.notices[0]);
  const imagefile::Image& image = decoded.image;
  if (image.rows != row.rows || image.columns != row.columns || image.planes != row.planes)
    throw std::runtime_error(path.string() + " is " + std::to_string(image.rows) + " x " +
                             std::to_string(image.columns) + " x " +
                             std::to_string(image.planes) + ", not the row's shape");
  // Moving out the octets is possible because `decoded` is local and its shape has been checked.
  return std::move(decoded.image.octets);
}

// Each digest octet becomes two digits, high nibble first: 0x3c gives "3c".
std::string sha256Hex(const Octets& octets) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(octets.data(), octets.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// An empty result means the output matches. A size mismatch is reported first, then a SHA-256 row
// compares digests only. Otherwise every differing octet is counted and the first one is located.
std::string describeDifference(const VectorRow& row, const Octets& actual) {
  std::ostringstream s;
  if (actual.size() != row.octets()) {
    s << "gave " << actual.size() << " octets, not " << row.octets();
    return s.str();
  }
  if (!row.outputSha256.empty()) {
    const std::string got = sha256Hex(actual);
    if (got != row.outputSha256) s << "SHA-256 " << got << ", expected " << row.outputSha256;
    return s.str();
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == row.output[i]) continue;
    if (differing++ == 0) {
      // Octets lie plane by plane, and within a plane column by column. For example, with 4 rows
      // and 3 columns, cells is 12, so octet 17 is plane 1, cell 5, which is row 1, column 1.
      const std::size_t cells = row.rows * row.columns;
      const std::size_t cell = i % cells;
      s << "first difference at octet " << i << " (row " << cell % row.rows << ", column "
        << cell / row.rows << ", plane " << i / cells << "): got " << int{actual[i]}
        << ", expected " << int{row.output[i]};
    }
  }
  if (differing != 0) s << "; " << differing << " of " << actual.size() << " octets differ";
  return s.str();
}

}  // namespace chaosmix::test
