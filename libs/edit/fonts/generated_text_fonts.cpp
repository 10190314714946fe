/*
 * Turns the entries of a font plan into Type 3 fonts and binds them on a page.
 * build_type3_fallback_font is called once per page with the same plan: an entry's first call
 * writes its glyph procedures, ToUnicode map and dictionary, and records the object on the entry,
 * so later calls merely bind that object again. All changes to the page are collected in local
 * copies of its resources and stored in one step at the end.
 */
#include "edit/fonts/generated_text_fonts.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "edit/fonts/fallback_faces.hpp"
#include "edit/fonts/fallback_pruning.hpp"
#include "edit/fonts/glyph_procedure.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit {
namespace {

// Writes the font of one entry: its glyph procedures, its ToUnicode CMap and
// the font dictionary, in that order.
std::expected<cos::ObjectId, Error> write_entry_font(cos::Document& document,
                                                     const fonts::plan::PlanEntry& entry) {
  Type3GlyphTable table;
  for (std::size_t k = 0; k < entry.glyphs.size(); ++k) {
    // Glyph k gets code k + 1, so index 254 takes code 255; index 255 would need 256, which wraps
    // to 0 in a byte.
    if (k == kMaxGeneratedFontGlyphs) {
      return std::unexpected(Error::message("too many unique characters for one font"));
    }
    const auto& glyph = entry.glyphs[k];
    table.add(document, static_cast<std::uint8_t>(k + 1), generated_glyph_procedure(glyph), glyph.advance,
              static_cast<char32_t>(glyph.ch));
  }
  // The map is built while the table still holds its glyphs, since the next statement moves the
  // table away.
  const auto to_unicode = table.add_to_unicode(document);
  return document.add_dictionary(std::move(table).font("SVFallback", std::nullopt, to_unicode));
}

}  // namespace

std::string fresh_ocr_font_name(const cos::Dictionary& fonts) {
  std::string name = "SVOcr";
  for (std::uint64_t n = 1; fonts.contains(name); ++n) name = fmt::format("SVOcr{}", n);
  return name;
}

std::string generated_glyph_procedure(const fonts::plan::PlanGlyph& glyph) {
  const auto u = [](double v) { return v * kGlyphUnitsPerEm; };
  std::string procedure;
  if (glyph.contours.empty()) {
    procedure = fmt::format("{} 0 0 0 0 0 d1\n", glyph_number_text(u(glyph.advance)));
  } else {
    const auto& box = glyph.bbox;
    // Lower edges round down and upper edges up, so the box never cuts into the outline: with x0 =
    // 0.0123 em and x1 = 0.5004 em it runs from 12 to 501.
    procedure =
        fmt::format("{} 0 {} {} {} {} d1\n", glyph_number_text(u(glyph.advance)),
                    glyph_number_text(std::floor(u(box.x0))), glyph_number_text(std::floor(u(box.y0))),
                    glyph_number_text(std::ceil(u(box.x1))), glyph_number_text(std::ceil(u(box.y1))));
  }
  append_glyph_polygons(procedure, glyph.contours, 0, 0, glyph_number_text);
  procedure += "f\n";
  return procedure;
}

std::expected<void, Error> build_type3_fallback_font(cos::Document& document, std::size_t page,
                                                     fonts::plan::FontPlan& plan) {
  if (plan.entries.empty()) return {};
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());

  cos::Dictionary resources = dictionary_or_empty(document, entry->dictionary, "Resources");
  cos::Dictionary fonts = dictionary_or_empty(document, resources, "Font");

  for (auto& plan_entry : plan.entries) {
    if (plan_entry.font) {
      const cos::Object* bound = fonts.get(plan_entry.resource_name);
      // Stays empty for a name bound to a direct object, which therefore counts as taken by
      // something else.
      const auto id = bound ? bound->as_reference() : std::nullopt;
      // A name bound to anything but this very font belongs to something
      // else; an entry that lost its name gets a fresh one rather than "/".
      if (plan_entry.resource_name.empty() || (bound && !(id && *id == *plan_entry.font))) {
        plan_entry.resource_name = fresh_ocr_font_name(fonts);
      }
    } else {
      auto font = write_entry_font(document, plan_entry);
      // A failure here leaves the page's resources as they were, while entries written earlier in
      // the loop keep their font and name for the next call.
      if (!font) return std::unexpected(font.error());
      plan_entry.resource_name = fresh_ocr_font_name(fonts);
      plan_entry.font = *font;
    }
    // Setting the name at once makes the next entry's search for a fresh name skip it.
    fonts.set(plan_entry.resource_name, cos::Object::reference(*plan_entry.font));
  }
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  return set_page_resources(document, entry->id, std::move(resources));
}

}  // namespace vexa::edit
