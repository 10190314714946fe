/*
 * Builds a preview in one pass. preview() wraps make_preview() so that exceptions become failures;
 * make_preview() finds the stamp's picture, checks its stated size, extracts the file and gives it
 * to load_image(), which picks a decoder by the first bytes and encodes the pixels as PNG again.
 * After that it copies the object model, takes the stamp out of the copy and writes the copy to
 * memory. ImageError values travel up until they become the text of a PreviewFailed.
 * render_background() draws the written bytes, so it needs the PreviewReady of an earlier preview.
 */
#include "engine/forms/signature_preview.hpp"

#include <fmt/format.h>

#include "engine/review/editor_previews.hpp"
// clang-format off
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "annot/appearance/missing.hpp"
#include "annot/appearance/properties.hpp"
#include "annot/editing/comment_edits.hpp"
#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "cos/save_writer.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::engine::signature_scan {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegStart = {0xFF, 0xD8, 0xFF};

bool starts_with(cos::BytesView bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::unexpected<ImageError> fail(ImageError::Kind kind, std::string detail = {}) {
  return std::unexpected(ImageError{kind, std::move(detail)});
}

// The size test every decoder applies once the header is read: TooLarge past
// what a decoder may open, TooLargeToPreview past what is kept.
std::optional<ImageError> size_error(std::uint64_t width, std::uint64_t height) {
  // Zero sides are refused here too, so a size that passes has both sides at least 1. The product
  // is tested as well as the sides: 8192 x 8192 is 67,108,864 pixels, over the limit though each
  // side is allowed.
  if (width == 0 || height == 0 || width > kMaxDecodeSide || height > kMaxDecodeSide ||
      width * height > kMaxDecodePixels) {
    return ImageError{ImageError::Kind::TooLarge, {}};
  }
  // 4096 x 1024 is exactly 4,194,304 pixels and passes; 4096 x 1025 does not, and neither does
  // 8192 x 4096, which just meets the decode limit above.
  if (width > kMaxKeptSide || height > kMaxKeptSide || width * height > kMaxKeptPixels)
    return ImageError{ImageError::Kind::TooLargeToPreview, {}};
  return std::nullopt;
}

// Rows are packed without padding, 4 bytes a pixel, so a filled buffer holds width * height * 4
// bytes. encode_png relies on this when it passes a row stride of 0.
struct Rgba {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::expected<Rgba, ImageError> decode_png(cos::BytesView bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(ImageError::Kind::Decode, image.message);
  // The header has been read but no pixel decoded, so a refused picture never gets a buffer.
  // Leaving before the finishing read means the reader's state has to be freed here.
  if (auto refused = size_error(image.width, image.height)) {
    png_image_free(&image);
    return std::unexpected(std::move(*refused));
  }
  // Set after the header read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. libpng then converts palette, grey or 16-bit data to 8-bit RGBA; at the
  // kept limit the buffer is 4,194,304 x 4 = 16,777,216 bytes.
  image.format = PNG_FORMAT_RGBA;
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(ImageError::Kind::Decode, std::move(message));
  }
  return out;
}

// libjpeg knows only the manager. The error handler casts that pointer back to the whole struct to
// reach the jump buffer and the message, so manager must stay the first member.
struct JpegErrors {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  std::string message;
};

// The JPEG's size from its header, or the codec's text.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> jpeg_size(cos::BytesView bytes) {
  // Zeroed because the error branch destroys it even when creating it was what failed; libjpeg's
  // destroy skips an object that has no memory manager yet.
  jpeg_decompress_struct info{};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  // libjpeg's default handler ends the process, and a replacement must not return. This one stores
  // the text in the struct, since the local buffer is gone after the jump, and goes back to
  // setjmp.
  errors.manager.error_exit = [](j_common_ptr common) {
    auto* own = reinterpret_cast<JpegErrors*>(common->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*common->err->format_message)(common, text);
    own->message = text;
    std::longjmp(own->jump, 1);
  };
  errors.manager.output_message = [](j_common_ptr) {};
  // Gives 0 on the first pass and 1 after an error, so it has to come before the first libjpeg
  // call that can fail.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(errors.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const std::pair<std::uint32_t, std::uint32_t> size{info.image_width, info.image_height};
  jpeg_destroy_decompress(&info);
  return size;
}

