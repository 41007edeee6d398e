// SPDX-License-Identifier: BSD-3-Clause
// cipheranalysis: the table of `chaosmix analyze` as a struct array, the whole report as a
// struct (both made from the report's tree, chaosmix/analysis_tree.h, so their fields are the
// JSON's keys), and optionally its HTML report; for chaosmix's own ciphers, or for a cipher
// written in Octave or MATLAB as two function handles (mex/handle_cipher.h).
#include "mex/analysis_arguments.h"

#include <chaosmix/analysis_tree.h>

#include "mex/handle_cipher.h"
#include "mex/key_reading.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace chaosmix;

constexpr const char* kOptionsMessage =
    "Options come as name-value pairs: 'seed' (a whole number) and 'report' (a file name).";
constexpr const char* kHandleOptionsMessage =
    "Options come as name-value pairs: 'seed' (a whole number), 'report' (a file name), 'name' "
    "(a text), 'perturbkey' (a function handle) and 'perturbations' (a whole number, at least "
    "1).";

// The form for a cipher of one's own: cipheranalysis(I, @encrypt, @decrypt, key, ...).
bool isHandleForm(int nrhs, const mxArray* prhs[]) {
  return nrhs >= 2 && frontend::isFunctionHandle(prhs[1]);
}

// The options of the handle form, read after the checks passed.
struct HandleOptions {
  std::uint64_t seed = 1;
  std::string report;
  std::string name;
  const mxArray* perturbKey = nullptr;
  std::optional<std::uint64_t> perturbations;
};

// Reads the options; the text of the first that is not one, or null.
const char* readHandleOptions(int nrhs, const mxArray* prhs[], HandleOptions& options) {
  if ((nrhs - 4) % 2 != 0) return kHandleOptionsMessage;
  for (int i = 4; i < nrhs; i += 2) {
    const std::string name = frontend::isText(prhs[i]) ? frontend::readText(prhs[i]) : "";
    const mxArray* value = prhs[i + 1];
    const bool text = frontend::isText(value) && !frontend::readText(value).empty();
    if (name == "seed" && frontend::isWholeNumber(value))
      options.seed = frontend::readWholeNumber(value);
    else if (name == "report" && text)
      options.report = frontend::readText(value);
    else if (name == "name" && text)
      options.name = frontend::readText(value);
    else if (name == "perturbkey" && frontend::isFunctionHandle(value))
      options.perturbKey = value;
    else if (name == "perturbations" && frontend::isWholeNumber(value) &&
             frontend::readWholeNumber(value) >= 1)
      options.perturbations = frontend::readWholeNumber(value);
    else
      return kHandleOptionsMessage;
  }
  if (options.perturbations && !options.perturbKey)
    return "'perturbations' is the number of keys 'perturbkey' gives: give 'perturbkey' too.";
  return nullptr;
}

const char* firstFailedHandleCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4) return "At least four input arguments are required.";
  if (nlhs > 2) return frontend::kTooManyOutputsMessage;
  if (const char* failed = frontend::imageArgumentCheck(
          prhs[0], "Elements in matrix should be of double or uint8 type.", true))
    return failed;
  const std::size_t planes = frontend::readImageShape(prhs[0]).planes;
  if (planes != 1 && planes != 3) return "Colour images should have three planes.";
  if (!frontend::isFunctionHandle(prhs[2]))
    return "The decrypt function should be a function handle, as the encrypt one is.";
  HandleOptions options;
  if (const char* failed = readHandleOptions(nrhs, prhs, options)) return failed;
  return frontend::handleKeyCheck(prhs[3], options.perturbKey != nullptr);
}

