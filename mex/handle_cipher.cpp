// SPDX-License-Identifier: BSD-3-Clause
// A cipher written in Octave or MATLAB, as the analysis sees every cipher. Each handle is called
// through the host's cellfun with an error handler:
//
//   cellfun(f, {image}, {key}, 'ErrorHandler', @(e, varargin) struct('chaosmix_error', e),
//           'UniformOutput', false)
//
// so that an error raised inside the user's function comes back as a value that carries its
// message, in Octave and in MATLAB alike. mexCallMATLABWithTrap alone would not
// do: Octave 7's returns only "function call <feval> failed", without the user's message. The
// call itself goes through mexCallMATLABWithTrap all the same, so that no failure of the host's
// own ends the MEX call behind the library's back (MATLAB would otherwise leave the MEX function
// without running its destructors). A Ctrl-C inside the user's function is no error: Octave
// throws its interrupt_exception through the call, which HostInterruption::callHost keeps for
// the front end to rethrow once the analysis has unwound.

#include "mex/handle_cipher.h"

#include "mex/analysis_arguments.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace chaosmix::frontend {

namespace {

constexpr const char* kErrorField = "chaosmix_error";

// "16 x 16", "16 x 16 x 3".
std::string extentsText(const mxArray* array) {
  const auto ndims = static_cast<std::size_t>(mxGetNumberOfDimensions(array));
  const mwSize* dims = mxGetDimensions(array);
  std::string text;
  for (std::size_t d = 0; d < ndims; ++d)
    text += (d ? " x " : "") + std::to_string(static_cast<std::size_t>(dims[d]));
  return text;
}

std::string imageText(const chaosmix::ImageShape& shape) {
  std::string text = std::to_string(shape.rows) + " x " + std::to_string(shape.columns);
  if (shape.planes != 1) text += " x " + std::to_string(shape.planes);
  return text;
}

bool isOctet(std::uint32_t code) { return code < 256; }

// The text of a host value that should be a character row (an error's message), or "".
std::string textOf(const mxArray* value) {
  return value && mxIsChar(value) ? readText(value) : std::string();
}

// What the handles share, made once per analysis: the handles and the constant arguments of
// cellfun. Held by every cipher of the analysis (the one under the key and those under its
// changes); freed with the last of them, within the MEX call.
struct Callables {
  const mxArray* encrypt = nullptr;
  const mxArray* decrypt = nullptr;
  const mxArray* perturbKey = nullptr;
  std::string encryptText, decryptText, perturbText;
  ArrayPointer errorHandler, errorHandlerName, uniformOutputName, uniformOutput;
  Interruption interruption;
  HostInterruption* host = nullptr;
};

// The octets of a uint8 or char key, in the host's element order.
std::vector<std::uint8_t> keyOctets(const mxArray* key) {
  const std::size_t n = mxGetNumberOfElements(key);
  std::vector<std::uint8_t> octets(n);
  if (mxIsChar(key)) {
    const mxChar* chars = mxGetChars(key);
    for (std::size_t i = 0; i < n; ++i)
      octets[i] = static_cast<std::uint8_t>(chars[i]);
  } else {
    const auto* data = static_cast<const std::uint8_t*>(mxGetData(key));
    for (std::size_t i = 0; i < n; ++i) octets[i] = data[i];
  }
  return octets;
}

// A key of the class and extents of `like` holding `octets`.
ArrayPointer keyLike(const mxArray* like, const std::vector<std::uint8_t>& octets) {
  const mwSize ndims = mxGetNumberOfDimensions(like);
  ArrayPointer key(mxIsChar(like)
                       ? mxCreateCharArray(ndims, mxGetDimensions(like))
                       : mxCreateNumericArray(ndims, mxGetDimensions(like), mxUINT8_CLASS, mxREAL));
  if (mxIsChar(like)) {
    mxChar* chars = mxGetChars(key.get());
    for (std::size_t i = 0; i < octets.size(); ++i) chars[i] = static_cast<mxChar>(octets[i]);
  } else {
    auto* data = static_cast<std::uint8_t*>(mxGetData(key.get()));
    for (std::size_t i = 0; i < octets.size(); ++i) data[i] = octets[i];
  }
  return key;
}

ArrayPointer cellOf(ArrayPointer element) {
  ArrayPointer cell(mxCreateCellMatrix(1, 1));
  mxSetCell(cell.get(), 0, element.release());
  return cell;
}

// Calls function(first, second) (both 1 x 1 cells holding the arguments) through cellfun. The
// result: the 1 x 1 cell holding what it returned; or, when it raised an error, `failure` holds
// the error's message and the result is null.
ArrayPointer callThroughCellfun(const Callables& c, const mxArray* function, const mxArray* first,
                                const mxArray* second, std::string& failure) {
  c.interruption.stopIfRequested();
  std::array<mxArray*, 7> in{const_cast<mxArray*>(function),
                             const_cast<mxArray*>(first),
                             const_cast<mxArray*>(second),
                             c.errorHandlerName.get(),
                             c.errorHandler.get(),
                             c.uniformOutputName.get(),
                             c.uniformOutput.get()};
  std::array<mxArray*, 1> out{};
  ArrayPointer trapped;
  c.host->callHost([&] {
    trapped.reset(mexCallMATLABWithTrap(1, out.data(), static_cast<int>(in.size()), in.data(),
                                        "cellfun"));
  });
  if (trapped) {
    c.interruption.stopIfRequested();  // a Ctrl-C that ended the call is no failure of it
    // An MException in MATLAB, a struct in Octave.
    ArrayPointer property(mxIsStruct(trapped.get()) ? nullptr
                                                     : mxGetProperty(trapped.get(), 0, "message"));
    failure = property ? textOf(property.get())
                       : textOf(mxIsStruct(trapped.get())
                                    ? mxGetField(trapped.get(), 0, "message")
                                    : nullptr);
    if (failure.empty()) failure = "the host's cellfun failed";
    return nullptr;
  }
  ArrayPointer result(out[0]);
  if (!result || !mxIsCell(result.get()) || mxGetNumberOfElements(result.get()) != 1) {
    failure = "the host's cellfun returned no result";
    return nullptr;
  }
  const mxArray* value = mxGetCell(result.get(), 0);
  if (value && mxIsStruct(value) && mxGetNumberOfFields(value) == 1 &&
      mxGetNumberOfElements(value) == 1) {
    if (const mxArray* error = mxGetField(value, 0, kErrorField)) {
      c.interruption.stopIfRequested();
      failure = textOf(mxIsStruct(error) ? mxGetField(error, 0, "message") : nullptr);
      if (failure.empty()) failure = "an error without a message";
      return nullptr;
    }
  }
  return result;
}

// The text of a handle, computed once.
std::string describe(const mxArray* handle) { return handle ? handleText(handle) : ""; }

class HandleCipher final : public ImageCipher {
 public:
  HandleCipher(std::shared_ptr<const Callables> callables, std::shared_ptr<ArrayPointer> keyCell,
               std::string name, chaosmix::ImageShape shape, std::size_t changes,
               std::vector<std::uint8_t> octets, std::ptrdiff_t change)
      : callables_(std::move(callables)),
        keyCell_(std::move(keyCell)),
        name_(std::move(name)),
        shape_(shape),
        changes_(changes),
        octets_(std::move(octets)),
        change_(change) {}

