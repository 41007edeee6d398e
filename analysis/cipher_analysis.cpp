// SPDX-License-Identifier: BSD-3-Clause
// Runs every measurement on a cipher: encrypts the image, measures the cipher image against
// the plain one, changes one pixel and one key bit (the detail) and many of both (the summary),
// decrypts with the right and a wrong key and after damage, times both directions, and plays
// the chosen-plaintext attack against the image.

#include "common/fp_rules.h"  // first: the floating-point rules cover all below

#include <chaosmix/analysis.h>

#include "analysis/analysis_input.h"
#include "analysis/counting_cipher.h"
#include "analysis/differentials.h"
#include "analysis/parallel_calls.h"
#include "analysis/report_sections.h"
#include "analysis/robustness.h"
#include "analysis/rows.h"
#include "analysis/seeded_draw.h"
#include "analysis/table_format.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

// The failing cases named in the facts (all of them in the JSON).
constexpr std::size_t kNamedCases = 16;

ImageView viewLike(const ImageView& shape, const Octets& octets) {
  return {shape.rows, shape.columns, shape.planes, octets};
}

// Runs f and returns the seconds it took.
template <class F>
double timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double megabytesPerSecond(std::size_t octets, double seconds) {
  return seconds > 0 ? static_cast<double>(octets) / seconds / 1e6
                     : std::numeric_limits<double>::infinity();
}

