/*
 * Finds and exports the images of a PDF document and tells whether a file equals such an export.
 * One path starts at an object, follows its resources through nested forms and answers the id of
 * the image with the largest pixel area; another turns an image id into file bytes, copying JPEG
 * 2000 data as stored and leaving other images to the extractor. The comparison reuses that same
 * export, so a match means the export would give exactly these bytes now. The search shares one
 * visited set and one best candidate across its whole recursion.
 */
#include "engine/export/image_files.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "create/image_decode.hpp"

namespace vexa::engine {

namespace export_ {

namespace {

// The stored bytes of a stream, empty when its range lies outside its buffer.
cos::Bytes stored_bytes(const cos::Stream& stream) {
  const cos::BytesView bytes = stream.data.bytes();
  return cos::Bytes(bytes.begin(), bytes.end());
}

// Export and comparison both branch on this test, so they must keep sharing it. Only a filter
// given as a single name counts; an image with a filter array takes the general path.
bool is_jpx_image(const cos::Stream& stream) {
  const cos::Object* filter = stream.dict.get("Filter");
  return stream.dict.get_name("Subtype") == std::optional<std::string_view>("Image") && filter &&
         filter->is_name("JPXDecode");
}

// /Width or /Height as an integer: an Integer, or a finite Real with an
// integral value.
std::optional<std::int64_t> integer_of(const cos::Object* value) {
  if (!value) return std::nullopt;
  if (value->kind() == cos::Kind::Integer) return value->as_integer();
  if (value->kind() == cos::Kind::Real) {
    const double real = *value->as_real();
    // 640.0 gives 640, while 640.5, infinity and NaN give nothing.
    if (!std::isfinite(real) || std::trunc(real) != real) return std::nullopt;
    // The bounds lie just inside the signed 64-bit range (about 9.22e18); converting a double
    // beyond that range would be undefined behaviour.
    if (real >= 9.2e18 || real <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(real);
  }
  return std::nullopt;
}

}  // namespace

std::expected<create::extract::ImageFile, std::string> image_xobject_bytes(const cos::Document& document,
                                                                           std::uint32_t number,
                                                                           std::uint16_t generation) {
  const cos::ObjectPtr object = document.get_object(number, generation);
  if (const cos::Stream* stream = object->as_stream(); stream && is_jpx_image(*stream)) {
    return create::extract::ImageFile{"jp2", stored_bytes(*stream)};
  }
  cos::DecodeBudget budget = document.decode_budget();
  return create::extract::image_bytes(document, number, generation, budget);
}

std::optional<cos::Dictionary> resources_of(const cos::Document& document, std::uint32_t number,
                                            std::uint16_t generation) {
  const cos::ObjectPtr object = document.get_object(number, generation);
  const cos::Dictionary* dict = object->as_dictionary();
  if (!dict) {
    // A form keeps its resources in its stream dictionary, a page in a plain one; both are
    // accepted.
    if (const cos::Stream* stream = object->as_stream()) dict = &stream->dict;
  }
  if (!dict) return std::nullopt;
  const cos::Object* resources = dict->get("Resources");
  if (!resources) return std::nullopt;
  return document.resolve_dictionary(*resources);
}

void walk_image_resources(const cos::Document& document, const cos::Dictionary& resources,
                          std::uint32_t depth, std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& visited,
                          std::optional<LargestImage>& best) {
  // The starting resources have depth 0 and each nested form adds 1; a depth equal to the limit is
  // still walked.
  if (depth > kMaxImageWalkDepth) return;
  const cos::Object* entry = resources.get("XObject");
  if (!entry) return;
  const std::optional<cos::Dictionary> xobjects = document.resolve_dictionary(*entry);
  if (!xobjects) return;
  for (const auto& item : xobjects->entries()) {
    const std::optional<cos::ObjectId> id = item.value.as_reference();
    // Marking the id before the object is loaded ends cycles of forms and looks at a shared image
    // once. Entries that are not references are passed over, as the result has to be an object id.
    if (!id || !visited.insert(*id).second) continue;
    const cos::ObjectPtr object = document.get_object(id->number, id->generation);
    const cos::Stream* stream = object->as_stream();
    if (!stream) continue;
    const std::optional<std::string_view> subtype = stream->dict.get_name("Subtype");
    if (subtype == std::optional<std::string_view>("Form")) {
      if (auto inner = resources_of(document, id->number, id->generation)) {
        walk_image_resources(document, *inner, depth + 1, visited, best);
      }
    } else if (subtype == std::optional<std::string_view>("Image")) {
      const std::optional<std::int64_t> width = integer_of(stream->dict.get("Width"));
      const std::optional<std::int64_t> height_given = integer_of(stream->dict.get("Height"));
      // A missing height is let through here, becomes 0 below and is then dropped with the other
      // empty images, as is a negative width.
      if (!width || (height_given && *height_given < 0)) continue;
      const std::uint64_t w = *width < 0 ? 0 : static_cast<std::uint64_t>(*width);
      const std::uint64_t h = height_given ? static_cast<std::uint64_t>(*height_given) : 0;
      if (w == 0 || h == 0) continue;
      // The area saturates instead of wrapping: 2^40 by 2^40 would wrap to 0 and lose to a tiny
      // image.
      const std::uint64_t area = w > std::numeric_limits<std::uint64_t>::max() / h
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : w * h;
      // The comparison is strict, so among images of equal area the first one met stays.
      if (!best || area > best->area) best = LargestImage{area, *id};
    }
  }
}

std::optional<cos::ObjectId> walk_images(const cos::Document& document, std::uint32_t number,
                                         std::uint16_t generation) {
  // The starting object counts as visited, so a form that refers back to it is not walked again.
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited{cos::ObjectId{number, generation}};
  const std::optional<cos::Dictionary> resources = resources_of(document, number, generation);
  if (!resources) return std::nullopt;
  std::optional<LargestImage> best;
  walk_image_resources(document, *resources, 0, visited, best);
  if (!best) return std::nullopt;
  return best->id;
}

}  // namespace export_

namespace {

// The caller guarantees that at + count lies within the bytes and that count is at most 4. The
// bytes 0x02 0x80 give 640.
std::uint32_t big_endian(cos::BytesView bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// The pixel size of a PNG from its header chunk, or of a JPEG from its
// first frame header; none for other files or an unreadable header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> header_size(cos::BytesView file) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // After the 8-byte signature come the chunk's length and type, 4 bytes each, so width starts at
  // 16, height at 20, and 24 bytes suffice.
  if (file.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), file.begin())) {
    return std::pair{big_endian(file, 16, 4), big_endian(file, 20, 4)};
  }
  if (file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD8) {
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
      if (file[at] != 0xFF) return std::nullopt;
      const std::uint8_t marker = file[at + 1];
      // Extra 0xFF bytes may pad a marker; moving on by one lets the last of them start it.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // These markers stand alone, with no length field to read.
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        at += 2;
        continue;
      }
      const std::uint32_t length = big_endian(file, at + 2, 2);
      // The three codes left out share the range but carry no picture size.
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        // The 7 bytes are the length field (2), precision (1), height (2) and width (2); with the
        // marker they end at at + 9.
        if (at + 9 > file.size() || length < 7) return std::nullopt;
        // The frame header stores height before width, hence the reversed offsets.
        return std::pair{big_endian(file, at + 7, 2), big_endian(file, at + 5, 2)};
      }
      // Scan data or the end of the image before a frame header leaves no size to report.
      if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
      // The length counts its own two bytes but not the marker: a segment at 2 with length 16
      // leads to 20.
      at += 2 + length;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Cheap checks run first: generation, type and pixel size must agree before the image is exported
// and compared byte by byte.
bool image_xobject_matches(const cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           cos::BytesView file) {
  if (document.overlay_generation(number) != generation) return false;
  const cos::ObjectPtr object = document.get_object(number, generation);
  const cos::Stream* stream = object->as_stream();
  if (!stream) return false;
  if (export_::is_jpx_image(*stream)) {
    // Stored data are compared in place, without the copy an export would make.
    const cos::BytesView stored = stream->data.bytes();
    return stored.size() == file.size() && std::equal(stored.begin(), stored.end(), file.begin());
  }
  if (stream->dict.get_name("Subtype") != std::optional<std::string_view>("Image")) return false;
  const auto side = [&](std::string_view key) -> std::optional<std::uint32_t> {
    const std::optional<std::int64_t> value = export_::integer_of(stream->dict.get(key));
    // Sizes read from files are 32-bit, so a larger value is refused rather than cut down to one
    // that might match.
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  };
  const std::optional<std::uint32_t> width = side("Width");
  const std::optional<std::uint32_t> height = side("Height");
  if (!width || !height) return false;

  std::optional<std::pair<std::uint32_t, std::uint32_t>> size = header_size(file);
  if (!size) {
    // Other formats: the decoder reads the first image.
    auto decoded = create::decode_image_file("image", file, 1);
    if (!decoded || decoded->empty()) return false;
    size = std::pair{decoded->front().width, decoded->front().height};
  }
  if (size->first != *width || size->second != *height) return false;
  auto exported = export_::image_xobject_bytes(document, number, generation);
  if (!exported) return false;
  return exported->bytes.size() == file.size() &&
         std::equal(exported->bytes.begin(), exported->bytes.end(), file.begin());
}

}  // namespace vexa::engine
