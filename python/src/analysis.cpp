// SPDX-License-Identifier: BSD-3-Clause
// The security analysis for numpy arrays: the tool's `analyze` table and its measurements one by
// one, with their critical values. The report reaches Python as its tree (chaosmix/analysis_tree.h)
// turned into dicts and lists, which the pure-Python layer (chaosmix/analysis.py) reads.

#include "bindings.h"
#include "python_cipher.h"

#include <chaosmix/imagefile/image_file.h>

#include <chaosmix/analysis.h>
#include <chaosmix/analysis_summary.h>
#include <chaosmix/analysis_tree.h>

#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

namespace chaosmix::python {

namespace {

namespace an = chaosmix::analysis;

// A plain image gathered into host layout, with the array's dimension count.
struct HostArray {
  imagefile::Image image;
  int ndim = 2;
  an::ImageView view() const {
    return {image.rows, image.columns, image.planes, image.octets};
  }
};

HostArray gather(const py::array& array) {
  const StridedImage view = describeArray(array);
  return {imagefile::Image{view.rows, view.columns, view.planes, hostOctets(array)},
          static_cast<int>(array.ndim())};
}

// The result of analyze(): the report and the three images.
struct Analysis {
  HostArray plain;
  an::CipherAnalysis result;
  std::uint64_t seed = 1;

  py::array_t<std::uint8_t> array(const std::vector<std::uint8_t>& octets) const {
    std::vector<py::ssize_t> shape{py::ssize_t(plain.image.rows),
                                   py::ssize_t(plain.image.columns)};
    if (plain.ndim == 3) shape.push_back(py::ssize_t(plain.image.planes));
    return arrayFromHost(octets, shape);
  }

