// One image XObject as a file: the stored JPEG data handed out unchanged
// where a JPEG reader shows the same picture, else the image decoded,
// turned into 8-bit RGB with its alpha plane, and written as PNG.
#include "create/extract/image_export.hpp"

#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "create/extract/export_detail.hpp"
#include "create/extract/export_messages.hpp"

namespace vexa::create::extract {

namespace {

using detail::to_byte;
using Pairs = std::vector<std::pair<double, double>>;
using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Result = std::expected<ImageFile, std::string>;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The stream a dictionary entry refers to directly, if any.
const cos::Stream* referenced_stream(const cos::Document& document, const cos::Dictionary& dict,
                                     std::string_view key, cos::ObjectPtr& holder) {
  const auto id = dict.get_reference(key);
  if (!id) return nullptr;
  holder = document.get_object(id->number, id->generation);
  return holder->as_stream();
}

bool resolved_true(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value != nullptr && document.resolve(*value)->as_bool().value_or(false);
}

// Whether /Decode begins with a pair whose first number is the larger.
bool decode_inverted(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("Decode");
  if (value == nullptr) return false;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* array = resolved->as_array();
  if (array == nullptr || array->size() < 2) return false;
  const auto a = document.resolve((*array)[0])->as_number();
  const auto b = document.resolve((*array)[1])->as_number();
  return a && b && std::isfinite(*a) && std::isfinite(*b) && *a > *b;
}

bool all_pairs(const std::optional<Pairs>& pairs, double lo, double hi) {
  if (!pairs) return false;
  for (const auto& [a, b] : *pairs) {
    if (a != lo || b != hi) return false;
  }
  return true;
}

// The colour key of a /Mask array: (min, max) per component, or none.
std::optional<Ranges> read_colour_key(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("Mask");
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* array = resolved->as_array();
  if (array == nullptr || array->empty() || array->size() % 2 != 0) return std::nullopt;
  std::vector<std::uint32_t> numbers;
  for (const cos::Object& item : *array) {
    const auto number = document.resolve(item)->as_number();
    if (!number) return std::nullopt;
    numbers.push_back(static_cast<std::uint32_t>(std::clamp(*number, 0.0, 65535.0)));
  }
  Ranges ranges;
  for (std::size_t i = 0; i < numbers.size(); i += 2) ranges.emplace_back(numbers[i], numbers[i + 1]);
  return ranges;
}

// The soft mask's /Matte as a colour, when it is an array of numbers.
std::optional<std::vector<std::uint8_t>> read_matte(const cos::Document& document, const cos::Stream* smask) {
  if (smask == nullptr) return std::nullopt;
  const cos::Object* value = smask->dict.get("Matte");
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* array = resolved->as_array();
  if (array == nullptr) return std::nullopt;
  std::vector<std::uint8_t> matte;
  for (const cos::Object& item : *array) {
    const auto number = document.resolve(item)->as_number();
    if (!number || std::isnan(*number)) return std::nullopt;
    matte.push_back(to_byte(std::clamp(*number, 0.0, 1.0) * 255.0));
  }
  return matte;
}

// A component value v of bits b mapped to a byte: through its Decode pair,
// or scaled and exclusive-or'ed with `flip`.
std::array<std::uint8_t, 256> component_table(std::uint32_t bits, const std::pair<double, double>* pair,
                                              std::uint8_t flip) {
  std::array<std::uint8_t, 256> table{};
  const unsigned max = (1u << std::min<std::uint32_t>(bits, 8)) - 1;
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned s = std::min(v, max);
    if (pair != nullptr) {
      const double t = static_cast<double>(s) / max;
      table[v] = to_byte(std::clamp(pair->first * (1 - t) + pair->second * t, 0.0, 1.0) * 255.0);
    } else {
      table[v] = static_cast<std::uint8_t>((s * 255u / max) ^ flip);
    }
  }
  return table;
}

inline std::uint8_t ink_to_light(unsigned ink, unsigned black) {
  return static_cast<std::uint8_t>((255 - ink) * (255 - black) / 255);
}

// CMYK bytes to RGB: through the profile when there is a usable one, else
// each colour's complement darkened by the black.
cos::Bytes cmyk_to_rgb(cos::BytesView cmyk, const std::optional<cos::Bytes>& icc) {
  cos::Bytes rgb;
  if (icc && detail::cmyk_to_rgb_icc(cmyk, *icc, rgb)) return rgb;
  rgb.resize(cmyk.size() / 4 * 3);
  for (std::size_t p = 0, q = 0; p + 3 < cmyk.size(); p += 4, q += 3) {
    rgb[q] = ink_to_light(cmyk[p], cmyk[p + 3]);
    rgb[q + 1] = ink_to_light(cmyk[p + 1], cmyk[p + 3]);
    rgb[q + 2] = ink_to_light(cmyk[p + 2], cmyk[p + 3]);
  }
  return rgb;
}

// Samples (one byte each, `bits` deep) of a colour kind to 8-bit RGB.
cos::Bytes to_rgb(cos::BytesView samples, const ExportColour& colour, std::uint32_t bits,
                  const std::optional<Pairs>& pairs, std::uint8_t flip) {
  const std::size_t n = colour.components();
  const std::size_t pixels = samples.size() / n;
  cos::Bytes rgb(pixels * 3);
  if (colour.kind == ColourKind::Indexed) {
    // Every index's colour, from the table in the base kind's layout; an
    // entry outside the table reads as zeros.
    const std::size_t base_n = components_of(colour.base);
    cos::Bytes entries(256 * base_n, 0);
    for (std::size_t i = 0; i <= colour.hival; ++i) {
      if ((i + 1) * base_n <= colour.lookup.size()) {
        std::copy_n(colour.lookup.begin() + static_cast<std::ptrdiff_t>(i * base_n), base_n,
                    entries.begin() + static_cast<std::ptrdiff_t>(i * base_n));
      }
    }
    cos::Bytes palette(256 * 3);
    if (colour.base == ColourKind::Cmyk) {
      palette = cmyk_to_rgb(entries, colour.icc);
    } else {
      for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) palette[3 * i + c] = entries[i * base_n + (base_n == 1 ? 0 : c)];
      }
    }
    const unsigned max = (1u << std::min<std::uint32_t>(bits, 8)) - 1;
    std::array<std::uint8_t, 256> index{};
    for (unsigned v = 0; v < 256; ++v) {
      double value = std::min(v, max);
      if (pairs) {
        const double t = value / max;
        value = std::round((*pairs)[0].first * (1 - t) + (*pairs)[0].second * t);
      }
      index[v] = static_cast<std::uint8_t>(std::clamp(value, 0.0, static_cast<double>(colour.hival)));
    }
    for (std::size_t p = 0; p < pixels; ++p)
      std::copy_n(palette.begin() + 3 * index[samples[p]], 3, rgb.begin() + 3 * p);
    return rgb;
  }

  std::vector<std::array<std::uint8_t, 256>> tables;
  for (std::size_t c = 0; c < n; ++c)
    tables.push_back(component_table(bits, pairs ? &(*pairs)[c] : nullptr, flip));
  switch (colour.kind) {
    case ColourKind::Gray:
      for (std::size_t p = 0; p < pixels; ++p)
        rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = tables[0][samples[p]];
      break;
    case ColourKind::Rgb:
      for (std::size_t p = 0; p < pixels; ++p) {
        rgb[3 * p] = tables[0][samples[3 * p]];
        rgb[3 * p + 1] = tables[1][samples[3 * p + 1]];
        rgb[3 * p + 2] = tables[2][samples[3 * p + 2]];
      }
      break;
    case ColourKind::Cmyk: {
      cos::Bytes cmyk(pixels * 4);
      for (std::size_t i = 0; i < pixels * 4; ++i) cmyk[i] = tables[i % 4][samples[i]];
      rgb = cmyk_to_rgb(cmyk, colour.icc);
      break;
    }
    case ColourKind::Indexed:
      break;
  }
  return rgb;
}