void addStatisticRows(std::vector<MetricRow>& rows, const ImageView& plain,
                      const ImageView& cipher, const EntropyMoments& globalMoments,
                      std::uint64_t seed) {
  const std::size_t planes = plain.planes;
  const double chiBound = chiSquareCriticalValue(255, kVerdictAlpha);
  const Interval globalBounds = entropyAcceptanceInterval(globalMoments, 1, kVerdictAlpha);
  const double globalMean = globalMoments.mean;
  const std::string histogramInapplicable = histogramTestInapplicable(plain.cells());

  for (std::size_t p = 0; p < planes; ++p)
    rows.push_back(withIdeal(makeInfoRow("histogram_chi_square_plain",
                                         "Histogram chi-square, plain", planeLabel(planes, p),
                                         chiSquareStatistic(histogram(plain.plane(p))), "", 2),
                             255));
  for (std::size_t p = 0; p < planes; ++p)
    rows.push_back(unlessInapplicable(
        withIdeal(makeRow("histogram_chi_square_cipher", "Histogram chi-square, cipher",
                          planeLabel(planes, p), chiSquareStatistic(histogram(cipher.plane(p))),
                          "", 2, {Criterion::Kind::below, chiBound, 0}),
                  255),
        histogramInapplicable));
  for (std::size_t p = 0; p < planes; ++p)
    rows.push_back(withIdeal(makeInfoRow("global_entropy_plain", "Global entropy, plain",
                                         planeLabel(planes, p),
                                         shannonEntropy(histogram(plain.plane(p))), "bits", 6),
                             8));
  for (std::size_t p = 0; p < planes; ++p)
    rows.push_back(unlessInapplicable(
        withNote(withIdeal(makeRow("global_entropy_cipher", "Global entropy, cipher",
                                   planeLabel(planes, p), shannonEntropy(histogram(cipher.plane(p))),
                                   "bits", 6,
                                   {Criterion::Kind::within, globalBounds.low, globalBounds.high}),
                           8),
                 "expected " + formatNumber(globalMean, 6) + " bits for a uniform image"),
        histogramInapplicable));

  for (std::size_t p = 0; p < planes; ++p) {
    const LocalEntropy local =
        localShannonEntropy(cipher.plane(p), cipher.rows, cipher.columns, kLocalEntropyBlocks,
                            kLocalEntropyBlockSide, seed);
    const std::string id = "local_entropy_cipher", metric = "Local entropy, cipher";
    if (local.blocksUsed == 0) {
      rows.push_back(withNote(
          makeInfoRow(id, metric, planeLabel(planes, p), local.mean, "bits", 6),
          "the image holds no 44 x 44 block"));
      continue;
    }
    const Interval sound = entropyAcceptanceInterval(local.blocksUsed, local.blockPixels,
                                                     kVerdictAlpha);
    const Interval tabulated = tabulatedLocalEntropyInterval(local.blocksUsed, local.blockPixels,
                                                             kVerdictAlpha);
    const bool insideTabulated = local.mean > tabulated.low && local.mean < tabulated.high;
    rows.push_back(withNote(
        withIdeal(makeRow(id, metric, planeLabel(planes, p), local.mean, "bits", 6,
                          {Criterion::Kind::within, sound.low, sound.high}),
                  sampleEntropyMoments(local.blockPixels).mean),
        std::to_string(local.blocksUsed) + " blocks of " + std::to_string(local.blockPixels) +
            " pixels; " + (insideTabulated ? "inside" : "outside") +
            " the tabulated interval (sigma/k)"));
  }

  const struct {
    const char* name;
    double AdjacentCorrelation::*value;
    std::size_t AdjacentCorrelation::*pairs;
  } directions[] = {{"horizontal", &AdjacentCorrelation::horizontal,
                     &AdjacentCorrelation::horizontalPairs},
                    {"vertical", &AdjacentCorrelation::vertical, &AdjacentCorrelation::verticalPairs},
                    {"diagonal", &AdjacentCorrelation::diagonal, &AdjacentCorrelation::diagonalPairs}};
  std::vector<AdjacentCorrelation> plainR, cipherR;
  for (std::size_t p = 0; p < planes; ++p) {
    plainR.push_back(adjacentCorrelation(plain.plane(p), plain.rows, plain.columns));
    cipherR.push_back(adjacentCorrelation(cipher.plane(p), cipher.rows, cipher.columns));
  }
  for (const auto& d : directions) {
    for (std::size_t p = 0; p < planes; ++p)
      rows.push_back(makeInfoRow(std::string("correlation_") + d.name + "_plain",
                                 std::string("Correlation ") + d.name + ", plain",
                                 planeLabel(planes, p), plainR[p].*d.value, "", 4));
    for (std::size_t p = 0; p < planes; ++p) {
      const double bound = correlationCriticalValue(cipherR[p].*d.pairs, kVerdictAlpha);
      rows.push_back(withIdeal(makeRow(std::string("correlation_") + d.name + "_cipher",
                                       std::string("Correlation ") + d.name + ", cipher",
                                       planeLabel(planes, p), cipherR[p].*d.value, "", 4,
                                       std::isnan(bound) ? Criterion{}
                                                         : Criterion{Criterion::Kind::absBelow,
                                                                     bound, 0}),
                               0));
    }
  }
}

void addCriticalValues(std::vector<CriticalValue>& values, const ImageView& plain,
                       const EntropyMoments& globalMoments) {
  for (const double alpha : kSignificanceLevels)
    values.push_back({"chi_square", "chi-square, 255 degrees of freedom", alpha,
                      {Criterion::Kind::below, chiSquareCriticalValue(255, alpha), 0}, 4});
  const std::string pixels = std::to_string(plain.cells()) + " pixels";
  for (const double alpha : kSignificanceLevels) {
    if (!histogramTestInapplicable(plain.cells()).empty()) break;
    const Interval i = entropyAcceptanceInterval(globalMoments, 1, alpha);
    values.push_back({"global_entropy", "global entropy, " + pixels, alpha,
                      {Criterion::Kind::within, i.low, i.high}, 6});
  }
  const LocalEntropy probe = localShannonEntropy(plain.plane(0), plain.rows, plain.columns,
                                                 kLocalEntropyBlocks, kLocalEntropyBlockSide, 0);
  if (probe.blocksUsed > 0) {
    const std::string blocks = std::to_string(probe.blocksUsed) + " x " +
                               std::to_string(probe.blockPixels) + " pixels";
    for (const double alpha : kSignificanceLevels) {
      const Interval i = entropyAcceptanceInterval(probe.blocksUsed, probe.blockPixels, alpha);
      values.push_back({"local_entropy", "local entropy, " + blocks, alpha,
                        {Criterion::Kind::within, i.low, i.high}, 9});
    }
    for (const double alpha : kSignificanceLevels) {
      const Interval i =
          tabulatedLocalEntropyInterval(probe.blocksUsed, probe.blockPixels, alpha);
      values.push_back({"local_entropy_tabulated", "local entropy (tabulated, sigma/k), " + blocks,
                        alpha,
                        {Criterion::Kind::within, i.low, i.high}, 9});
    }
  }
  addDifferenceCriticalValues(values, plain.cells());
  const std::size_t pairs = plain.rows * (plain.columns - 1);
  if (pairs > 0)
    for (const double alpha : kSignificanceLevels)
      values.push_back({"correlation_horizontal",
                        "correlation, " + std::to_string(pairs) + " horizontal pairs", alpha,
                        {Criterion::Kind::absBelow, correlationCriticalValue(pairs, alpha), 0},
                        6});
}