  std::string name() const override { return name_; }
  std::int32_t rounds() const override { return 0; }
  chaosmix::ImageShape shape() const override { return shape_; }

  void encrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    call(Direction::encrypt, image, imageLayout, out, outLayout);
  }
  void decrypt(std::span<const std::uint8_t> image, const ImageLayout& imageLayout,
               std::span<std::uint8_t> out, const ImageLayout& outLayout) const override {
    call(Direction::decrypt, image, imageLayout, out, outLayout);
  }

  std::size_t keyChanges() const override { return changes_; }
  std::string keyChangeText(std::size_t index) const override {
    if (callables_->perturbKey) return "perturbkey(key, " + std::to_string(index) + ")";
    return ImageCipher::keyChangeText(flippedKeyBit(index, octets_.size()));
  }

  std::shared_ptr<const ImageCipher> withKeyChange(std::size_t index) const override {
    if (index >= changes_) throw std::out_of_range("no such key change");
    const mxArray* key = mxGetCell(keyCell_->get(), 0);
    std::shared_ptr<ArrayPointer> changed;
    if (callables_->perturbKey) {
      const ArrayPointer i = cellOf(ArrayPointer(mxCreateDoubleScalar(static_cast<double>(index))));
      std::string failure;
      ArrayPointer result = callThroughCellfun(*callables_, callables_->perturbKey,
                                               keyCell_->get(), i.get(), failure);
      if (!result)
        throw std::runtime_error("the perturbkey handle " + callables_->perturbText +
                                 " failed for i = " + std::to_string(index) + ": " + failure);
      changed = std::make_shared<ArrayPointer>(std::move(result));
    } else {
      changed = std::make_shared<ArrayPointer>(
          cellOf(keyLike(key, withFlippedKeyBit(octets_, index))));
    }
    return std::make_shared<HandleCipher>(callables_, std::move(changed), name_, shape_, changes_,
                                          octets_, static_cast<std::ptrdiff_t>(index));
  }

