// SPDX-License-Identifier: BSD-3-Clause
// chaosmix-reference: the oracle as a command, for timing whole processes against the tool.
//
//   chaosmix-reference encrypt|decrypt --cipher cube|fold --rounds N --key KEY IN OUT
//
// IN and OUT are binary PGM (P5) or PPM (P6) files with maxval 255. A file of width W and
// height H is the host array of H rows and W columns, column-major, plane after plane (red,
// green, blue), exactly as the tool holds it, so both give the same octets. KEY is 32 hex
// digits (octet 0 first) or 16 integers 0..255 separated by commas. The output is written as
// the tool writes it (temporary file, synced, renamed, directory synced), so that timings
// compare the same work. Written on its own, sharing no code with the tool.

#include "reference.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace ref = chaosmix::reference;

// Failures of input, output or data; main turns them into exit status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Command-line mistakes; main catches these before std::exception and returns 2.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: chaosmix-reference encrypt|decrypt --cipher cube|fold --rounds N --key KEY IN OUT";

// The octet of row r, column c and plane p sits at r + rows * c + rows * columns * p.
struct Image {
  std::size_t rows = 0, columns = 0, planes = 0;
  std::vector<std::uint8_t> octets;  // column-major, plane after plane
};

// Takes both upper- and lower-case letters; -1 marks any other character, and parseKey rejects the
// key on it.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The presence of a comma alone picks the form: without one the text must be exactly 32 hex
// digits, and octet i comes from digits 2i and 2i+1 ("1a" gives 26); with one it is a decimal
// list.
chaosmix::CipherKey parseKey(const std::string& text) {
  chaosmix::CipherKey key{};
  if (text.find(',') == std::string::npos) {
    if (text.size() != 32) throw Usage("the key must be 32 hex digits or 16 integers");
    for (std::size_t i = 0; i < 16; ++i) {
      const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
      if (high < 0 || low < 0) throw Usage("the key holds a character that is not a hex digit");
      key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
  }
  std::size_t count = 0, pos = 0;
  while (true) {
    const std::size_t comma = text.find(',', pos);
    // For the last item comma is npos, and npos as the length takes the rest of the string.
    const std::string item = text.substr(pos, comma == std::string::npos ? comma : comma - pos);
    char* end = nullptr;
    const long value = std::strtol(item.c_str(), &end, 10);
    // Catches empty items, such as "1,,2" or a trailing comma, and text after the number. The
    // count == 16 test rejects a 17th item before it is stored. strtol still takes leading blanks
    // and a sign, so " +5" is read as 5.
    if (item.empty() || *end != '\0' || value < 0 || value > 255 || count == 16)
      throw Usage("the key must be 32 hex digits or 16 integers 0..255");
    key[count++] = static_cast<std::uint8_t>(value);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (count != 16) throw Usage("the key must be 32 hex digits or 16 integers 0..255");
  return key;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path + ": cannot open");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // Only bad() counts as failure, because reaching end of file also sets failbit on the stream.
  if (in.bad()) throw Failure(path + ": cannot read");
  return bytes;
}

// A binary PGM or PPM with maxval 255, one image, nothing after it.
Image readPnm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readAll(path);
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
    throw Failure(path + ": not a binary PGM or PPM file");
  std::size_t pos = 2;
  // Space and the octets '\t' through '\r' (tab, newline, vertical tab, form feed, carriage
  // return).
  auto isSpace = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  // Skips blanks and '#' comments, which run to the end of the line, then reads up to nine digits,
  // so each header number stays below 10^9.
  auto number = [&] {
    while (pos < bytes.size() && (isSpace(bytes[pos]) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') ++pos;
      else
        ++pos;
    }
    std::size_t value = 0, digits = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && digits < 9) {
      value = value * 10 + (bytes[pos++] - '0');
      ++digits;
    }
    if (digits == 0) throw Failure(path + ": bad PGM/PPM header");
    return value;
  };
  Image image;
  image.planes = bytes[1] == '5' ? 1 : 3;
  image.columns = number();
  image.rows = number();
  if (number() != 255) throw Failure(path + ": only maxval 255 is read");
  // Exactly one whitespace octet must separate maxval from the raster; the next octet is already
  // pixel data.
  if (pos == bytes.size() || !isSpace(bytes[pos])) throw Failure(path + ": bad PGM/PPM header");
  ++pos;
  const std::size_t cells = image.rows * image.columns;
  // Because both extents stay below 10^9, rows * columns * 3 fits in 64 bits. A zero extent, or
  // any raster shorter or longer than the header says, is rejected, so nothing may follow the
  // image.
  if (cells == 0 || bytes.size() - pos != cells * image.planes)
    throw Failure(path + ": the pixel data does not match the header");
  image.octets.resize(cells * image.planes);
  // Converts the file's row-major, interleaved layout to the column-major, planar one; in a gray
  // image 2 rows by 3 columns, file octet 1 (r 0, c 1) goes to index 0 + 2 * 1 = 2.
  for (std::size_t r = 0; r < image.rows; ++r)
    for (std::size_t c = 0; c < image.columns; ++c)
      for (std::size_t p = 0; p < image.planes; ++p)
        image.octets[r + image.rows * c + cells * p] =
            bytes[pos + (r * image.columns + c) * image.planes + p];
  return image;
}