// The sections of the analysis, in the order analyzePrepared runs them.

struct Seconds {
  double encryption = 0;
  double decryption = 0;
};

// Encrypts and decrypts the plain image, timing both; `prepareSeconds` (the preparation for
// the key and the shape) is counted into each.
Seconds encryptAndDecrypt(const ImageView& plain, const ImageCipher& cipher, double prepareSeconds,
                          CipherAnalysis& result) {
  Seconds seconds;
  seconds.encryption =
      prepareSeconds + timed([&] { result.cipherOctets = cipher.encrypt(plain.octets); });
  seconds.decryption =
      prepareSeconds + timed([&] { result.decryptedOctets = cipher.decrypt(result.cipherOctets); });
  return seconds;
}

// The single cases of the detail: one pixel of the first plane changed by one, and one key
// change (a flipped key bit), both drawn from the seed, with the cipher images they give and the
// cipher image decrypted under the changed key.
struct SingleCases {
  std::size_t changedCell = 0;
  unsigned flippedBit = 0;
  Octets nudgedCipher;
  Octets otherKeyCipher;
  Octets wrongKeyPlain;
};

SingleCases drawSingleCases(const ImageView& plain, const ImageCipher& cipher, std::uint64_t seed,
                            const Octets& cipherOctets, std::size_t threads) {
  SingleCases cases;
  std::mt19937_64 rng(seed);
  cases.changedCell = static_cast<std::size_t>(drawBelow(rng, plain.cells()));
  Octets nudgedPlain(plain.octets.begin(), plain.octets.end());
  std::uint8_t& nudged = nudgedPlain[cases.changedCell];
  nudged = nudged < 255 ? nudged + 1 : 254;
  cases.flippedBit = static_cast<unsigned>(drawBelow(rng, cipher.keyChanges()));
  // Both drawn: the changed pixel's encryption beside the changed key's preparation and calls.
  forEachIndex(2, callThreads(cipher, threads), [&](std::size_t job) {
    if (job == 0) {
      cases.nudgedCipher = cipher.encrypt(nudgedPlain);
      return;
    }
    const std::shared_ptr<const ImageCipher> otherKey = cipher.withKeyChange(cases.flippedBit);
    cases.otherKeyCipher = otherKey->encrypt(plain.octets);
    cases.wrongKeyPlain = otherKey->decrypt(cipherOctets);
  });
  return cases;
}

