// The check that nothing readable is left under applied redaction marks:
// a copy of the edited document, without the overlays the redaction drew,
// is saved and its text read back page by page; every glyph found at least
// half under a mark fails the edit.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/redaction/redaction.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"
#include "redact/error.hpp"
#include "redact/marks.hpp"
#include "redact/quads.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine {

namespace {

// Displayed sizes below this are taken as this, so that fractions stay finite.
constexpr double kMinDisplayed = 0.001;

using Box = std::array<double, 4>;

// The corners may come in any order, while the overlap arithmetic needs the lower values first:
// (30, 50, 10, 20) becomes (10, 20, 30, 50).
Box normalised(const redact::Rect& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// Empty text counts as blank too. The cast matters because isspace is undefined for negative char
// values, which UTF-8 bytes can give.
bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Drops the overlay references from the /Contents array of each page.
std::expected<void, Error> strip_overlays(
    cos::Document& copy, std::span<const std::size_t> pages_to_check,
    const std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& overlays) {
  if (overlays.empty()) return {};
  const auto index = pages::page_index(copy);
  // Not an error at this point: the caller builds its own index and reports the page as unreadable
  // when there is none.
  if (!index) return {};
  for (std::size_t page : pages_to_check) {
    if (page >= index->pages.size()) continue;
    const cos::ObjectId id = index->pages[page].id;
    const cos::ObjectPtr stored = copy.get_object(id.number, id.generation);
    // A copy of the stored object is edited and then written back with replace_object.
    cos::Object object = stored ? *stored : cos::Object::null();
    cos::Dictionary* dictionary = object.as_dictionary();
    if (!dictionary) {
      if (cos::Stream* stream = object.as_stream()) dictionary = &stream->dict;
    }
    if (!dictionary) return std::unexpected(Error::write_failed(cos::Error::not_dictionary(id).fmt()));
    const cos::Object* contents = dictionary->get("Contents");
    if (!contents) continue;
    // The array may be an object of its own. The filtered one is set directly in the page's
    // dictionary, so the original array object stays unchanged for anything else that refers to
    // it.
    const cos::ObjectPtr resolved = copy.resolve(*contents);
    const cos::Array* array = resolved ? resolved->as_array() : nullptr;
    if (!array) continue;
    cos::Array kept;
    for (const cos::Object& element : *array) {
      const auto ref = element.as_reference();
      if (ref && overlays.contains(*ref)) continue;
      kept.push_back(element);
    }
    dictionary->set("Contents", cos::Object::array(std::move(kept)));
    // dictionary points into object, so it must not be used after this move.
    if (auto stored_again = copy.replace_object(id.number, id.generation, std::move(object)); !stored_again)
      return std::unexpected(Error::write_failed(stored_again.error().fmt()));
  }
  return {};
}

}  // namespace

std::expected<void, Error> verify_applied_redactions(const cos::Document& working,
                                                     const EditContext& context) {
  if (context.applied_marks.empty()) return {};
  std::vector<std::size_t> to_check;
  // Sorted first because unique only drops neighbouring repeats: marks on pages 4, 1, 4 leave 1,
  // 4. The list can't be empty after the early return above, which the later front() relies on.
  for (const redact::RedactionMark& mark : context.applied_marks) to_check.push_back(mark.page);
  std::ranges::sort(to_check);
  to_check.erase(std::unique(to_check.begin(), to_check.end()), to_check.end());

  cos::Document copy = working;
  const std::unordered_set<cos::ObjectId, cos::ObjectIdHash> overlays(context.redaction_overlay_ids.begin(),
                                                                      context.redaction_overlay_ids.end());
  // Text that an overlay draws over its mark would otherwise be read back and counted as left
  // under it.
  if (auto stripped = strip_overlays(copy, to_check, overlays); !stripped) return stripped;

  // The check renders the same bytes whether or not a full save is due.
  copy.needs_full_save = false;
  cos::SaveOptions options;
  options.object_streams = true;
  auto saved = cos::writer::save_incremental(copy, options);
  if (!saved) return std::unexpected(Error::write_failed(saved.error().fmt()));

  const auto index = pages::page_index(copy);
  render::RenderSession session(render::RenderBytes(cos::ByteBuffer::adopt(std::move(*saved))),
                                render::RenderSource{});
  // Page indexes are 0-based here and the message takes a 1-based number, so index 0 is reported
  // as page 1.
  const auto unreadable = [](std::size_t page) {
    return std::unexpected(
        Error::wrapped(Error::Kind::Redact, redact::RedactError::unreadable_content(page + 1).fmt()));
  };
  if (!session.parsed()) return unreadable(to_check.front());

  std::uint64_t found = 0;
  for (std::size_t page : to_check) {
    // A page that can't be looked up or read fails the edit, since nothing could be said about the
    // text left on it.
    if (!index || page >= index->pages.size() || page >= session.page_count()) return unreadable(page);
    render::PageRequest request;
    request.page = page;
    request.scale = 1.0f;
    request.text_only = true;
    request.with_text = true;
    const render::PageResult result = session.render(request);
    if (result.failed() || !result.text) return unreadable(page);

    const pages::PageEntry entry = pages::index_entry(copy, *index, page);
    const pages::Rect box = pages::page_box(entry.dictionary, copy);
    const int rotation = pages::rotation(entry.dictionary, copy);
    const pages::Size shown = pages::display_geometry_scaled(entry.dictionary, copy);
    // to_page divides by these two sizes, so neither may be zero.
    const double width = std::max(shown.width, kMinDisplayed);
    const double height = std::max(shown.height, kMinDisplayed);

    std::vector<Box> marks;
    std::vector<redact::Quad> quads;
    for (const redact::RedactionMark& mark : context.applied_marks) {
      if (mark.page != page) continue;
      for (std::size_t i = 0; i < mark.areas.size(); ++i) {
        // marks and quads grow together: entry k of both describes the same area, which the
        // overlap loop depends on.
        marks.push_back(normalised(mark.areas[i]));
        quads.push_back(redact::mark_quad(mark, i));
      }
    }

    // A view point of the displayed page in page space.
    const auto to_page = [&](double x, double y) {
      // The point becomes fractions of the displayed page, measured from its top left; the switch
      // undoes the rotation, and the result is scaled to the page box with y flipped, as page
      // space grows upwards. With rotation 90, a 600 by 800 box at the origin and a shown size of
      // 800 by 600, the point (200, 150) gives a = b = 0.25, then u = 0.25 and v = 0.75, which is
      // (150, 200) in page space.
      const double a = x / width;
      const double b = y / height;
      double u = a;
      double v = b;
      switch (rotation) {
        case 90:
          u = b, v = 1 - a;
          break;
        case 180:
          u = 1 - a, v = 1 - b;
          break;
        case 270:
          u = 1 - b, v = a;
          break;
        default:
          break;
      }
      return redact::PlanePoint{box.x0 + u * (box.x1 - box.x0), box.y1 - v * (box.y1 - box.y0)};
    };

    for (const render::text::Glyph& glyph : result.text->glyphs) {
      if (blank(glyph.text)) continue;
      const redact::PlanePoint c0 = to_page(glyph.x0, glyph.y0), c1 = to_page(glyph.x1, glyph.y1);
      // The flip and the rotation can swap which corner is lower, so the box is ordered again.
      const Box g{std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::max(c0.x, c1.x), std::max(c0.y, c1.y)};
      const double area = (g[2] - g[0]) * (g[3] - g[1]);
      if (!(area > 0)) continue;
      // The glyph's cell, which follows slanted text.
      redact::Quad cell{};
      for (std::size_t k = 0; k < 4; ++k) {
        const redact::PlanePoint p = to_page(glyph.quad[k].x, glyph.quad[k].y);
        // A quad stores x and y in turn, so corner 2 fills slots 4 and 5.
        cell[2 * k] = p.x;
        cell[2 * k + 1] = p.y;
      }
      const bool upright = redact::is_upright(cell);
      const redact::Outline shape = redact::outline_of(cell);
      const double shape_area = redact::area(shape);
      for (std::size_t k = 0; k < marks.size(); ++k) {
        const Box& m = marks[k];
        const double w = std::max(0.0, std::min(g[2], m[2]) - std::max(g[0], m[0]));
        const double h = std::max(0.0, std::min(g[3], m[3]) - std::max(g[1], m[1]));
        // The cheap box test comes first; outlines are intersected only for marks whose box
        // overlaps the glyph's.
        if (!(w * h > 0)) continue;
        // Slanted text or a slanted mark: the share of the cell under the
        // mark's quadrilateral (a cell without area by its box).
        const bool by_box = (upright && redact::is_upright(quads[k])) || !(shape_area > 0);
        // Exactly half counts as under. For an upright glyph box of 10 by 12 (area 120), an
        // overlap of 5 by 12 gives 60 and counts, while 4 by 12 gives 48 and does not.
        const bool under =
            by_box ? w * h >= area / 2
                   : redact::area(redact::intersect(shape, redact::outline_of(quads[k]))) >= shape_area / 2;
        if (under) {
          // Leaving the loop here counts a glyph once even when several marks cover it.
          ++found;
          break;
        }
      }
    }
  }
  // Tested after the last page, so the error carries the total over all the marked pages.
  if (found > 0)
    return std::unexpected(
        Error::wrapped(Error::Kind::Redact, redact::RedactError::not_verified(found).fmt()));
  return {};
}

}  // namespace vexa::engine
