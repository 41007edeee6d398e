// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The analysed cipher seen through a counter: every encryption and decryption the analysis asks
// for, under the analysed key and under the changed keys of key sensitivity, is counted, so that
// the report can say how many calls each part made.

#include <chaosmix/analysis_measurements.h>
#include <chaosmix/image_cipher.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace chaosmix::analysis {

struct CallCounters {
  std::atomic<std::size_t> encryptions{0};
  std::atomic<std::size_t> decryptions{0};
  // Told after every call (see MeasurementOptions::progress). `part` is set between the parts,
  // when no call runs; calls running on several threads each tell their own copy, one at a
  // time (the lock), so the report sees its counts grow and needs no lock of its own.
  ProgressReport progress{};
  AnalysisProgress part{};
  mutable std::mutex telling;

  void called() const {
    if (!progress) return;
    AnalysisProgress now = part;
    const std::lock_guard<std::mutex> lock(telling);
    now.calls = encryptions + decryptions;
    progress(now);
  }
};

class CountingCipher final : public ImageCipher {
 public:
  // `inner` must outlive this cipher; the counters are shared with its key changes.
  CountingCipher(const ImageCipher& inner, std::shared_ptr<CallCounters> counters)
      : inner_(inner), counters_(std::move(counters)) {}
  // A key change: owns the changed cipher.
  CountingCipher(std::shared_ptr<const ImageCipher> owned, std::shared_ptr<CallCounters> counters)
      : owned_(std::move(owned)), inner_(*owned_), counters_(std::move(counters)) {}

  std::string name() const override { return inner_.name(); }
  std::int32_t rounds() const override { return inner_.rounds(); }
  ImageShape shape() const override { return inner_.shape(); }
  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    inner_.encrypt(image, imageLayout, out, outLayout);
    ++counters_->encryptions;
    counters_->called();
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    inner_.decrypt(image, imageLayout, out, outLayout);
    ++counters_->decryptions;
    counters_->called();
  }
  using ImageCipher::decrypt;
  using ImageCipher::encrypt;
  std::size_t keyChanges() const override { return inner_.keyChanges(); }
  bool callableConcurrently() const override { return inner_.callableConcurrently(); }
  std::string keyChangeText(std::size_t index) const override {
    return inner_.keyChangeText(index);
  }
  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    return std::make_shared<const CountingCipher>(inner_.withKeyChange(index), counters_);
  }
  std::shared_ptr<const ImageCipher> withKeyChangeFor(std::size_t index,
                                                      Direction direction) const override {
    return std::make_shared<const CountingCipher>(inner_.withKeyChangeFor(index, direction),
                                                  counters_);
  }

  const ImageCipher& inner() const { return inner_; }
  std::size_t encryptions() const { return counters_->encryptions; }
  std::size_t decryptions() const { return counters_->decryptions; }

 private:
  std::shared_ptr<const ImageCipher> owned_;  // set for a key change
  const ImageCipher& inner_;
  std::shared_ptr<CallCounters> counters_;
};

}  // namespace chaosmix::analysis
