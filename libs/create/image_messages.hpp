// Every text the decoding of image files shows of its own; each is shown
// after the file's name ("{name}: {text}").
#pragma once

#include <string_view>

namespace vexa::create::image_messages {

inline constexpr std::string_view kUnknownKind = "use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image";
inline constexpr std::string_view kTooLarge = "image too large";
inline constexpr std::string_view kNoMemory = "not enough memory for this image";
inline constexpr std::string_view kPaletteOutput = "unexpected palette output";
// The limit a decoded image may take, in MiB.
inline constexpr std::string_view kOverByteCap = "the image would take more than {} MiB decoded";

inline constexpr std::string_view kTiffSampleFormat = "this TIFF sample format isn't supported";
// The colour type and bits as in Palette(8).
inline constexpr std::string_view kTiffColourType = "{} TIFF images aren't supported yet";
inline constexpr std::string_view kTiffPagesTotal = "the TIFF's pages take more than {} MiB together";
inline constexpr std::string_view kGifScreen = "the GIF's screen is larger than 4096×4096 pixels";
inline constexpr std::string_view kGifNoImage = "the GIF holds no image";

inline constexpr std::string_view kBmpDamaged = "a damaged BMP file";
inline constexpr std::string_view kBmpHeader = "this BMP header isn't supported";
inline constexpr std::string_view kBmpFormat = "this BMP pixel format isn't supported";
inline constexpr std::string_view kBmpSize = "unusual BMP image size";

inline constexpr std::string_view kNotJpeg = "not a JPEG file";
inline constexpr std::string_view kJpegMarker = "truncated JPEG marker";
inline constexpr std::string_view kJpegSegmentLength = "truncated JPEG segment length";
inline constexpr std::string_view kJpegInvalidLength = "invalid JPEG segment length";
inline constexpr std::string_view kJpegSegment = "truncated JPEG segment";
inline constexpr std::string_view kJpegFrame = "bad frame header";
inline constexpr std::string_view kJpegNoSize = "no image size";
inline constexpr std::string_view kJpegComponents = "{} colour components are not supported";
// A JPEG that can't be stored as it is (not baseline or progressive 8-bit)
// and that the decoder could not read either.
inline constexpr std::string_view kJpegUndecodable = "this JPEG can't be decoded ({})";

inline constexpr std::string_view kJp2NoHeader = "a JPEG 2000 file without a header";
inline constexpr std::string_view kJp2NoSize = "a JPEG 2000 file without image size";
inline constexpr std::string_view kJp2BadHeader = "bad image header";
inline constexpr std::string_view kJp2Damaged = "a damaged JPEG 2000 codestream";
inline constexpr std::string_view kJp2Size = "unusual JPEG 2000 image size";

inline constexpr std::string_view kPcxHeader = "a damaged PCX header";
inline constexpr std::string_view kPcxLayout = "this PCX plane layout is not supported";
inline constexpr std::string_view kPcxSize = "unusual PCX image size";
inline constexpr std::string_view kPcxBody = "a damaged PCX body";

}  // namespace vexa::create::image_messages