// Decoded JPEG pixels in the layout of the colour kind; none when the JPEG
// does not fit it (a CMYK kind needs the file's own CMYK or YCCK).
std::optional<cos::Bytes> jpeg_samples(JpegPixels pixels, ColourKind kind) {
  const std::size_t count = std::size_t{pixels.width} * pixels.height;
  const std::uint8_t* p = pixels.pixels.data();
  switch (kind) {
    case ColourKind::Cmyk:
      if (!pixels.cmyk || pixels.components != 4) return std::nullopt;
      return std::move(pixels.pixels);
    case ColourKind::Gray: {
      if (pixels.components == 1) return std::move(pixels.pixels);
      cos::Bytes gray(count);
      for (std::size_t i = 0; i < count; ++i, p += pixels.components) {
        if (pixels.components == 3) {
          gray[i] = to_byte(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        } else {
          gray[i] = to_byte(0.299 * ink_to_light(p[0], p[3]) + 0.587 * ink_to_light(p[1], p[3]) +
                            0.114 * ink_to_light(p[2], p[3]));
        }
      }
      return gray;
    }
    case ColourKind::Rgb: {
      if (pixels.components == 3) return std::move(pixels.pixels);
      cos::Bytes rgb(count * 3);
      for (std::size_t i = 0; i < count; ++i, p += pixels.components) {
        if (pixels.components == 1) {
          rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = p[0];
        } else {
          for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = ink_to_light(p[c], p[3]);
        }
      }
      return rgb;
    }
    case ColourKind::Indexed:
      break;
  }
  return std::nullopt;
}

// An image decoded to one byte per sample, ready for the RGB conversion.
struct Decoded {
  ExportColour colour;
  cos::Bytes samples;
  // Bits per sample of the stored data (decoded JPEG and JPEG 2000 data
  // count as 8).
  std::uint32_t bits = 8;
  std::optional<Pairs> pairs;
  std::uint8_t flip = 0;
  // What the colour key compares: the samples, or for 16-bit data the
  // stored two-byte samples, so that keys keep their full precision.
  std::optional<cos::Bytes> key_samples;
  // A JPEG 2000 image's own alpha channel.
  std::optional<cos::Bytes> own_alpha;
};

// A gray picture without transparency as a gray PNG: the gray values the
// RGB file would hold in each of its channels (pixels past the samples
// black, as there), one bit a pixel when the samples are of one bit and
// read as black and white only.
Result gray_png(std::uint64_t w, std::uint64_t h, const Decoded& decoded) {
  const std::array<std::uint8_t, 256> table =
      component_table(decoded.bits, decoded.pairs ? &(*decoded.pairs)[0] : nullptr, decoded.flip);
  const auto width = static_cast<std::uint32_t>(w);
  const cos::Bytes& samples = decoded.samples;
  const auto black_or_white = [](std::uint8_t v) { return v == 0 || v == 255; };
  const bool bilevel = decoded.bits == 1 && black_or_white(table[0]) && black_or_white(table[1]);
  const bool identity = decoded.bits == 8 && decoded.flip == 0 && (!decoded.pairs || all_pairs(decoded.pairs, 0, 1));
  detail::PngRowSource rows = [&](std::uint32_t y, std::uint8_t* row) -> const std::uint8_t* {
    const std::uint64_t first = std::uint64_t{y} * width;
    const std::uint64_t held = samples.size() > first ? std::min<std::uint64_t>(width, samples.size() - first) : 0;
    const std::uint8_t* from = samples.data() + first;
    if (bilevel) {
      std::fill_n(row, (std::size_t{width} + 7) / 8, std::uint8_t{0});
      for (std::uint64_t x = 0; x < held; ++x)
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | ((table[from[x]] >> 7) << (7 - x % 8)));
      return row;
    }
    if (identity && held == width) return from;
    for (std::uint64_t x = 0; x < held; ++x) row[x] = table[from[x]];
    std::fill(row + held, row + width, std::uint8_t{0});
    return row;
  };
  auto png = detail::encode_png_rows(width, static_cast<std::uint32_t>(h),
                                     bilevel ? detail::PngLayout::Bilevel : detail::PngLayout::Gray, std::nullopt,
                                     rows);
  if (!png) return std::unexpected(std::move(png.error()));
  return ImageFile{"png", std::move(*png)};
}

