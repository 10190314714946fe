// JPXDecode through OpenJPEG. OpenJPEG reports errors by return values and
// through handlers, which are silenced here: nothing it does leaves this
// file except as a filters error.
#include "filters/jpx.hpp"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vexa::filters::jpx {

namespace msg {
std::string too_large(std::uint64_t max_pixels) {
  return fmt::format("JPXDecode images of more than {} pixels", max_pixels);
}
}  // namespace msg

namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// The data an OpenJPEG stream reads from.
struct JpxSource {
  View data;
  std::size_t at = 0;
};

OPJ_SIZE_T jpx_read(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* source = static_cast<JpxSource*>(user);
  const std::size_t left = source->data.size() - source->at;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(size, left);
  std::memcpy(buffer, source->data.data() + source->at, n);
  source->at += n;
  return n;
}

OPJ_OFF_T jpx_skip(OPJ_OFF_T count, void* user) {
  auto* source = static_cast<JpxSource*>(user);
  if (count < 0) return -1;
  const std::size_t left = source->data.size() - source->at;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), left);
  source->at += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL jpx_seek(OPJ_OFF_T to, void* user) {
  auto* source = static_cast<JpxSource*>(user);
  if (to < 0 || static_cast<std::uint64_t>(to) > source->data.size()) return OPJ_FALSE;
  source->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

void jpx_quiet(const char*, void*) {}

// An open codec with its stream and the image header (or the decoded
// image), released together.
struct JpxDecoder {
  JpxSource source;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;

  JpxDecoder() = default;
  JpxDecoder(const JpxDecoder&) = delete;
  JpxDecoder& operator=(const JpxDecoder&) = delete;
  ~JpxDecoder() {
    if (image != nullptr) opj_image_destroy(image);
    if (stream != nullptr) opj_stream_destroy(stream);
    if (codec != nullptr) opj_destroy_codec(codec);
  }

  // Opens the data and reads the header; false when either fails.
  bool open(View data, bool apply_palette) {
    source.data = data;
    const bool jp2 = data.size() >= 12 && std::memcmp(data.data() + 4, "jP  ", 4) == 0;
    codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (codec == nullptr) return false;
    opj_set_info_handler(codec, jpx_quiet, nullptr);
    opj_set_warning_handler(codec, jpx_quiet, nullptr);
    opj_set_error_handler(codec, jpx_quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!apply_palette) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    if (!opj_setup_decoder(codec, &parameters)) return false;
    opj_decoder_set_strict_mode(codec, OPJ_FALSE);
    stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (stream == nullptr) return false;
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, data.size());
    opj_stream_set_read_function(stream, jpx_read);
    opj_stream_set_skip_function(stream, jpx_skip);
    opj_stream_set_seek_function(stream, jpx_seek);
    return opj_read_header(stream, codec, &image) == OPJ_TRUE && image != nullptr;
  }
};

