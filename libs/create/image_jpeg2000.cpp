// JPEG 2000 files (JP2 boxes) and bare codestreams. Their data are stored
// unchanged under JPXDecode once OpenJPEG has read the codestream's main
// header; only images whose channels a PDF reader would not show as they
// are (an alpha channel, two or more than four components) are decoded to
// 8-bit samples with a soft mask.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "create/image_codecs.hpp"
#include "create/image_decode.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace msg = image_messages;
using detail::be16;
using detail::be32;

namespace {

// Inclusive limit for each side, applied to the size read from the file's own headers before
// OpenJPEG is given the data.
constexpr std::uint32_t kMaxJp2Side = 100000;
// A file starting with these 12 bytes is read as boxes; one without them is treated as a bare
// codestream.
constexpr std::array<std::uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                        0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// The array parameter accepts just four-character literals, whose terminator is left out of the
// comparison. Types shorter than four letters are padded with a space, as in "res ".
bool is_type(const Jp2Box& box, const char (&type)[5]) { return std::memcmp(box.type.data(), type, 4) == 0; }

// The result points into `boxes`, so the vector must outlive it. When a type occurs twice the
// first one wins.
const Jp2Box* first_box(const std::vector<Jp2Box>& boxes, const char (&type)[5]) {
  for (const auto& box : boxes) {
    if (is_type(box, type)) return &box;
  }
  return nullptr;
}

// Dots per inch of a capture or display resolution box, or nothing when it
// is short or either value is not above 1.
std::optional<std::pair<double, double>> box_resolution(cos::BytesView c) {
  if (c.size() < 10) return std::nullopt;
  // The box stores samples per metre as a fraction with a decimal exponent, and 0.0254 metres make
  // an inch: 11811/1 with exponent 0 gives about 300. A zero denominator yields 0, which the test
  // below turns away.
  const auto value = [](std::uint16_t n, std::uint16_t d, std::int8_t e) {
    return d == 0 ? 0.0 : double(n) / double(d) * std::pow(10.0, e) * 0.0254;
  };
  // Vertical values come first in the box, while the returned pair is horizontal first.
  const double vertical = value(be16(c, 0), be16(c, 2), static_cast<std::int8_t>(c[8]));
  const double horizontal = value(be16(c, 4), be16(c, 6), static_cast<std::int8_t>(c[9]));
  if (horizontal > 1 && vertical > 1) return std::pair{horizontal, vertical};
  return std::nullopt;
}

// OpenJPEG reading from memory.
struct MemoryStream {
  cos::BytesView data;
  std::size_t at = 0;
};

OPJ_SIZE_T stream_read(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // OpenJPEG takes -1, not 0, as the end of the stream.
  if (s->at >= s->data.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(size, s->data.size() - s->at);
  std::memcpy(buffer, s->data.data() + s->at, n);
  s->at += n;
  return n;
}

OPJ_OFF_T stream_skip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // Moves are cut to the buffer and the distance really moved is returned: from offset 5, a skip
  // of -8 goes back to 0 and returns -5.
  if (count < 0) {
    const auto back = std::min<std::uint64_t>(static_cast<std::uint64_t>(-count), s->at);
    s->at -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const auto ahead = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), s->data.size() - s->at);
  s->at += ahead;
  return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL stream_seek(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // Seeking exactly to the end is allowed; the next read then reports the end of the stream.
  if (to < 0 || static_cast<std::uint64_t>(to) > s->data.size()) return OPJ_FALSE;
  s->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// Keeps OpenJPEG's messages out of the program's output; failures are noticed through return
// values alone.
void ignore_message(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// An OpenJPEG decoder over the bytes with the main header read.
struct Opened {
  // The stream holds a pointer to this member, so an Opened must not be moved or copied once
  // open_codestream has run. Members are destroyed in reverse order, which releases the stream
  // before the memory it reads.
  MemoryStream memory;
  std::unique_ptr<opj_codec_t, CodecDeleter> codec;
  std::unique_ptr<opj_stream_t, StreamDeleter> stream;
  std::unique_ptr<opj_image_t, ImageDeleter> image;
};

// On failure the parts created so far stay in `o` and are freed with it. On success codec and
// stream are left just after the main header, where decode_samples carries on.
bool open_codestream(Opened& o, cos::BytesView bytes, bool jp2) {
  o.memory.data = bytes;
  o.codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!o.codec) return false;
  opj_set_error_handler(o.codec.get(), ignore_message, nullptr);
  opj_set_warning_handler(o.codec.get(), ignore_message, nullptr);
  opj_set_info_handler(o.codec.get(), ignore_message, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(o.codec.get(), &parameters)) return false;
  o.stream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!o.stream) return false;
  // No free function is passed, because the stream doesn't own `o.memory`.
  opj_stream_set_user_data(o.stream.get(), &o.memory, nullptr);
  opj_stream_set_user_data_length(o.stream.get(), bytes.size());
  opj_stream_set_read_function(o.stream.get(), stream_read);
  opj_stream_set_skip_function(o.stream.get(), stream_skip);
  opj_stream_set_seek_function(o.stream.get(), stream_seek);
  opj_image_t* image = nullptr;
  const bool read = opj_read_header(o.stream.get(), o.codec.get(), &image);
  // Ownership is taken before the result is tested, so an image handed back by a failed read is
  // freed too.
  o.image.reset(image);
  return read && image != nullptr && image->numcomps > 0;
}

// Whether a channel definition box names an opacity channel (type 1 or 2).
bool defines_opacity(cos::BytesView cdef) {
  if (cdef.size() < 2) return false;
  const std::size_t n = be16(cdef, 0);
  // Entries are six bytes each after a two-byte count, with the type at offset 2 of the entry. The
  // second condition stops at a truncated entry: 20 bytes hold three entries (2 + 18), whatever
  // count is stated.
  for (std::size_t i = 0; i < n && 2 + i * 6 + 6 <= cdef.size(); ++i) {
    const std::uint16_t type = be16(cdef, 2 + i * 6 + 2);
    if (type == 1 || type == 2) return true;
  }
  return false;
}

// Whether a PDF reader shows the codestream's channels as the image: one,
// three or four components and no alpha.
bool passes_through(const opj_image_t& image, bool opacity) {
  // `opacity` comes from the file's cdef box and comps[i].alpha from OpenJPEG; either one is
  // enough to force decoding.
  if (opacity || (image.numcomps != 1 && image.numcomps != 3 && image.numcomps != 4)) return false;
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
    if (image.comps[i].alpha != 0) return false;
  }
  return true;
}