// A picture of one bit a pixel that reads as black and white as a
// one-bit gray PNG straight from its packed rows (each bit turned where 1
// reads as black), without a byte a sample between; none when its samples
// read otherwise or its data hold fewer rows than its height.
std::optional<Result> bilevel_png(cos::BytesView data, std::uint64_t w, std::uint64_t h, const Decoded& decoded) {
  const std::array<std::uint8_t, 256> table =
      component_table(1, decoded.pairs ? &(*decoded.pairs)[0] : nullptr, decoded.flip);
  const bool plain = table[0] == 0 && table[1] == 255;
  const bool turned = table[0] == 255 && table[1] == 0;
  const std::uint64_t row_bytes = (w + 7) / 8;
  if ((!plain && !turned) || detail::mul_sat(row_bytes, h) > data.size()) return std::nullopt;
  // The bits past the last pixel of a row are cleared, as a row packed
  // from the samples has them.
  const auto tail = static_cast<std::uint8_t>(w % 8 == 0 ? 0xFF : 0xFF << (8 - w % 8));
  const detail::PngRowSource rows = [&](std::uint32_t y, std::uint8_t* row) -> const std::uint8_t* {
    const std::uint8_t* from = data.data() + y * row_bytes;
    for (std::uint64_t b = 0; b < row_bytes; ++b) row[b] = turned ? static_cast<std::uint8_t>(~from[b]) : from[b];
    row[row_bytes - 1] &= tail;
    return row;
  };
  auto png = detail::encode_png_rows(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                     detail::PngLayout::Bilevel, std::nullopt, rows);
  if (!png) return Result(std::unexpected(std::move(png.error())));
  return Result(ImageFile{"png", std::move(*png)});
}

