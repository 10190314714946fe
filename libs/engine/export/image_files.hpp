// Image XObjects treated as image files: the bytes under which one can be
// written to a file, whether one holds the same image as the bytes of a
// given file (so that placing that file again can reuse it), and the
// largest image that a page draws.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_set>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::engine {

namespace export_ {

// Form XObjects nested deeper than this below the page are not searched for
// the largest image.
inline constexpr std::uint32_t kMaxImageWalkDepth = 12;

// The object as a file: a stream whose /Filter is the name /JPXDecode as
// its stored bytes with the extension "jp2" (empty when its range is bad);
// anything else as create::extract::image_bytes gives it under a budget of
// its own.
std::expected<create::extract::ImageFile, std::string> image_xobject_bytes(const cos::Document& document,
                                                                           std::uint32_t number,
                                                                           std::uint16_t generation);

// A copy of the object's own /Resources, resolved, when it is a dictionary
// or a stream's dictionary; inherited resources are not consulted.
std::optional<cos::Dictionary> resources_of(const cos::Document& document, std::uint32_t number,
                                            std::uint16_t generation);

// The largest image met so far: its area in pixels and its id.
struct LargestImage {
  std::uint64_t area = 0;
  cos::ObjectId id;
};

// Walks the resources' XObjects, each referenced object once per walk, and
// keeps the image of the largest area (the first met among equals).
void walk_image_resources(const cos::Document& document, const cos::Dictionary& resources,
                          std::uint32_t depth, std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& visited,
                          std::optional<LargestImage>& best);

// The page's largest image XObject, through its own resources and the Form
// XObjects they draw; none when there is none.
std::optional<cos::ObjectId> walk_images(const cos::Document& document, std::uint32_t number,
                                         std::uint16_t generation);

}  // namespace export_

// Whether the image XObject holds exactly the image of the file bytes: the
// generation must be the object's current one, a JPEG 2000 stream must hold
// the same bytes, and any other image must have the file's pixel size and
// be exported (image_xobject_bytes) to the very same bytes. Never fails.
bool image_xobject_matches(const cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           cos::BytesView file);

}  // namespace vexa::engine