std::expected<Rgba, ImageError> decode_jpeg(cos::BytesView bytes) {
  auto size = jpeg_size(bytes);
  if (!size) return fail(ImageError::Kind::Decode, std::move(size.error()));
  if (auto refused = size_error(size->first, size->second)) return std::unexpected(std::move(*refused));
  // The extraction's decoder, which also bounds the scans of progressive
  // data.
  auto decoded = create::extract::decode_jpeg_sized(bytes, size->first, size->second);
  if (!decoded) return fail(ImageError::Kind::Decode, "the JPEG data could not be decoded");
  Rgba out;
  out.width = decoded->width;
  out.height = decoded->height;
  const std::size_t count = std::size_t{out.width} * out.height;
  const std::size_t components = decoded->components;
  // The loop below indexes by count and components, so the buffer's length is checked first: 10 x
  // 10 pixels of 3 components need 300 bytes.
  if (decoded->pixels.size() < count * components || (components != 1 && components != 3 && components != 4))
    return fail(ImageError::Kind::Decode, "the JPEG data could not be decoded");
  out.pixels.resize(count * 4);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* in = decoded->pixels.data() + p * components;
    std::uint8_t* px = out.pixels.data() + p * 4;
    if (components == 1) {
      px[0] = px[1] = px[2] = in[0];
    } else if (components == 3) {
      px[0] = in[0], px[1] = in[1], px[2] = in[2];
    } else {
      // CMYK, stored inverted under an Adobe marker.
      const auto ink = [&](int c) { return decoded->adobe ? 255 - in[c] : in[c]; };
      // Ink runs from 0 (none) to 255 (full), and each colour is what its ink leaves, scaled by
      // what black leaves. Inks C = 55 and K = 105 give 200 * 150 / 255 = 117, rounded down; under
      // an Adobe marker the same inks are stored as 200 and 150.
      const int black = 255 - ink(3);
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((255 - ink(c)) * black / 255);
    }
    px[3] = 255;
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Rgba& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Called without a buffer, libpng only reports the size needed. The second call writes and
  // updates size, and the buffer is then trimmed to it.
  if (!png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), 0, nullptr))
    return fail(ImageError::Kind::Decode, image.message);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr))
    return fail(ImageError::Kind::Decode, image.message);
  out.resize(size);
  return out;
}

// The advice shown when a stored picture is too large to preview.
std::string too_large_to_preview() { return image_error_message({ImageError::Kind::TooLargeToPreview, {}}); }

// /Width or /Height of the picture, as the extraction reads them: an
// integer, or a real that is a finite whole number; 0 for anything else.
std::int64_t side(const cos::Dictionary& dict, std::string_view key) {
  return create::extract::image_side(dict, key);
}

SignaturePreview make_preview(const OpenDocument& document, std::uint64_t page, std::uint64_t comment) {
  if (!document.object_model) return PreviewFailed{"the document can't be read"};
  const cos::Document& model = *document.object_model;

  auto picture = annot::picture_stamp_image(model, page, comment);
  if (!picture) return PreviewFailed{picture.error().fmt()};
  // An error above means the lookup failed; an empty result means it found no picture. The second
  // case still has to be split into another kind of comment and a damaged stamp.
  if (!*picture) {
    // A picture stamp whose picture reference is missing is damaged, not
    // some other comment.
    auto pages = annot::page_ids(model);
    if (!pages || page >= pages->size()) return NotPicture{};
    const std::vector<cos::Object> annots = annot::page_annots(model, (*pages)[page]);
    const cos::ObjectPtr entry = comment < annots.size() ? model.resolve(annots[comment]) : nullptr;
    const cos::Dictionary* dict = entry ? annot::dictionary_of(*entry) : nullptr;
    if (!dict || dict->get_name("Subtype") != "Stamp") return NotPicture{};
    const std::optional<std::string_view> name = dict->get_name("Name");
    const cos::Object* raster = dict->get("SVPictureImage");
    // A missing name compares unequal to both texts, so it ends as NotPicture too. Only a stamp
    // with one of these names and a true marker counts as damaged.
    if ((name != "SVCustomSignature" && name != "SVCustomInitials") || !raster || raster->as_bool() != true)
      return NotPicture{};
    return PreviewFailed{"the signature image is damaged"};
  }

  const cos::ObjectId id = **picture;
  const cos::ObjectPtr object = model.get_object(id.number, id.generation);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  if (!stream) return PreviewFailed{"the signature image is damaged"};

  // The size the dictionary states decides before anything is decoded.
  const std::int64_t width = side(stream->dict, "Width");
  const std::int64_t height = side(stream->dict, "Height");
  // The lower bounds come first, so the casts see positive values only, and the 0 that side()
  // gives for an unusable entry is refused. load_image tests the size in the file's own header
  // again, because the two need not agree.
  if (width < 1 || height < 1 || width > kMaxKeptSide || height > kMaxKeptSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxKeptPixels) {
    return PreviewFailed{too_large_to_preview()};
  }

  cos::DecodeBudget budget = model.decode_budget();
  // The cap can lower the model's remaining budget but never raise it.
  budget.remaining = std::min(budget.remaining, kMaxPreviewDecodeBytes);
  auto file = create::extract::image_bytes(model, id.number, id.generation, budget);
  if (!file) return PreviewFailed{std::move(file.error())};
  auto image = load_image(file->bytes);
  if (!image) return PreviewFailed{image_error_message(image.error())};

  float opacity = 1;
  // Unreadable properties or a value that is not finite leave the opacity at 1, and 1.7 is clamped
  // to 1. An unreadable rotation, in contrast, ends the preview.
  if (const auto properties = annot::comment_properties(model, page, comment);
      properties && std::isfinite(properties->opacity)) {
    opacity = static_cast<float>(std::clamp(properties->opacity, 0.0, 1.0));
  }

  auto rotation = annot::picture_stamp_rotation(model, page, comment);
  if (!rotation) return PreviewFailed{rotation.error().fmt()};

  // The copy without the signature, written as the views write the model.
  cos::Document copy = model;
  if (auto removed = annot::remove_comment_thread(copy, page, comment); !removed)
    return PreviewFailed{removed.error().fmt()};
  annot::AppearanceCache cache;
  // Runs after the removal, so nothing is drawn for the removed stamp. An empty result leaves the
  // copy as it is.
  if (std::optional<cos::Document> drawn = annot::draw_missing_appearances(copy, cache))
    copy = std::move(*drawn);
  cos::SaveOptions options;  // no modification date: a preview changes nothing
  options.object_streams = true;
  copy.needs_full_save = false;
  auto written = cos::writer::save_incremental(copy, options);
  if (!written) return PreviewFailed{written.error().fmt()};

  PreviewReady ready;
  ready.bytes = cos::ByteBuffer::make(std::move(*written));
  ready.source = document.render_source;
  ready.page = page;
  ready.image = std::move(*image);
  ready.rotation = *rotation;
  ready.opacity = opacity;
  return ready;
}

}  // namespace