 private:
  // "the encrypt handle @xorcipher", with " under key change 5 (bit 5 of key octet 0)".
  std::string callText(Direction direction) const {
    const bool encrypting = direction == Direction::encrypt;
    std::string text = std::string("the ") + (encrypting ? "encrypt" : "decrypt") + " handle " +
                       (encrypting ? callables_->encryptText : callables_->decryptText);
    if (change_ >= 0) {
      const auto index = static_cast<std::size_t>(change_);
      text += " under key change " + std::to_string(index) + " (" + keyChangeText(index) + ")";
    }
    return text;
  }

  void call(Direction direction, std::span<const std::uint8_t> image,
            const ImageLayout& imageLayout, std::span<std::uint8_t> out,
            const ImageLayout& outLayout) const {
    const ImageLayout host = hostLayout(shape_);
    const std::array<mwSize, 3> dims{static_cast<mwSize>(shape_.rows),
                                      static_cast<mwSize>(shape_.columns),
                                      static_cast<mwSize>(shape_.planes)};
    ArrayPointer given(mxCreateNumericArray(shape_.planes == 1 ? 2 : 3, dims.data(),
                                            mxUINT8_CLASS, mxREAL));
    copyImage(image, imageLayout,
              {static_cast<std::uint8_t*>(mxGetData(given.get())), shape_.octets()}, host,
              shape_.rows, shape_.columns, shape_.planes);
    const ArrayPointer imageCell = cellOf(std::move(given));
    const mxArray* function =
        direction == Direction::encrypt ? callables_->encrypt : callables_->decrypt;
    std::string failure;
    const ArrayPointer result =
        callThroughCellfun(*callables_, function, imageCell.get(), keyCell_->get(), failure);
    if (!result) throw std::runtime_error(callText(direction) + " failed: " + failure);
    const mxArray* returned = mxGetCell(result.get(), 0);
    if (!returned)
      throw std::runtime_error(callText(direction) + " returned nothing; " + kWanted);
    const bool isImage =
        mxIsUint8(returned) && !mxIsComplex(returned) && !mxIsSparse(returned) &&
        mxGetNumberOfDimensions(returned) == (shape_.planes == 1 ? 2u : 3u) &&
        static_cast<std::size_t>(mxGetDimensions(returned)[0]) == shape_.rows &&
        static_cast<std::size_t>(mxGetDimensions(returned)[1]) == shape_.columns &&
        mxGetNumberOfElements(returned) == shape_.octets();
    if (!isImage)
      throw std::runtime_error(callText(direction) + " returned a " + extentsText(returned) + " " +
                               (mxIsComplex(returned) ? "complex " : "") +
                               mxGetClassName(returned) + " array for an image of " +
                               imageText(shape_) + "; " + kWanted);
    copyImage({static_cast<const std::uint8_t*>(mxGetData(returned)), shape_.octets()}, host, out,
              outLayout, shape_.rows, shape_.columns, shape_.planes);
  }

