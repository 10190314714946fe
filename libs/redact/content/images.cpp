// Redacting image XObjects: keeping, removing or blanking the covered pixels.
#include "redact/content/images.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "content/matrix.hpp"
#include "redact/content/images_internal.hpp"

namespace vexa::redact {

namespace {

// Overlap of positive width and height; a box side that is not a number
// gives way to the mark's own side.
bool overlaps(const Rect& box, const Rect& mark) {
  auto side = [](double b, double m) { return std::isnan(b) ? m : b; };
  const double x0 = std::max(side(box[0], mark[0]), mark[0]);
  const double x1 = std::min(side(box[2], mark[2]), mark[2]);
  const double y0 = std::max(side(box[1], mark[1]), mark[1]);
  const double y1 = std::min(side(box[3], mark[3]), mark[3]);
  return x0 < x1 && y0 < y1;
}

bool overlaps_any(const Rect& box, std::span<const Rect> marks) {
  for (const Rect& mark : marks) {
    if (overlaps(box, mark)) return true;
  }
  return false;
}

// Calls `fn(row, column)` for every pixel whose box under the CTM overlaps
// a mark; rows whose band misses every mark are passed over whole.
template <class Fn>
void for_each_covered_pixel(const Matrix& ctm, std::span<const Rect> marks, std::uint64_t width,
                            std::uint64_t height, Fn&& fn) {
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  for (std::uint64_t r = 0; r < height; ++r) {
    const double y0 = 1.0 - static_cast<double>(r + 1) / h;
    const double y1 = 1.0 - static_cast<double>(r) / h;
    if (!overlaps_any(content::transform_rect(ctm, {0.0, y0, 1.0, y1}), marks)) continue;
    for (std::uint64_t c = 0; c < width; ++c) {
      const Rect cell{static_cast<double>(c) / w, y0, static_cast<double>(c + 1) / w, y1};
      if (overlaps_any(content::transform_rect(ctm, cell), marks)) fn(r, c);
    }
  }
}

enum class Chain : std::uint8_t { None, General, Ccitt, Jbig2, Unsupported };

bool is_name_of_general_filter(const cos::Object& value) {
  const auto name = value.as_name();
  return name && is_general_filter(*name);
}

bool is_fax(std::string_view name) { return name == "CCITTFaxDecode" || name == "CCF"; }

// The class of a stream's filter chain, from /Filter as stored.
Chain classify_filters(const cos::Dictionary& image) {
  const cos::Object* filter = image.get("Filter");
  if (filter == nullptr) return Chain::None;
  if (auto name = filter->as_name()) {
    if (is_general_filter(*name)) return Chain::General;
    if (*name == "Crypt") return Chain::None;
    if (is_fax(*name)) return Chain::Ccitt;
    if (*name == "JBIG2Decode") return Chain::Jbig2;
    return Chain::Unsupported;
  }
  const cos::Array* items = filter->as_array();
  if (items == nullptr) return Chain::Unsupported;
  std::vector<const cos::Object*> chain;
  for (const cos::Object& item : *items) {
    if (!item.is_name("Crypt")) chain.push_back(&item);
  }
  if (chain.empty()) return Chain::None;
  const bool leading_general = std::all_of(
      chain.begin(), chain.end() - 1, [](const cos::Object* f) { return is_name_of_general_filter(*f); });
  if (!leading_general) return Chain::Unsupported;
  const cos::Object& last = *chain.back();
  if (is_name_of_general_filter(last)) return Chain::General;
  if (auto name = last.as_name()) {
    if (is_fax(*name)) return Chain::Ccitt;
    if (*name == "JBIG2Decode") return Chain::Jbig2;
  }
  return Chain::Unsupported;
}

bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// An image decoded for redaction, with its sample layout.
struct Decoded {
  cos::Bytes samples;
  images::Size size;
  std::uint64_t bits_per_pixel = 0;
  std::uint64_t stride = 0;
  std::uint8_t fill = 0;
  bool one_bit = false;
  bool from_jbig2 = false;
};

// The fill of a mask: 0 when /Decode starts with 1 (so that a blanked
// pixel paints nothing either way), else 1.
std::uint8_t mask_fill(const cos::Document& document, const cos::Dictionary& image) {
  const cos::Object* decode = image.get("Decode");
  if (decode == nullptr) return 1;
  const cos::ObjectPtr resolved = document.resolve(*decode);
  const cos::Array* items = resolved->as_array();
  if (items == nullptr || items->empty()) return 1;
  const std::optional<double> first = document.resolve(items->front())->as_number();
  return first && *first == 1.0 ? 0 : 1;
}

// Reads and decodes an image that can be redacted pixel by pixel; none
// when it cannot (the image then stops being drawn).
std::optional<Decoded> decode_for_redaction(const cos::Document& document, const cos::Stream& image,
                                            cos::DecodeBudget& budget) {
  const cos::Dictionary& dict = image.dict;
  if (dict.contains("SMask") || dict.contains("Mask")) return std::nullopt;
  const Chain chain = classify_filters(dict);
  if (chain == Chain::Unsupported) return std::nullopt;
  if (chain == Chain::Ccitt) {
    const std::optional<filters::ccitt::Params> params = cos::ccitt_params(document, image);
    if (!params) return std::nullopt;
    if (params->k >= 0 && params->encoded_byte_align) return std::nullopt;
  }
  const std::optional<images::Size> size = images::image_size(document, dict);
  if (!size) return std::nullopt;

  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  if (!images::is_image_mask(document, dict)) {
    const std::optional<std::uint8_t> facts = image_facts(document, dict);
    if (!facts) return std::nullopt;
    components = *facts;
    const std::optional<std::int64_t> bpc = dict.get_integer("BitsPerComponent");
    if (!bpc || (*bpc != 1 && *bpc != 2 && *bpc != 4 && *bpc != 8 && *bpc != 16)) return std::nullopt;
    bits = static_cast<std::uint64_t>(*bpc);
    if (chain == Chain::Jbig2 && (components != 1 || bits != 1)) return std::nullopt;
  }

  Decoded decoded;
  decoded.size = *size;
  decoded.bits_per_pixel = components * bits;
  decoded.one_bit = decoded.bits_per_pixel == 1;
  decoded.from_jbig2 = chain == Chain::Jbig2;
  std::uint64_t row_bits = 0;
  std::uint64_t total = 0;
  if (!mul(size->width, decoded.bits_per_pixel, row_bits) || !add(row_bits, 7, decoded.stride))
    return std::nullopt;
  decoded.stride /= 8;
  if (!mul(decoded.stride, size->height, total)) return std::nullopt;

  std::uint64_t limit = 0;
  if (chain == Chain::Ccitt) {
    std::uint64_t wide = 0;
    if (!add(size->width, 4, wide) || !mul(wide, size->height, limit) ||
        !add(limit, images::kDecodeSlack, limit)) {
      return std::nullopt;
    }
  } else {
    std::uint64_t sum = 0;
    if (!add(total, size->height, sum) || !mul(sum, 3, limit) || !add(limit, images::kDecodeSlack, limit)) {
      return std::nullopt;
    }
  }
  auto samples = document.decode_image_stream(budget, image, limit);
  if (!samples || samples->empty() || samples->size() < total) return std::nullopt;
  samples->resize(total);
  decoded.samples = std::move(*samples);
  decoded.fill = images::is_image_mask(document, dict) ? mask_fill(document, dict) : 0;
  return decoded;
}

// Calls `fn(byte, mask)` for each byte that holds bits of the pixel.
template <class Fn>
void for_each_pixel_byte(Decoded& image, std::uint64_t row, std::uint64_t column, Fn&& fn) {
  std::uint64_t bit = row * image.stride * 8 + column * image.bits_per_pixel;
  std::uint64_t left = image.bits_per_pixel;
  while (left > 0) {
    const std::uint64_t index = bit / 8;
    const unsigned offset = static_cast<unsigned>(bit % 8);
    const unsigned take = static_cast<unsigned>(std::min<std::uint64_t>(left, 8 - offset));
    const unsigned ones = (1u << take) - 1;
    const std::uint8_t mask = static_cast<std::uint8_t>(ones << (8 - offset - take));
    fn(image.samples[index], mask);
    bit += take;
    left -= take;
  }
}

}  // namespace

namespace images {

std::optional<std::uint64_t> image_dimension(const cos::Document& document, const cos::Dictionary& image,
                                             std::string_view key) {
  const cos::Object* value = image.get(key);
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int64_t> n = document.resolve(*value)->as_integral();
  if (!n || *n <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

std::optional<Size> image_size(const cos::Document& document, const cos::Dictionary& image) {
  const auto width = image_dimension(document, image, "Width");
  const auto height = image_dimension(document, image, "Height");
  if (!width || !height || *width > kMaxPixels / *height) return std::nullopt;
  return Size{*width, *height};
}

bool is_image_mask(const cos::Document& document, const cos::Dictionary& image) {
  const cos::Object* value = image.get("ImageMask");
  return value != nullptr && document.resolve(*value)->as_bool() == true;
}

ImageRedaction redact_image(const cos::Document& document, const cos::Stream& image, const Matrix& ctm,
                            std::span<const Rect> marks, cos::DecodeBudget& budget) {
  std::optional<Decoded> decoded = decode_for_redaction(document, image, budget);
  if (!decoded) return Remove{};
  std::uint64_t blanked = 0;
  const bool fill_ones = decoded->fill != 0;
  for_each_covered_pixel(
      ctm, marks, decoded->size.width, decoded->size.height, [&](std::uint64_t row, std::uint64_t column) {
        for_each_pixel_byte(*decoded, row, column, [&](std::uint8_t& byte, std::uint8_t mask) {
          byte = fill_ones ? (byte | mask) : (byte & static_cast<std::uint8_t>(~mask));
        });
        ++blanked;
      });
  if (blanked == 0) return Keep{};
  cos::Dictionary dict = image.dict;
  dict.remove("Length");
  dict.remove("DecodeParms");
  dict.remove("Alternates");
  return encode_image(std::move(dict), decoded->samples, decoded->size.width, decoded->size.height,
                      decoded->one_bit, decoded->from_jbig2);
}

std::uint64_t pixels_left_under_marks(const cos::Document& document, const cos::Stream& image,
                                      const Matrix& ctm, std::span<const Rect> marks,
                                      cos::DecodeBudget& budget) {
  // Geometry first: an image that only touches the marks leaves nothing
  // under them, whatever its kind.
  std::optional<Size> size = image_size(document, image.dict);
  if (!size) return 1;
  bool covered = false;
  for_each_covered_pixel(ctm, marks, size->width, size->height,
                         [&](std::uint64_t, std::uint64_t) { covered = true; });
  if (!covered) return 0;
  std::optional<Decoded> decoded = decode_for_redaction(document, image, budget);
  if (!decoded) return 1;
  const bool fill_ones = decoded->fill != 0;
  std::uint64_t left = 0;
  for_each_covered_pixel(
      ctm, marks, decoded->size.width, decoded->size.height, [&](std::uint64_t row, std::uint64_t column) {
        bool shows = false;
        for_each_pixel_byte(*decoded, row, column, [&](std::uint8_t& byte, std::uint8_t mask) {
          const std::uint8_t bits = byte & mask;
          shows = shows || (fill_ones ? bits != mask : bits != 0);
        });
        if (shows) ++left;
      });
  return left;
}

}  // namespace images

std::optional<std::uint8_t> image_facts(const cos::Document& document, const cos::Dictionary& image) {
  const cos::Object* entry = image.get("ColorSpace");
  if (entry == nullptr) return std::nullopt;
  const cos::ObjectPtr space = document.resolve(*entry);
  std::optional<std::string_view> name = space->as_name();
  const cos::Array* items = space->as_array();
  if (!name && items != nullptr && !items->empty()) name = items->front().as_name();
  if (!name) return std::nullopt;
  static constexpr std::array<std::string_view, 6> kOne = {"DeviceGray", "G", "CalGray",
                                                           "Indexed",    "I", "Separation"};
  static constexpr std::array<std::string_view, 4> kThree = {"DeviceRGB", "RGB", "CalRGB", "Lab"};
  if (std::ranges::find(kOne, *name) != kOne.end()) return 1;
  if (std::ranges::find(kThree, *name) != kThree.end()) return 3;
  if (*name == "DeviceCMYK" || *name == "CMYK") return 4;
  if (*name == "ICCBased" && items != nullptr && items->size() >= 2) {
    const cos::ObjectPtr profile = document.resolve((*items)[1]);
    const cos::Stream* stream = profile->as_stream();
    if (stream == nullptr) return std::nullopt;
    const std::optional<std::int64_t> n = stream->dict.get_integer("N");
    if (n == 1 || n == 3 || n == 4) return static_cast<std::uint8_t>(*n);
  }
  return std::nullopt;
}

}  // namespace vexa::redact