std::string image_error_message(const ImageError& error) {
  switch (error.kind) {
    case ImageError::Kind::Decode:
      return fmt::format("Couldn't decode the signature image: {}", error.detail);
    case ImageError::Kind::NotPngOrJpeg:
      return "Choose a PNG or JPEG image.";
    case ImageError::Kind::TooLarge:
      return "Choose an image smaller than 4 MiB and 32 megapixels (at most 8192 pixels per side).";
    case ImageError::Kind::TooLargeToPreview:
      return "This signature image is larger than 4 megapixels (or 4096 pixels per side), so it can't be "
             "previewed.";
    case ImageError::Kind::Read:
      return fmt::format("Couldn't read the signature image: {}", error.detail);
  }
  // Reached only by a value outside the enum, since each Kind returns above.
  return {};
}

std::expected<SignatureImage, ImageError> load_image(cos::BytesView bytes) {
  if (bytes.size() > kMaxImageFileBytes) return fail(ImageError::Kind::TooLarge);
  std::expected<Rgba, ImageError> decoded;
  if (starts_with(bytes, kPngSignature)) {
    decoded = decode_png(bytes);
  } else if (starts_with(bytes, kJpegStart)) {
    decoded = decode_jpeg(bytes);
  } else {
    return fail(ImageError::Kind::NotPngOrJpeg);
  }
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // PNG input is encoded again as well, so png and pixels always come from the same decoded
  // picture.
  auto png = encode_png(*decoded);
  if (!png) return std::unexpected(std::move(png.error()));
  // The limit is applied a second time because a lossy JPEG well under 4 MiB can grow past it as a
  // lossless PNG.
  if (png->size() > kMaxImageFileBytes) return fail(ImageError::Kind::TooLarge);
  SignatureImage image;
  image.width = decoded->width;
  image.height = decoded->height;
  image.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->pixels));
  return image;
}

SignaturePreview preview(const OpenDocument& document, std::uint64_t page, std::uint64_t comment) {
  // Whatever goes wrong inside becomes a failed preview; the open document
  // is only read, so it is never left changed.
  try {
    return make_preview(document, page, comment);
  } catch (const std::exception& error) {
    const std::string_view text = error.what();
    return PreviewFailed{text.empty() ? std::string("unknown error") : std::string(text)};
  } catch (...) {
    return PreviewFailed{"unknown error"};
  }
}

// The preview is only read, so one PreviewReady can be rendered at several scales.
std::expected<render::Raster, std::string> render_background(const PreviewReady& preview, float scale) {
  auto result = render_preview(PreviewSource{preview.source, preview.bytes, preview.page}, scale);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result->raster);
}

}  // namespace vexa::engine::signature_scan
