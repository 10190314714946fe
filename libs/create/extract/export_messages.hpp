// Every text the image export shows of its own.
#pragma once

#include <string_view>

namespace vexa::create::extract::messages {

inline constexpr std::string_view kNotAnImage = "not an image";
inline constexpr std::string_view kNoSize = "the image has no size";
// Width, then height.
inline constexpr std::string_view kTooLarge = "{} × {} is too large to export";
// Filled with the bit count.
inline constexpr std::string_view kBadBitsPerComponent = "{} bits per component isn't supported";
inline constexpr std::string_view kShortData = "the image data is shorter than its size says";

// Colour spaces.
inline constexpr std::string_view kNoColourSpace = "the image has no colour space";
// For a value that is neither a name nor an array starting with a direct name.
inline constexpr std::string_view kDamagedColourSpace = "a damaged colour space";
// The family's name.
inline constexpr std::string_view kUnsupportedFamily = "{} images can't be exported yet";
// Given whether the inner Indexed space is a bare name or an array.
inline constexpr std::string_view kNestedIndexed = "nested indexed colour spaces aren't valid";
// Covers a hival that is absent, not an integer or outside 0 to 255.
inline constexpr std::string_view kInvalidHival = "an indexed colour space with an invalid hival";
// Also used when the fourth element exists but is neither a string nor a stream.
inline constexpr std::string_view kNoLookup = "an indexed colour space without a lookup table";
// Only a table held in a stream leads here; one held in a string isn't measured.
inline constexpr std::string_view kBadLookup =
    "an indexed colour space with an oversized or damaged lookup table";
// The array has no second element, or that element isn't a stream. A profile that fails to decode
// doesn't count as damage.
inline constexpr std::string_view kDamagedIcc = "a damaged ICC colour space";
// Anything but 1, 3 or 4, including a missing N.
inline constexpr std::string_view kIccComponents = "an ICC colour space with an unusual number of components";

// JPEG 2000.
inline constexpr std::string_view kJpxUndecodable = "the JPEG 2000 image can't be decoded";
inline constexpr std::string_view kJpxSize = "the JPEG 2000 image isn't its dictionary's size";
inline constexpr std::string_view kJpxShort = "the JPEG 2000 image is shorter than its header says";
inline constexpr std::string_view kJpxMismatch =
    "the JPEG 2000 image doesn't match its dictionary's size or colour space";

// PNG output.
inline constexpr std::string_view kPngFailed = "the PNG file could not be written: {}";

}  // namespace vexa::create::extract::messages
