// SPDX-License-Identifier: BSD-3-Clause
// cipheranalysis: the table of `chaosmix analyze` as a struct array, and optionally its HTML
// report.
#include "mex/analysis_arguments.h"

#include "analysis/table_format.h"
#include "mex/key_reading.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

using namespace chaosmix;

constexpr const char* kOptionsMessage =
    "Options come as name-value pairs: 'seed' (a whole number) and 'report' (a file name).";

const char* firstFailedCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4) return "At least four input arguments are required.";
  if (nlhs > 2) return frontend::kTooManyOutputsMessage;
  if (const char* failed =
          frontend::imageArgumentCheck(prhs[0], "Elements in matrix should be of double type."))
    return failed;
  const std::string cipher = frontend::isText(prhs[1]) ? frontend::readText(prhs[1]) : "";
  if (cipher != "cube" && cipher != "fold") return "The cipher should be 'cube' or 'fold'.";
  if (!mxIsDouble(prhs[2])) return "Elements in second matrix should be of double type.";
  if (!mxIsDouble(prhs[3])) return "Elements in second matrix should be of double type.";
  if (!frontend::holdsSixteenElements(prhs[3])) return "Key should be 16 bits in length.";
  if (mxIsSparse(prhs[2]) || mxIsSparse(prhs[3])) return frontend::kSparseMessage;
  if (mxGetNumberOfElements(prhs[2]) == 0) return frontend::kEmptyRoundCountMessage;
  if (frontend::readRoundCount(prhs[2]) < 1) return "The round count should be at least 1.";
  const std::size_t planes = frontend::readImageShape(prhs[0]).planes;
  if (cipher == "cube" && planes != 1) return "Currently only gray-scale images are supported.";
  if (planes != 1 && planes != 3) return "Colour images should have three planes.";
  if ((nrhs - 4) % 2 != 0) return kOptionsMessage;
  for (int i = 4; i < nrhs; i += 2) {
    const std::string name = frontend::isText(prhs[i]) ? frontend::readText(prhs[i]) : "";
    if (name == "seed" && frontend::isWholeNumber(prhs[i + 1])) continue;
    if (name == "report" && frontend::isText(prhs[i + 1]) &&
        !frontend::readText(prhs[i + 1]).empty())
      continue;
    return kOptionsMessage;
  }
  return nullptr;
}

const char* kindName(analysis::Criterion::Kind kind) {
  switch (kind) {
    case analysis::Criterion::Kind::above: return "above";
    case analysis::Criterion::Kind::below: return "below";
    case analysis::Criterion::Kind::within: return "within";
    case analysis::Criterion::Kind::absBelow: return "absBelow";
    case analysis::Criterion::Kind::equal: return "equal";
    case analysis::Criterion::Kind::none: break;
  }
  return "none";
}

// The criterion's bounds: low (the bound) and high (within only), NaN where it has none.
std::pair<double, double> bounds(const analysis::Criterion& c) {
  const double nan = std::nan("");
  if (c.kind == analysis::Criterion::Kind::none) return {nan, nan};
  return {c.low, c.kind == analysis::Criterion::Kind::within ? c.high : nan};
}

mxArray* rowsOf(const std::vector<analysis::MetricRow>& table) {
  const char* names[] = {"metric", "plane", "value", "unit", "ideal", "criterion", "kind",
                         "low",    "high",  "verdict", "note"};
  mxArray* rows = mxCreateStructMatrix(table.size(), 1, 11, names);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const analysis::MetricRow& row = table[i];
    const auto [low, high] = bounds(row.criterion);
    const std::string verdict = row.verdict == analysis::Verdict::info
                                    ? "info" : analysis::verdictText(row.verdict);
    mxSetFieldByNumber(rows, i, 0, mxCreateString(row.metric.c_str()));
    mxSetFieldByNumber(rows, i, 1, mxCreateString(row.plane.c_str()));
    mxSetFieldByNumber(rows, i, 2, mxCreateDoubleScalar(row.value));
    mxSetFieldByNumber(rows, i, 3, mxCreateString(row.unit.c_str()));
    mxSetFieldByNumber(rows, i, 4, mxCreateDoubleScalar(row.hasIdeal ? row.ideal : std::nan("")));
    mxSetFieldByNumber(rows, i, 5, mxCreateString(
        analysis::criterionText(row.criterion, row.decimals).c_str()));
    mxSetFieldByNumber(rows, i, 6, mxCreateString(kindName(row.criterion.kind)));
    mxSetFieldByNumber(rows, i, 7, mxCreateDoubleScalar(low));
    mxSetFieldByNumber(rows, i, 8, mxCreateDoubleScalar(high));
    mxSetFieldByNumber(rows, i, 9, mxCreateString(verdict.c_str()));
    mxSetFieldByNumber(rows, i, 10, mxCreateString(row.note.c_str()));
  }
  return rows;
}

mxArray* criticalValuesOf(const analysis::Report& report) {
  const char* names[] = {"test", "alpha", "criterion", "kind", "low", "high"};
  mxArray* values = mxCreateStructMatrix(report.criticalValues.size(), 1, 6, names);
  for (std::size_t i = 0; i < report.criticalValues.size(); ++i) {
    const analysis::CriticalValue& v = report.criticalValues[i];
    const auto [low, high] = bounds(v.criterion);
    mxSetFieldByNumber(values, i, 0, mxCreateString(v.test.c_str()));
    mxSetFieldByNumber(values, i, 1, mxCreateDoubleScalar(v.alpha));
    mxSetFieldByNumber(values, i, 2,
                       mxCreateString(analysis::criterionText(v.criterion, v.decimals).c_str()));
    mxSetFieldByNumber(values, i, 3, mxCreateString(kindName(v.criterion.kind)));
    mxSetFieldByNumber(values, i, 4, mxCreateDoubleScalar(low));
    mxSetFieldByNumber(values, i, 5, mxCreateDoubleScalar(high));
  }
  return values;
}

