// What the optimiser asks of an image XObject before it touches it (colour
// components, filter class, neutral /Decode, JPEG colour transform, the
// sample that shows black) and the decoding of its samples to 8 bits per
// component. Nothing here changes the document; every doubt answers none,
// false, unknown, Ambiguous or failure so that the caller keeps the image.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "optimize/images.hpp"
#include "optimize/internal.hpp"
#include "optimize/jpeg_errors.hpp"

namespace vexa::optimize {
namespace {

using internal::checked_add;
using internal::checked_mul;
using internal::saturating_add;
using internal::saturating_mul;

// Image sizes are below 2^32.
constexpr std::int64_t kSizeEnd = std::int64_t{1} << 32;
// The JPEG marker scan gives up after this many markers.
constexpr int kMaxJpegMarkers = 4096;
// An Adobe APP14 segment carries its transform flag at this data byte.
constexpr std::size_t kAdobeTransformByte = 11;
// Palette lookups: longest string, longest encoded stream, most decoded bytes.
constexpr std::size_t kMaxLookupString = 4096;
constexpr std::size_t kMaxLookupEncoded = 16'384;
constexpr std::uint64_t kMaxLookupDecoded = 4096;
// Grey-or-mask images are only considered up to this many pixels.
constexpr std::uint64_t kMaxGreyOrMaskPixels = std::uint64_t{1} << 26;
// JPEG decoding: the work charged per encoded byte and per output sample.
constexpr std::uint64_t kJpegCostPerEncodedByte = 4;
constexpr std::uint64_t kJpegCostPerSample = 2;
// Working memory the JPEG decoder may use, and the most scans of a
// progressive file (each costs a pass over the image).
constexpr long kMaxJpegMemory = 512L << 20;
constexpr int kMaxJpegScans = 1000;

// The full names and their inline-image abbreviations are equal here. A filter missing from this
// list that is not a DCT name makes filter_kind answer Unsupported, and the image is then not
// decoded.
constexpr std::array<std::string_view, 10> kGeneralFilters = {
    "FlateDecode", "LZWDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode", "Fl", "LZW", "AHx",
    "A85",         "RL"};

bool is_general_filter(std::string_view name) {
  for (std::string_view g : kGeneralFilters)
    if (g == name) return true;
  return false;
}

bool is_dct_filter(std::string_view name) { return name == "DCTDecode" || name == "DCT"; }

bool is_grey_name(const cos::Object& value) { return value.is_name("G") || value.is_name("DeviceGray"); }

// An Integer or Real value as a double.
std::optional<double> number(const cos::Object& value) { return value.as_number(); }

// The comparison is exact, and a value that is not a number counts as unequal.
bool resolves_to_value(const cos::Document& document, const cos::Object& value, double wanted) {
  const cos::ObjectPtr v = document.resolve(value);
  const auto x = number(*v);
  return x && *x == wanted;
}

// A width or height as the dictionary stores it: an Integer, or a finite
// Real without fraction, from 0 to below 2^32.
std::optional<std::uint64_t> stored_size_value(const cos::Dictionary& image, std::string_view key) {
  // The upper bound does two jobs for decode_samples: the product of two such sizes fits in 64
  // bits, and each can be narrowed to 32 bits without loss.
  const auto v = image.get_integer(key);
  if (!v || *v < 0 || *v >= kSizeEnd) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

// The /ColorTransform the parameters give: none when not given, an integer
// when given, or ambiguous (the outer optional empty).
struct TransformParam {
  // When this is true, value is empty and means nothing. When it is false, an empty value means
  // the parameters say nothing and the JPEG's own markers or the default decide.
  bool ambiguous = false;
  std::optional<std::int64_t> value;
};

// Accepts /DecodeParms only where its shape fits that of /Filter. Anything present but unreadable
// is reported as ambiguous rather than absent, because taking it as absent would silently select
// the default transform.
TransformParam colour_transform_param(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* parms = dict.get("DecodeParms");
  if (parms == nullptr) return {};
  cos::ObjectPtr resolved = document.resolve(*parms);
  const cos::Object* filter = dict.get("Filter");
  const bool filter_array = filter != nullptr && filter->as_array() != nullptr;
  const bool filter_name = filter != nullptr && filter->as_name().has_value();
  // Filter [/DCTDecode] with DecodeParms [<<...>>] unwraps the single entry. A name filter with a
  // dictionary passes both branches untouched. An array filter with parameters that are not an
  // array, or no filter at all, is accepted only if the parameters are null.
  if (filter_array && resolved->as_array() != nullptr) {
    const cos::Array& items = *resolved->as_array();
    if (items.size() != 1) return {true, std::nullopt};
    resolved = document.resolve(items[0]);
  } else if (!filter_name) {
    if (!resolved->is_null()) return {true, std::nullopt};
  }
  // Tested after the unwrapping, so that [null] counts as no parameters, just as a plain null
  // does.
  if (resolved->is_null()) return {};
  const cos::Dictionary* params = resolved->as_dictionary();
  if (params == nullptr && resolved->as_stream() != nullptr) params = &resolved->as_stream()->dict;
  if (params == nullptr) return {true, std::nullopt};
  const cos::Object* transform = params->get("ColorTransform");
  if (transform == nullptr) return {};
  const auto v = document.resolve(*transform)->as_integer();
  if (!v) return {true, std::nullopt};
  return {false, *v};
}

// The libjpeg side of decode_jpeg: C-style, every owning object outside the
// jump. Fills `out` (already sized) and answers whether the whole image was
// decoded as asked.
struct JpegRequest {
  // A view, not a copy: libjpeg reads straight from these bytes, so they must stay alive until the
  // decoder is destroyed.
  cos::BytesView data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  bool convert = false;
};

// libjpeg calls this progress hook repeatedly while it works. A small progressive file can hold a
// great many scans, so the encoded size alone does not bound the time spent. Scan 1000 is still
// allowed; scan 1001 takes the error path and makes run_jpeg_decoder answer false.
void limit_scans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxJpegScans) jpeg::error_exit(info);
}

// The order of the set-up matters. The error manager and the jump target must be in place before
// jpeg_create_decompress, since that call can itself fail. The zeroed struct lets the handler call
// jpeg_destroy_decompress even when creation did not get far. Each later exit destroys the decoder
// exactly once.
bool run_jpeg_decoder(const JpegRequest& request, cos::Bytes& out) {
  jpeg_decompress_struct info{};
  jpeg::ErrorManager errors{};
  jpeg_progress_mgr progress{};
  info.err = jpeg::install(errors);
  progress.progress_monitor = limit_scans;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // The memory limit and the progress hook can only be set after creation, which allocates
  // info.mem and clears most of the struct, including any progress pointer set earlier.
  info.mem->max_memory_to_use = kMaxJpegMemory;
  info.progress = &progress;
  jpeg_mem_src(&info, request.data.data(), static_cast<unsigned long>(request.data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The JPEG header must agree with what the caller was told, because `out` was sized from the
  // request and not from the file.
  bool usable = info.image_width == request.width && info.image_height == request.height &&
                info.num_components == static_cast<int>(request.components);
  if (usable) {
    if (request.components == 3 && request.convert) {
      // libjpeg forms its own view of the stored colour space from the file's markers. Conversion
      // goes ahead only when that view is also YCbCr; otherwise the request and the decoder
      // disagree about the pixels and the image is refused.
      usable = info.jpeg_color_space == JCS_YCbCr;
      info.out_color_space = JCS_RGB;
    } else if (request.components == 3) {
      // Delivered as stored: RGB stays RGB, YCbCr is not converted.
      usable = info.jpeg_color_space == JCS_RGB || info.jpeg_color_space == JCS_YCbCr;
      // Equal input and output colour spaces make libjpeg copy the components without converting
      // them.
      info.out_color_space = info.jpeg_color_space;
    } else if (request.components == 1) {
      usable = info.jpeg_color_space == JCS_GRAYSCALE;
      info.out_color_space = JCS_GRAYSCALE;
    } else {
      usable = false;
    }
  }
  if (!usable) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t{request.width} * request.components;
  // The output geometry is final only after jpeg_start_decompress. Checking it and the buffer size
  // here keeps the row pointers below inside `out`.
  if (info.output_width != request.width || info.output_height != request.height ||
      info.output_components != static_cast<int>(request.components) ||
      out.size() != stride * request.height) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    // output_scanline advances as rows are read, so the pointer follows it. For an RGB image 10
    // pixels wide the stride is 30, and row 2 starts at byte 60.
    JSAMPROW row = out.data() + std::size_t{info.output_scanline} * stride;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  const bool complete = info.output_scanline == info.output_height;
  // Finishing before all rows are read is an error in libjpeg, so an incomplete image goes
  // straight to destruction.
  if (complete) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Receiving every row is not enough: libjpeg carries on past corrupt or truncated data with a
  // warning and fills in the gaps. Recorded damage therefore rejects the result.
  return complete && errors.damage == 0;
}

}  // namespace

// Answers only for spaces whose samples can be used directly as grey or RGB. Indexed and
// Separation give none although they have one component, because their samples are not grey
// levels.
std::optional<std::uint8_t> colour_components(const cos::Document& document,
                                              const cos::Object& colour_space) {
  const cos::ObjectPtr value = document.resolve(colour_space);
  if (is_grey_name(*value)) return 1;
  if (value->is_name("RGB") || value->is_name("DeviceRGB")) return 3;
  const cos::Array* items = value->as_array();
  if (items == nullptr || items->empty()) return std::nullopt;
  const cos::Object& family = (*items)[0];
  if (family.is_name("CalGray")) return 1;
  if (family.is_name("CalRGB")) return 3;
  if (family.is_name("ICCBased") && items->size() >= 2) {
    const cos::ObjectPtr profile = document.resolve((*items)[1]);
    const cos::Stream* stream = profile->as_stream();
    if (stream == nullptr) return std::nullopt;
    const auto n = stream->dict.get_integer("N");
    // An ICC profile is judged by its /N alone. An /N of 4, as for CMYK, falls through to none.
    if (n && (*n == 1 || *n == 3)) return static_cast<std::uint8_t>(*n);
  }
  return std::nullopt;
}

// Wider than colour_components: it asks only whether a pixel has one component, not whether that
// component is a grey level. Indexed and Separation therefore count, and so does DeviceN with
// exactly one colorant name.
bool is_single_channel(const cos::Document& document, const cos::Object& colour_space) {
  const cos::ObjectPtr value = document.resolve(colour_space);
  if (is_grey_name(*value)) return true;
  const cos::Array* items = value->as_array();
  if (items == nullptr || items->empty()) return false;
  const cos::ObjectPtr family = document.resolve((*items)[0]);
  if (family->is_name("I") || family->is_name("Indexed") || family->is_name("CalGray") ||
      family->is_name("Separation"))
    return true;
  if (family->is_name("DeviceN") && items->size() >= 2) {
    const cos::ObjectPtr names = document.resolve((*items)[1]);
    return names->as_array() != nullptr && names->as_array()->size() == 1;
  }
  if (family->is_name("ICCBased") && items->size() >= 2) {
    const cos::ObjectPtr profile = document.resolve((*items)[1]);
    const cos::Stream* stream = profile->as_stream();
    if (stream == nullptr) return false;
    const cos::Object* n = stream->dict.get("N");
    if (n == nullptr) return false;
    if (const auto i = n->as_integer()) return *i == 1;
    if (const auto r = n->as_real()) return *r == 1.0;
  }
  return false;
}

// Identity means one pair 0 1 per component, so RGB needs [0 1 0 1 0 1], while [1 0] for grey
// inverts and fails. The expected length is computed in 64 bits so that a large component count
// cannot wrap round to a matching size.
bool is_identity_decode(const cos::Document& document, const cos::Object& decode, std::uint32_t components) {
  const cos::ObjectPtr value = document.resolve(decode);
  const cos::Array* items = value->as_array();
  if (items == nullptr || items->size() != 2 * std::uint64_t{components}) return false;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (!resolves_to_value(document, (*items)[i], i % 2 == 0 ? 0.0 : 1.0)) return false;
  }
  return true;
}

FilterKind filter_kind(const cos::Dictionary& image) {
  const cos::Object* filter = image.get("Filter");
  // Without a filter the data is already raw samples, which take the same route as the general
  // filters.
  if (filter == nullptr) return FilterKind::General;
  if (const auto name = filter->as_name()) {
    if (is_dct_filter(*name)) return FilterKind::Dct;
    return is_general_filter(*name) ? FilterKind::General : FilterKind::Unsupported;
  }
  const cos::Array* items = filter->as_array();
  if (items == nullptr) return FilterKind::Unsupported;
  // Stays true for an empty array, which therefore counts as General, like no filter at all.
  bool all_general = true;
  for (const cos::Object& item : *items) {
    const auto name = item.as_name();
    if (!name) return FilterKind::Unsupported;
    if (!is_general_filter(*name)) all_general = false;
  }
  // DCT is accepted only as the sole filter. [/ASCII85Decode /DCTDecode] is Unsupported, because
  // decode_samples hands the stored bytes directly to the JPEG decoder. The loop above has already
  // established that every item is a name.
  if (items->size() == 1 && is_dct_filter(*(*items)[0].as_name())) return FilterKind::Dct;
  return all_general ? FilterKind::General : FilterKind::Unsupported;
}

// Walks the marker segments from the start of the file to the first scan or the end marker, then
// weighs the Adobe flag against /ColorTransform. Either one may decide alone, but if both are
// present they must agree.
ColourTransform jpeg_colour_transform(const cos::Document& document, const cos::Stream& image) {
  const TransformParam param = colour_transform_param(document, image.dict);
  if (param.ambiguous) return ColourTransform::Ambiguous;

  const cos::BytesView data = image.data.bytes();
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return ColourTransform::Ambiguous;
  std::optional<std::uint8_t> adobe;  // the last Adobe marker's transform flag
  std::size_t p = 2;
  bool decided = false;
  for (int marker = 0; marker < kMaxJpegMarkers; ++marker) {
    if (p + 1 >= data.size() || data[p] != 0xFF) return ColourTransform::Ambiguous;
    const std::uint8_t code = data[p + 1];
    // End of image or start of scan: compressed data follows a scan header, so the walk over
    // segments stops here.
    if (code == 0xD9 || code == 0xDA) {
      decided = true;
      break;
    }
    // These markers stand alone with no length field, so only their two bytes are skipped.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      p += 2;
      continue;
    }
    // A marker may be preceded by extra FF fill bytes. Moving on by one byte lets the second FF
    // begin the next marker. Each such step also counts towards the marker limit.
    if (code == 0xFF) {
      p += 1;
      continue;
    }
    if (p + 3 >= data.size()) return ColourTransform::Ambiguous;
    // The length is big-endian and includes its own two bytes but not the marker. Bytes 00 0E give
    // 14: a payload of 12 bytes, with the next marker 16 bytes after this one.
    const std::size_t length = (std::size_t{data[p + 2]} << 8) | data[p + 3];
    // The lower bound keeps length - 2 from wrapping, and the upper bound keeps the segment inside
    // the data.
    if (length < 2 || p + 2 + length > data.size()) return ColourTransform::Ambiguous;
    const cos::BytesView segment = data.subspan(p + 4, length - 2);
    // Other software may use APP14 too, so the segment counts only if it begins with the Adobe
    // tag.
    if (code == 0xEE && segment.size() >= 5 && cos::as_chars(segment.first(5)) == "Adobe") {
      if (segment.size() < kAdobeTransformByte + 1) return ColourTransform::Ambiguous;
      adobe = segment[kAdobeTransformByte];
    }
    p += 2 + length;
  }
  if (!decided) return ColourTransform::Ambiguous;