  // The figures (name, SVG) of analysisFigures, in its order.
  std::vector<std::pair<std::string, std::string>> figures() const {
    std::vector<an::Figure> made;
    {
      py::gil_scoped_release release;
      made = an::analysisFigures(plain.view(), result, seed);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (an::Figure& f : made) out.emplace_back(std::move(f.name), std::move(f.svg));
    return out;
  }

  std::string html() const {
    const imagefile::Image& p = plain.image;
    const imagefile::Image cipher{p.rows, p.columns, p.planes, result.cipherOctets};
    const imagefile::Image decrypted{p.rows, p.columns, p.planes, result.decryptedOctets};
    py::gil_scoped_release release;
    const an::EncodedImages images{imagefile::encodePng(p), imagefile::encodePng(cipher),
                                   imagefile::encodePng(decrypted)};
    return an::renderHtml(result.report, plain.view(),
                          {cipher.rows, cipher.columns, cipher.planes, cipher.octets}, images,
                          seed, {}, result.robustness);
  }
};

// The report tree as Python values: None, bool, int, float (NaN and infinities kept), str,
// list and dict (members in the tree's order).
py::object pythonOf(const an::ReportNode& node) {
  switch (node.type()) {
    case an::ReportNode::Type::null: return py::none();
    case an::ReportNode::Type::boolean: return py::bool_(node.asBoolean());
    case an::ReportNode::Type::integer: return py::int_(node.asInteger());
    case an::ReportNode::Type::number: return py::float_(node.asNumber());
    case an::ReportNode::Type::string: return py::str(node.asString());
    case an::ReportNode::Type::array: {
      py::list out;
      for (std::size_t i = 0; i < node.size(); ++i) out.append(pythonOf(node[i]));
      return out;
    }
    case an::ReportNode::Type::object: {
      py::dict out;
      for (std::size_t i = 0; i < node.size(); ++i) out[py::str(node.key(i))] = pythonOf(node[i]);
      return out;
    }
  }
  return py::none();
}

// `progress` (None, or a callable taking part, part name, part index, parts and calls) as the
// analysis's progress report: it is called with the lock held, and what it raises ends the
// analysis. The report is copied without the lock: it holds the callable through a shared
// pointer whose last owner drops it under the lock.
an::ProgressReport progressReport(const py::object& progress) {
  if (progress.is_none()) return {};
  struct Callable {
    py::object function;
    ~Callable() {
      const py::gil_scoped_acquire lock;
      function = py::object();
    }
  };
  auto callable = std::make_shared<Callable>(Callable{progress});
  return [callable](const an::AnalysisProgress& p) {
    const py::gil_scoped_acquire lock;
    callable->function(std::string(p.part), std::string(p.partName), p.partIndex, p.parts,
                       p.calls);
  };
}

Analysis analyze(const py::array& image, const std::string& cipher, std::int32_t rounds,
                 const py::bytes& key, std::uint64_t seed, std::size_t positions,
                 const py::object& progress) {
  Analysis a;
  a.plain = gather(image);
  a.seed = seed;
  an::AnalysisOptions options;
  options.cipher = parseCipher(cipher);
  options.rounds = rounds;
  options.key = keyFromBytes(key);
  options.seed = seed;
  options.positions = positions;
  options.interruption = signalInterruption();
  options.progress = progressReport(progress);
  // chaosmix's own ciphers run on two threads: the independent calls of the analysis (the key
  // changes above all) take about half the time on two cores, and the report is the same. The
  // progress callable and the Ctrl-C check take the interpreter lock on whichever thread calls
  // them (a signal is handled when the calling thread, which works too, checks). More would
  // crowd a Dask worker that runs one analysis per thread.
  options.threads = 2;
  py::gil_scoped_release release;
  a.result = an::analyzeCipher(a.plain.view(), options);
  return a;
}

// The same for a cipher written in Python (python_cipher.h), bound to `key`.
Analysis analyzeObject(const py::array& image, const py::object& cipher, const py::object& key,
                       std::uint64_t seed, std::size_t positions, std::size_t perturbations,
                       const py::object& progress) {
  Analysis a;
  a.plain = gather(image);
  a.seed = seed;
  const imagefile::Image& p = a.plain.image;
  const std::shared_ptr<const ImageCipher> bound = pythonCipher(
      cipher, key, {p.rows, p.columns, p.planes}, a.plain.ndim, perturbations);
  // One thread (the default): a cipher written in Python holds the interpreter lock.
  const an::MeasurementOptions options{seed, positions, progressReport(progress)};
  py::gil_scoped_release release;  // the cipher takes the lock for each of its calls
  a.result = an::analyzeCipher(a.plain.view(), *bound, options);
  return a;
}

// The reports of a sequence of Analysis objects.
std::vector<an::Report> reportsOf(const py::sequence& analyses) {
  std::vector<an::Report> reports;
  for (const py::handle item : analyses)
    reports.push_back(item.cast<const Analysis&>().result.report);
  return reports;
}

py::object aggregateList(const py::sequence& analyses) {
  const std::vector<an::Report> reports = reportsOf(analyses);
  std::vector<an::Aggregate> aggregates;
  {
    py::gil_scoped_release release;
    aggregates = an::aggregateReports(reports);
  }
  return pythonOf(an::aggregatesTree(aggregates));
}

// The names come as octets (the Python layer encodes them as os.fsencode does: they are
// usually paths) and the table goes back as octets, which it decodes as os.fsdecode does.
py::bytes summaryCsv(const py::sequence& analyses, const std::vector<std::string>& names) {
  std::vector<an::Report> reports = reportsOf(analyses);
  if (names.size() != reports.size())
    throw py::value_error("there are " + std::to_string(reports.size()) + " analyses and " +
                          std::to_string(names.size()) + " names");
  std::string table;
  {
    py::gil_scoped_release release;
    std::vector<an::SetImage> images(reports.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      images[i].name = names[i];
      images[i].report = std::move(reports[i]);
    }
    table = an::renderSummaryCsv(images, an::aggregateReports(an::analysedReports(images)));
  }
  return py::bytes(table);
}

// The measurements, one result per plane.
template <typename Measure>
auto perPlane(const py::array& image, Measure&& measure) {
  const HostArray host = gather(image);
  const an::ImageView view = host.view();
  std::vector<decltype(measure(view, std::size_t{0}))> results;
  py::gil_scoped_release release;
  for (std::size_t p = 0; p < view.planes; ++p) results.push_back(measure(view, p));
  return results;
}

}  // namespace

void bindAnalysis(py::module_& m) {
  py::class_<Analysis>(m, "Analysis")
      .def("tree", [](const Analysis& a) { return pythonOf(an::reportTree(a.result.report)); })
      .def("cipher_array", [](const Analysis& a) { return a.array(a.result.cipherOctets); })
      .def("decrypted_array", [](const Analysis& a) { return a.array(a.result.decryptedOctets); })
      .def("text", [](const Analysis& a) { return an::renderText(a.result.report); })
      .def("json", [](const Analysis& a) { return an::renderJson(a.result.report); })
      .def("html", &Analysis::html)
      .def("figures", &Analysis::figures);
  m.def("analyze", &analyze);
  m.def("analyze_object", &analyzeObject);
  m.def("aggregate", &aggregateList);
  m.def("summary_csv", &summaryCsv);

  m.def("chi_square", [](const py::array& image) {
    return perPlane(image, [](const an::ImageView& v, std::size_t p) {
      return an::chiSquareStatistic(an::histogram(v.plane(p)));
    });
  });
  m.def("entropy", [](const py::array& image) {
    return perPlane(image, [](const an::ImageView& v, std::size_t p) {
      return an::shannonEntropy(an::histogram(v.plane(p)));
    });
  });
  m.def("local_entropy", [](const py::array& image, std::size_t blocks, std::size_t side,
                            std::uint64_t seed) {
    return perPlane(image, [&](const an::ImageView& v, std::size_t p) {
      const an::LocalEntropy e =
          an::localShannonEntropy(v.plane(p), v.rows, v.columns, blocks, side, seed);
      return std::make_tuple(e.mean, e.blocksUsed, e.blockPixels);
    });
  });
  m.def("correlation", [](const py::array& image) {
    return perPlane(image, [](const an::ImageView& v, std::size_t p) {
      const an::AdjacentCorrelation c = an::adjacentCorrelation(v.plane(p), v.rows, v.columns);
      return std::make_tuple(c.horizontal, c.vertical, c.diagonal, c.horizontalPairs,
                             c.verticalPairs, c.diagonalPairs);
    });
  });
  m.def("difference_rates", [](const py::array& a, const py::array& b) {
    const HostArray ha = gather(a);
    const HostArray hb = gather(b);
    std::vector<std::tuple<double, double>> rates;
    const an::ImageView va = ha.view();
    const an::ImageView vb = hb.view();
    if (va.rows != vb.rows || va.columns != vb.columns || va.planes != vb.planes)
      throw py::value_error("the images differ in shape");
    for (std::size_t p = 0; p < va.planes; ++p) {
      const an::DifferenceRates r = an::differenceRates(va.plane(p), vb.plane(p));
      rates.emplace_back(r.npcr, r.uaci);
    }
    return rates;
  });
  m.def("psnr", [](const py::array& a, const py::array& b) {
    const HostArray ha = gather(a);
    const HostArray hb = gather(b);
    if (ha.image.octets.size() != hb.image.octets.size())
      throw py::value_error("the images differ in shape");
    return an::psnr(ha.image.octets, hb.image.octets);
  });

  m.def("chi_square_critical", &an::chiSquareCriticalValue);
  m.def("entropy_interval", [](std::size_t blocks, std::size_t blockPixels, double alpha) {
    const an::Interval i = an::entropyAcceptanceInterval(blocks, blockPixels, alpha);
    return std::make_tuple(i.low, i.high);
  });
  m.def("tabulated_local_entropy_interval",
        [](std::size_t blocks, std::size_t blockPixels, double alpha) {
          const an::Interval i = an::tabulatedLocalEntropyInterval(blocks, blockPixels, alpha);
          return std::make_tuple(i.low, i.high);
        });
  m.def("npcr_critical", &an::npcrCriticalValue);
  m.def("uaci_interval", [](std::size_t pixels, double alpha) {
    const an::Interval i = an::uaciCriticalInterval(pixels, alpha);
    return std::make_tuple(i.low, i.high);
  });
  m.def("correlation_critical", &an::correlationCriticalValue);
  m.def("histogram_test_inapplicable", &an::histogramTestInapplicable);
  m.def("uaci_test_inapplicable", &an::uaciTestInapplicable);
  m.attr("significance_levels") =
      py::make_tuple(an::kSignificanceLevels[0], an::kSignificanceLevels[1],
                     an::kSignificanceLevels[2]);
}

}  // namespace chaosmix::python
