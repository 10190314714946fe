// The images of pages taken out as files: every image XObject that a list of
// pages draws, directly or through Form XObjects, exported once (on the
// first listed page that uses it) through decode_image_xobject, with the
// page, object and size of each, and the images that could not be exported
// with the reason. The document is only read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::create::extract {

// One exported image.
struct ExtractedImage {
  cos::Bytes bytes;
  std::string_view extension;  // "jpg" or "png"
  std::uint64_t page = 0;      // 0-based, from the caller's list
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One image that was found but not exported.
struct ImageFailure {
  std::uint64_t page = 0;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::string message;
};

// What one extraction gives, both lists in the order the images were met.
struct ImageExport {
  std::vector<ExtractedImage> images;
  std::vector<ImageFailure> failures;
};

// Form XObjects nested deeper than this below the page are not searched.
inline constexpr std::uint32_t kMaxFormDepth = 12;
// Exported file bytes of one extraction stop at max(2 × the source length,
// this).
inline constexpr std::uint64_t kMinOutputCap = 2'147'483'648;

inline constexpr std::string_view kOutputCapMessage = "more images than one export can hold";

// Exports the images of the 0-based pages (indexes past the end are
// skipped) whose shorter side has at least `min_side` pixels (0 admits
// every image). Never fails as a whole: an image that cannot be exported is
// an entry of `failures`; missing objects, unreadable resources and images
// below the minimum are left out silently.
ImageExport extract_page_images(const cos::Document& document, std::span<const std::uint64_t> pages,
                                std::uint32_t min_side);

// Receives each exported image as soon as it is made; answers false to end
// the extraction there.
using ImageSink = std::function<bool(ExtractedImage&&)>;

// extract_page_images handing the images to `sink` instead of keeping them
// (the answer's `images` stay empty), so that an export holds one image at a
// time.
ImageExport extract_page_images(const cos::Document& document, std::span<const std::uint64_t> pages,
                                std::uint32_t min_side, const ImageSink& sink);

// Appends the ids of the Image XObjects that the resources reach, each time
// one is met, following Form XObjects (each once per `forms_walked`) to
// kMaxFormDepth levels below `depth` 0.
void collect_image_ids(const cos::Document& document, const cos::Dictionary& resources, std::uint32_t depth,
                       std::set<cos::ObjectId>& forms_walked, std::vector<cos::ObjectId>& out);

// A copy of a dictionary, or of a stream's dictionary; none for other values.
std::optional<cos::Dictionary> as_dictionary(const cos::Object& value);

}  // namespace vexa::create::extract