  if (adobe) {
    // Flag 2 stands for YCCK, a four-component form that has no place in a grey or RGB image.
    if (*adobe >= 2) return ColourTransform::Ambiguous;
    if (param.value && *param.value != *adobe) return ColourTransform::Ambiguous;
    return *adobe == 1 ? ColourTransform::YCbCr : ColourTransform::None;
  }
  // With neither source present, YCbCr is the usual meaning of a three-component JPEG.
  // run_jpeg_decoder still checks this against libjpeg's own view.
  if (!param.value) return ColourTransform::YCbCr;
  if (*param.value == 1) return ColourTransform::YCbCr;
  if (*param.value == 0) return ColourTransform::None;
  return ColourTransform::Ambiguous;
}

// The component count comes from the caller; /ColorSpace and /Decode are not looked at here, as
// can_decode_samples answers for those. General filters and JPEG take separate routes, but both
// draw on the budget and return exactly width × height × components bytes.
std::optional<cos::Bytes> decode_samples(const cos::Document& document, const cos::Stream& image,
                                         std::uint32_t components, WorkBudget& budget) {
  const auto width = stored_size_value(image.dict, "Width");
  const auto height = stored_size_value(image.dict, "Height");
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  if (*width * *height > kMaxDecodedPixels) return std::nullopt;
  const auto size = checked_mul(*width * *height, components);
  if (!size) return std::nullopt;

  const FilterKind kind = filter_kind(image.dict);
  if (kind == FilterKind::Unsupported) return std::nullopt;

  if (kind == FilterKind::General) {
    // Room for PNG predictor tag bytes and some slack beyond the samples.
    const auto sum = checked_add(*height, *size);
    // For 100 × 50 RGB the samples take 15,000 bytes; adding 50 for the rows, tripling and adding
    // 4096 gives a limit of 49,246.
    const auto tripled = sum ? checked_mul(*sum, 3) : std::nullopt;
    const auto limit = tripled ? checked_add(*tripled, 4096) : std::nullopt;
    if (!limit) return std::nullopt;
    auto decoded = document.decode_stream_partial(budget, image, *limit);
    // Too little data is refused rather than padded. Surplus bytes, such as a trailing line end,
    // are cut off.
    if (!decoded || decoded->size() < *size) return std::nullopt;
    decoded->resize(*size);
    return std::move(*decoded);
  }

  const ColourTransform transform =
      components == 3 ? jpeg_colour_transform(document, image) : ColourTransform::None;
  if (transform == ColourTransform::Ambiguous) return std::nullopt;
  const cos::BytesView data = image.data.bytes();
  // 10,000 encoded bytes and 15,000 samples cost 40,000 + 30,000 = 70,000 units. The arithmetic
  // saturates, so an enormous cost cannot wrap round to a small one.
  const std::uint64_t cost = saturating_add(saturating_mul(kJpegCostPerEncodedByte, data.size()),
                                            saturating_mul(kJpegCostPerSample, *size));
  if (budget.remaining < cost) {
    // Emptying the budget makes later JPEGs that share it fail this test too, even smaller ones,
    // so work ends at the first image that does not fit.
    budget.remaining = 0;
    ++budget.skipped;
    return std::nullopt;
  }
  budget.remaining -= cost;
  auto samples = decode_jpeg(data, static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                             components, transform == ColourTransform::YCbCr);
  if (!samples || samples->size() != *size) return std::nullopt;
  return samples;
}