// The alpha choice, the matte and the PNG file.
Result finish(const cos::Document& document, const cos::Stream* smask, std::uint64_t w, std::uint64_t h,
              Decoded decoded, std::optional<cos::Bytes> alpha, const std::optional<Ranges>& colour_key,
              PngColours colours) {
  if (!alpha && decoded.own_alpha) alpha = std::move(decoded.own_alpha);
  if (!alpha && colour_key) {
    alpha =
        colour_key_alpha(decoded.key_samples ? *decoded.key_samples : decoded.samples,
                         decoded.colour.components(), decoded.key_samples ? 16 : decoded.bits, *colour_key);
  }
  if (colours == PngColours::GrayWhereGray && !alpha && decoded.colour.kind == ColourKind::Gray)
    return gray_png(w, h, decoded);
  // 8-bit RGB samples that Decode leaves alone are the RGB plane already.
  const bool plain_rgb = decoded.colour.kind == ColourKind::Rgb && decoded.bits == 8 && decoded.flip == 0 &&
                         (!decoded.pairs || all_pairs(decoded.pairs, 0, 1));
  cos::Bytes rgb = plain_rgb
                       ? std::move(decoded.samples)
                       : to_rgb(decoded.samples, decoded.colour, decoded.bits, decoded.pairs, decoded.flip);
  // Each plane is let go once the next is made: a page-sized picture's
  // planes would otherwise all be held together.
  decoded.samples = {};
  decoded.key_samples.reset();
  if (alpha) {
    if (const auto matte = read_matte(document, smask)) {
      if (decoded.colour.kind == ColourKind::Gray && matte->size() == 1) {
        unmatte(rgb, *alpha, {(*matte)[0], (*matte)[0], (*matte)[0]});
      } else if (decoded.colour.kind == ColourKind::Rgb && matte->size() == 3) {
        unmatte(rgb, *alpha, {(*matte)[0], (*matte)[1], (*matte)[2]});
      }
    }
  }
  const std::uint64_t pixels = w * h;
  if (rgb.size() < pixels * 3) rgb.resize(pixels * 3);
  // The encoder takes the rows one at a time, the alpha plane woven into
  // each: the whole RGBA picture is never held.
  const auto width = static_cast<std::uint32_t>(w);
  detail::PngRowSource rows = [&](std::uint32_t y, std::uint8_t*) {
    return rgb.data() + std::uint64_t{y} * width * 3;
  };
  if (alpha) {
    if (alpha->size() < pixels) alpha->resize(pixels, 255);
    rows = [&](std::uint32_t y, std::uint8_t* row) {
      const std::uint64_t first = std::uint64_t{y} * width;
      const std::uint8_t* from = rgb.data() + first * 3;
      const std::uint8_t* opacity = alpha->data() + first;
      for (std::uint32_t x = 0; x < width; ++x) {
        row[4 * x] = from[3 * x];
        row[4 * x + 1] = from[3 * x + 1];
        row[4 * x + 2] = from[3 * x + 2];
        row[4 * x + 3] = opacity[x];
      }
      return const_cast<const std::uint8_t*>(row);
    };
  }
  // An RGB profile travels with the file, so that viewers show the colours
  // it describes; CMYK profiles were used in the conversion already.
  std::optional<cos::Bytes> icc;
  const bool rgb_space =
      decoded.colour.kind == ColourKind::Rgb ||
      (decoded.colour.kind == ColourKind::Indexed && decoded.colour.base == ColourKind::Rgb);
  if (rgb_space && decoded.colour.icc && detail::rgb_profile(*decoded.colour.icc)) icc = decoded.colour.icc;
  auto png = detail::encode_png_rows(width, static_cast<std::uint32_t>(h), alpha.has_value(), icc, rows);
  if (!png) return std::unexpected(std::move(png.error()));
  return ImageFile{"png", std::move(*png)};
}