// Signed samples are shifted up by half their range, then the value is clamped and scaled to
// 0..255 with rounding. For 12 bits max is 4095, so 2048 becomes (522240 + 2047) / 4095 = 128. The
// precision must be 1 to 31, which decode_samples checks first: 0 would divide by zero. 64-bit
// arithmetic leaves room for the product with 255.
std::uint8_t to_8_bits(const opj_image_comp_t& comp, OPJ_INT32 v) {
  std::int64_t value = v;
  if (comp.sgnd) value += std::int64_t{1} << (comp.prec - 1);
  const std::int64_t max = (std::int64_t{1} << comp.prec) - 1;
  value = std::clamp<std::int64_t>(value, 0, max);
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// Decodes the image to colour samples and, when it has one, an alpha
// channel that becomes the soft mask.
std::expected<void, std::string_view> decode_samples(Opened& o, DecodedImage& out) {
  // The size is taken from the header image before decoding, so that the memory check comes before
  // opj_decode allocates its samples.
  opj_image_t& header = *o.image;
  const std::uint32_t width = header.x1 - header.x0;
  const std::uint32_t height = header.y1 - header.y0;
  // OpenJPEG holds every sample as a 32-bit integer while it decodes.
  if (!detail::checked_image_bytes(width, height, std::uint64_t{header.numcomps} * 4)) {
    return std::unexpected(msg::kTooLarge);
  }
  if (!opj_decode(o.codec.get(), o.stream.get(), o.image.get()) ||
      !opj_end_decompress(o.codec.get(), o.stream.get())) {
    return std::unexpected(msg::kJp2Damaged);
  }
  const opj_image_t& image = *o.image;
  std::vector<const opj_image_comp_t*> colour;
  const opj_image_comp_t* alpha = nullptr;
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
    const opj_image_comp_t& comp = image.comps[i];
    // Each component must cover the full image grid, because the loops below use one pixel index
    // for all of them; subsampled components are therefore refused.
    if (comp.data == nullptr || comp.w != width || comp.h != height || comp.prec < 1 || comp.prec > 31) {
      return std::unexpected(msg::kJp2Damaged);
    }
    // In a two-component image the second is alpha even when it isn't flagged. Further alpha
    // channels are dropped rather than counted as colour.
    if (comp.alpha != 0 || (image.numcomps == 2 && i == 1)) {
      if (alpha == nullptr) alpha = &comp;
    } else {
      colour.push_back(&comp);
    }
  }
  // Surplus colour components are ignored: two give grey from the first, and four that aren't
  // marked CMYK give RGB from the first three.
  const std::size_t channels = colour.size() >= 4 && image.color_space == OPJ_CLRSPC_CMYK ? 4
                               : colour.size() >= 3                                       ? 3
                                                                                          : 1;
  // Has to come before the sample loop, which reads colour[0] even when every component was alpha.
  if (colour.empty()) return std::unexpected(msg::kJp2Damaged);
  const std::size_t pixels = std::size_t{width} * height;
  auto data = detail::try_allocate(pixels * channels);
  if (!data) return std::unexpected(msg::kNoMemory);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < channels; ++c)
      (*data)[p * channels + c] = to_8_bits(*colour[c], colour[c]->data[p]);
  }
  out.dictionary = detail::sample_dictionary(detail::device_space(static_cast<int>(channels)), 8);
  out.data = std::move(*data);
  if (alpha != nullptr) {
    cos::Bytes a(pixels);
    bool opaque = true;
    for (std::size_t p = 0; p < pixels; ++p) {
      a[p] = to_8_bits(*alpha, alpha->data[p]);
      opaque = opaque && a[p] == 255;
    }
    // A fully opaque channel would change nothing, so no mask is stored for it.
    if (!opaque) out.soft_mask = soft_mask_image(a, width, height);
  }
  if (image.icc_profile_buf != nullptr && image.icc_profile_len > 0) {
    out.icc_profile = cos::Bytes(image.icc_profile_buf, image.icc_profile_buf + image.icc_profile_len);
  }
  // Replaces the size taken from the file's headers, since the samples were laid out with the
  // codestream's own size.
  out.width = width;
  out.height = height;
  out.encoded = false;
  return {};
}

}  // namespace