// Writes to a side file first, so the target path only ever holds a complete file. The write loop
// resumes after short writes and EINTR. fsync runs before rename so the renamed file's contents
// are on disk. On any failure the side file is removed.
void writeDurably(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temporary = path + ".reference-tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure(path + ": cannot create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw Failure(path + ": cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // close runs even when fsync failed, so the descriptor is released either way.
  if (::close(fd) != 0 || !synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw Failure(path + ": cannot write");
  }
  // Syncs the directory so the rename itself lasts; "out.pgm" gives "." and "/a/b.pgm" gives
  // "/a/". A failure here is ignored.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

// The inverse of readPnm's mapping, with the header "P5" or "P6", then "W H", then 255, each on
// its own line.
void writePnm(const std::string& path, const Image& image) {
  const std::string header = std::string(image.planes == 1 ? "P5" : "P6") + "\n" +
                             std::to_string(image.columns) + " " + std::to_string(image.rows) +
                             "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  const std::size_t cells = image.rows * image.columns;
  bytes.resize(header.size() + cells * image.planes);
  for (std::size_t r = 0; r < image.rows; ++r)
    for (std::size_t c = 0; c < image.columns; ++c)
      for (std::size_t p = 0; p < image.planes; ++p)
        bytes[header.size() + (r * image.columns + c) * image.planes + p] =
            image.octets[r + image.rows * c + cells * p];
  writeDurably(path, bytes);
}

int run(int argc, char** argv) {
  if (argc < 2) throw Usage(kUsage);
  const std::string direction = argv[1];
  if (direction != "encrypt" && direction != "decrypt") throw Usage(kUsage);
  std::string cipher, rounds, keyText;
  std::vector<std::string> files;
  // Options and file names may come in any order; a repeated option keeps its last value.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* value = arg == "--cipher" ? &cipher
                         : arg == "--rounds" ? &rounds
                         : arg == "--key"    ? &keyText
                                             : nullptr;
    if (value != nullptr) {
      if (i + 1 == argc) throw Usage(arg + " needs a value");
      *value = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw Usage("unknown option " + arg + "\n" + kUsage);
    } else {
      files.push_back(arg);
    }
  }
  if ((cipher != "cube" && cipher != "fold") || rounds.empty() || keyText.empty() ||
      files.size() != 2)
    throw Usage(kUsage);
  char* end = nullptr;
  errno = 0;
  const long roundCount = std::strtol(rounds.c_str(), &end, 10);
  // strtol sets ERANGE for values beyond long, and the upper bound keeps the count within
  // std::int32_t for the cast below; an empty string was already refused above.
  if (*end != '\0' || errno != 0 || roundCount < 1 || roundCount > 2147483647L)
    throw Usage("--rounds takes an integer 1..2147483647");
  const chaosmix::CipherKey key = parseKey(keyText);
  const bool encrypt = direction == "encrypt";
  const auto count = static_cast<std::int32_t>(roundCount);

  Image image = readPnm(files[0]);
  if (cipher == "cube") {
    // The cube cipher takes only one plane; the fold cipher chooses gray or colour from the plane
    // count.
    if (image.planes != 1) throw Failure(files[0] + ": the cube cipher takes gray images only");
    image.octets = encrypt ? ref::cubeEncrypt(image.octets, image.rows, image.columns, count, key)
                           : ref::cubeDecrypt(image.octets, image.rows, image.columns, count, key);
  } else {
    const chaosmix::CellKind kind =
        image.planes == 1 ? chaosmix::CellKind::gray : chaosmix::CellKind::colour;
    image.octets =
        encrypt ? ref::foldEncrypt(image.octets, image.rows, image.columns, kind, count, key)
                : ref::foldDecrypt(image.octets, image.rows, image.columns, kind, count, key);
  }
  // The output keeps the input's rows, columns and planes; only the octets change.
  writePnm(files[1], image);
  return 0;
}

}  // namespace

// Exit status 2 for usage errors, 1 for any other std::exception, including Failure; the Usage
// handler must come first because Usage is also a std::exception.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Usage& e) {
    std::fprintf(stderr, "chaosmix-reference: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chaosmix-reference: %s\n", e.what());
    return 1;
  }
}
