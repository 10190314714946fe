// Every text the creation module shows of its own.
#pragma once

#include <string_view>

namespace vexa::create::messages {

inline constexpr std::string_view kInvalidPageSizeOrCount = "invalid page size or count";
inline constexpr std::string_view kInvalidPageCount = "invalid page count";
inline constexpr std::string_view kInvalidPageSize = "invalid page size";
inline constexpr std::string_view kNoPageTree = "the new document has no page tree";
// Put at the top of a text whose undrawable characters were replaced.
inline constexpr std::string_view kReplacedNotice =
    "Characters Helvetica can't draw are written as [U+XXXX] code points.";
// Where an undrawable character of a text was found; the line is 1-based.
inline constexpr std::string_view kTextLine = "the text (line {})";
inline constexpr std::string_view kInvalidImageDpi = "image DPI must be finite and between 1 and 1200";
inline constexpr std::string_view kNoImages = "no images";
// Of an image file that decodes to no image at all.
inline constexpr std::string_view kFileHasNoImage = "the file has no image";
// What the information dictionary names as the producer.
inline constexpr std::string_view kProducer = "VEXA";

}  // namespace vexa::create::messages