// The title and the facts: the cipher, the image and what was drawn.
void describe(Report& report, const ImageView& plain, const ImageCipher& cipher,
              const MeasurementOptions& options, const SingleCases& cases) {
  const std::string name = cipher.name();
  const std::int32_t rounds = cipher.rounds();
  report.title = name + " cipher";
  if (!report.title.empty()) report.title[0] = static_cast<char>(std::toupper(report.title[0]));
  if (rounds > 0)
    report.title += ", " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
  report.facts = {{"cipher", "cipher", name}};
  if (rounds > 0) report.facts.push_back({"rounds", "rounds", std::to_string(rounds)});
  const std::vector<Fact> more = {
      {"image", "image",
       std::to_string(plain.rows) + " rows x " + std::to_string(plain.columns) + " columns, " +
           (plain.planes == 1 ? "gray" : "RGB")},
      {"seed", "seed", std::to_string(options.seed)},
      {"changed_octets", "changed octets",
       plain.octets.size() <= options.positions + 2
           ? "all " + std::to_string(plain.octets.size()) + " (the image has no more)"
           : std::to_string(options.positions) + " drawn from the seed, and the first and the last"},
      {"changed_pixel", "changed pixel",
       "row " + std::to_string(cases.changedCell % plain.rows) + ", column " +
           std::to_string(cases.changedCell / plain.rows) + " of plane 1 (from 0)"},
      {"flipped_key_bit", "flipped key bit", cipher.keyChangeText(cases.flippedBit) + " (from 0)"},
      {"significance_level", "significance level of the verdicts", "0.05"},
  };
  report.facts.insert(report.facts.end(), more.begin(), more.end());
}

// The differentials (measured into result.differentials): over many changed octets and every key bit the summary rows, the failing
// cases and their facts; the single changed pixel and flipped key bit in the detail; and the
// cipher image decrypted under the changed key.
void addDifferentials(CipherAnalysis& result, const ImageView& plain, const ImageCipher& cipher,
                      const SingleCases& cases) {
  Report& report = result.report;
  const Differentials& d = result.differentials;
  addDifferentialSummaryRows(report.rows, d, plain);
  report.failing = {d.changedOctets.size(), d.failingOctets, d.failingKeyBits};
  report.facts.push_back({"failing_octets",
                          "changed octets that fail (of " + std::to_string(d.changedOctets.size()) +
                              ")",
                          failingOctetsText(report.failing.octets, plain, kNamedCases)});
  report.facts.push_back({"failing_key_bits",
                          "flipped key bits that fail (of " +
                              std::to_string(cipher.keyChanges()) + ")",
                          failingKeyBitsText(report.failing.keyBits, kNamedCases, cipher)});
  const ImageView cipherView = viewLike(plain, result.cipherOctets);
  addDifferenceRows(report.detailRows, "plaintext_sensitivity", "plaintext sensitivity",
                    cipherView, viewLike(plain, cases.nudgedCipher), true);
  addDifferenceRows(report.detailRows, "key_sensitivity", "key sensitivity", cipherView,
                    viewLike(plain, cases.otherKeyCipher), true);
  addDifferenceRows(report.rows, "wrong_key_decryption", "wrong-key decryption", plain,
                    viewLike(plain, cases.wrongKeyPlain), false);
}

// The round trip (octets that differ, PSNR) and, for the cube cipher, its permutation's reach.
void addRoundTripRows(std::vector<MetricRow>& rows, const ImageView& plain,
                      const ImageCipher& cipher, const Octets& decrypted) {
  const std::size_t lost = differingOctets(plain.octets, decrypted);
  rows.push_back(withIdeal(makeRow("round_trip_differing_octets", "Round trip, octets that differ",
                                   "", double(lost), "", 0, {Criterion::Kind::equal, 0, 0}),
                           0));
  rows.push_back(withIdeal(makeInfoRow("psnr_decrypted", "PSNR, decrypted against plain", "",
                                       psnr(plain.octets, decrypted), "dB", 2),
                           std::numeric_limits<double>::infinity()));
  const auto* builtin = dynamic_cast<const BuiltinCipher*>(&cipher);
  if (builtin && builtin->kind() == Cipher::cube) {
    const CubePermutationReach reach = builtin->reach();
    rows.push_back(withNote(
        withIdeal(makeRow("cube_permutation_unreached_cells",
                          "Cube permutation, cells no source reaches", "",
                          double(reach.unreachedCells), "", 0, {Criterion::Kind::equal, 0, 0}),
                  0),
        reach.oneToOne ? "one-to-one" : "not one-to-one: decryption cannot restore the image"));
  }
}

