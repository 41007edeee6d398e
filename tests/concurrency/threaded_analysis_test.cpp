// SPDX-License-Identifier: BSD-3-Clause
// The analysis spread over threads gives the analysis made on one: every row but the speed rows,
// every probe, the attack, the differentials, the damaged decryptions and the counts of calls.
// A cipher that does not say it can be called concurrently is called from the caller's thread
// only, whatever the thread count; the progress report and the interruption still work.

#include <chaosmix/analysis.h>
#include <chaosmix/controls/controls.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace chaosmix::analysis {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets randomImage(std::size_t octets, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Octets image(octets);
  // A smooth image with some noise, as the analysis expects of a plain image.
  for (std::size_t i = 0; i < octets; ++i)
    image[i] = static_cast<std::uint8_t>((i * 7) / 5 + (rng() & 15));
  return image;
}

CipherKey testKey() {
  CipherKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(17 * i + 3);
  return key;
}

// The report with what depends on the clock taken out: the speed rows, the attack's seconds and
// the seconds the attack probes' evidence names.
std::string comparable(Report report) {
  std::erase_if(report.rows, [](const MetricRow& row) { return row.id.rfind("speed_", 0) == 0; });
  if (report.attack) report.attack->seconds = 0;
  const std::regex seconds(" in [0-9.e+-]+ s");
  for (ProbeResult& probe : report.probes)
    probe.evidence = std::regex_replace(probe.evidence, seconds, " in T s");
  return renderJson(report);
}

void expectSameAnalysis(const CipherAnalysis& one, const CipherAnalysis& many) {
  EXPECT_EQ(comparable(one.report), comparable(many.report));
  EXPECT_EQ(one.cipherOctets, many.cipherOctets);
  EXPECT_EQ(one.decryptedOctets, many.decryptedOctets);
  ASSERT_EQ(one.robustness.size(), many.robustness.size());
  for (std::size_t i = 0; i < one.robustness.size(); ++i) {
    EXPECT_EQ(one.robustness[i].damagedCipher, many.robustness[i].damagedCipher) << i;
    EXPECT_EQ(one.robustness[i].decrypted, many.robustness[i].decrypted) << i;
  }
  EXPECT_EQ(one.differentials.changedOctets, many.differentials.changedOctets);
  EXPECT_EQ(one.differentials.failingOctets, many.differentials.failingOctets);
  EXPECT_EQ(one.differentials.failingKeyBits, many.differentials.failingKeyBits);
  for (std::size_t p = 0; p < one.differentials.key.size(); ++p) {
    EXPECT_EQ(one.differentials.key[p].npcr.values, many.differentials.key[p].npcr.values);
    EXPECT_EQ(one.differentials.plaintext[p].uaci.values,
              many.differentials.plaintext[p].uaci.values);
  }
  EXPECT_FALSE(many.report.calls.empty());
}

struct Case {
  const char* name;
  std::optional<Cipher> cipher;  // nullopt: the control cipher below
  controls::Control control;
  std::size_t rows, columns, planes;
  std::int32_t rounds;
};

const Case kCases[] = {
    {"cube_gray_1", Cipher::cube, {}, 24, 20, 1, 1},
    {"cube_gray_3", Cipher::cube, {}, 24, 20, 1, 3},
    {"fold_gray_1", Cipher::fold, {}, 20, 18, 1, 1},
    {"fold_gray_3", Cipher::fold, {}, 20, 18, 1, 3},
    {"fold_colour_1", Cipher::fold, {}, 12, 10, 3, 1},
    {"fold_colour_3", Cipher::fold, {}, 12, 10, 3, 3},
    {"permutation_colour", std::nullopt, controls::Control::permutation, 12, 10, 3, 0},
    {"aes_ctr_gray", std::nullopt, controls::Control::aesCtr, 20, 18, 1, 0},
};

class ThreadedAnalysis : public testing::TestWithParam<Case> {};

