// JPEG 2000 data of image XObjects decoded with OpenJPEG, with one repair
// for files that declare a colour space the decoder refuses.
#include <fmt/format.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>

#include "create/extract/export_detail.hpp"
#include "create/extract/export_messages.hpp"

namespace vexa::create::extract::detail {

namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The data an OpenJPEG stream reads from.
struct Source {
  cos::BytesView data;
  std::size_t at = 0;
};

OPJ_SIZE_T read_source(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* source = static_cast<Source*>(user);
  const std::size_t left = source->data.size() - source->at;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(size, left);
  std::memcpy(buffer, source->data.data() + source->at, n);
  source->at += n;
  return n;
}

OPJ_OFF_T skip_source(OPJ_OFF_T count, void* user) {
  auto* source = static_cast<Source*>(user);
  if (count < 0) return -1;
  const std::size_t left = source->data.size() - source->at;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), left);
  source->at += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL seek_source(OPJ_OFF_T to, void* user) {
  auto* source = static_cast<Source*>(user);
  if (to < 0 || static_cast<std::uint64_t>(to) > source->data.size()) return OPJ_FALSE;
  source->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

void quiet(const char*, void*) {}

// An open codec with its stream and the image header (or the decoded
// image), released together.
struct Decoder {
  Source source;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;

  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (image != nullptr) opj_image_destroy(image);
    if (stream != nullptr) opj_stream_destroy(stream);
    if (codec != nullptr) opj_destroy_codec(codec);
  }

  // Opens the data and reads the header; false when either fails.
  bool open(cos::BytesView data, bool apply_palette) {
    source.data = data;
    const bool jp2 = data.size() >= 12 && std::memcmp(data.data() + 4, "jP  ", 4) == 0;
    codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (codec == nullptr) return false;
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!apply_palette) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    if (!opj_setup_decoder(codec, &parameters)) return false;
    opj_decoder_set_strict_mode(codec, OPJ_FALSE);
    stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (stream == nullptr) return false;
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, data.size());
    opj_stream_set_read_function(stream, read_source);
    opj_stream_set_skip_function(stream, skip_source);
    opj_stream_set_seek_function(stream, seek_source);
    return opj_read_header(stream, codec, &image) == OPJ_TRUE && image != nullptr;
  }
};

