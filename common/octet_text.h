// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// File names as octets. A POSIX file name may hold any octet but '/' and NUL, whatever the
// locale, so a name is carried as the octets it is and turned into text only where it is
// written out, here and nowhere else:
// - jsonString: exact. Well-formed UTF-8 is written as it is; each octet of an ill-formed
//   sequence becomes the lone low surrogate "\udcXX" (U+DC80..U+DCFF), the escape that Python's
//   surrogateescape gives such an octet (os.fsdecode), so os.fsencode(json.loads(text)) gives
//   back the octets exactly. No well-formed UTF-8 holds a surrogate, so nothing is ambiguous.
// - readableText: for people (messages, text tables, HTML). Each octet of an ill-formed sequence
//   becomes "\xXX", and so do control characters (C0 and DEL; \t, \n, \r by those names; C1 as
//   "\u0080".."\u009f"), which would otherwise reach a terminal raw. Everything else, a
//   backslash too, stays as it is, so that ordinary names read as before.
// Well-formed means RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, no
// truncated sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace chaosmix::octet_text {

// The length (1 to 4) of the well-formed UTF-8 character that starts at text[at], or 0 when
// the octets there start none.
inline std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto octet = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const auto continuation = [&](std::size_t i) { return (octet(i) & 0xC0u) == 0x80u; };
  if (at >= text.size()) return 0;
  const unsigned first = octet(0);
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return continuation(1) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    // E0: no overlong form (second octet A0..BF); ED: no surrogate (80..9F).
    const unsigned second = octet(1);
    const bool allowed = first == 0xE0 ? second >= 0xA0 : first == 0xED ? second <= 0x9F : true;
    return continuation(1) && allowed && continuation(2) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    // F0: no overlong form (90..BF); F4: nothing above U+10FFFF (80..8F).
    const unsigned second = octet(1);
    const bool allowed = first == 0xF0 ? second >= 0x90 : first == 0xF4 ? second <= 0x8F : true;
    return continuation(1) && allowed && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;  // a continuation octet, C0, C1, F5..FF
}

namespace detail {

inline void appendEscape(std::string& out, const char* prefix, unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  out += kDigits[(value >> 4) & 0xFu];
  out += kDigits[value & 0xFu];
}

}  // namespace detail

// `octets` as a JSON string, quotes included: '"' and '\' escaped, control characters as JSON
// writes them (\b \t \n \f \r, else \u00XX), well-formed UTF-8 as it is, and each other octet
// as \udcXX.
inline std::string jsonString(std::string_view octets) {
  std::string out = "\"";
  out.reserve(octets.size() + 2);
  for (std::size_t i = 0; i < octets.size();) {
    const std::size_t length = utf8Length(octets, i);
    const unsigned c = static_cast<unsigned char>(octets[i]);
    if (length == 0) {
      detail::appendEscape(out, "\\udc", c);
      ++i;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20) detail::appendEscape(out, "\\u00", c);
          else out += static_cast<char>(c);
      }
    } else {
      out.append(octets.substr(i, length));
    }
    i += length;
  }
  return out + '"';
}

// `octets` for people: ill-formed octets and control characters escaped (see above).
inline std::string readableText(std::string_view octets) {
  std::string out;
  out.reserve(octets.size());
  for (std::size_t i = 0; i < octets.size();) {
    const std::size_t length = utf8Length(octets, i);
    const unsigned c = static_cast<unsigned char>(octets[i]);
    if (length == 0) {
      detail::appendEscape(out, "\\x", c);
      ++i;
      continue;
    }
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      if (c == '\t') out += "\\t";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else detail::appendEscape(out, "\\x", c);
    } else if (length == 2 && c == 0xC2 &&
               static_cast<unsigned char>(octets[i + 1]) < 0xA0) {  // U+0080..U+009F
      detail::appendEscape(out, "\\u00", static_cast<unsigned char>(octets[i + 1]));
    } else {
      out.append(octets.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace chaosmix::octet_text
