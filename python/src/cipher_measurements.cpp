// SPDX-License-Identifier: BSD-3-Clause
// Robustness and differentials for numpy arrays: the cipher image damaged and decrypted, and
// NPCR/UACI over many changed octets and every key bit. The pure-Python layer
// (chaosmix/_robustness.py, chaosmix/_differentials.py) checks the arguments and shapes the
// results.

#include "bindings.h"

#include <chaosmix/analysis.h>

#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

namespace chaosmix::python {

namespace {

namespace an = chaosmix::analysis;

// The kinds that damageKind searches, in this order. A kind missing here cannot be named from
// Python, even if damageKindName has a name for it.
constexpr an::DamageKind kDamageKinds[] = {an::DamageKind::saltAndPepper,
                                           an::DamageKind::gaussianNoise,
                                           an::DamageKind::occlusionCentre,
                                           an::DamageKind::occlusionTopLeft};

// The names are the report's ("salt_and_pepper", ...).
const char* damageName(an::DamageKind kind) { return an::damageKindName(kind); }

// Turns a report name back into its kind by a linear search over kDamageKinds. An unknown name
// raises ValueError before any measurement starts.
an::DamageKind damageKind(const std::string& name) {
  for (const an::DamageKind kind : kDamageKinds)
    if (name == an::damageKindName(kind)) return kind;
  throw py::value_error("unknown damage kind '" + name + "'");
}

// Builds the analysis options from the Python arguments. parseCipher and keyFromBytes raise for a
// bad name or a key of the wrong length. The interruption comes from signalInterruption, which
// must run here, on the calling thread with the lock held, because it asks the threading module
// which thread this is.
an::AnalysisOptions options(const std::string& cipher, std::int32_t rounds, const py::bytes& key,
                            std::uint64_t seed) {
  an::AnalysisOptions o;
  o.cipher = parseCipher(cipher);
  o.rounds = rounds;
  o.key = keyFromBytes(key);
  o.seed = seed;
  o.interruption = signalInterruption();
  return o;
}

// The array's own extents, 2 or 3 of them, so each returned array has the input's dimensionality:
// a (rows, columns) gray image comes back 2-D.
std::vector<py::ssize_t> shapeOf(const py::array& image) {
  return {image.shape(), image.shape() + image.ndim()};
}

using DamageRow = std::tuple<std::string, double, std::vector<double>, std::vector<double>,
                             py::array_t<std::uint8_t>, py::array_t<std::uint8_t>>;

// Does all the Python-side work (reading the array, naming the damages, building the options) with
// the lock held, runs the long measurement without it, and converts the rows with it again. Each
// row becomes (name, level, PSNR list, SSIM list, damaged cipher image, decrypted image).
std::vector<DamageRow> robustness(const py::array& image, const std::string& cipher,
                                  std::int32_t rounds, const py::bytes& key, std::uint64_t seed,
                                  const std::vector<std::tuple<std::string, double>>& damages) {
  const StridedImage view = describeArray(image);
  const std::vector<std::uint8_t> plain = hostOctets(image);
  std::vector<an::Damage> list;
  // Every name is checked here, so a misspelt kind fails at once instead of after earlier damages
  // have been measured.
  for (const auto& [name, level] : damages) list.push_back({damageKind(name), level});
  const an::AnalysisOptions o = options(cipher, rounds, key, seed);
  std::vector<an::RobustnessRow> rows;
  {
    // No Python object is touched inside this block. The interruption callback takes the lock
    // itself when it checks for signals.
    py::gil_scoped_release release;
    rows = an::measureRobustness({view.rows, view.columns, view.planes, plain}, o, list);
  }
  const std::vector<py::ssize_t> shape = shapeOf(image);
  std::vector<DamageRow> out;
  for (const an::RobustnessRow& row : rows)
    out.emplace_back(damageName(row.damage.kind), row.damage.level, row.psnr, row.ssim,
                     arrayFromHost(row.damagedCipher, shape), arrayFromHost(row.decrypted, shape));
  return out;
}

// The library's default damages, as the same (name, level) pairs that robustness accepts, so its
// result can be passed straight back in.
std::vector<std::tuple<std::string, double>> standardDamages() {
  std::vector<std::tuple<std::string, double>> out;
  for (const an::Damage& d : an::standardDamages()) out.emplace_back(damageName(d.kind), d.level);
  return out;
}

// mean, minimum, maximum, passing, count
using Summary = std::tuple<double, double, double, std::size_t, std::size_t>;
using PlaneSummary = std::tuple<Summary, Summary>;  // NPCR, UACI

// One (NPCR, UACI) pair per plane, each summary flattened into the Summary tuple order.
std::vector<PlaneSummary> planeSummaries(const std::vector<an::PlaneDifferentials>& planes) {
  const auto summary = [](const an::RateSummary& s) {
    return Summary{s.mean, s.minimum, s.maximum, s.passing, s.count};
  };
  std::vector<PlaneSummary> out;
  for (const an::PlaneDifferentials& p : planes) out.emplace_back(summary(p.npcr), summary(p.uaci));
  return out;
}

// Changes the plaintext at `positions` octets and flips every key bit. It returns (changed octets,
// per-plane plaintext summaries, per-plane key summaries, failing octets, failing key bits), with
// the return type deduced from make_tuple.
auto differentials(const py::array& image, const std::string& cipher, std::int32_t rounds,
                   const py::bytes& key, std::uint64_t seed, std::size_t positions) {
  const StridedImage view = describeArray(image);
  const std::vector<std::uint8_t> plain = hostOctets(image);
  const an::AnalysisOptions o = options(cipher, rounds, key, seed);
  an::Differentials d;
  {
    py::gil_scoped_release release;
    d = an::measureDifferentials({view.rows, view.columns, view.planes, plain}, o, positions);
  }
  return std::make_tuple(d.changedOctets, planeSummaries(d.plaintext), planeSummaries(d.key),
                         d.failingOctets, d.failingKeyBits);
}

}  // namespace

// Bound without argument names, so Python passes the arguments by position; the pure-Python layer
// checks them.
void bindCipherMeasurements(py::module_& m) {
  m.def("robustness", &robustness);
  m.def("standard_damages", &standardDamages);
  m.def("differentials", &differentials);
}

}  // namespace chaosmix::python