void addSpeedRows(std::vector<MetricRow>& rows, std::size_t octets, const Seconds& seconds) {
  rows.push_back(makeInfoRow("speed_encryption", "Speed, encryption", "",
                             megabytesPerSecond(octets, seconds.encryption), "MB/s", 1));
  rows.push_back(makeInfoRow("speed_decryption", "Speed, decryption", "",
                             megabytesPerSecond(octets, seconds.decryption), "MB/s", 1));
}

// The standard damages: their images kept in the analysis, their numbers in the report.
void addRobustness(CipherAnalysis& result, const ImageView& plain, const ImageCipher& cipher,
                   const MeasurementOptions& options) {
  result.robustness = measureRobustness(plain, cipher, options.seed, standardDamages(),
                                        result.cipherOctets, options.threads);
  result.report.robustness = robustnessResults(result.robustness);
}

// The chosen-plaintext attack section: chaosmix's own ciphers get the attack that covers their
// kind, round count and shape; any other cipher the attack the probes' findings chose.
attack::AttackResult attackSection(const ImageView& plain, const CountingCipher& cipher,
                                   const CipherProbes& probes, std::size_t threads) {
  const auto* builtin = dynamic_cast<const BuiltinCipher*>(&cipher.inner());
  if (!builtin) return probes.attack;
  const attack::EncryptionOracle oracle = [&cipher](std::span<const std::uint8_t> image) {
    return cipher.encrypt(image);
  };
  return attack::attackUnseenImage(builtin->kind(), builtin->rounds(), oracle, builtin->shape(),
                                   plain.octets, batchOracle(cipher, threads),
                                   callThreads(cipher, threads));
}

// `work` on a thread of its own, or at once on this one when the system has no thread to give.
template <class F>
std::jthread startedOrRun(const F& work) {
  try {
    return std::jthread(work);
  } catch (const std::system_error&) {
    work();
    return {};
  }
}

// The parts of the analysis, in the order they run: their ids and names in the report's calls.
struct AnalysisPart {
  const char* id;
  const char* name;
};
constexpr AnalysisPart kParts[] = {
    {"cipher_image", "the cipher image and its decryption"},
    {"detail", "the detail: one changed pixel, one changed key"},
    {"differentials", "the differentials: changed octets and key changes"},
    {"robustness", "the robustness: damaged cipher images decrypted"},
    {"probes", "the structural probes, their attacks included"},
    {"attack", "the attack section"},
};
constexpr std::size_t kPartCount = std::size(kParts);

// Counts the calls of the parts of the analysis, one after the other, and tells the progress.
class CallLedger {
 public:
  CallLedger(const CountingCipher& cipher, std::shared_ptr<CallCounters> counters)
      : cipher_(cipher), counters_(std::move(counters)) {}
  // Part `index` begins.
  void begin(std::size_t index) {
    part_ = index;
    counters_->part = {kParts[index].id, kParts[index].name, index, kPartCount,
                       cipher_.encryptions() + cipher_.decryptions()};
    if (counters_->progress) counters_->progress(counters_->part);
  }
  // The calls made since the part began, into `calls`.
  void close(std::vector<CipherCalls>& calls) {
    const std::size_t e = cipher_.encryptions(), d = cipher_.decryptions();
    calls.push_back({kParts[part_].id, kParts[part_].name, e - encryptions_, d - decryptions_});
    encryptions_ = e;
    decryptions_ = d;
  }

 private:
  const CountingCipher& cipher_;
  std::shared_ptr<CallCounters> counters_;
  std::size_t part_ = 0;
  std::size_t encryptions_ = 0;
  std::size_t decryptions_ = 0;
};

