// Redacting image XObjects: keeping, removing or blanking the covered pixels.
#include "redact/content/images.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "content/matrix.hpp"
#include "filters/dct.hpp"
#include "filters/jpx.hpp"
#include "redact/content/images_internal.hpp"

namespace vexa::redact {

namespace {

// The most colorants a DeviceN space may name.
constexpr std::size_t kMaxColorants = 32;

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

enum class Chain : std::uint8_t { None, General, Ccitt, Jbig2, Dct, Jpx, Unsupported };

bool is_name_of_general_filter(const cos::Object& value) {
  const auto name = value.as_name();
  return name && is_general_filter(*name);
}

bool is_fax(std::string_view name) { return name == "CCITTFaxDecode" || name == "CCF"; }
bool is_dct(std::string_view name) { return name == "DCTDecode" || name == "DCT"; }

// The class of a stream's filter chain, from /Filter as stored.
Chain classify_filters(const cos::Dictionary& image) {
  const cos::Object* filter = image.get("Filter");
  if (filter == nullptr) return Chain::None;
  if (auto name = filter->as_name()) {
    if (is_general_filter(*name)) return Chain::General;
    if (*name == "Crypt") return Chain::None;
    if (is_fax(*name)) return Chain::Ccitt;
    if (*name == "JBIG2Decode") return Chain::Jbig2;
    if (is_dct(*name)) return Chain::Dct;
    if (*name == "JPXDecode") return Chain::Jpx;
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
    if (is_dct(*name)) return Chain::Dct;
    if (*name == "JPXDecode") return Chain::Jpx;
  }
  return Chain::Unsupported;
}

bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// What an image is drawn as: a picture (an image mask among them), the
// soft mask of one, or the stencil mask given as its /Mask.
enum class Role : std::uint8_t { Picture, SoftMask, StencilMask };

// An image decoded for redaction, with its sample layout and the value a
// blanked pixel takes.
struct Decoded {
  cos::Bytes samples;
  images::Size size;
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  std::uint64_t stride = 0;
  // Per component, the sample of a blanked pixel.
  std::vector<std::uint32_t> blank;
  bool one_bit = false;
  bool from_jbig2 = false;
  // Decoded from JPEG 2000: the dictionary is made to say what the data
  // said (colour space, bits, no /Decode) when the image is stored again.
  bool from_jpx = false;
  bool image_mask = false;
  // The alpha channel of JPEG 2000 data that /SMaskInData 1 makes the
  // image's soft mask: width bytes a row.
  std::optional<cos::Bytes> alpha;
};

// Whether /Decode starts with 1 (an inverted one-component decoding).
bool decode_inverted(const cos::Document& document, const cos::Dictionary& image) {
  const cos::Object* decode = image.get("Decode");
  if (decode == nullptr) return false;
  const cos::ObjectPtr resolved = document.resolve(*decode);
  const cos::Array* items = resolved->as_array();
  if (items == nullptr || items->empty()) return false;
  const std::optional<double> first = document.resolve(items->front())->as_number();
  return first && *first == 1.0;
}

// The sample of a blanked pixel of one component in each role: an image
// mask paints nothing there; a soft mask is opaque, and so is a stencil
// mask (0 paints), so that the picture's blanked pixels show; a picture's
// samples are 0.
std::uint32_t blank_sample(const cos::Document& document, const cos::Dictionary& image, Role role,
                           std::uint64_t bits) {
  const bool inverted = decode_inverted(document, image);
  const std::uint32_t ones = static_cast<std::uint32_t>((std::uint64_t{1} << bits) - 1);
  switch (role) {
    case Role::SoftMask:
      return inverted ? 0 : ones;
    case Role::StencilMask:
      return inverted ? 1 : 0;
    case Role::Picture:
      break;
  }
  if (images::is_image_mask(document, image)) return inverted ? 0 : 1;
  return 0;
}

// A blanked pixel of a picture with a colour-key /Mask: all samples 0,
// unless that colour is keyed out; then one component just above its
// range, so that the pixel is still painted. None when the ranges cannot
// be read.
std::optional<std::vector<std::uint32_t>> unkeyed_blank(const cos::Document& document, const cos::Array& ranges,
                                                         std::uint64_t components, std::uint64_t bits) {
  if (ranges.size() != 2 * components) return std::nullopt;
  const double top = static_cast<double>((std::uint64_t{1} << bits) - 1);
  std::vector<double> numbers;
  for (const cos::Object& item : ranges) {
    const std::optional<double> n = document.resolve(item)->as_number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    numbers.push_back(*n);
  }
  std::vector<std::uint32_t> blank(components, 0);
  bool keyed = true;
  for (std::uint64_t k = 0; k < components; ++k) keyed = keyed && numbers[2 * k] <= 0 && 0 <= numbers[2 * k + 1];
  if (!keyed) return blank;
  for (std::uint64_t k = 0; k < components; ++k) {
    const double above = std::floor(numbers[2 * k + 1]) + 1;
    if (above <= top) {
      blank[k] = static_cast<std::uint32_t>(above);
      return blank;
    }
  }
  // Every colour is keyed out: the picture shows nothing anywhere.
  return blank;
}

// Work charged per byte of JPEG data read and per sample decoded.
constexpr std::uint64_t kDctCostPerByte = 8;
constexpr std::uint64_t kDctCostPerSample = 4;

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return add(a, b, out) ? out : UINT64_MAX;
}
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return mul(a, b, out) ? out : UINT64_MAX;
}

