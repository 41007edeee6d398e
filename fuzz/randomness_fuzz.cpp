// SPDX-License-Identifier: BSD-3-Clause
// Fuzzes the NIST SP 800-22 suite: the first octets choose the arithmetic, the input kind
// (octets or '0'/'1' text), a bit count and every parameter (sometimes out of range); the rest
// are the bits. Out-of-range parameters must be refused with std::invalid_argument before any
// work; otherwise every test must return, every applicable P-value must lie in [0, 1], the set
// judgement must hold together and the JSON must parse.

#include <chaosmix/randomness_report.h>

#include "byte_reader.h"
#include "require.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace {

using namespace chaosmix::randomness;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  chaosmix::fuzz::ByteReader in({data, size});
  const std::uint8_t flags = in.octet();
  Parameters p;
  p.arithmetic = (flags & 1) ? Arithmetic::document : Arithmetic::reference;
  // Small ranges keep each run fast; a wider octet sometimes lands out of range on purpose.
  p.blockFrequencyBlockLength = in.octet();
  p.nonOverlappingTemplateLength = in.octet() % 14;
  p.nonOverlappingBlocks = in.octet() % 130;
  p.overlappingTemplateLength = in.octet() % 14;
  p.overlappingBlockLength = in.word(2) % 2100;
  p.universalBlockLength = in.octet() % 18;
  p.universalInitBlocks = (flags & 4) ? in.word(2) % 3000 : 0;
  p.approximateEntropyBlockLength = in.octet() % 16;
  p.serialBlockLength = in.octet() % 17;
  p.linearComplexityBlockLength = 480 + in.word(2) % 240;  // the suite takes 500..5000
  const unsigned dropBits = in.octet() % 8;
  const auto rest = in.rest();
  BitSequence bits;
  if (flags & 2) {
    bits = BitSequence::fromAscii(std::string_view(reinterpret_cast<const char*>(rest.data()),
                                                   rest.size()));
  } else {
    const std::size_t count = rest.size() * 8 >= dropBits ? rest.size() * 8 - dropBits : 0;
    bits = BitSequence::fromOctets(rest, count);
  }

  bool valid = true;
  try {
    validateParameters(p);
  } catch (const std::invalid_argument&) {
    valid = false;
  }
  SuiteResult result;
  try {
    result = runSuite(bits, p);
    CHAOSMIX_FUZZ_REQUIRE(valid);
  } catch (const std::invalid_argument&) {
    CHAOSMIX_FUZZ_REQUIRE(!valid);
    return 0;
  }
  CHAOSMIX_FUZZ_REQUIRE(result.tests.size() == kSuiteTests);
  for (const TestResult& t : result.tests) {
    if (!t.applicable) {
      CHAOSMIX_FUZZ_REQUIRE(!t.reason.empty());
      continue;
    }
    CHAOSMIX_FUZZ_REQUIRE(!t.pValues.empty());
    for (const double v : t.pValues) CHAOSMIX_FUZZ_REQUIRE(v >= 0 && v <= 1);
  }
  const SetReport report = judge({result, result}, bits.size(), p, 0.01);
  for (std::size_t t = 0; t < kSuiteTests; ++t) {
    const TestSummary& s = report.summaries[t];
    CHAOSMIX_FUZZ_REQUIRE(s.judged == result.tests[t].applicable);
    for (const LineSummary& l : s.lines) {
      CHAOSMIX_FUZZ_REQUIRE(l.sequences == 2 && l.passing <= 2);
    }
  }
  const auto json = nlohmann::json::parse(renderRandomnessJson(report));
  CHAOSMIX_FUZZ_REQUIRE(json["tests"].size() == kSuiteTests);
  CHAOSMIX_FUZZ_REQUIRE(!renderRandomnessText(report).empty());
  return 0;
}
