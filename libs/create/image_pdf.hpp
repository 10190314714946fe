// Images as PDF content: decoded images stored as image XObjects (1-bit
// black-and-white images Flate or CCITT Group 4 compressed, ICC profiles
// shared through a cache, alpha as a soft mask, JPEG and JPEG 2000 data
// stored unchanged), documents of one page per image, and single images
// added to an existing document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "create/create.hpp"
#include "create/image_decode.hpp"

namespace vexa::create {

// The ICC profile streams already written into one document, each with the
// profile bytes it was made from.
struct CachedProfile {
  cos::Bytes profile;
  cos::ObjectId stream;
};
using ProfileCache = std::vector<CachedProfile>;

// Stores the image as an image XObject (after any new ICC profile stream
// and its soft mask) and returns its reference. Image content never makes
// it fail: an unusable profile is dropped, a failed Group 4 encoding falls
// back to Flate.
cos::ObjectId image_xobject_with_icc(cos::Document& document, DecodedImage image, ProfileCache& cache);

// The bytes a stream object of this dictionary and `data_length` bytes of
// data takes, counting the dictionary as the object writer writes it.
std::uint64_t encoded_size(const cos::Dictionary& dictionary, std::uint64_t data_length);

// One image file to turn into pages: the name (used in messages and for the
// title) and the whole file.
struct ImageFile {
  std::string name;
  cos::BytesView bytes;
};

// The resolutions a caller may impose on every image, in dots per inch.
inline constexpr double kMinImageDpi = 1;
inline constexpr double kMaxImageDpi = 1200;

// A new document of one page per image (every page of a TIFF), each page
// the image's size at `dpi` or else at its own resolution, the longer side
// held to 14400 points. Images are decoded one at a time (a TIFF page by
// page), each stored before the next is read; the first file that fails ends
// the call with its error.
std::expected<cos::Document, CreateError> images_to_pdf(const std::vector<ImageFile>& files,
                                                        std::optional<double> dpi);

// An image XObject stored in an existing document and the image's natural
// size in points at its own resolution.
struct PlacedImage {
  cos::ObjectId id;
  double width = 0;
  double height = 0;
};

// Adds the first image of the file to the document; adds no page.
std::expected<PlacedImage, CreateError> image_to_pdf(cos::Document& document, std::string_view name,
                                                     cos::BytesView bytes);

}  // namespace vexa::create