// The samples of JPEG data (after any general filters before it) as a
// reader decodes them, charging `budget`; none when the data cannot be
// read so, or the allowance is spent.
std::optional<cos::Bytes> decode_dct(const cos::Document& document, const cos::Stream& image, images::Size size,
                                     std::uint64_t components, std::uint64_t total, cos::DecodeBudget& budget) {
  if (size.width > UINT32_MAX || size.height > UINT32_MAX) return std::nullopt;
  const cos::Stream s = document.resolve_stream_params(image);
  auto chain = s.filter_chain();
  if (!chain || chain->empty()) return std::nullopt;
  // JPEG data is rarely larger than its samples; twice as many bytes is
  // damage or a trap.
  std::uint64_t limit = 0;
  if (!mul(total, 2, limit) || !add(limit, images::kDecodeSlack, limit)) return std::nullopt;
  auto data = s.decode_leading_filters(limit, *chain, chain->size() - 1, budget.remaining);
  if (!data) return std::nullopt;
  const std::uint64_t cost =
      saturating_sum(saturating_product(kDctCostPerByte, data->size()), saturating_product(kDctCostPerSample, total));
  if (budget.remaining < cost) {
    budget.remaining = 0;
    ++budget.skipped;
    return std::nullopt;
  }
  budget.remaining -= cost;
  filters::dct::Params params;
  params.width = static_cast<std::uint32_t>(size.width);
  params.height = static_cast<std::uint32_t>(size.height);
  params.components = static_cast<std::uint32_t>(components);
  const cos::Dictionary parms = document.last_decode_parms(s.dict);
  if (const cos::Object* transform = parms.get("ColorTransform")) {
    params.color_transform = document.resolve(*transform)->as_integer();
    if (!params.color_transform) return std::nullopt;
  }
  auto samples = filters::dct::decode(*data, params);
  if (!samples || samples->size() != total) return std::nullopt;
  return cos::Bytes(std::move(*samples));
}

// Work charged per byte of JPEG 2000 data read (the decoder charges the
// samples itself), and the most channels it may hold: four colours and
// an alpha channel.
constexpr std::uint64_t kJpxCostPerByte = 8;
constexpr std::uint64_t kJpxMostChannels = 5;

bool is_indexed(const cos::Document& document, const cos::Dictionary& image) {
  const cos::Object* entry = image.get("ColorSpace");
  if (entry == nullptr) return false;
  const cos::ObjectPtr space = document.resolve(*entry);
  const cos::Array* items = space->as_array();
  const std::optional<std::string_view> family =
      items != nullptr && !items->empty() ? items->front().as_name() : std::optional<std::string_view>();
  return family && (*family == "Indexed" || *family == "I");
}