  static constexpr const char* kWanted = "it should return a real uint8 array of the image's size";

  std::shared_ptr<const Callables> callables_;
  std::shared_ptr<ArrayPointer> keyCell_;  // a 1 x 1 cell holding the key
  std::string name_;
  chaosmix::ImageShape shape_;
  std::size_t changes_;
  std::vector<std::uint8_t> octets_;  // the octets of a key whose bits are flipped
  std::ptrdiff_t change_;             // the key change this cipher is under, or -1
};

}  // namespace

bool isFunctionHandle(const mxArray* value) {
  return mxIsClass(value, "function_handle") && mxGetNumberOfElements(value) == 1;
}

std::string handleText(const mxArray* handle) {
  std::array<mxArray*, 1> in{const_cast<mxArray*>(handle)};
  std::array<mxArray*, 1> out{};
  const ArrayPointer trapped(mexCallMATLABWithTrap(1, out.data(), 1, in.data(), "func2str"));
  const ArrayPointer text(trapped ? nullptr : out[0]);
  std::string result = textOf(text.get());
  if (result.empty()) return "(a function handle)";
  return result[0] == '@' ? result : "@" + result;
}

const char* handleKeyCheck(const mxArray* key, bool perturbed) {
  if (perturbed) return nullptr;
  if (!(mxIsUint8(key) || mxIsChar(key)) || mxIsComplex(key) || mxIsSparse(key))
    return "A key other than a uint8 or char array needs 'perturbkey', @perturb: perturb(key, i) "
           "returns the i-th changed key (i from 0).";
  if (mxGetNumberOfElements(key) == 0) return "The key is empty: key sensitivity needs key bits.";
  // Octave's characters are octets; MATLAB's are UTF-16 code units.
  if (mxIsChar(key)) {
    const mxChar* chars = mxGetChars(key);
    for (std::size_t i = 0; i < mxGetNumberOfElements(key); ++i)
      if (!isOctet(static_cast<std::make_unsigned_t<mxChar>>(chars[i])))
        return "The characters of a char key should be below 256 (each is one key octet).";
  }
  return nullptr;
}

std::shared_ptr<const ImageCipher> handleCipher(const HandleCipherArguments& arguments,
                                                HostInterruption& host) {
  auto callables = std::make_shared<Callables>();
  callables->encrypt = arguments.encrypt;
  callables->decrypt = arguments.decrypt;
  callables->perturbKey = arguments.perturbKey;
  callables->encryptText = describe(arguments.encrypt);
  callables->decryptText = describe(arguments.decrypt);
  callables->perturbText = describe(arguments.perturbKey);
  ArrayPointer source(mxCreateString("@(e, varargin) struct('chaosmix_error', e)"));
  std::array<mxArray*, 1> in{source.get()};
  std::array<mxArray*, 1> out{};
  const ArrayPointer trapped(mexCallMATLABWithTrap(1, out.data(), 1, in.data(), "str2func"));
  if (trapped || !out[0]) throw std::runtime_error("The host could not make an error handler.");
  callables->errorHandler.reset(out[0]);
  callables->errorHandlerName.reset(mxCreateString("ErrorHandler"));
  callables->uniformOutputName.reset(mxCreateString("UniformOutput"));
  callables->uniformOutput.reset(mxCreateLogicalScalar(false));
  callables->interruption = host.interruption();
  callables->host = &host;

  const bool perturbed = arguments.perturbKey != nullptr;
  std::vector<std::uint8_t> octets;
  if (!perturbed) octets = keyOctets(arguments.key);
  const std::size_t changes = perturbed ? arguments.perturbations : octetKeyChanges(octets.size());
  auto keyCell = std::make_shared<ArrayPointer>(
      cellOf(ArrayPointer(mxDuplicateArray(arguments.key))));
  return std::make_shared<HandleCipher>(std::move(callables), std::move(keyCell), arguments.name,
                                        arguments.shape, changes, std::move(octets), -1);
}

}  // namespace chaosmix::frontend