// PNG's colour types for gray and RGB samples.
constexpr std::uint8_t kPngGray = 0;
constexpr std::uint8_t kPngRgb = 2;

// The image as a PNG file around its own stored data, when those data are
// already what a PNG holds: one Flate filter with PNG predictors over whole
// rows of 8-bit gray or RGB samples that need no conversion (no mask, no
// colour key, no Decode, no profile to carry). The data are inflated once,
// under the budget, to check that they hold exactly the image's rows, each
// with a PNG filter type, and that their checksum holds, for a PNG reader
// is stricter than a PDF reader about all three. None when the image does
// not qualify; the caller then decodes and encodes it.
std::optional<ImageFile> carried_flate_png(const cos::Document& document, const cos::Stream& image,
                                           const ExportColour& colour, std::uint64_t w, std::uint64_t h,
                                           cos::DecodeBudget& budget) {
  const cos::Dictionary& dict = image.dict;
  if (colour.kind != ColourKind::Gray && colour.kind != ColourKind::Rgb) return std::nullopt;
  if (colour.kind == ColourKind::Rgb && colour.icc && detail::rgb_profile(*colour.icc)) return std::nullopt;
  if (dict.get("SMask") != nullptr || dict.get("Mask") != nullptr || dict.get("Decode") != nullptr)
    return std::nullopt;
  if (w > UINT32_MAX || h > UINT32_MAX) return std::nullopt;
  const auto bits = detail::bits_per_component(dict);
  if (!bits || *bits != 8) return std::nullopt;
  const cos::Stream resolved = document.resolve_stream_params(image);
  auto chain = resolved.filter_chain();
  if (!chain || chain->size() != 1 || (*chain)[0].kind != filters::FilterKind::FlateDecode)
    return std::nullopt;
  const filters::DecodeParams& params = (*chain)[0].params;
  const std::uint64_t n = colour.components();
  if (params.predictor < 10 || params.predictor > 15 || params.bits_per_component != 8 ||
      params.colors != static_cast<std::int64_t>(n) || params.columns != static_cast<std::int64_t>(w)) {
    return std::nullopt;
  }
  const std::uint64_t row = 1 + w * n;
  const std::uint64_t expected = detail::mul_sat(row, h);
  if (expected > kMaxImageBytes || !detail::charge(budget, expected)) return std::nullopt;

  const cos::BytesView stored = image.data.bytes();
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  const std::unique_ptr<libdeflate_decompressor, Free> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return std::nullopt;
  cos::Bytes rows(expected);
  std::size_t used = 0;
  std::size_t produced = 0;
  if (libdeflate_zlib_decompress_ex(inflater.get(), stored.data(), stored.size(), rows.data(), rows.size(),
                                    &used, &produced) != LIBDEFLATE_SUCCESS ||
      produced != expected) {
    return std::nullopt;
  }
  for (std::uint64_t y = 0; y < h; ++y) {
    if (rows[y * row] > 4) return std::nullopt;
  }
  rows = {};
  auto png = detail::png_of_zlib_rows(stored.first(used), static_cast<std::uint32_t>(w),
                                      static_cast<std::uint32_t>(h), 8,
                                      colour.kind == ColourKind::Gray ? kPngGray : kPngRgb);
  if (!png) return std::nullopt;
  return ImageFile{"png", std::move(*png)};
}

}  // namespace