// A JPEG 2000 image (after any general filters before it) as readers show
// it, charging `budget`: eight-bit samples in the dictionary's colour space
// or, without one, in grey, RGB or CMYK by the data's channel count; an
// image mask as one bit a pixel. Readers apply no /Decode to JPEG 2000
// data but an image mask's, and take the data's alpha as the soft mask
// under /SMaskInData 1. None when the image cannot be read so.
std::optional<Decoded> decode_jpx(const cos::Document& document, const cos::Stream& image, images::Size size,
                                  Role role, bool image_mask, cos::DecodeBudget& budget) {
  if (size.width > UINT32_MAX || size.height > UINT32_MAX) return std::nullopt;
  const cos::Dictionary& dict = image.dict;
  const bool has_space = !image_mask && dict.contains("ColorSpace");
  std::optional<std::uint64_t> dict_components;
  if (has_space) {
    const std::optional<std::uint8_t> facts = image_facts(document, dict);
    if (!facts) return std::nullopt;
    dict_components = *facts;
  }
  const bool indexed = has_space && is_indexed(document, dict);
  const cos::Stream s = document.resolve_stream_params(image);
  auto chain = s.filter_chain();
  if (!chain || chain->empty()) return std::nullopt;
  // JPEG 2000 data is rarely larger than its samples; twice as many bytes
  // is damage or a trap.
  const std::uint64_t most_samples = saturating_product(size.width * size.height, kJpxMostChannels);
  const std::uint64_t limit = saturating_sum(saturating_product(most_samples, 2), images::kDecodeSlack);
  auto data = s.decode_leading_filters(limit, *chain, chain->size() - 1, budget.remaining);
  if (!data) return std::nullopt;
  const std::uint64_t cost = saturating_product(kJpxCostPerByte, data->size());
  if (budget.remaining < cost) {
    budget.remaining = 0;
    ++budget.skipped;
    return std::nullopt;
  }
  budget.remaining -= cost;
  filters::jpx::Params params;
  params.width = static_cast<std::uint32_t>(size.width);
  params.height = static_cast<std::uint32_t>(size.height);
  params.dictionary_space = has_space;
  params.max_pixels = images::kMaxPixels;
  params.max_bytes = most_samples;
  auto jpx = filters::jpx::decode(*data, params, budget.remaining);
  if (!jpx) {
    if (jpx.error().kind() == filters::Error::Kind::ImageBudget) ++budget.skipped;
    return std::nullopt;
  }
  Decoded decoded;
  decoded.size = size;
  decoded.from_jpx = true;
  const std::uint64_t pixels = size.width * size.height;
  if (image_mask) {
    // One bit a pixel: the decoder scaled it to 0 or 255.
    if (jpx->components != 1 || jpx->stored_bits != 1) return std::nullopt;
    decoded.bits = 1;
    decoded.one_bit = true;
    decoded.image_mask = true;
    decoded.stride = (size.width + 7) / 8;
    decoded.samples.assign(decoded.stride * size.height, 0);
    for (std::uint64_t r = 0; r < size.height; ++r)
      for (std::uint64_t c = 0; c < size.width; ++c)
        if (jpx->samples[r * size.width + c] >= 128)
          decoded.samples[r * decoded.stride + c / 8] |= static_cast<std::uint8_t>(0x80u >> (c % 8));
    decoded.blank.assign(1, blank_sample(document, dict, role, 1));
    return decoded;
  }
  const std::uint64_t components = jpx->components;
  if (dict_components ? *dict_components != components : (components != 1 && components != 3 && components != 4))
    return std::nullopt;
  if (role == Role::SoftMask && components != 1) return std::nullopt;
  // Indices into a palette are read as stored, never scaled.
  if (indexed && jpx->stored_bits != 8) return std::nullopt;
  decoded.components = components;
  decoded.bits = 8;
  decoded.stride = size.width * components;
  decoded.samples = std::move(jpx->samples);
  if (decoded.samples.size() != decoded.stride * size.height) return std::nullopt;
  decoded.blank.assign(components, role == Role::SoftMask ? 0xFF : 0);
  if (role != Role::Picture) return decoded;
  if (const cos::Object* key = dict.get("Mask")) {
    const cos::ObjectPtr resolved = document.resolve(*key);
    if (const cos::Array* ranges = resolved->as_array()) {
      auto blank = unkeyed_blank(document, *ranges, components, 8);
      if (!blank) return std::nullopt;
      decoded.blank = std::move(*blank);
    }
  }
  // The data's alpha is the soft mask under /SMaskInData 1, unless an
  // /SMask of the image's own takes its place; premultiplied alpha (2) is
  // not blanked.
  if (jpx->alpha && !dict.contains("SMask")) {
    std::int64_t in_data = 0;
    if (const cos::Object* entry = dict.get("SMaskInData")) {
      const std::optional<std::int64_t> value = document.resolve(*entry)->as_integer();
      if (!value) return std::nullopt;
      in_data = *value;
    }
    if (in_data == 1) {
      if (jpx->alpha->size() != pixels) return std::nullopt;
      decoded.alpha = std::move(*jpx->alpha);
    } else if (in_data != 0) {
      return std::nullopt;
    }
  }
  return decoded;
}