// Reads one level of boxes; nested ones need another call on a box's contents. The contents are
// views into `range`, not copies. Damage ends the walk, and the boxes found before it are still
// returned.
std::vector<Jp2Box> jp2_boxes(cos::BytesView range) {
  std::vector<Jp2Box> boxes;
  const std::uint64_t n = range.size();
  std::uint64_t at = 0;
  // `at` never passes n, because each end is cut to n, so n - at can't wrap.
  while (n - at >= 8) {
    const std::uint32_t lbox = be32(range, at);
    std::uint64_t length = lbox;
    std::uint64_t header = 8;
    // A length of 1 means the real length follows the type as 64 bits, making the header 16 bytes;
    // 0 means the box runs to the end of the range.
    if (lbox == 1) {
      if (n - at < 16) break;
      length = std::uint64_t{be32(range, at + 8)} << 32 | be32(range, at + 12);
      header = 16;
    } else if (lbox == 0) {
      length = n - at;
    }
    std::uint64_t end = 0;
    // A huge 64-bit length saturates instead of wrapping to a small end, and is then cut to the
    // range, so a truncated last box keeps the bytes it has.
    if (__builtin_add_overflow(at, length, &end)) end = std::numeric_limits<std::uint64_t>::max();
    end = std::min(end, n);
    // The length includes the header, so a smaller one is invalid. This test also makes each round
    // move forward: a box of length 20 at 0 has contents 8 to 20, and the next starts at 20.
    if (length < header || end <= at) break;
    Jp2Box box;
    std::copy_n(range.begin() + at + 4, 4, box.type.begin());
    box.contents = at + header <= end ? range.subspan(at + header, end - at - header) : cos::BytesView{};
    boxes.push_back(box);
    at = end;
  }
  return boxes;
}