// All limits are tested before the buffer is allocated, which bounds it at 240,000,000 bytes. The
// buffer lives here, outside the function that libjpeg may jump out of.
std::optional<cos::Bytes> decode_jpeg(cos::BytesView jpeg, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t components, bool convert) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > kMaxDecodedPixels) return std::nullopt;
  if (components != 1 && components != 3) return std::nullopt;
  if (width == 0 || height == 0 || jpeg.empty()) return std::nullopt;
  cos::Bytes out(pixels * components);
  const JpegRequest request{jpeg, width, height, components, convert};
  if (!run_jpeg_decoder(request, out)) return std::nullopt;
  return out;
}

// The colour space is tested first, so an Indexed image with an unsupported filter answers 2, not
// 0. An answer of 1 rests on the dictionary and, for RGB JPEGs, the markers; decode_samples can
// still fail on size, budget or damaged data.
int can_decode_samples(const cos::Document& document, const cos::Stream& image) {
  const cos::Object* colour_space = image.dict.get("ColorSpace");
  if (colour_space == nullptr) return 2;
  const auto n = colour_components(document, *colour_space);
  if (!n) return 2;
  const FilterKind kind = filter_kind(image.dict);
  if (kind == FilterKind::Unsupported) return 0;
  const cos::Object* decode = image.dict.get("Decode");
  if (decode != nullptr && !is_identity_decode(document, *decode, *n)) return 0;
  if (*n == 3 && kind == FilterKind::Dct &&
      jpeg_colour_transform(document, image) == ColourTransform::Ambiguous)
    return 0;
  return 1;
}