// Reads and decodes an image that can be redacted pixel by pixel; none
// when it cannot (the image then stops being drawn).
std::optional<Decoded> decode_for_redaction(const cos::Document& document, const cos::Stream& image,
                                            cos::DecodeBudget& budget, Role role) {
  const cos::Dictionary& dict = image.dict;
  const Chain chain = classify_filters(dict);
  if (chain == Chain::Unsupported) return std::nullopt;
  if (chain == Chain::Ccitt) {
    const std::optional<filters::ccitt::Params> params = cos::ccitt_params(document, image);
    if (!params) return std::nullopt;
    if (params->k >= 0 && params->encoded_byte_align) return std::nullopt;
  }
  const std::optional<images::Size> size = images::image_size(document, dict);
  if (!size) return std::nullopt;

  const bool image_mask = images::is_image_mask(document, dict);
  // A stencil /Mask is an image mask; a soft mask never is.
  if ((role == Role::StencilMask && !image_mask) || (role == Role::SoftMask && image_mask)) return std::nullopt;
  if (chain == Chain::Jpx) return decode_jpx(document, image, *size, role, image_mask, budget);
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  if (!image_mask) {
    // A soft mask is a grey image, whether or not it names its space.
    const std::optional<std::uint8_t> facts =
        role == Role::SoftMask && !dict.contains("ColorSpace") ? std::optional<std::uint8_t>(1)
                                                               : image_facts(document, dict);
    if (!facts || (role == Role::SoftMask && *facts != 1)) return std::nullopt;
    components = *facts;
    const std::optional<std::int64_t> bpc = dict.get_integer("BitsPerComponent");
    if (!bpc || (*bpc != 1 && *bpc != 2 && *bpc != 4 && *bpc != 8 && *bpc != 16)) return std::nullopt;
    bits = static_cast<std::uint64_t>(*bpc);
    if (chain == Chain::Jbig2 && (components != 1 || bits != 1)) return std::nullopt;
  }
  // JPEG data holds eight-bit grey, RGB or CMYK samples; an image mask
  // never comes so.
  if (chain == Chain::Dct && (image_mask || bits != 8 || components == 2 || components > 4)) return std::nullopt;

  Decoded decoded;
  decoded.size = *size;
  decoded.components = components;
  decoded.bits = bits;
  decoded.one_bit = components * bits == 1;
  decoded.from_jbig2 = chain == Chain::Jbig2;
  decoded.blank.assign(components, blank_sample(document, dict, role, bits));
  if (role == Role::Picture && !image_mask) {
    if (const cos::Object* key = dict.get("Mask")) {
      const cos::ObjectPtr resolved = document.resolve(*key);
      if (const cos::Array* ranges = resolved->as_array()) {
        auto blank = unkeyed_blank(document, *ranges, components, bits);
        if (!blank) return std::nullopt;
        decoded.blank = std::move(*blank);
      }
    }
  }
  std::uint64_t row_bits = 0;
  std::uint64_t total = 0;
  if (!mul(size->width, components * bits, row_bits) || !add(row_bits, 7, decoded.stride)) return std::nullopt;
  decoded.stride /= 8;
  if (!mul(decoded.stride, size->height, total)) return std::nullopt;

  if (chain == Chain::Dct) {
    auto samples = decode_dct(document, image, *size, components, total, budget);
    if (!samples) return std::nullopt;
    decoded.samples = std::move(*samples);
    return decoded;
  }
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
  return decoded;
}

