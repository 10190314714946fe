// One page of another document as a Form XObject of the target: its content
// drawn as a viewer shows the page (crop box at the origin, /Rotate applied),
// with its resources and optional content groups copied along.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "organize/boxes.hpp"
#include "organize/catalog.hpp"
#include "organize/import/import.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

namespace {

// The page size when neither the crop box nor the media box can be read.
constexpr Rect kLetter{0, 0, 612, 792};

// The page's /Rotate in degrees, reduced to 0..359; 0 when it is no whole number.
std::int64_t page_rotation(const cos::Document& source, const cos::Dictionary& listed) {
  const cos::Object* value = listed.get("Rotate");
  if (value == nullptr) return 0;
  const std::int64_t rotation = source.resolve(*value)->as_integral().value_or(0);
  const std::int64_t r = rotation % 360;
  return r < 0 ? r + 360 : r;
}

// The matrix that puts the box at the origin, turned clockwise by r degrees.
std::array<double, 6> display_matrix(const Rect& box, std::int64_t r) {
  switch (r) {
    case 90:
      return {0, -1, 1, 0, -box.y0, box.x1};
    case 180:
      return {-1, 0, 0, -1, box.x1, box.y1};
    case 270:
      return {0, 1, -1, 0, box.y1, -box.x0};
    default:
      return {1, 0, 0, 1, -box.x0, -box.y0};
  }
}

cos::Object reals(std::initializer_list<double> values) {
  cos::Array items;
  items.reserve(values.size());
  for (double v : values) items.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(items));
}

}  // namespace

std::expected<FormXObjectPage, Error> page_to_form_xobject(cos::Document& target, const cos::Document& source,
                                                           std::uint64_t index) {
  auto listed_pages = pages(source);
  if (!listed_pages) return std::unexpected(listed_pages.error());
  if (index >= listed_pages->size()) return std::unexpected(Error::page_does_not_exist(index));
  const PageRef& page = (*listed_pages)[index];
  const cos::Dictionary& listed = page.inherited;
  const cos::ObjectPtr page_object = source.get_object(page.id.number, page.id.generation);
  const cos::Dictionary* own = dictionary_of(*page_object);

  const Rect box = number_array(source, listed, "CropBox")
                       .or_else([&] { return number_array(source, listed, "MediaBox"); })
                       .value_or(kLetter);
  const std::int64_t r = page_rotation(source, listed);

  cos::Bytes content;
  if (const cos::Object* contents = own != nullptr ? own->get("Contents") : nullptr) {
    auto decoded = decode_stream(source, *contents);
    if (!decoded) {
      return std::unexpected(
          Error::other(fmt::format("page {} content: {}", index + 1, decoded.error().fmt())));
    }
    content = std::move(*decoded);
  }

  import::CopyContext context = import::new_copy_context(source);
  cos::Object resources = cos::Object::dictionary({});
  if (const cos::Object* value = listed.get("Resources")) {
    auto copied = import::copy_object_tree(context, target, *value, std::nullopt);
    if (!copied) return std::unexpected(copied.error());
    resources = std::move(*copied);
  }
  if (auto merged = import::merge_optional_content(target, source, context.optional_content_groups);
      !merged) {
    return std::unexpected(merged.error());
  }

  const std::array<double, 6> m = display_matrix(box, r);
  cos::Dictionary form;
  form.set("Type", cos::Object::name("XObject"));
  form.set("Subtype", cos::Object::name("Form"));
  form.set("BBox", reals({box.x0, box.y0, box.x1, box.y1}));
  form.set("Matrix", reals({m[0], m[1], m[2], m[3], m[4], m[5]}));
  form.set("Resources", std::move(resources));
  const cos::ObjectId id =
      target.add_object(cos::Object::stream(cos::Stream::flate(std::move(form), content)));

  const double width = box.x1 - box.x0;
  const double height = box.y1 - box.y0;
  if (r == 90 || r == 270) return FormXObjectPage{id, height, width};
  return FormXObjectPage{id, width, height};
}

}  // namespace vexa::organize