mxArray* factsOf(const analysis::Report& report) {
  mxArray* facts = mxCreateCellMatrix(report.facts.size(), 2);
  for (std::size_t i = 0; i < report.facts.size(); ++i) {
    mxSetCell(facts, i, mxCreateString(report.facts[i].first.c_str()));
    mxSetCell(facts, i + report.facts.size(), mxCreateString(report.facts[i].second.c_str()));
  }
  return facts;
}

mxArray* columnOf(const std::vector<double>& values) {
  mxArray* column = mxCreateDoubleMatrix(values.size(), 1, mxREAL);
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(column)[i] = values[i];
  return column;
}

// One element per damage: its name, level, and PSNR and SSIM per plane (column vectors).
mxArray* robustnessOf(const analysis::Report& report) {
  const char* names[] = {"damage", "level", "psnr", "ssim"};
  mxArray* rows = mxCreateStructMatrix(report.robustness.size(), 1, 4, names);
  for (std::size_t i = 0; i < report.robustness.size(); ++i) {
    const analysis::RobustnessResult& r = report.robustness[i];
    mxSetFieldByNumber(rows, i, 0, mxCreateString(analysis::damageName(r.damage).c_str()));
    mxSetFieldByNumber(rows, i, 1, mxCreateDoubleScalar(r.damage.level));
    mxSetFieldByNumber(rows, i, 2, columnOf(r.psnr));
    mxSetFieldByNumber(rows, i, 3, columnOf(r.ssim));
  }
  return rows;
}

mxArray* attackOf(const attack::AttackResult& a) {
  return frontend::structOf(
      {{"method", mxCreateString(a.plan.method.c_str())},
       {"covered", mxCreateLogicalScalar(a.plan.covered)},
       {"limitation", mxCreateString(a.plan.limitation.c_str())},
       {"chosenImages", mxCreateDoubleScalar(static_cast<double>(a.chosenImages))},
       {"recoveredOctets", mxCreateDoubleScalar(static_cast<double>(a.recoveredOctets))},
       {"totalOctets", mxCreateDoubleScalar(static_cast<double>(a.totalOctets))},
       {"lostCells", mxCreateDoubleScalar(static_cast<double>(a.lostCells))},
       {"success", mxCreateLogicalScalar(a.success)},
       {"seconds", mxCreateDoubleScalar(a.seconds)}});
}

mxArray* imageOf(const frontend::ImageShape& shape, const std::vector<std::uint8_t>& octets) {
  const std::array<mwSize, 3> dims{static_cast<mwSize>(shape.rows),
                                    static_cast<mwSize>(shape.columns),
                                    static_cast<mwSize>(shape.planes)};
  mxArray* image = mxCreateNumericArray(3, dims.data(), mxDOUBLE_CLASS, mxREAL);
  frontend::writeOctets(octets, image);
  return image;
}

// Writes the page to a temporary file beside `path`, then renames it over `path`: a reader
// never sees half a report.
void writeAtomically(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  std::filesystem::path temporary = target;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("The report could not be written to " + path + ".");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("The report could not be written to " + path + ": " +
                             error.message() + ".");
  }
}

void run(std::array<mxArray*, 2>& plhs, int nrhs, const mxArray* prhs[]) {
  const frontend::AnalysisImage image = frontend::readAnalysisImage(prhs[0]);
  analysis::AnalysisOptions options;
  options.cipher = parseCipher(frontend::readText(prhs[1]));
  options.rounds = frontend::readRoundCount(prhs[2]);
  options.key = frontend::readKey(prhs[3]);
  std::string reportFile;
  for (int i = 4; i < nrhs; i += 2) {
    if (frontend::readText(prhs[i]) == "seed")
      options.seed = frontend::readWholeNumber(prhs[i + 1]);
    else
      reportFile = frontend::readText(prhs[i + 1]);
  }
  const analysis::CipherAnalysis result = analysis::analyzeCipher(image.view(), options);
  if (!reportFile.empty()) {
    const analysis::ImageView plain = image.view();
    const analysis::ImageView cipher{plain.rows, plain.columns, plain.planes,
                                     result.cipherOctets};
    const analysis::ImageView decrypted{plain.rows, plain.columns, plain.planes,
                                        result.decryptedOctets};
    const analysis::EncodedImages images{analysis::encodeUncompressedPng(plain),
                                         analysis::encodeUncompressedPng(cipher),
                                         analysis::encodeUncompressedPng(decrypted)};
    writeAtomically(reportFile,
                    analysis::renderHtml(result.report, plain, cipher, images, options.seed,
                                         {}, result.robustness));
  }
  plhs[0] = rowsOf(result.report.rows);
  plhs[1] = frontend::structOf({{"title", mxCreateString(result.report.title.c_str())},
                                {"facts", factsOf(result.report)},
                                {"criticalValues", criticalValuesOf(result.report)},
                                {"detail", rowsOf(result.report.detailRows)},
                                {"robustness", robustnessOf(result.report)},
                                {"attack", attackOf(result.report.attack.value())},
                                {"cipher", imageOf(image.shape, result.cipherOctets)},
                                {"decrypted", imageOf(image.shape, result.decryptedOctets)}});
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  frontend::runAnalysisFunction<2>(
      nlhs, plhs, [&] { return firstFailedCheck(nlhs, nrhs, prhs); },
      [&](std::array<mxArray*, 2>& results) { run(results, nrhs, prhs); });
}