// The first bit of a pixel's samples.
std::uint64_t pixel_bit(const Decoded& image, std::uint64_t row, std::uint64_t column) {
  return row * image.stride * 8 + column * image.components * image.bits;
}

void write_bits(cos::Bytes& samples, std::uint64_t bit, std::uint64_t count, std::uint32_t value) {
  if (count == 8 && bit % 8 == 0) {
    samples[bit / 8] = static_cast<std::uint8_t>(value);
    return;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = bit + i;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (at % 8));
    if ((value >> (count - 1 - i)) & 1u)
      samples[at / 8] |= mask;
    else
      samples[at / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

std::uint32_t read_bits(const cos::Bytes& samples, std::uint64_t bit, std::uint64_t count) {
  if (count == 8 && bit % 8 == 0) return samples[bit / 8];
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = bit + i;
    value = (value << 1) | ((samples[at / 8] >> (7 - at % 8)) & 1u);
  }
  return value;
}

void blank_pixel(Decoded& image, std::uint64_t row, std::uint64_t column) {
  std::uint64_t bit = pixel_bit(image, row, column);
  for (std::uint64_t k = 0; k < image.components; ++k, bit += image.bits)
    write_bits(image.samples, bit, image.bits, image.blank[k]);
}

bool pixel_blank(const Decoded& image, std::uint64_t row, std::uint64_t column) {
  std::uint64_t bit = pixel_bit(image, row, column);
  for (std::uint64_t k = 0; k < image.components; ++k, bit += image.bits)
    if (read_bits(image.samples, bit, image.bits) != image.blank[k]) return false;
  return true;
}

// Blanks the pixels under the marks; answers how many.
std::uint64_t blank_covered(Decoded& image, const Matrix& ctm, std::span<const Rect> marks) {
  std::uint64_t blanked = 0;
  for_each_covered_pixel(ctm, marks, image.size.width, image.size.height,
                         [&](std::uint64_t row, std::uint64_t column) {
                           blank_pixel(image, row, column);
                           ++blanked;
                         });
  return blanked;
}

// The pixels under the marks that are not blank.
std::uint64_t unblanked_covered(const Decoded& image, const Matrix& ctm, std::span<const Rect> marks) {
  std::uint64_t left = 0;
  for_each_covered_pixel(ctm, marks, image.size.width, image.size.height,
                         [&](std::uint64_t row, std::uint64_t column) {
                           if (!pixel_blank(image, row, column)) ++left;
                         });
  return left;
}

// A mask an image gives as a stream of its own.
struct MaskStream {
  std::string_view key;
  cos::Stream stream;
  Role role;
};

// The /SMask and stream /Mask of an image; none when either is there but
// is not what it must be (a colour-key /Mask array is the picture's own).
std::optional<std::vector<MaskStream>> mask_streams(const cos::Document& document, const cos::Dictionary& image) {
  std::vector<MaskStream> masks;
  if (const cos::Object* value = image.get("SMask")) {
    const cos::ObjectPtr resolved = document.resolve(*value);
    const cos::Stream* stream = resolved->as_stream();
    if (stream == nullptr) return std::nullopt;
    masks.push_back({"SMask", *stream, Role::SoftMask});
  }
  if (const cos::Object* value = image.get("Mask")) {
    const cos::ObjectPtr resolved = document.resolve(*value);
    if (const cos::Stream* stream = resolved->as_stream())
      masks.push_back({"Mask", *stream, Role::StencilMask});
    else if (resolved->as_array() == nullptr)
      return std::nullopt;
  }
  return masks;
}

// The soft mask JPEG 2000 data held as their alpha channel.
Decoded alpha_image(const Decoded& picture) {
  Decoded mask;
  mask.samples = *picture.alpha;
  mask.size = picture.size;
  mask.components = 1;
  mask.bits = 8;
  mask.stride = picture.size.width;
  mask.blank.assign(1, 0xFF);
  return mask;
}

cos::Dictionary alpha_dictionary(const Decoded& picture) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Image"));
  dict.set("Width", cos::Object::integer(static_cast<std::int64_t>(picture.size.width)));
  dict.set("Height", cos::Object::integer(static_cast<std::int64_t>(picture.size.height)));
  dict.set("ColorSpace", cos::Object::name("DeviceGray"));
  dict.set("BitsPerComponent", cos::Object::integer(8));
  return dict;
}

