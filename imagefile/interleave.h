// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Conversions between the file formats' sample order (rows top to bottom, samples of a pixel
// side by side) and the host layout of Image (column-major, plane after plane), and the readers
// that leave an image in its file's order.

#include <chaosmix/imagefile/image_file.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chaosmix::imagefile {

// Throws ImageError unless the image has 1 or 3 planes, at least one cell, and octets that
// match its extents.
void checkWritable(const Image& image);

void checkWritable(const ImageView& image);

// Whether the view's samples lie in the files' own order (ImageLayout::interleaved), so that a
// writer can take its rows as they are.
bool inFileOrder(const ImageView& image);

// The image's samples in file order.
std::vector<std::uint8_t> interleave(const Image& image);
std::vector<std::uint8_t> interleave(const ImageView& image);

// An image of `planes` planes whose file-order samples, `stride` a pixel (the first `planes` of
// each taken), lie in `samples`, which it keeps.
LaidOutImage laidOut(std::size_t rows, std::size_t columns, std::size_t planes,
                     std::size_t stride, std::vector<std::uint8_t> samples);
// A decoded image in the host layout (a copy, unless it lies in the host layout already) and a
// host image as a laid-out one (no copy).
DecodedImage hostForm(DecodedLaidOutImage decoded);
DecodedLaidOutImage laidOutForm(DecodedImage decoded);

// The readers that leave the image in its file's order (decodeImageAsStored); decodePng,
// decodeTiff and decodePnm are these and hostForm.
DecodedLaidOutImage decodePngAsStored(std::span<const std::uint8_t> bytes);
DecodedLaidOutImage decodeTiffAsStored(std::span<const std::uint8_t> bytes);
DecodedLaidOutImage decodePnmAsStored(std::vector<std::uint8_t> bytes);

// The writers from an image in any layout (encodeImage).
std::vector<std::uint8_t> encodePng(const ImageView& image, EncodeEffort effort);
std::vector<std::uint8_t> encodeTiff(const ImageView& image, EncodeEffort effort);
std::vector<std::uint8_t> encodePnm(const ImageView& image);
// PGM/PPM where the image lies (encodeLaidOut), or nullopt where its samples are not in the
// files' order or the octets before them leave no room for the header.
std::optional<std::span<const std::uint8_t>> encodePnmInPlace(LaidOutImage& image);

// An image of `planes` planes from file-order samples with `stride` samples per pixel (the
// first `planes` of each pixel are taken).
Image deinterleave(std::size_t rows, std::size_t columns, std::size_t planes, std::size_t stride,
                   std::span<const std::uint8_t> samples);

// "the image has more cells than the ciphers take (N)", the reason every reader gives for an
// image beyond the ciphers' limit (kFoldMaxCells) before it takes any buffer for it.
std::string tooManyCells();
// Throws ImageError(tooManyCells()) when rows * columns exceeds the limit.
void checkCells(std::size_t rows, std::size_t columns);

// The size of a binary PGM/PPM file (maxval 255) whose header lies within `prefix`: the header
// and its image's samples; empty when the prefix holds no complete header of a readable file.
std::optional<std::size_t> pnmFileOctets(std::span<const std::uint8_t> prefix);

// The size of a BMP file whose headers lie within `prefix` (all of the file when shorter): where
// its pixel data ends, or its colour profile when that lies further. Throws ImageError where
// the headers already show a file the reader refuses (the reader's own reason).
std::size_t bmpFileOctets(std::span<const std::uint8_t> prefix);

// peekImageShape for the formats read by hand: the shape decodePnm / decodeBmp give for a file
// that begins with `head`, or nullopt where the head does not settle it (or the reader refuses
// the file). Never throw.
std::optional<ImageShape> peekPnmShape(std::span<const std::uint8_t> head);
std::optional<ImageShape> peekBmpShape(std::span<const std::uint8_t> head);

// The most octets a JPEG file that begins with `prefix` (all of it when `whole`) can hold for
// an image the reader takes: four octets per sample of the image its frame header declares and
// 64 MiB for other segments. Empty while the prefix ends before the frame header (which must lie
// within the first 64 MiB). Throws ImageError where the prefix already shows a file the reader
// refuses (the reader's own reason).
std::optional<std::size_t> jpegFileLimit(std::span<const std::uint8_t> prefix, bool whole);

}  // namespace chaosmix::imagefile