TEST_P(ThreadedAnalysis, GivesTheSingleThreadedReport) {
  const Case& c = GetParam();
  const Octets plain = randomImage(c.rows * c.columns * c.planes, c.rows * 31 + c.planes);
  const ImageView view{c.rows, c.columns, c.planes, plain};
  const auto analyse = [&](std::size_t threads) {
    if (c.cipher) {
      AnalysisOptions options;
      options.cipher = *c.cipher;
      options.rounds = c.rounds;
      options.key = testKey();
      options.seed = 5;
      options.positions = 30;
      options.threads = threads;
      return analyzeCipher(view, options);
    }
    const std::shared_ptr<const ImageCipher> control =
        controls::makeControl(c.control, testKey(), {c.rows, c.columns, c.planes});
    MeasurementOptions options;
    options.seed = 5;
    options.positions = 30;
    options.threads = threads;
    return analyzeCipher(view, *control, options);
  };
  const CipherAnalysis one = analyse(1);
  for (const std::size_t threads : {2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    expectSameAnalysis(one, analyse(threads));
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, ThreadedAnalysis, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The caller's work on the cipher image gets that image once: beside the analysis on a thread of
// its own when the analysis has threads, on the caller's thread when it has one; what it throws
// comes out of the analysis.
TEST(ThreadedAnalysisCipherImageWork, GetsTheCipherImageOnceAndItsErrorComesOut) {
  const Octets plain = randomImage(24 * 20, 9);
  const ImageView view{24, 20, 1, plain};
  for (const std::size_t threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    AnalysisOptions options;
    options.cipher = Cipher::cube;
    options.rounds = 3;
    options.key = testKey();
    options.positions = 10;
    options.threads = threads;
    std::atomic<int> calls{0};
    Octets seen;
    std::thread::id worker;
    options.withCipherImage = [&](std::span<const std::uint8_t> image) {
      ++calls;
      seen.assign(image.begin(), image.end());
      worker = std::this_thread::get_id();
    };
    const CipherAnalysis analysis = analyzeCipher(view, options);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, analysis.cipherOctets);
    EXPECT_EQ(worker == std::this_thread::get_id(), threads == 1);
    options.withCipherImage = [](std::span<const std::uint8_t>) {
      throw std::runtime_error("the caller's work failed");
    };
    EXPECT_THROW(
        {
          try {
            analyzeCipher(view, options);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the caller's work failed");
            throw;
          }
        },
        std::runtime_error);
  }
}

// A cipher from outside (it does not override callableConcurrently), recording the threads that
// call it.
class RecordingCipher final : public ImageCipher {
 public:
  explicit RecordingCipher(std::shared_ptr<const ImageCipher> inner,
                           std::shared_ptr<std::set<std::thread::id>> callers =
                               std::make_shared<std::set<std::thread::id>>(),
                           std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>())
      : inner_(std::move(inner)), callers_(std::move(callers)), lock_(std::move(lock)) {}

  std::string name() const override { return "recording"; }
  std::int32_t rounds() const override { return 0; }
  ImageShape shape() const override { return inner_->shape(); }
  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    record();
    inner_->encrypt(image, imageLayout, out, outLayout);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    record();
    inner_->decrypt(image, imageLayout, out, outLayout);
  }
  using ImageCipher::decrypt;
  using ImageCipher::encrypt;
  std::size_t keyChanges() const override { return inner_->keyChanges(); }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    record();
    return std::make_shared<const RecordingCipher>(inner_->withKeyChange(index), callers_, lock_);
  }

  std::set<std::thread::id> callers() const {
    const std::lock_guard<std::mutex> guard(*lock_);
    return *callers_;
  }

 private:
  void record() const {
    const std::lock_guard<std::mutex> guard(*lock_);
    callers_->insert(std::this_thread::get_id());
  }

  std::shared_ptr<const ImageCipher> inner_;
  std::shared_ptr<std::set<std::thread::id>> callers_;
  std::shared_ptr<std::mutex> lock_;
};

TEST(ThreadedAnalysisOfOutsideCipher, StaysOnTheCallersThread) {
  const ImageShape shape{16, 16, 1};
  const Octets plain = randomImage(shape.octets(), 3);
  const RecordingCipher cipher(
      std::make_shared<const BuiltinCipher>(Cipher::fold, testKey(), shape, 2));
  MeasurementOptions options;
  options.positions = 20;
  options.threads = 3;
  const CipherAnalysis analysis = analyzeCipher({16, 16, 1, plain}, cipher, options);
  EXPECT_EQ(cipher.callers(), std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_FALSE(analysis.report.probes.empty());
}

TEST(ThreadedAnalysisProgress, CountsGrowAndEndAtTheCalls) {
  const Octets plain = randomImage(24 * 20, 9);
  AnalysisOptions options;
  options.cipher = Cipher::cube;
  options.rounds = 3;
  options.key = testKey();
  options.positions = 20;
  options.threads = 3;
  std::size_t last = 0, told = 0;
  bool growing = true;
  // No lock here: the analysis tells the report one call at a time.
  options.progress = [&](const AnalysisProgress& progress) {
    growing = growing && progress.calls >= last;
    last = progress.calls;
    ++told;
  };
  const CipherAnalysis analysis = analyzeCipher({24, 20, 1, plain}, options);
  std::size_t calls = 0;
  for (const CipherCalls& part : analysis.report.calls)
    calls += part.encryptions + part.decryptions;
  EXPECT_TRUE(growing);
  EXPECT_EQ(last, calls);
  EXPECT_GT(told, calls);  // every call, and the start of every part
}

TEST(ThreadedAnalysisInterruption, StopsTheAnalysisFromTheWorkers) {
  const Octets plain = randomImage(24 * 20, 11);
  AnalysisOptions options;
  options.cipher = Cipher::fold;
  options.rounds = 3;
  options.key = testKey();
  options.threads = 2;
  std::atomic<std::size_t> asked{0};
  // Stops after some calls, in the middle of the differentials.
  options.interruption = Interruption([&asked] { return ++asked > 200; });
  EXPECT_THROW(analyzeCipher({24, 20, 1, plain}, options), Interrupted);
}

}  // namespace
}  // namespace chaosmix::analysis