std::uint32_t jpx_be32(View b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

struct JpxBox {
  std::size_t content = 0;  // where the content starts
  std::size_t end = 0;
  char type[4] = {};
};

// The boxes in data[from, to), stopping at the first one that is damaged.
std::vector<JpxBox> jpx_boxes(View data, std::size_t from, std::size_t to) {
  std::vector<JpxBox> out;
  std::size_t at = from;
  while (to - at >= 8) {
    std::uint64_t length = jpx_be32(data, at);
    std::size_t header = 8;
    if (length == 0) {
      length = to - at;
    } else if (length == 1) {
      if (to - at < 16) break;
      length = std::uint64_t{jpx_be32(data, at + 8)} << 32 | jpx_be32(data, at + 12);
      header = 16;
    }
    if (length < header || length > to - at) break;
    JpxBox box;
    box.content = at + header;
    box.end = at + static_cast<std::size_t>(length);
    std::memcpy(box.type, data.data() + at + 4, 4);
    out.push_back(box);
    at = box.end;
  }
  return out;
}

bool box_is(const JpxBox& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// The boxes of a JP2 file's header box; none without one.
std::vector<JpxBox> header_boxes(View data) {
  const auto top = jpx_boxes(data, 0, data.size());
  const auto header = std::find_if(top.begin(), top.end(), [](const JpxBox& b) { return box_is(b, "jp2h"); });
  if (header == top.end()) return {};
  return jpx_boxes(data, header->content, header->end);
}

// A copy of a JP2 file whose enumerated colour spaces that the decoder does
// not know are replaced by the one its component count implies; none when
// nothing can be repaired.
std::optional<Bytes> repaired(View data) {
  const auto inner = header_boxes(data);
  const auto ihdr =
      std::find_if(inner.begin(), inner.end(), [](const JpxBox& b) { return box_is(b, "ihdr"); });
  if (ihdr == inner.end() || ihdr->end - ihdr->content < 10) return std::nullopt;
  const unsigned components = unsigned{data[ihdr->content + 8]} << 8 | data[ihdr->content + 9];
  std::uint32_t replacement = 0;
  switch (components) {
    case 1:
      replacement = 17;
      break;
    case 3:
      replacement = 16;
      break;
    case 4:
      replacement = 12;
      break;
    default:
      return std::nullopt;
  }
  std::vector<std::size_t> positions;
  for (const JpxBox& box : inner) {
    if (!box_is(box, "colr")) continue;
    if (box.end == box.content || data[box.content] != 1) continue;
    if (box.end - box.content < 7) break;
    const std::uint32_t space = jpx_be32(data, box.content + 3);
    const bool known =
        space == 12 || space == 14 || space == 16 || space == 17 || space == 18 || space == 20 || space == 21;
    if (space >= 22 || !known) positions.push_back(box.content + 3);
  }
  if (positions.empty()) return std::nullopt;
  Bytes copy(data.begin(), data.end());
  for (const std::size_t at : positions) {
    for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<std::uint8_t>(replacement >> (24 - 8 * i));
  }
  return copy;
}

// One component's sample at (x, y) of the image grid, scaled to 8 bits.
std::uint8_t sample_at(const opj_image_comp_t& comp, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t dx = std::max<std::uint32_t>(comp.dx, 1);
  const std::uint32_t dy = std::max<std::uint32_t>(comp.dy, 1);
  const std::uint32_t cx = std::min<std::uint32_t>(x / dx, comp.w - 1);
  const std::uint32_t cy = std::min<std::uint32_t>(y / dy, comp.h - 1);
  std::int64_t v = comp.data[std::size_t{cy} * comp.w + cx];
  const std::uint32_t precision = std::clamp<std::uint32_t>(comp.prec, 1, 31);
  if (comp.sgnd) v += std::int64_t{1} << (precision - 1);
  const std::int64_t max = (std::int64_t{1} << precision) - 1;
  v = std::clamp<std::int64_t>(v, 0, max);
  return static_cast<std::uint8_t>(precision == 8 ? v : (v * 255 + max / 2) / max);
}

// Whether a JP2 file's header holds a palette box.
bool has_palette(View data) {
  const auto inner = header_boxes(data);
  return std::any_of(inner.begin(), inner.end(), [](const JpxBox& b) { return box_is(b, "pclr"); });
}

std::uint64_t mul_saturated(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// Halves away from zero, clamped to 0..255.
std::uint8_t jpx_byte(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<std::uint8_t>(std::round(value));
}

std::unexpected<Error> corrupt(std::string_view text) {
  return std::unexpected(Error::corrupt(msg::kFilter, std::string(text)));
}

// The space the decoded data declare for `channels` colour channels.
std::optional<Space> declared_space(const opj_image_t& image, std::uint32_t channels) {
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY:
      if (channels == 1) return Space::Gray;
      break;
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_SYCC:
      if (channels == 3) return Space::Rgb;
      break;
    case OPJ_CLRSPC_CMYK:
      if (channels == 4) return Space::Cmyk;
      break;
    default:
      if (image.icc_profile_len > 0) {
        if (channels == 1) return Space::Gray;
        if (channels == 3) return Space::Rgb;
        if (channels == 4) return Space::Cmyk;
      }
      break;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Image, Error> decode(View data, const Params& params, std::uint64_t& budget) {
  const std::uint64_t width = params.width;
  const std::uint64_t height = params.height;
  if (width == 0 || height == 0 || data.empty()) return corrupt(msg::kDamaged);
  if (width * height > params.max_pixels)
    return std::unexpected(Error::unsupported(msg::too_large(params.max_pixels)));

  auto decoder = std::make_unique<JpxDecoder>();
  std::optional<Bytes> copy;
  // The decoder can skip a palette only together with the channel
  // definitions, which also mark alpha: it skips them only for a file with
  // a palette whose dictionary gives its own colour space (an Indexed one).
  const bool apply_palette = !params.dictionary_space || !has_palette(data);
  if (!decoder->open(data, apply_palette)) {
    copy = repaired(data);
    if (!copy) return corrupt(msg::kDamaged);
    decoder = std::make_unique<JpxDecoder>();
    if (!decoder->open(*copy, apply_palette)) return corrupt(msg::kDamaged);
  }
  opj_image_t* image = decoder->image;
  const std::uint64_t w = std::uint64_t{image->x1} - std::min(image->x0, image->x1);
  const std::uint64_t h = std::uint64_t{image->y1} - std::min(image->y0, image->y1);
  if (w != width || h != height) return corrupt(msg::kSizeDiffers);

  // The header's component count bounds the work before decoding; the
  // decoded image is checked again, since a palette adds components.
  const std::uint64_t header_bytes =
      mul_saturated(width * height, std::max<std::uint32_t>(image->numcomps, 1));
  if (header_bytes > params.max_bytes) return std::unexpected(Error::limit_exceeded(params.max_bytes));
  if (budget < header_bytes) {
    budget = 0;
    return std::unexpected(Error::image_budget());
  }
  budget -= header_bytes;

  if (!opj_decode(decoder->codec, decoder->stream, image) ||
      !opj_end_decompress(decoder->codec, decoder->stream))
    return corrupt(msg::kDamaged);
  // The colour type, palette and channel roles of a JP2 file are known
  // only once it is decoded.
  std::uint32_t alpha_count = 0;
  for (std::uint32_t i = 0; i < image->numcomps; ++i) alpha_count += image->comps[i].alpha != 0 ? 1 : 0;
  const bool has_alpha = alpha_count > 0;
  const std::uint32_t channels = image->numcomps - alpha_count;
  if (channels == 0) return corrupt(msg::kDamaged);

  const std::uint64_t pixel_bytes = mul_saturated(width * height, channels + (has_alpha ? 1 : 0));
  if (pixel_bytes > params.max_bytes) return std::unexpected(Error::limit_exceeded(params.max_bytes));
  for (std::uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0) return corrupt(msg::kShort);
    // Every pixel of the grid must fall on a sample of the component.
    const std::uint64_t dx = std::max<std::uint32_t>(comp.dx, 1);
    const std::uint64_t dy = std::max<std::uint32_t>(comp.dy, 1);
    if ((width + dx - 1) / dx > comp.w || (height + dy - 1) / dy > comp.h) return corrupt(msg::kShort);
  }

  Image out;
  out.width = params.width;
  out.height = params.height;
  out.components = channels;
  out.space = declared_space(*image, channels);
  out.samples.resize(width * height * channels);
  if (has_alpha) out.alpha.emplace(width * height);
  bool first_colour = true;
  for (std::uint32_t i = 0; i < image->numcomps && first_colour; ++i) {
    if (image->comps[i].alpha != 0) continue;
    out.stored_bits = image->comps[i].prec;
    first_colour = false;
  }
  std::size_t colour_at = 0;
  std::size_t alpha_at = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bool alpha_done = false;
      for (std::uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& comp = image->comps[i];
        if (comp.alpha != 0) {
          // Only the first alpha channel is kept.
          if (!alpha_done) (*out.alpha)[alpha_at++] = sample_at(comp, x, y);
          alpha_done = true;
        } else {
          out.samples[colour_at++] = sample_at(comp, x, y);
        }
      }
    }
  }

  // YCC samples become RGB, which is what a dictionary's RGB space and the
  // declared space both take them for.
  if (image->color_space == OPJ_CLRSPC_SYCC && channels == 3) {
    for (std::size_t i = 0; i + 2 < out.samples.size(); i += 3) {
      const double luma = out.samples[i];
      const double cb = out.samples[i + 1] - 128.0;
      const double cr = out.samples[i + 2] - 128.0;
      out.samples[i] = jpx_byte(luma + 1.402 * cr);
      out.samples[i + 1] = jpx_byte(luma - 0.344136 * cb - 0.714136 * cr);
      out.samples[i + 2] = jpx_byte(luma + 1.772 * cb);
    }
  }
  return out;
}

}  // namespace vexa::filters::jpx