std::uint32_t be32(cos::BytesView b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

struct Box {
  std::size_t content = 0;  // where the content starts
  std::size_t end = 0;
  char type[4] = {};
};

// The boxes in data[from, to), stopping at the first one that is damaged.
std::vector<Box> boxes(cos::BytesView data, std::size_t from, std::size_t to) {
  std::vector<Box> out;
  std::size_t at = from;
  while (to - at >= 8) {
    std::uint64_t length = be32(data, at);
    std::size_t header = 8;
    if (length == 0) {
      length = to - at;
    } else if (length == 1) {
      if (to - at < 16) break;
      length = std::uint64_t{be32(data, at + 8)} << 32 | be32(data, at + 12);
      header = 16;
    }
    if (length < header || length > to - at) break;
    Box box;
    box.content = at + header;
    box.end = at + static_cast<std::size_t>(length);
    std::memcpy(box.type, data.data() + at + 4, 4);
    out.push_back(box);
    at = box.end;
  }
  return out;
}

bool is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// A copy of a JP2 file whose enumerated colour spaces that the decoder does
// not know are replaced by the one its component count implies; none when
// nothing can be repaired.
std::optional<cos::Bytes> repaired(cos::BytesView data) {
  const auto top = boxes(data, 0, data.size());
  const auto header = std::find_if(top.begin(), top.end(), [](const Box& b) { return is(b, "jp2h"); });
  if (header == top.end()) return std::nullopt;
  const auto inner = boxes(data, header->content, header->end);
  const auto ihdr = std::find_if(inner.begin(), inner.end(), [](const Box& b) { return is(b, "ihdr"); });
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
  for (const Box& box : inner) {
    if (!is(box, "colr")) continue;
    if (box.end == box.content || data[box.content] != 1) continue;
    if (box.end - box.content < 7) break;
    const std::uint32_t space = be32(data, box.content + 3);
    const bool known =
        space == 12 || space == 14 || space == 16 || space == 17 || space == 18 || space == 20 || space == 21;
    if (space >= 22 || !known) positions.push_back(box.content + 3);
  }
  if (positions.empty()) return std::nullopt;
  cos::Bytes copy(data.begin(), data.end());
  for (const std::size_t at : positions) {
    for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<std::uint8_t>(replacement >> (24 - 8 * i));
  }
  return copy;
}

// One component's sample at (x, y) of the image grid, scaled to 8 bits.
std::uint8_t sample(const opj_image_comp_t& comp, std::uint32_t x, std::uint32_t y) {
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
bool has_palette(cos::BytesView data) {
  const auto top = boxes(data, 0, data.size());
  const auto header = std::find_if(top.begin(), top.end(), [](const Box& b) { return is(b, "jp2h"); });
  if (header == top.end()) return false;
  const auto inner = boxes(data, header->content, header->end);
  return std::any_of(inner.begin(), inner.end(), [](const Box& b) { return is(b, "pclr"); });
}

}  // namespace

std::expected<JpxImage, std::string> decode_jpx(cos::BytesView data, std::uint64_t width,
                                                std::uint64_t height,
                                                const std::expected<ExportColour, std::string>& colour,
                                                bool has_colour_space, bool stencil,
                                                cos::DecodeBudget& budget) {
  auto decoder = std::make_unique<Decoder>();
  std::optional<cos::Bytes> copy;
  // The decoder can skip a palette only together with the channel
  // definitions, which also mark alpha: it skips them only for a file with
  // a palette whose dictionary gives its own colour space (an Indexed one).
  const bool apply_palette = !has_colour_space || !has_palette(data);
  if (!decoder->open(data, apply_palette)) {
    copy = repaired(data);
    if (!copy) return fail(messages::kJpxUndecodable);
    decoder = std::make_unique<Decoder>();
    if (!decoder->open(*copy, apply_palette)) return fail(messages::kJpxUndecodable);
  }
  opj_image_t* image = decoder->image;
  const std::uint64_t w = std::uint64_t{image->x1} - std::min(image->x0, image->x1);
  const std::uint64_t h = std::uint64_t{image->y1} - std::min(image->y0, image->y1);
  if (w != width || h != height) return fail(messages::kJpxSize);

  // The header's component count bounds the work before decoding; the
  // decoded image is checked again, since a palette adds components.
  const std::uint64_t header_bytes =
      mul_sat(mul_sat(width, height), std::max<std::uint32_t>(image->numcomps, 1));
  if (header_bytes > kMaxImageBytes) {
    return std::unexpected(fmt::format(fmt::runtime(messages::kTooLarge), width, height));
  }
  if (!charge(budget, header_bytes)) return std::unexpected(budget_message());

  if (!opj_decode(decoder->codec, decoder->stream, image) ||
      !opj_end_decompress(decoder->codec, decoder->stream)) {
    return fail(messages::kJpxUndecodable);
  }
  // The colour type, palette and channel roles of a JP2 file are known
  // only once it is decoded.
  std::uint32_t alpha_count = 0;
  for (std::uint32_t i = 0; i < image->numcomps; ++i) alpha_count += image->comps[i].alpha != 0 ? 1 : 0;
  const bool has_alpha = alpha_count > 0;
  const std::uint32_t channels = image->numcomps - alpha_count;
  if (channels == 0) return fail(messages::kJpxUndecodable);

  std::optional<ColourKind> derived;
  const auto by_count = [](std::uint32_t n) -> std::optional<ColourKind> {
    if (n == 1) return ColourKind::Gray;
    if (n == 3) return ColourKind::Rgb;
    if (n == 4) return ColourKind::Cmyk;
    return std::nullopt;
  };
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
      if (channels == 1) derived = ColourKind::Gray;
      break;
    case OPJ_CLRSPC_SRGB:
      if (channels == 3) derived = ColourKind::Rgb;
      break;
    case OPJ_CLRSPC_CMYK:
      if (channels == 4) derived = ColourKind::Cmyk;
      break;
    case OPJ_CLRSPC_SYCC:
      if (channels == 3) derived = ColourKind::Rgb;
      break;
    default:
      if (image->icc_profile_len > 0) derived = by_count(channels);
      break;
  }

  const std::uint64_t pixel_bytes = mul_sat(mul_sat(width, height), channels + (has_alpha ? 1 : 0));
  if (pixel_bytes > kMaxImageBytes) {
    return std::unexpected(fmt::format(fmt::runtime(messages::kTooLarge), width, height));
  }
  for (std::uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0) return fail(messages::kJpxShort);
    // Every pixel of the grid must fall on a sample of the component.
    const std::uint64_t dx = std::max<std::uint32_t>(comp.dx, 1);
    const std::uint64_t dy = std::max<std::uint32_t>(comp.dy, 1);
    if ((width + dx - 1) / dx > comp.w || (height + dy - 1) / dy > comp.h) return fail(messages::kJpxShort);
  }

  JpxImage out;
  out.samples.resize(width * height * channels);
  if (has_alpha) out.alpha.emplace(width * height);
  std::size_t colour_at = 0;
  std::size_t alpha_at = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bool alpha_done = false;
      for (std::uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& comp = image->comps[i];
        if (comp.alpha != 0) {
          // Only the first alpha channel is kept.
          if (!alpha_done) (*out.alpha)[alpha_at++] = sample(comp, x, y);
          alpha_done = true;
        } else {
          out.samples[colour_at++] = sample(comp, x, y);
        }
      }
    }
  }

  // YCC samples become RGB, which is what a dictionary's RGB space and the
  // derived kind both take them for.
  if (image->color_space == OPJ_CLRSPC_SYCC && channels == 3) {
    for (std::size_t i = 0; i + 2 < out.samples.size(); i += 3) {
      const double luma = out.samples[i];
      const double cb = out.samples[i + 1] - 128.0;
      const double cr = out.samples[i + 2] - 128.0;
      out.samples[i] = to_byte(luma + 1.402 * cr);
      out.samples[i + 1] = to_byte(luma - 0.344136 * cb - 0.714136 * cr);
      out.samples[i + 2] = to_byte(luma + 1.772 * cb);
    }
  }

  if (stencil) {
    out.colour.kind = ColourKind::Gray;
  } else if (colour) {
    out.colour = *colour;
  } else if (derived) {
    out.colour.kind = *derived;
  } else {
    return std::unexpected(colour.error());
  }
  if (out.samples.size() != width * height * out.colour.components()) return fail(messages::kJpxMismatch);
  return out;
}

}  // namespace vexa::create::extract::detail
