// Image files as PDF content: a new document of one page per image, each
// page the image's size at its resolution, and single images added to an
// existing document for a caller to place.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "create/image_pdf.hpp"
#include "create/messages.hpp"

namespace vexa::create {

namespace {

// The longest page side an image page may have, in points.
constexpr double kMaxImagePageSide = 14400;

// A resolution the file gives, or 72 when it gives none that can be used.
double usable_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0 ? dpi : 72; }

// The title of a document made from a file: the name up to its last full
// stop, or the whole name when it has none.
std::string_view title_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

struct PageSize {
  double width = 0;
  double height = 0;
};

// The image's size in points at its resolution (or the one given), scaled
// down as a whole so that the longer side is at most 14400 points.
PageSize page_size(const DecodedImage& image, std::optional<double> dpi) {
  const double dpi_x = dpi ? *dpi : usable_dpi(image.dpi_x);
  const double dpi_y = dpi ? *dpi : usable_dpi(image.dpi_y);
  PageSize size{image.width * 72.0 / dpi_x, image.height * 72.0 / dpi_y};
  const double longer = std::isnan(size.height) ? size.width : std::max(size.width, size.height);
  const double factor = std::min(kMaxImagePageSide / longer, 1.0);
  size.width *= factor;
  size.height *= factor;
  return size;
}

// The content of an image page: the image stretched over the whole page.
std::string image_page_content(PageSize size) {
  return fmt::format("q {:.3f} 0 0 {:.3f} 0 0 cm /Im0 Do Q\n", size.width, size.height);
}

}  // namespace

std::expected<cos::Document, CreateError> images_to_pdf(const std::vector<ImageFile>& files,
                                                        std::optional<double> dpi) {
  if (dpi && !(std::isfinite(*dpi) && *dpi >= kMinImageDpi && *dpi <= kMaxImageDpi)) {
    return std::unexpected(CreateError::message(std::string(messages::kInvalidImageDpi)));
  }
  if (files.empty()) return std::unexpected(CreateError::message(std::string(messages::kNoImages)));

  cos::Document document = cos::Document::create();
  auto tree = open_page_tree(document);
  if (!tree) return std::unexpected(tree.error());
  ProfileCache cache;
  // One image at a time: each is stored (compressed, or its encoded data
  // kept) before the next is decoded, so the decoded samples held at once
  // are those of one image (one page of a TIFF), however many files and
  // pages there are. A failing file ends the call before anything more is
  // decoded, and the document built so far is dropped with it.
  const auto store = [&](DecodedImage image) -> std::expected<void, CreateError> {
    const PageSize size = page_size(image, dpi);
    const cos::ObjectId id = image_xobject_with_icc(document, std::move(image), cache);
    cos::Dictionary xobjects;
    xobjects.set("Im0", cos::Object::reference(id));
    cos::Dictionary resources;
    resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
    const std::string content = image_page_content(size);
    add_page(*tree, document, std::move(resources), cos::as_bytes(content), size.width, size.height);
    return {};
  };
  for (const ImageFile& file : files) {
    if (auto stored = decode_image_file_each(file.name, file.bytes, std::nullopt, store); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  if (auto closed = close_page_tree(document, *tree); !closed) return std::unexpected(closed.error());
  write_info(document, title_of(files.front().name));
  return document;
}

std::expected<PlacedImage, CreateError> image_to_pdf(cos::Document& document, std::string_view name,
                                                     cos::BytesView bytes) {
  auto images = decode_image_file(name, bytes, 1);
  if (!images) return std::unexpected(std::move(images.error()));
  if (images->empty()) return std::unexpected(file_error(name, messages::kFileHasNoImage));
  DecodedImage& image = images->front();
  const double width = image.width * 72.0 / usable_dpi(image.dpi_x);
  const double height = image.height * 72.0 / usable_dpi(image.dpi_y);
  ProfileCache cache;
  const cos::ObjectId id = image_xobject_with_icc(document, std::move(image), cache);
  return PlacedImage{id, width, height};
}

}  // namespace vexa::create