const char* firstFailedCheck(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (isHandleForm(nrhs, prhs)) return firstFailedHandleCheck(nlhs, nrhs, prhs);
  if (nrhs < 4) return "At least four input arguments are required.";
  if (nlhs > 2) return frontend::kTooManyOutputsMessage;
  if (const char* failed =
          frontend::imageArgumentCheck(prhs[0], "Elements in matrix should be of double type."))
    return failed;
  const std::string cipher = frontend::isText(prhs[1]) ? frontend::readText(prhs[1]) : "";
  if (cipher != "cube" && cipher != "fold")
    return "The cipher should be 'cube', 'fold' or the handle of an encrypt function.";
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

// ---------------------------------------------------------------------------------------------
// The report tree as Octave values, by one rule for every part:
//   null: NaN (no number); a boolean: a logical scalar; a number: a double scalar; a string: a
//   character row;
//   an array: an empty one 0 x 1 double, one of numbers a column of doubles, one of objects
//   with the same keys an N x 1 struct array, any other an N x 1 cell array;
//   an object: a struct when every key is a valid field name, otherwise an N x 2 cell array of
//   keys and values (the facts, whose names hold spaces).

using analysis::ReportNode;

bool isFieldName(const std::string& key) {
  if (key.empty() || key.size() > 63 || !std::isalpha(static_cast<unsigned char>(key[0])))
    return false;
  for (const char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool isNumeric(const ReportNode& node) {
  return node.type() == ReportNode::Type::number || node.type() == ReportNode::Type::integer ||
         node.isNull();
}

bool isStructLike(const ReportNode& node) {
  if (node.type() != ReportNode::Type::object) return false;
  for (std::size_t i = 0; i < node.size(); ++i)
    if (!isFieldName(node.key(i))) return false;
  return true;
}

bool sameKeys(const ReportNode& a, const ReportNode& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.key(i) != b.key(i)) return false;
  return true;
}

mxArray* octaveOf(const ReportNode& node);

mxArray* structArrayOf(const ReportNode& elements) {
  const ReportNode& first = elements[0];
  std::vector<const char*> names;
  for (std::size_t k = 0; k < first.size(); ++k) names.push_back(first.key(k).c_str());
  mxArray* array = mxCreateStructMatrix(elements.size(), 1, static_cast<int>(names.size()),
                                        names.data());
  for (std::size_t i = 0; i < elements.size(); ++i)
    for (std::size_t k = 0; k < names.size(); ++k)
      mxSetFieldByNumber(array, i, static_cast<int>(k), octaveOf(elements[i][k]));
  return array;
}

mxArray* arrayOf(const ReportNode& node) {
  const std::size_t n = node.size();
  bool numbers = true, structs = n > 0 && isStructLike(node[0]);
  for (std::size_t i = 0; i < n; ++i) {
    numbers = numbers && isNumeric(node[i]);
    structs = structs && isStructLike(node[i]) && sameKeys(node[i], node[0]);
  }
  if (numbers) {
    mxArray* column = mxCreateDoubleMatrix(n, 1, mxREAL);
    for (std::size_t i = 0; i < n; ++i)
      mxGetPr(column)[i] = node[i].isNull() ? std::nan("") : node[i].asNumber();
    return column;
  }
  if (structs) return structArrayOf(node);
  mxArray* cells = mxCreateCellMatrix(n, 1);
  for (std::size_t i = 0; i < n; ++i) mxSetCell(cells, i, octaveOf(node[i]));
  return cells;
}

mxArray* objectOf(const ReportNode& node) {
  const std::size_t n = node.size();
  if (isStructLike(node)) {
    std::vector<const char*> names;
    for (std::size_t k = 0; k < n; ++k) names.push_back(node.key(k).c_str());
    mxArray* fields = mxCreateStructMatrix(1, 1, static_cast<int>(n), names.data());
    for (std::size_t k = 0; k < n; ++k)
      mxSetFieldByNumber(fields, 0, static_cast<int>(k), octaveOf(node[k]));
    return fields;
  }
  mxArray* pairs = mxCreateCellMatrix(n, 2);
  for (std::size_t k = 0; k < n; ++k) {
    mxSetCell(pairs, k, mxCreateString(node.key(k).c_str()));
    mxSetCell(pairs, k + n, octaveOf(node[k]));
  }
  return pairs;
}

mxArray* octaveOf(const ReportNode& node) {
  switch (node.type()) {
    case ReportNode::Type::null: return mxCreateDoubleScalar(std::nan(""));
    case ReportNode::Type::boolean: return mxCreateLogicalScalar(node.asBoolean());
    case ReportNode::Type::integer:
    case ReportNode::Type::number: return mxCreateDoubleScalar(node.asNumber());
    case ReportNode::Type::string: return mxCreateString(node.asString().c_str());
    case ReportNode::Type::array: return arrayOf(node);
    case ReportNode::Type::object: return objectOf(node);
  }
  return mxCreateDoubleScalar(std::nan(""));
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

// The HTML report (when asked for) and the results.
void handOverAnalysis(std::array<mxArray*, 2>& plhs, const frontend::AnalysisImage& image,
                      const analysis::CipherAnalysis& result, std::uint64_t seed,
                      const std::string& reportFile) {
  if (!reportFile.empty()) {
    const analysis::ImageView plain = image.view();
    const analysis::ImageView cipher{plain.rows, plain.columns, plain.planes,
                                     result.cipherOctets};
    const analysis::ImageView decrypted{plain.rows, plain.columns, plain.planes,
                                        result.decryptedOctets};
    const analysis::EncodedImages images{analysis::encodeUncompressedPng(plain),
                                         analysis::encodeUncompressedPng(cipher),
                                         analysis::encodeUncompressedPng(decrypted)};
    writeAtomically(reportFile, analysis::renderHtml(result.report, plain, cipher, images, seed,
                                                     {}, result.robustness));
  }
  // The table, and the whole report (as `chaosmix analyze --json` has it) with the images.
  const ReportNode tree = analysis::reportTree(result.report);
  plhs[0] = octaveOf(tree.at("rows"));
  plhs[1] = octaveOf(tree);
  mxAddField(plhs[1], "cipher");
  mxSetField(plhs[1], 0, "cipher", imageOf(image.shape, result.cipherOctets));
  mxAddField(plhs[1], "decrypted");
  mxSetField(plhs[1], 0, "decrypted", imageOf(image.shape, result.decryptedOctets));
}

void run(std::array<mxArray*, 2>& plhs, int nrhs, const mxArray* prhs[],
         const Interruption& interruption) {
  const frontend::AnalysisImage image = frontend::readAnalysisImage(prhs[0]);
  analysis::AnalysisOptions options;
  options.cipher = parseCipher(frontend::readText(prhs[1]));
  options.rounds = frontend::readRoundCount(prhs[2]);
  options.key = frontend::readKey(prhs[3]);
  // One thread (options.threads left at 1): the Ctrl-C check calls octave_quit(), which must
  // run on Octave's thread.
  options.interruption = interruption;
  std::string reportFile;
  for (int i = 4; i < nrhs; i += 2) {
    if (frontend::readText(prhs[i]) == "seed")
      options.seed = frontend::readWholeNumber(prhs[i + 1]);
    else
      reportFile = frontend::readText(prhs[i + 1]);
  }
  const analysis::CipherAnalysis result = analysis::analyzeCipher(image.view(), options);
  handOverAnalysis(plhs, image, result, options.seed, reportFile);
}

// Where a long analysis is, for people: nothing in the first two seconds, then a line at most
// every second ("cipheranalysis: part 3 of 8 (...), 412 cipher calls so far"), shown at once.
class ProgressLines {
 public:
  explicit ProgressLines(frontend::HostInterruption& host) : host_(host) {}

  void operator()(const analysis::AnalysisProgress& progress) {
    using namespace std::chrono_literals;
    const Clock::time_point now = Clock::now();
    if (now - start_ < 2s || (last_ && now - *last_ < 1s)) return;
    last_ = now;
    const std::string line = "cipheranalysis: part " + std::to_string(progress.partIndex + 1) +
                             " of " + std::to_string(progress.parts) + " (" +
                             std::string(progress.partName) + "), " +
                             std::to_string(progress.calls) +
                             (progress.calls == 1 ? " cipher call" : " cipher calls") +
                             " so far\n";
    mexPrintf("%s", line.c_str());
    // The host shows the line now, not when the call ends. Running the host's interpreter may
    // meet a Ctrl-C: callHost keeps it.
#if defined(HAVE_OCTAVE)
    host_.callHost([] { mexEvalString("fflush(stdout);"); });
#else
    host_.callHost([] { mexEvalString("drawnow;"); });
#endif
  }

 private:
  using Clock = std::chrono::steady_clock;
  frontend::HostInterruption& host_;
  Clock::time_point start_ = Clock::now();
  std::optional<Clock::time_point> last_;
};

// cipheranalysis(I, @encrypt, @decrypt, key, ...): the analysis of the cipher the handles are.
void runHandles(std::array<mxArray*, 2>& plhs, int nrhs, const mxArray* prhs[],
                frontend::HostInterruption& host) {
  const frontend::AnalysisImage image = frontend::readAnalysisImage(prhs[0]);
  HandleOptions options;
  readHandleOptions(nrhs, prhs, options);  // checked before
  frontend::HandleCipherArguments arguments;
  arguments.encrypt = prhs[1];
  arguments.decrypt = prhs[2];
  arguments.key = prhs[3];
  arguments.perturbKey = options.perturbKey;
  if (options.perturbations) arguments.perturbations = *options.perturbations;
  arguments.shape = {image.shape.rows, image.shape.columns, image.shape.planes};
  // The report names the cipher by 'name', else by the encrypt function's name.
  arguments.name = options.name;
  if (arguments.name.empty()) {
    const std::string text = frontend::handleText(prhs[1]);
    arguments.name = text.size() > 1 && text[1] != '(' ? text.substr(1) : "anonymous";
  }
  const std::shared_ptr<const ImageCipher> cipher = frontend::handleCipher(arguments, host);
  analysis::MeasurementOptions measurement;
  measurement.seed = options.seed;
  ProgressLines lines(host);
  measurement.progress = [&lines](const analysis::AnalysisProgress& p) { lines(p); };
  const analysis::CipherAnalysis result =
      analysis::analyzeCipher(image.view(), *cipher, measurement);
  handOverAnalysis(plhs, image, result, options.seed, options.report);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  frontend::runAnalysisFunction<2>(
      nlhs, plhs, [&] { return firstFailedCheck(nlhs, nrhs, prhs); },
      [&](std::array<mxArray*, 2>& results, frontend::HostInterruption& host) {
        if (isHandleForm(nrhs, prhs))
          runHandles(results, nrhs, prhs, host);
        else
          run(results, nrhs, prhs, host.interruption());
      });
}