bool is_grey_or_mask(const cos::Dictionary& image) {
  const auto width = image.get_integer("Width");
  const auto height = image.get_integer("Height");
  if (!width || !height || *width < 0 || *height < 0) return false;
  // The stored integers have no upper bound here, so the product saturates and then exceeds the
  // limit. 8192 × 8192 is exactly 2^26 and still passes.
  if (saturating_mul(static_cast<std::uint64_t>(*width), static_cast<std::uint64_t>(*height)) >
      kMaxGreyOrMaskPixels)
    return false;
  const cos::Object* mask = image.get("ImageMask");
  // as_bool gives an optional, so comparing with true rejects both a false flag and a value that
  // is not a boolean.
  if (mask != nullptr && mask->as_bool() == true) return true;
  const cos::Object* colour_space = image.get("ColorSpace");
  // Only the plain name DeviceGray counts; the abbreviation G and array spaces such as CalGray do
  // not.
  return colour_space != nullptr && colour_space->is_name("DeviceGray");
}

// Without /Decode the range is 0 to 1, so sample 0 is black in grey and paints in a mask. [1 0]
// swaps the two and gives 1. Indexed images need their palette, and there the result is the darker
// of the two colours, whether or not it is truly black.
std::optional<std::uint8_t> black_sample(const cos::Document& document, const cos::Dictionary& image) {
  double d0 = 0, d1 = 1;
  if (const cos::Object* decode = image.get("Decode")) {
    const cos::ObjectPtr value = document.resolve(*decode);
    const cos::Array* items = value->as_array();
    if (items == nullptr || items->size() != 2) return std::nullopt;
    const auto a = number(*document.resolve((*items)[0]));
    const auto b = number(*document.resolve((*items)[1]));
    // Equal ends would make both sample values look the same, leaving no black sample to name.
    // Excluding NaN and infinities also keeps the rounding and cast in index_of well defined.
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b) || *a == *b) return std::nullopt;
    d0 = *a;
    d1 = *b;
  }
  const std::uint8_t reversed = d0 > d1 ? 1 : 0;
  const cos::Object* mask_flag = image.get("ImageMask");
  // Decided before the colour space is read, since a stencil mask has none.
  if (mask_flag != nullptr && mask_flag->as_bool() == true) return reversed;
  if (const cos::Object* mask = image.get("Mask")) {
    // An array here is a colour key: samples in its range are not painted at all, so neither value
    // can be relied on to show black.
    if (document.resolve(*mask)->as_array() != nullptr) return std::nullopt;
  }
  const cos::Object* colour_space = image.get("ColorSpace");
  if (colour_space == nullptr) return std::nullopt;
  const cos::ObjectPtr space = document.resolve(*colour_space);
  if (is_grey_name(*space)) return reversed;
  const cos::Array* items = space->as_array();
  if (items == nullptr || items->size() < 3) return std::nullopt;
  if (!document.resolve((*items)[0])->is_name("Indexed")) return std::nullopt;
  const auto hival = document.resolve((*items)[2])->as_integer();
  if (!hival || *hival < 0 || *hival > 255) return std::nullopt;
  // For an Indexed space /Decode maps samples to palette positions, not to brightness. With [0
  // 255] and a highest index of 1, sample 1 maps to 255 and is clamped to entry 1.
  const auto index_of = [&](double d) {
    const double rounded = std::round(d);  // halves away from zero
    return static_cast<std::uint64_t>(std::clamp(rounded, 0.0, static_cast<double>(*hival)));
  };
  const auto l0 = palette_luminance(document, *items, index_of(d0));
  const auto l1 = palette_luminance(document, *items, index_of(d1));
  if (!l0 || !l1 || *l0 == *l1) return std::nullopt;
  // With a palette of white then black, l0 is 255,000 and l1 is 0, so the answer is 1.
  return *l1 < *l0 ? 1 : 0;
}