// A blanked image stored again, without the parameters of its old coding.
cos::Stream store_blanked(cos::Dictionary dict, const Decoded& image) {
  dict.remove("Length");
  dict.remove("DecodeParms");
  dict.remove("Alternates");
  if (image.from_jpx) {
    // What readers took from the JPEG 2000 data is said in the dictionary
    // now; the /Decode they passed over would apply to the new data.
    dict.remove("SMaskInData");
    dict.set("BitsPerComponent", cos::Object::integer(static_cast<std::int64_t>(image.bits)));
    if (!image.image_mask) {
      dict.remove("Decode");
      if (!dict.contains("ColorSpace")) {
        static constexpr std::array<std::string_view, 5> kByCount = {"", "DeviceGray", "", "DeviceRGB",
                                                                     "DeviceCMYK"};
        dict.set("ColorSpace", cos::Object::name(kByCount[image.components]));
      }
    }
  }
  return images::encode_image(std::move(dict), image.samples, image.size.width, image.size.height,
                              image.one_bit, image.from_jbig2);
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
  const std::optional<std::vector<MaskStream>> masks = mask_streams(document, image.dict);
  if (!masks) return Remove{};
  std::optional<Decoded> decoded = decode_for_redaction(document, image, budget, Role::Picture);
  if (!decoded) return Remove{};
  if (blank_covered(*decoded, ctm, marks) == 0) return Keep{};
  // Each mask is blanked under the marks too, to a value that lets the
  // picture's blanked pixels show: the shapes it held there are gone, and
  // outside the marks the picture shows as before.
  Redacted redacted;
  if (decoded->alpha) {
    Decoded alpha = alpha_image(*decoded);
    blank_covered(alpha, ctm, marks);
    redacted.masks.push_back({"SMask", store_blanked(alpha_dictionary(*decoded), alpha)});
  }
  for (const MaskStream& mask : *masks) {
    std::optional<Decoded> samples = decode_for_redaction(document, mask.stream, budget, mask.role);
    if (!samples) return Remove{};
    blank_covered(*samples, ctm, marks);
    redacted.masks.push_back({std::string(mask.key), store_blanked(mask.stream.dict, *samples)});
  }
  redacted.image = store_blanked(image.dict, *decoded);
  return redacted;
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
  const std::optional<std::vector<MaskStream>> masks = mask_streams(document, image.dict);
  if (!masks) return 1;
  std::optional<Decoded> decoded = decode_for_redaction(document, image, budget, Role::Picture);
  if (!decoded) return 1;
  std::uint64_t left = unblanked_covered(*decoded, ctm, marks);
  if (decoded->alpha) left += unblanked_covered(alpha_image(*decoded), ctm, marks);
  for (const MaskStream& mask : *masks) {
    std::optional<Decoded> samples = decode_for_redaction(document, mask.stream, budget, mask.role);
    left += samples ? unblanked_covered(*samples, ctm, marks) : 1;
  }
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
  // DeviceN (NChannel among them): a component per colorant it names.
  if (*name == "DeviceN" && items != nullptr && items->size() >= 4) {
    const cos::ObjectPtr colorants = document.resolve((*items)[1]);
    const cos::Array* names = colorants->as_array();
    if (names == nullptr || names->empty() || names->size() > kMaxColorants) return std::nullopt;
    for (const cos::Object& colorant : *names)
      if (!colorant.as_name()) return std::nullopt;
    return static_cast<std::uint8_t>(names->size());
  }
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
