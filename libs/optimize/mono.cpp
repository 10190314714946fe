// The black-and-white path of image recompression.
#include "optimize/mono.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "filters/jbig2.hpp"
#include "optimize/internal.hpp"

namespace vexa::optimize {
namespace {

using internal::checked_add;
using internal::checked_mul;

// Exclusive bound: each size accepted below it fits 32 bits, so the narrowing cast in size_of
// loses nothing.
constexpr std::uint64_t kBelowSize = std::uint64_t{1} << 32;
// Decode limits are refused above this, so that the 4096 bytes of slack
// added to them cannot overflow.
constexpr std::uint64_t kMaxDecodeLimitBase = std::numeric_limits<std::uint64_t>::max() - 4096;
// Must not exceed the amount subtracted in kMaxDecodeLimitBase, or base + slack could wrap to a
// tiny limit.
constexpr std::uint64_t kDecodeSlack = 4096;

// /Width or /Height as a size: an Integer (or integral Real) from 1 to
// 2^32 - 1.
std::optional<std::uint32_t> size_of(const cos::Dictionary& dict, std::string_view key) {
  const auto value = dict.get_integer(key);
  if (!value || *value <= 0 || static_cast<std::uint64_t>(*value) >= kBelowSize) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// An absent key and a value that is not a boolean both count as false.
bool is_true(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value != nullptr && value->as_bool() == true;
}

// A number written as an Integer when it is integral and exactly
// representable, else as a Real.
cos::Object number_object(double v) {
  constexpr double kExactIntegers = 9'007'199'254'740'992.0;  // 2^53
  // Below 2^53 an integral double converts to int64 without loss, so 1.0 is written as 1 while 0.5
  // stays a Real.
  if (v == std::floor(v) && std::fabs(v) < kExactIntegers)
    return cos::Object::integer(static_cast<std::int64_t>(v));
  return cos::Object::real(v);
}

// The resolved numbers of an array value; none when it is not an array of
// finite numbers.
std::optional<std::vector<double>> number_array(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  std::vector<double> out;
  out.reserve(array->size());
  for (const cos::Object& item : *array) {
    // Elements may themselves be references, so each is resolved. One bad element rejects the
    // whole array, which keeps the positions of the min/max pairs reliable for the callers.
    const auto n = document.resolve(item)->as_number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// An image without filters passes, since all_of holds for an empty chain; a chain that cannot be
// read fails.
bool only_general_filters(const cos::Stream& image) {
  const auto chain = image.filter_chain();
  return chain && std::ranges::all_of(*chain, [](const filters::Filter& f) { return f.kind.is_general(); });
}

// One bit per pixel, the leftmost in the high bit, each row filled up to a whole byte. The
// dictionary says how to interpret these bits, but its size and filter entries still describe the
// old stream until monochrome_path replaces them.
struct Bitmap {
  cos::Bytes bits;
  cos::Dictionary dict;  // the working dictionary: the image's own, or the converted one
  bool converted = false;
};

// The image's own 1-bit samples.
std::optional<Bitmap> one_bit_source(const cos::Document& document, const cos::Stream& image,
                                     const ImageFacts& facts, std::uint32_t width, std::uint32_t height,
                                     WorkBudget& budget) {
  // Widened to 64 bits before the rounding, so width + 7 cannot wrap. A width of 10 gives 2 bytes
  // a row; the product with the height stays below 2^62.
  const std::uint64_t row = (std::uint64_t{width} + 7) / 8;
  const std::uint64_t expected = row * height;
  std::optional<std::uint64_t> base;
  if (facts.ccitt) {
    // Both limits exceed the packed size. For 1000 × 10 pixels, 1250 bytes are expected; the CCITT
    // base is 1004 × 10 = 10040, the other (1250 + 10) × 3 = 3780.
    base = checked_mul(std::uint64_t{width} + 4, height);
  } else {
    base = checked_add(expected, height).and_then([](std::uint64_t v) { return checked_mul(v, 3); });
  }
  if (!base || *base > kMaxDecodeLimitBase) return std::nullopt;
  auto decoded = document.decode_image_stream(budget, image, *base + kDecodeSlack);
  // Too little data is refused and a surplus is cut off, so the bitmap holds exactly the rows that
  // the shrinking and the encoders index into.
  if (!decoded || decoded->size() < expected) return std::nullopt;
  decoded->resize(expected);
  return Bitmap{std::move(*decoded), image.dict, false};
}

// 8-bit grey or RGB samples, or indexed samples, that hold only two values,
// packed to one bit with the dictionary changed to match.
std::optional<Bitmap> converted_source(const cos::Document& document, const cos::Stream& image,
                                       const ImageFacts& facts, std::uint32_t width, std::uint32_t height,
                                       WorkBudget& budget) {
  const cos::Dictionary& dict = image.dict;
  // A /Mask array is a colour key, given as ranges of the original sample values. It would select
  // the wrong samples once they are packed to one bit.
  if (const cos::Object* mask = dict.get("Mask"); mask && document.resolve(*mask)->as_array())
    return std::nullopt;
  const cos::Object* colour_space = dict.get("ColorSpace");
  if (colour_space == nullptr) return std::nullopt;
  std::optional<std::vector<double>> decode;
  if (const cos::Object* value = dict.get("Decode")) {
    decode = number_array(document, *value);
    if (!decode) return std::nullopt;
  }
  if (!facts.bits_per_component) return std::nullopt;
  const std::int64_t bpc = *facts.bits_per_component;

  // The edits go to a copy, so a refusal further down leaves the image's own dictionary as it was.
  cos::Dictionary d = dict;
  d.set("BitsPerComponent", cos::Object::integer(1));
  BitonalClassifier classifier;
  const cos::ObjectPtr space = document.resolve(*colour_space);
  const cos::Array* space_array = space->as_array();
  const bool indexed = space_array && !space_array->empty() &&
                       (document.resolve(space_array->front())->is_name("Indexed") ||
                        document.resolve(space_array->front())->is_name("I"));
  if (space->is_name("DeviceRGB") || space->is_name("RGB")) {
    if (bpc != 8 || facts.uncertain) return std::nullopt;
    if (const cos::Object* smask = dict.get("SMask")) {
      const cos::ObjectPtr s = document.resolve(*smask);
      // /Matte has one number for each colour component of the image; going from three components
      // to one would leave it with the wrong count.
      if (s->as_stream() && s->as_stream()->dict.contains("Matte")) return std::nullopt;
    }
    if (decode) {
      const std::vector<double>& v = *decode;
      // Grey keeps a single min/max pair, so the three pairs must agree: [1 0 1 0 1 0] becomes [1
      // 0], while [0 1 1 0 0 1] would show black and white samples as colours and is refused.
      if (v.size() != 6 || v[2] != v[0] || v[4] != v[0] || v[3] != v[1] || v[5] != v[1]) return std::nullopt;
    }
    d.set("ColorSpace", cos::Object::name("DeviceGray"));
    if (decode)
      d.set("Decode", cos::Object::array({number_object((*decode)[0]), number_object((*decode)[1])}));
    classifier = {3, 8, rgb_pixel_class};
  } else if (indexed) {
    if (bpc != 2 && bpc != 4 && bpc != 8) return std::nullopt;
    if (decode) {
      const double top = static_cast<double>((std::int64_t{1} << bpc) - 1);
      // Only the default mapping is accepted, [0 15] at 4 bits. It is then removed because at one
      // bit the default is [0 1]; a kept 15 would send sample 1 to palette entry 15. The palette
      // itself can stay, as indexes 0 and 1 keep their meaning.
      if (decode->size() != 2 || (*decode)[0] != 0 || (*decode)[1] != top) return std::nullopt;
      d.remove("Decode");
    }
    classifier = {1, static_cast<std::uint32_t>(bpc), index_pixel_class};
  } else {
    if (bpc != 8 || !is_single_channel(document, *colour_space)) return std::nullopt;
    // The colour space and any /Decode are kept: 0 and 255 are the ends of the 8-bit range, and 0
    // and 1 those of the 1-bit range, so they map to the same values.
    classifier = {1, 8, grey_pixel_class};
  }

  const std::uint64_t bits_per_row = static_cast<std::uint64_t>(bpc) * classifier.components * width;
  // Rows start on byte boundaries: 5 pixels of 4 bits are 20 bits and take 3 bytes.
  const std::uint64_t stride = (bits_per_row + 7) / 8;
  const auto base = checked_mul(stride, height)
                        .and_then([&](std::uint64_t v) { return checked_add(v, height); })
                        .and_then([](std::uint64_t v) { return checked_mul(v, 3); });
  if (!base || *base > kMaxDecodeLimitBase) return std::nullopt;
  // Tested before decoding, so that an image refused here takes nothing from the work budget.
  if (!only_general_filters(image)) return std::nullopt;
  auto samples = document.decode_stream_partial(budget, image, *base + kDecodeSlack);
  if (!samples) return std::nullopt;
  auto bits = pack_bitonal(*samples, stride, width, height, classifier);
  if (!bits) return std::nullopt;
  return Bitmap{std::move(*bits), std::move(d), true};
}

struct Candidate {
  cos::Stream stream;
  std::uint64_t stored = 0;
};

// Keeps the smaller stream; one whose size cannot be told is dropped. Because ties keep the
// earlier one, the order of the calls in monochrome_path is also an order of preference.
void offer(std::optional<Candidate>& best, cos::Stream stream) {
  const auto size = stored_size(stream);
  if (!size) return;
  // On equal sizes the earlier candidate stays.
  if (!best || *size < best->stored) best = Candidate{std::move(stream), *size};
}

}  // namespace

// There is no threshold: a grey of 254 gives Abort, not Set, so near-white is not rounded to
// white.
PixelClass grey_pixel_class(const std::uint8_t* pixel) {
  if (pixel[0] == 0) return PixelClass::Clear;
  if (pixel[0] == 255) return PixelClass::Set;
  return PixelClass::Abort;
}

PixelClass rgb_pixel_class(const std::uint8_t* pixel) {
  if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) return PixelClass::Clear;
  if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255) return PixelClass::Set;
  return PixelClass::Abort;
}

// The classes follow the index, not the palette's colour: index 0 becomes bit 0 and index 1
// becomes bit 1, whatever they look like.
PixelClass index_pixel_class(const std::uint8_t* pixel) {
  if (pixel[0] == 0) return PixelClass::Clear;
  if (pixel[0] == 1) return PixelClass::Set;
  return PixelClass::Abort;
}

std::uint32_t scaled_size(std::uint64_t size, double scale) {
  const double v = std::round(static_cast<double>(size) * scale);
  // Written as a negation so that NaN also ends here. The result is never 0: 3 × 0.1 rounds to 0
  // and gives 1.
  if (!(v >= 2)) return 1;
  // Clamped before the cast, since converting a double outside the integer's range is undefined.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Each output pixel takes the majority of the area it covers. To stay in integers, a source pixel
// is counted as nw units wide and an output pixel as w units, and likewise vertically. Going from
// 3 columns to 2, output 0 spans units 0 to 3, so source column 0 (0 to 2) weighs 2 and column 1
// (2 to 4) weighs 1.
std::optional<cos::Bytes> shrink_bitmap(cos::BytesView bitmap, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t new_width, std::uint32_t new_height,
                                        std::uint8_t black) {
  const std::uint64_t w = width, h = height, nw = new_width, nh = new_height;
  // Enlarging on either axis is refused; an axis may keep its size.
  if (w == 0 || h == 0 || nw == 0 || nh == 0 || nw > w || nh > h) return std::nullopt;
  const std::uint64_t row = (w + 7) / 8;
  const auto need = checked_mul(row, h);
  const auto whole = checked_mul(w, h);
  if (!need || *need > bitmap.size() || !whole) return std::nullopt;
  // Each output pixel weighs w × h; its sums stay below that.
  const std::uint64_t new_row = (nw + 7) / 8;
  const auto out_size = checked_mul(new_row, nh);
  if (!out_size) return std::nullopt;

  cos::Bytes out(*out_size, 0);
  // For the current output row, the weighted height of set pixels in each source column, at most
  // h. The horizontal pass then needs no second look at the bitmap.
  std::vector<std::uint64_t> acc(w);
  std::vector<std::uint8_t> mixed_above(nw, 0), mixed_here(nw, 0);
  std::uint64_t mixed = 0;
  const std::uint64_t mixed_limit = nw * nh;  // both below 2^32: no overflow

  for (std::uint64_t y = 0; y < nh; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::uint64_t first = y * h / nh;
    // The last row is rounded up, so a source row on a boundary is shared. From 5 rows to 2,
    // output 0 reads rows 0 to 2 and output 1 rows 2 to 4, with row 2 weighing 1 in each.
    const std::uint64_t last = std::min(h - 1, ((y + 1) * h + nh - 1) / nh - 1);
    for (std::uint64_t sy = first; sy <= last; ++sy) {
      const std::uint64_t top = std::max(sy * nh, y * h);
      const std::uint64_t bottom = std::min((sy + 1) * nh, (y + 1) * h);
      // The weight is unsigned, so an empty overlap must be skipped before the subtraction.
      if (bottom <= top) continue;
      const std::uint64_t weight = bottom - top;
      const std::uint8_t* src = bitmap.data() + sy * row;
      for (std::uint64_t byte = 0; byte < row; ++byte) {
        const std::uint8_t bits = src[byte];
        if (bits == 0) continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
          const std::uint64_t x = byte * 8 + bit;
          // The filler bits of the last byte are not pixels, and counting them would write past
          // the end of acc.
          if (x >= w) break;
          if ((bits >> (7 - bit)) & 1) acc[x] += weight;
        }
      }
    }
    std::uint8_t* dst = out.data() + y * new_row;
    for (std::uint64_t ox = 0; ox < nw; ++ox) {
      const std::uint64_t sx0 = ox * w / nw;
      const std::uint64_t sx1 = std::min(w - 1, ((ox + 1) * w + nw - 1) / nw - 1);
      std::uint64_t ones = 0;
      for (std::uint64_t sx = sx0; sx <= sx1; ++sx) {
        const std::uint64_t left = std::max(sx * nw, ox * w);
        const std::uint64_t right = std::min((sx + 1) * nw, (ox + 1) * w);
        if (right > left) ones += (right - left) * acc[sx];
      }
      const std::uint64_t zeros = *whole - ones;
      // A tie goes to black. If black is 1 the bit is set; if black is 0 the bit stays clear,
      // which is black too. From 2 × 2 to one pixel, two set samples give ones = zeros = 2.
      if (ones > zeros || (ones == zeros && black == 1))
        dst[ox / 8] |= static_cast<std::uint8_t>(0x80u >> (ox % 8));
      const bool is_mixed = ones != 0 && zeros != 0;
      mixed_here[ox] = is_mixed ? 1 : 0;
      if (is_mixed) {
        ++mixed;
        // Four mixed pixels in a square mean an area of fine pattern rather than the edge of a
        // stroke, and the whole shrink is given up.
        if (y > 0 && ox > 0 && mixed_here[ox - 1] && mixed_above[ox] && mixed_above[ox - 1])
          return std::nullopt;
      }
    }
    // The old buffer needs no clearing: each entry is written before it is read in the next row.
    std::swap(mixed_above, mixed_here);
  }
  if (mixed > mixed_limit - mixed) return std::nullopt;  // more than half of them mixed
  return out;
}

// Decides whether there is anything to try, obtains 1-bit samples, shrinks them if wanted, then
// encodes the candidates and keeps the smallest. A result comes back only when it is smaller than
// the stored image; otherwise there is none and the caller's image is unchanged.
std::optional<MonoResult> monochrome_path(const cos::Document& document, const cos::Stream& image,
                                          const ImageFacts& facts, const ImageSettings& mono,
                                          WorkBudget& budget) {
  const cos::Dictionary& dict = image.dict;
  const bool shrink = std::isfinite(facts.ppi) && mono.downsample && facts.ppi > mono.above_ppi &&
                      mono.ppi > 0 && !facts.has_smask;

  const bool single_g4 = facts.chain_length == 1 && facts.ccitt && facts.ccitt->k < 0;
  const bool single_jbig2 = facts.chain_length == 1 && facts.last_is_jbig2;
  // True for JBIG2 in every case, and for G4 unless the image is already a lone G4 or lone JBIG2
  // stream. A G4 stream behind a second filter is therefore coded again. Under kRetain it is
  // false.
  const bool reencode = mono.compression == kJbig2 ||
                        (mono.compression == kCcittG4 && facts.chain_length != 1) ||
                        (mono.compression == kCcittG4 && !single_g4 && !single_jbig2);
  // Without re-encoding, only a shrink can produce a result, so the cases where none can happen
  // leave before anything is decoded.
  if (!reencode) {
    const auto stated_width = dict.get_integer("Width");
    if (stated_width && *stated_width >= static_cast<std::int64_t>(kMaxMonoResizeWidth)) return std::nullopt;
    if (facts.uncertain || !shrink || !(mono.ppi < facts.ppi)) return std::nullopt;
    if (facts.last_is_jbig2 && !black_sample(document, dict)) return std::nullopt;
  }

  const auto width = size_of(dict, "Width");
  const auto height = size_of(dict, "Height");
  if (!width || !height || std::uint64_t{*width} * *height > kMaxDecodedPixels) return std::nullopt;

  const auto& bpc = facts.bits_per_component;
  const bool mask = is_true(dict, "ImageMask");
  const cos::Object* colour_space = dict.get("ColorSpace");
  // An image mask may omit /BitsPerComponent. A mask stating another depth gets no source below
  // and is left alone.
  const bool one_bit = (mask && (!bpc || *bpc == 1)) ||
                       (bpc == 1 && colour_space != nullptr && is_single_channel(document, *colour_space));
  std::optional<Bitmap> source;
  if (one_bit) {
    source = one_bit_source(document, image, facts, *width, *height, budget);
  } else if (mono.compression != kRetain && !mask) {
    source = converted_source(document, image, facts, *width, *height, budget);
  }
  if (!source) return std::nullopt;

  std::uint32_t new_width = *width, new_height = *height;
  bool resampled = false;
  // May be NaN or infinite; it is used only after shrink has confirmed a finite resolution and a
  // positive target. From 600 to 300 ppi the scale is 0.5, and 5100 pixels become 2550.
  const double scale = mono.ppi / facts.ppi;
  if (shrink && *width < kMaxMonoResizeWidth && scale < 1 && !facts.uncertain) {
    const std::uint32_t w = scaled_size(*width, scale), h = scaled_size(*height, scale);
    if (w != *width || h != *height) {
      // If the black sample is unknown, or shrink_bitmap declines, the full-size bitmap stays and
      // can still be re-encoded.
      if (const auto black = black_sample(document, source->dict)) {
        const std::uint64_t row = (std::uint64_t{*width} + 7) / 8;
        if (w > *width || h > *height || row * *height > source->bits.size()) return std::nullopt;
        if (auto shrunk = shrink_bitmap(source->bits, *width, *height, w, h, *black)) {
          source->bits = std::move(*shrunk);
          new_width = w;
          new_height = h;
          resampled = true;
        }
      }
    }
  }
  if (!reencode && !resampled) return std::nullopt;

  cos::Dictionary d2 = std::move(source->dict);
  // These entries describe the old encoding and would make the new data unreadable if they stayed.
  for (std::string_view key : {"Filter", "DecodeParms", "Length", "DL"}) d2.remove(key);
  d2.set("Width", cos::Object::integer(new_width));
  d2.set("Height", cos::Object::integer(new_height));

  const bool source_ccitt = facts.ccitt.has_value();
  std::optional<Candidate> best;
  if (mono.compression == kCcittG4 || (mono.compression == kRetain && source_ccitt)) {
    if (auto coded = filters::ccitt::encode_g4(source->bits, new_width, new_height)) {
      cos::Dictionary d = d2;
      d.set("Filter", cos::Object::name("CCITTFaxDecode"));
      cos::Dictionary parms;
      parms.set("K", cos::Object::integer(-1));
      // /Columns has to be written because its default is 1728, whatever the image's /Width; a
      // negative /K selects Group 4.
      parms.set("Columns", cos::Object::integer(new_width));
      parms.set("Rows", cos::Object::integer(new_height));
      d.set("DecodeParms", cos::Object::dictionary(std::move(parms)));
      offer(best, cos::Stream::create(std::move(d), std::move(*coded)));
    }
  }
  if (mono.compression == kJbig2 || (mono.compression == kRetain && facts.last_is_jbig2)) {
    if (auto coded = filters::jbig2::encode(source->bits, new_width, new_height)) {
      cos::Dictionary d = d2;
      d.set("Filter", cos::Object::name("JBIG2Decode"));
      offer(best, cos::Stream::create(std::move(d), std::move(*coded)));
    }
  }
  // Flate competes only when the samples changed. Under kRetain it is limited to sources that were
  // neither CCITT nor JBIG2, so those stay in their own coding.
  if ((source->converted || resampled) &&
      (mono.compression != kRetain || (!source_ccitt && !facts.last_is_jbig2))) {
    offer(best, cos::Stream::flate(d2, source->bits));
  }
  if (!best) return std::nullopt;
  const auto present = stored_size(image);
  if (!present || best->stored >= *present) return std::nullopt;

  MonoResult result;
  result.resampled = resampled;
  result.converted = source->converted;
  const cos::Object* filter = best->stream.dict.get("Filter");
  // Set only when JBIG2 was asked for; a JBIG2 stream kept under kRetain does not count and
  // carries no bitmap.
  result.jbig2_winner = mono.compression == kJbig2 && filter != nullptr && filter->is_name("JBIG2Decode");
  if (result.jbig2_winner) {
    // The bits may be moved out here because no further candidate is encoded from them.
    result.bitmap = std::move(source->bits);
    result.width = new_width;
    result.height = new_height;
  }
  // Moved last: filter points into this stream's dictionary and must not be used afterwards.
  result.stream = std::move(best->stream);
  result.stored = best->stored;
  return result;
}

}  // namespace vexa::optimize