Result decode_image_xobject(const cos::Document& document, const cos::Stream& image,
                            cos::DecodeBudget& budget, PngColours colours) {
  const cos::Dictionary& dict = image.dict;

  // Filters: JPEG and JPEG 2000 data wrapped in other filters are
  // unwrapped first and then read as if stored alone.
  const std::vector<std::string> names = filter_names(dict);
  const auto last = detail::last_filter(names);
  const bool dct = last && detail::is_dct(*last);
  const bool jpx = last && *last == "JPXDecode";
  std::optional<CodedData> coded;
  if (dct || jpx) {
    auto data = coded_image_data(document, image, budget);
    if (!data) return std::unexpected(std::move(data.error()));
    coded = std::move(*data);
  }
  // The JPEG data as a file, once nothing else needs them.
  const auto jpeg_file = [&coded] { return std::move(*coded).jpeg_file(); };

  // Size.
  const std::int64_t width = image_side(dict, "Width");
  const std::int64_t height = image_side(dict, "Height");
  if (!detail::valid_area(width, height, kMaxExportPixels)) {
    if (dct) return jpeg_file();
    if (width < 1 || height < 1) return fail(messages::kNoSize);
    return std::unexpected(fmt::format(fmt::runtime(messages::kTooLarge), width, height));
  }
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);

  // Stencil masks have no transparency of their own; every other image
  // reads its soft mask, else its stencil mask, and its colour key.
  const bool stencil = resolved_true(document, dict, "ImageMask");
  std::optional<cos::Bytes> alpha;
  std::optional<Ranges> colour_key;
  cos::ObjectPtr smask_holder;
  const cos::Stream* smask = nullptr;
  if (!stencil) {
    const std::uint64_t refusals = budget.skipped;
    smask = referenced_stream(document, dict, "SMask", smask_holder);
    if (smask != nullptr) alpha = decode_mask(document, *smask, w, h, budget);
    if (!alpha) {
      cos::ObjectPtr mask_holder;
      if (const cos::Stream* mask = referenced_stream(document, dict, "Mask", mask_holder)) {
        // A stencil mask's 1 samples mark what is not painted.
        alpha = decode_mask(document, *mask, w, h, budget);
        if (alpha) {
          for (std::uint8_t& v : *alpha) v = static_cast<std::uint8_t>(255 - v);
        }
      }
    }
    if (budget.skipped > refusals) return std::unexpected(detail::budget_message());
    colour_key = read_colour_key(document, dict);
  }

  const cos::Object* colour_space = dict.get("ColorSpace");
  const std::expected<ExportColour, std::string> colour =
      stencil ? ExportColour{} : read_colour_space(document, colour_space);
  Decoded decoded;
  // Stencil masks paint where their samples are 0 (black here), unless
  // Decode turns them round.
  if (stencil) {
    decoded.flip = decode_inverted(document, dict) ? 0 : 255;
  } else if (colour) {
    decoded.pairs = read_decode_pairs(document, dict, colour->components());
  }

  if (dct) {
    const detail::JpegTraits traits = detail::jpeg_traits(coded->bytes());
    // The stored data show the image as the document does when Decode
    // changes nothing; for CMYK, when Decode inverts exactly where an Adobe
    // marker tells readers to invert. Only files every reader reads are
    // handed out.
    bool faithful = !stencil;
    if (!stencil && colour && colour->kind != ColourKind::Indexed) {
      const bool identity = !decoded.pairs || all_pairs(decoded.pairs, 0, 1);
      faithful = colour->kind == ColourKind::Cmyk ? (traits.adobe ? all_pairs(decoded.pairs, 1, 0) : identity)
                                                  : identity;
    }
    const bool hand_out = faithful && traits.plain;
    if (hand_out && !alpha && !colour_key) return jpeg_file();
    if (!colour) return std::unexpected(colour.error());
    decoded.colour = *colour;
    if (decoded.colour.kind == ColourKind::Indexed) return jpeg_file();

    const std::uint64_t cost =
        detail::add_sat(detail::mul_sat(detail::mul_sat(w * h, 2), decoded.colour.components()),
                        detail::mul_sat(coded->bytes().size(), 4));
    if (!detail::charge(budget, cost)) return std::unexpected(detail::budget_message());
    // A JPEG that can't be decoded is still a JPEG: its data are handed out.
    auto pixels = decode_jpeg_sized(coded->bytes(), w, h);
    if (!pixels) return jpeg_file();
    auto samples = jpeg_samples(std::move(*pixels), decoded.colour.kind);
    if (!samples) return jpeg_file();
    decoded.samples = std::move(*samples);

    // Decoded only for a colour key that keys out nothing: the stored data
    // serve better.
    if (!alpha && colour_key && hand_out) {
      const auto keyed = colour_key_alpha(decoded.samples, decoded.colour.components(), 8, *colour_key);
      if (!keyed || std::all_of(keyed->begin(), keyed->end(), [](std::uint8_t a) { return a == 255; })) {
        return jpeg_file();
      }
    }
    return finish(document, smask, w, h, std::move(decoded), std::move(alpha), colour_key, colours);
  }

  if (jpx) {
    auto image_data =
        detail::decode_jpx(coded->bytes(), w, h, colour, colour_space != nullptr, stencil, budget);
    if (!image_data) return std::unexpected(std::move(image_data.error()));
    decoded.colour = std::move(image_data->colour);
    decoded.samples = std::move(image_data->samples);
    decoded.own_alpha = std::move(image_data->alpha);
    if (!stencil && !colour) decoded.pairs = read_decode_pairs(document, dict, decoded.colour.components());
    return finish(document, smask, w, h, std::move(decoded), std::move(alpha), colour_key, colours);
  }

  if (!colour) return std::unexpected(colour.error());
  if (!stencil && !colour_key && !alpha) {
    if (auto carried = carried_flate_png(document, image, *colour, w, h, budget)) return std::move(*carried);
  }
  decoded.colour = *colour;
  auto data = decode_image_data(document, image, budget);
  if (!data) return std::unexpected(std::move(data.error()));
  if (stencil) {
    decoded.bits = 1;
  } else {
    const auto bits = detail::bits_per_component(dict);
    if (!bits)
      return std::unexpected(fmt::format(fmt::runtime(messages::kBadBitsPerComponent), bits.error()));
    decoded.bits = *bits;
  }
  const std::size_t n = decoded.colour.components();
  if (colours == PngColours::GrayWhereGray && !alpha && !colour_key && decoded.colour.kind == ColourKind::Gray &&
      decoded.bits == 1) {
    if (auto png = bilevel_png(*data, w, h, decoded)) return std::move(*png);
  }
  auto samples = unpack_samples(*data, w, h, n, decoded.bits);
  if (!samples) return fail(messages::kShortData);
  decoded.samples = std::move(*samples);
  if (decoded.bits == 16 && colour_key && !alpha) {
    data->resize(w * h * n * 2);
    decoded.key_samples = std::move(*data);
  }
  return finish(document, smask, w, h, std::move(decoded), std::move(alpha), colour_key, colours);
}

Result image_bytes(const cos::Document& document, std::uint32_t number, std::uint16_t generation,
                   cos::DecodeBudget& budget, PngColours colours) {
  const cos::ObjectPtr object = document.get_object(number, generation);
  const cos::Stream* stream = object->as_stream();
  if (stream == nullptr) return fail(messages::kNotAnImage);
  const auto subtype = stream->dict.get_name("Subtype");
  if (!subtype || *subtype != "Image") return fail(messages::kNotAnImage);
  return decode_image_xobject(document, *stream, budget, colours);
}

Result save_image_as(const cos::Document& document, std::uint32_t number, std::uint16_t generation) {
  cos::DecodeBudget budget = document.decode_budget();
  return image_bytes(document, number, generation, budget);
}

}  // namespace vexa::create::extract