// Returns brightness times 1000 as an integer, so comparisons are exact. The RGB weights add up to
// 1000, which puts both bases on one scale: RGB 10, 10, 10 and grey 10 both give 10,000.
std::optional<std::int64_t> palette_luminance(const cos::Document& document, const cos::Array& indexed,
                                              std::uint64_t index) {
  if (indexed.size() < 2) return std::nullopt;
  cos::ObjectPtr base = document.resolve(indexed[1]);
  // A base written as a one-element array, such as [/DeviceRGB], is unwrapped once.
  if (const cos::Array* wrapped = base->as_array()) {
    if (wrapped->size() != 1) return std::nullopt;
    base = document.resolve((*wrapped)[0]);
  }
  std::size_t components = 0;
  if (base->is_name("DeviceRGB")) {
    components = 3;
  } else if (base->is_name("DeviceGray")) {
    components = 1;
  } else {
    return std::nullopt;
  }
  if (indexed.size() < 4) return std::nullopt;
  const cos::ObjectPtr lookup = document.resolve(indexed[3]);
  cos::Bytes table;
  if (const cos::StringValue* s = lookup->as_string()) {
    if (s->bytes.size() > kMaxLookupString) return std::nullopt;
    table.assign(s->bytes.begin(), s->bytes.end());
  } else if (const cos::Stream* stream = lookup->as_stream()) {
    if (stream->data.size() > kMaxLookupEncoded) return std::nullopt;
    auto decoded = document.resolve_stream_params(*stream).decode(kMaxLookupDecoded);
    if (!decoded) return std::nullopt;
    table = std::move(*decoded);
  } else {
    return std::nullopt;
  }
  const auto start = checked_mul(index, components);
  // The start is compared with the size before subtracting, so the unsigned difference cannot
  // wrap. Entry 1 of an RGB palette starts at byte 3 and needs a table of at least 6 bytes.
  if (!start || *start > table.size() || table.size() - *start < components) return std::nullopt;
  const std::uint8_t* entry = table.data() + *start;
  if (components == 3)
    return std::int64_t{299} * entry[0] + std::int64_t{587} * entry[1] + std::int64_t{114} * entry[2];
  return std::int64_t{1000} * entry[0];
}

}  // namespace vexa::optimize
