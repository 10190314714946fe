// Images of laid-out pages: JPEG data passed through as DCTDecode, PNG,
// GIF, BMP and TIFF decoded to samples (with a soft mask for transparency)
// and stored Flate-compressed; the XObject of the same bytes is found again
// by their SHA-256 digest on any page of the write.
#include <fmt/format.h>

#include <span>

#include "filters/sha256.hpp"
#include "xfa/images.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/write/page_content.hpp"
#include "xfa/write/pdf_objects.hpp"

namespace vexa::xfa {

std::size_t ImageDigestHash::operator()(const ImageDigest& d) const noexcept {
  // The digest is uniformly distributed already: its first bytes will do.
  std::size_t h = 0;
  for (std::size_t i = 0; i < sizeof h; ++i) h = (h << 8) | d[i];
  return h;
}

namespace {

namespace msg = layout::msg;

std::string hex_digest(const ImageDigest& digest) {
  std::string out;
  out.reserve(digest.size() * 2);
  for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

// Appends the entries every image written here has, after its digest.
void add_image_entries(cos::Dictionary& dict, std::uint32_t width, std::uint32_t height,
                       std::string_view colour_space) {
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Image"));
  dict.set("BitsPerComponent", cos::Object::integer(8));
  dict.set("Width", cos::Object::integer(width));
  dict.set("Height", cos::Object::integer(height));
  dict.set("ColorSpace", cos::Object::name(colour_space));
}

// Whether the object stored under the id is still an image stream.
bool is_image_stream(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  const cos::Stream* stream = object->as_stream();
  if (stream == nullptr) return false;
  const cos::Object* subtype = stream->dict.get("Subtype");
  return subtype != nullptr && subtype->as_name() && *subtype->as_name() == "Image";
}

// The image stream of the bytes, or the notice that says why they are left
// out. A soft mask is added to the document on the way.
std::expected<cos::Stream, std::string> image_stream(cos::Document& document,
                                                     std::span<const std::uint8_t> bytes,
                                                     std::string_view label, const ImageDigest& digest) {
  cos::Dictionary dict;
  dict.set("SVXfaSHA256", cos::Object::string(hex_digest(digest)));
  switch (image_kind(bytes)) {
    case ImageKind::Jpeg: {
      const std::optional<JpegInfo> info = jpeg_info(bytes);
      if (!info) return std::unexpected(msg::unreadable_jpeg(label));
      const std::string_view space = info->components == 4   ? "DeviceCMYK"
                                     : info->components == 1 ? "DeviceGray"
                                                             : "DeviceRGB";
      add_image_entries(dict, info->width, info->height, space);
      if (info->components == 4 && info->adobe) {
        // Adobe's CMYK JPEGs store their samples inverted.
        cos::Array decode;
        for (int i = 0; i < 4; ++i) {
          decode.push_back(cos::Object::integer(1));
          decode.push_back(cos::Object::integer(0));
        }
        dict.set("Decode", cos::Object::array(std::move(decode)));
      }
      dict.set("Filter", cos::Object::name("DCTDecode"));
      return cos::Stream::create(std::move(dict), cos::Bytes(bytes.begin(), bytes.end()));
    }
    case ImageKind::Png:
    case ImageKind::Gif:
    case ImageKind::Bmp:
    case ImageKind::Tiff: {
      std::expected<DecodedImage, std::string> decoded = decode_image(bytes);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      const std::uint64_t pixels = std::uint64_t{decoded->width} * decoded->height;
      const std::uint64_t components = decoded->colour_space == "DeviceGray" ? 1 : 3;
      if (decoded->samples.size() < pixels * components ||
          (decoded->alpha && decoded->alpha->size() < pixels)) {
        return std::unexpected(msg::image_undecodable(msg::kShortImageData));
      }
      add_image_entries(dict, decoded->width, decoded->height, decoded->colour_space);
      if (decoded->alpha) {
        cos::Dictionary mask_dict;
        add_image_entries(mask_dict, decoded->width, decoded->height, "DeviceGray");
        cos::Stream mask = cos::Stream::flate(std::move(mask_dict), std::span(*decoded->alpha).first(pixels));
        dict.set("SMask",
                 cos::Object::reference(add_object(document, cos::Object::stream(std::move(mask))), 0));
      }
      return cos::Stream::flate(std::move(dict), std::span(decoded->samples).first(pixels * components));
    }
    case ImageKind::Unknown:
      break;
  }
  return std::unexpected(msg::unknown_image_format(label));
}

}  // namespace

void write_page_image(PageWriteContext& context, PageContent& page, const layout::ImageItem& image,
                      std::size_t entry) {
  const std::span<const std::uint8_t> bytes =
      image.data ? std::span<const std::uint8_t>(*image.data) : std::span<const std::uint8_t>();
  const ImageDigest digest = filters::sha256(bytes);
  std::optional<cos::ObjectId> id;
  if (auto found = context.images.find(digest);
      found != context.images.end() && is_image_stream(context.document, found->second)) {
    id = found->second;
  } else {
    const std::string_view label = image.content_type.empty() ? msg::kPictureLabel : image.content_type;
    std::expected<cos::Stream, std::string> stream = image_stream(context.document, bytes, label, digest);
    if (!stream) {
      context.warnings.push_back(std::move(stream.error()));
      return;
    }
    id = cos::ObjectId{add_object(context.document, cos::Object::stream(std::move(*stream))), 0};
    // A stale entry of the same digest is replaced even when the map is full.
    if (found != context.images.end()) {
      found->second = *id;
    } else if (context.images.size() < kMaxRecordedImages) {
      context.images.emplace(digest, *id);
    }
  }
  const std::string name = fmt::format("Im{}", entry);
  page.xobjects.set(name, cos::Object::reference(*id));
  const layout::Rect& b = image.box;
  page.content += fmt::format("q {} 0 0 {} {} {} cm /{} Do Q\n", pdf_number(b.w), pdf_number(b.h),
                              pdf_number(b.x), pdf_number(page.height - (b.y + b.h)), name);
}

}  // namespace vexa::xfa
