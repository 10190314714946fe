// Re-encoding of general streams without changing what they decode to: LZW
// stages replaced by Flate (verified before use), unencoded streams
// compressed with Flate, and a leading ASCII encoding stage dropped. The two
// passes themselves are declared in passes.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "filters/filter.hpp"

namespace vexa::optimize {

// Most bytes the stages up to an LZW stage may decode to, per stream.
inline constexpr std::uint64_t kMaxLzwDecodedBytes = 268'435'456;
// Work units charged to the run's budget per byte an LZW stream decodes to.
inline constexpr std::uint64_t kLzwUnitsPerByte = 8;
// Unencoded streams shorter than this are not worth compressing.
inline constexpr std::uint64_t kMinFlateDataBytes = 64;
// Flate streams are compressed again when their Flate stage decodes to at
// most this many bytes.
inline constexpr std::uint64_t kMaxRecompressedBytes = 268'435'456;
// The level of the optimiser's Flate encoder: the strongest of the fast
// levels. The levels above it search for the shortest encoding and take
// three to four times as long for about 1.5% fewer bytes.
inline constexpr int kFlateLevel = 9;
// Streams compressed again per batch, and the threads that share a batch.
inline constexpr std::size_t kRecompressBatch = 64;
inline constexpr std::size_t kRecompressThreads = 4;

// The bytes Flate-compressed by the strong encoder, at kFlateLevel.
std::vector<std::uint8_t> strong_flate_bytes(std::span<const std::uint8_t> bytes);
// As cos::Stream::flate, with the strong encoder.
cos::Stream strong_flate(cos::Dictionary dict, std::span<const std::uint8_t> bytes);

// The stream with the data of its Flate stage compressed again by the
// strong encoder (the stage's parameters and the later stages unchanged),
// and any ASCIIHex or ASCII85 stages before it decoded away; none when the
// chain does not begin with Flate after such stages, the data do not decode
// completely within `limit` bytes (the bytes the decoding took are added to
// `decoded`), the new data are not shorter, or they do not read back to the
// same bytes. Images are left to recompress_flate_image (none for them).
std::optional<cos::Stream> recompress_flate(const cos::Stream& stream, std::uint64_t limit,
                                            std::uint64_t& decoded);

// How an image's samples lie in rows, for a PNG row predictor: `params`
// names the predictor that chooses each row's filter, with the image's
// components, bits and width; `row_bytes` is the length of one row.
struct ImageRows {
  filters::DecodeParams params;
  std::uint64_t height = 0;
  std::uint64_t row_bytes = 0;
};

// The rows of an image stored with Flate alone and no parameters, whose
// colour space gives the components of a sample (a stencil mask has one of
// one bit); none for any other stream.
std::optional<ImageRows> image_rows(const cos::Document& document, const cos::Dictionary& dict);

// The image with its Flate data compressed again (at a middle level: on
// image rows the strong level costs several times as much for little),
// with or without a PNG row predictor, whichever a quick compression finds
// smaller; none when that does not store smaller than the image as it is, its data do not decode
// completely within `limit` bytes to exactly `rows` whole rows (the bytes
// the decoding took are added to `decoded`), or the new data do not read
// back to the same samples.
std::optional<cos::Stream> recompress_flate_image(const cos::Stream& stream, const ImageRows& rows,
                                                  std::uint64_t limit, std::uint64_t& decoded);

// Whether the stream is an image of JPEG data alone (DCTDecode and at most
// its parameter dictionary).
bool is_plain_jpeg(const cos::Dictionary& dict);

// The JPEG image with its data written again by optimise_jpeg_coding
// (jpeg_coding.hpp), its dictionary unchanged; none when that gives none.
std::optional<cos::Stream> recompress_jpeg(const cos::Stream& stream, std::uint64_t limit,
                                           std::uint64_t& decoded);

// The filter names of a /Filter value that is a direct name or an array of
// direct names (in chain order); none for anything else, absent included.
std::optional<std::vector<std::string>> filter_names_array(const cos::Object* filter);

// Whether any of the names is Crypt.
bool has_crypt(std::span<const std::string> names);

// The parameters a Flate stage takes over from an LZW stage: a copy of the
// LZW parameter dictionary without /EarlyChange when it names a predictor
// (Predictor 2 or more); none otherwise.
std::optional<cos::Dictionary> flate_parms_from_lzw(const cos::Dictionary* lzw_parms);

// The /Filter array of a chain whose stages up to `lzw_stage` are replaced by
// one Flate stage: /FlateDecode followed by the names after that stage.
cos::Object filter_array_with_flate(std::span<const std::string> names, std::size_t lzw_stage);

// The /DecodeParms array that goes with filter_array_with_flate: the Flate
// parameters (or null), then a copy of each later stage's parameters (or
// null); none when every entry would be null.
std::optional<cos::Object> parms_array_with_flate(const std::optional<cos::Dictionary>& flate_parms,
                                                  std::span<const std::optional<cos::Dictionary>> stage_parms,
                                                  std::size_t lzw_stage);

// The stream without its leading ASCIIHexDecode or ASCII85Decode stage when
// that makes its written size strictly smaller; none otherwise, and always
// for images, object streams, streams with /DecodeParms and chains of fewer
// than two direct names.
std::optional<cos::Stream> strip_ascii_filter(const cos::Stream& stream);

}  // namespace vexa::optimize