std::expected<DecodedImage, CreateError> read_jpeg2000_header(std::string_view name, cos::BytesView bytes) {
  DecodedImage image;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool opacity = false;
  const bool jp2 = bytes.size() > 11 && std::equal(kJp2Signature.begin(), kJp2Signature.end(), bytes.begin());
  if (jp2) {
    const auto top = jp2_boxes(bytes);
    const Jp2Box* header = first_box(top, "jp2h");
    if (header == nullptr) return std::unexpected(file_error(name, msg::kJp2NoHeader));
    const auto inner = jp2_boxes(header->contents);
    const Jp2Box* ihdr = first_box(inner, "ihdr");
    if (ihdr == nullptr) return std::unexpected(file_error(name, msg::kJp2NoSize));
    // The first capture or display box decides, in file order. If its values are refused the
    // search still stops and the resolution stays at 72.
    if (const Jp2Box* res = first_box(inner, "res ")) {
      for (const auto& box : jp2_boxes(res->contents)) {
        if (!is_type(box, "resc") && !is_type(box, "resd")) continue;
        if (const auto dpi = box_resolution(box.contents)) std::tie(image.dpi_x, image.dpi_y) = *dpi;
        break;
      }
    }
    if (const Jp2Box* cdef = first_box(inner, "cdef")) opacity = defines_opacity(cdef->contents);
    if (ihdr->contents.size() < 8) return std::unexpected(file_error(name, msg::kJp2BadHeader));
    // ihdr stores the height before the width.
    height = be32(ihdr->contents, 0);
    width = be32(ihdr->contents, 4);
  } else {
    if (bytes.size() < 24) return std::unexpected(file_error(name, msg::kJp2Damaged));
    // In a bare codestream the size fields sit at fixed offsets in the segment right after the
    // start marker. The image is the grid extent minus its offset: 1100 with offset 100 is 1000
    // wide. An offset not below the extent is refused first, as the unsigned subtraction would
    // wrap.
    const std::uint32_t xsiz = be32(bytes, 8), ysiz = be32(bytes, 12);
    const std::uint32_t xosiz = be32(bytes, 16), yosiz = be32(bytes, 20);
    if (xosiz >= xsiz || yosiz >= ysiz) return std::unexpected(file_error(name, msg::kJp2Damaged));
    width = xsiz - xosiz;
    height = ysiz - yosiz;
  }
  if (width < 1 || width > kMaxJp2Side || height < 1 || height > kMaxJp2Side) {
    return std::unexpected(file_error(name, msg::kJp2Size));
  }
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);

  // A codestream whose main header OpenJPEG can't read would only make a
  // broken image in the PDF.
  Opened opened;
  if (!open_codestream(opened, bytes, jp2)) return std::unexpected(file_error(name, msg::kJp2Damaged));
  // The decoded route fills in the samples, size, mask and profile, while the resolution found
  // above stays in `image`.
  if (!passes_through(*opened.image, opacity)) {
    if (auto decoded = decode_samples(opened, image); !decoded) {
      return std::unexpected(file_error(name, decoded.error()));
    }
    return image;
  }
  // No ColorSpace or BitsPerComponent is set here, as JPXDecode data carries both itself.
  image.dictionary.set("Filter", cos::Object::name("JPXDecode"));
  image.data.assign(bytes.begin(), bytes.end());
  image.encoded = true;
  return image;
}

}  // namespace vexa::create