// Everything but the preparation, which `prepareSeconds` counts into the speed rows.
CipherAnalysis analyzePrepared(const ImageView& plain, const ImageCipher& analysed,
                               const MeasurementOptions& options, double prepareSeconds) {
  validateAnalysisInput(plain, analysed);
  auto counters = std::make_shared<CallCounters>();
  counters->progress = options.progress;
  const CountingCipher cipher(analysed, counters);
  CallLedger ledger(cipher, counters);
  CipherAnalysis result;
  Report& report = result.report;
  ledger.begin(0);
  const Seconds seconds = encryptAndDecrypt(plain, cipher, prepareSeconds, result);
  ledger.close(report.calls);
  // The caller's work on the cipher image, beside the rest when there are threads for it.
  std::exception_ptr sideError;
  std::jthread side;  // declared after `result`, whose cipher image it reads: joined first
  if (options.withCipherImage) {
    const auto work = [&] {
      try {
        options.withCipherImage(result.cipherOctets);
      } catch (...) {
        sideError = std::current_exception();
      }
    };
    if (callThreads(cipher, options.threads) < 2) options.withCipherImage(result.cipherOctets);
    else side = startedOrRun(work);
  }
  // The statistics of the plain and the cipher image (the entropy moments of the whole plane
  // cost O(cells) for large images: computed once) need no cipher call: beside the detail and
  // the differentials when there are threads, their rows put first once both have ended.
  EntropyMoments globalMoments;
  std::vector<MetricRow> statisticRows;
  std::exception_ptr statisticsError;
  const auto measureStatistics = [&] {
    try {
      globalMoments = sampleEntropyMoments(plain.cells());
      addStatisticRows(statisticRows, plain, viewLike(plain, result.cipherOctets), globalMoments,
                       options.seed);
    } catch (...) {
      statisticsError = std::current_exception();
    }
  };
  std::jthread statistics;
  if (callThreads(cipher, options.threads) < 2) {
    measureStatistics();
    if (statisticsError) std::rethrow_exception(statisticsError);
  } else {
    statistics = startedOrRun(measureStatistics);
  }
  ledger.begin(1);
  const SingleCases cases = drawSingleCases(plain, cipher, options.seed, result.cipherOctets,
                                            options.threads);
  ledger.close(report.calls);
  describe(report, plain, cipher, options, cases);
  ledger.begin(2);
  result.differentials = measureDifferentials(plain, cipher, options, result.cipherOctets);
  ledger.close(report.calls);
  if (statistics.joinable()) statistics.join();
  if (statisticsError) std::rethrow_exception(statisticsError);
  report.rows.insert(report.rows.begin(), statisticRows.begin(), statisticRows.end());
  addDifferentials(result, plain, cipher, cases);
  addRoundTripRows(report.rows, plain, analysed, result.decryptedOctets);
  addSpeedRows(report.rows, plain.octets.size(), seconds);
  addCriticalValues(report.criticalValues, plain, globalMoments);
  ledger.begin(3);
  addRobustness(result, plain, cipher, options);
  ledger.close(report.calls);
  ledger.begin(4);
  CipherProbes probes = probeCipher(plain, cipher, options, result.cipherOctets);
  report.probes = std::move(probes.results);
  ledger.close(report.calls);
  ledger.begin(5);
  report.attack = attackSection(plain, cipher, probes, options.threads);
  ledger.close(report.calls);
  if (side.joinable()) side.join();
  if (sideError) std::rethrow_exception(sideError);
  return result;
}

}  // namespace

CipherAnalysis analyzeCipher(const ImageView& plain, const AnalysisOptions& options) {
  // The speeds are those of a one-call encryption and decryption: the preparation for the key
  // and the shape, which both share here, is counted in each.
  std::unique_ptr<const BuiltinCipher> cipher;
  const double prepareSeconds = timed([&] {
    cipher = std::make_unique<const BuiltinCipher>(analysedCipher(plain, options));
  });
  return analyzePrepared(plain, *cipher, options.measurement(), prepareSeconds);
}

CipherAnalysis analyzeCipher(const ImageView& plain, const ImageCipher& cipher,
                             const MeasurementOptions& options) {
  return analyzePrepared(plain, cipher, options, 0);
}

}  // namespace chaosmix::analysis
