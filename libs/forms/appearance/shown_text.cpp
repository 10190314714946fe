/*
 * Walks the content of a form XObject operation by operation and collects the text of its strings,
 * each decoded through the font in effect. shown_text fills one Reader and hands it to
 * read_stream; a Do goes to read_xobject, which calls read_stream again one level deeper, so
 * nested text lands in the same buffer at the point where it is drawn. The current font and the
 * saved fonts belong to one stream, while the Reader is shared by every level. A false from any
 * step ends the reading at all levels, and the text gathered so far is then dropped.
 */
#include "forms/appearance/shown_text.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "fonts/pdf_font.hpp"
#include "forms/appearance/font.hpp"
#include "forms/fields/object_access.hpp"

namespace vexa::forms::appearance {
namespace {

using detail::dict_of;

// State shared by all nesting levels of one call; `dr_fonts` and `fonts` may be null.
struct Reader {
  const cos::Document& document;
  const cos::Dictionary* dr_fonts;
  LoadedFonts* fonts;
  std::string text;
};

// The font dictionary under `name` in a /Font table; null when there is none.
const cos::Dictionary* font_in(const cos::Document& document, const cos::Dictionary* table,
                               std::string_view name, cos::ObjectPtr& holder) {
  return table ? dict_of(detail::follow_key(document, *table, name, holder)) : nullptr;
}

// The font under `name` in the resources' /Font, else in the form's; null
// when neither holds a font dictionary of that name.
std::shared_ptr<const fonts::PdfFont> find_font(Reader& reader, const cos::Dictionary* resources,
                                                std::string_view name) {
  cos::ObjectPtr table_holder;
  const cos::Dictionary* own =
      resources ? dict_of(detail::follow_key(reader.document, *resources, "Font", table_holder)) : nullptr;
  // One holder serves both lookups, because the second runs only when the first found no font.
  cos::ObjectPtr holder;
  const cos::Dictionary* font = font_in(reader.document, own, name, holder);
  if (!font) font = font_in(reader.document, reader.dr_fonts, name, holder);
  if (!font) return nullptr;
  // Without a LoadedFonts each Tf that finds a font loads it again, even one set before.
  if (reader.fonts) return reader.fonts->load(reader.document, *font);
  return std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(reader.document, *font));
}

// Adds the text of one string operand; false when it cannot be read.
bool add_string(Reader& reader, const fonts::PdfFont* font, const cos::Object& operand) {
  const cos::StringValue* string = operand.as_string();
  // The numbers between the strings of a TJ array arrive here too and pass as drawing no text.
  if (!string) return true;
  // This test comes before the font test, so an empty string is accepted even with no font set.
  if (string->bytes.empty()) return true;
  if (!font) return false;
  const std::string text = fonts::PdfFont::decode_text(*font, cos::as_bytes(string->bytes));
  // Codes without any text must fail here, or the result would look like that of a shorter
  // drawing.
  if (text.empty()) return false;
  reader.text += text;
  return true;
}

bool read_stream(Reader& reader, const cos::Stream& stream, int depth);

// Reads the form XObject that `Do` names; false for an image. Anything
// else draws no text.
bool read_xobject(Reader& reader, const cos::Dictionary* resources, const cos::Object& name_operand,
                  int depth) {
  const std::optional<std::string_view> name = name_operand.as_name();
  // A missing name, table or entry gives true: nothing is drawn, so reading goes on.
  if (!name || !resources) return true;
  cos::ObjectPtr table_holder;
  const cos::Dictionary* table =
      dict_of(detail::follow_key(reader.document, *resources, "XObject", table_holder));
  if (!table) return true;
  const cos::Object* entry = table->get(*name);
  if (!entry) return true;
  const cos::ObjectPtr xobject = reader.document.resolve(*entry);
  const cos::Stream* stream = xobject ? xobject->as_stream() : nullptr;
  if (!stream) return true;
  const cos::Object* subtype = stream->dict.get("Subtype");
  if (!subtype) return true;
  // An image may show the text as a picture, which is not read.
  if (subtype->as_name() == "Image") return false;
  if (subtype->as_name() != "Form") return true;
  return read_stream(reader, *stream, depth + 1);
}

bool read_stream(Reader& reader, const cos::Stream& stream, int depth) {
  // The drawing itself has depth 1, so depth 8 is still read and depth 9 fails. This also ends a
  // form that draws itself.
  if (depth > kMaxShownTextDepth) return false;
  const std::expected<cos::Bytes, cos::Error> bytes = stream.decode(kMaxShownTextBytes);
  if (!bytes) return false;
  const content::Content parsed = content::parse(*bytes);
  // Operations the parser skipped might have shown text, so one of them is enough to give up.
  if (parsed.skipped != 0) return false;
  cos::ObjectPtr resources_holder;
  const cos::Dictionary* resources =
      dict_of(detail::follow_key(reader.document, stream.dict, "Resources", resources_holder));
  // The font is part of the graphics state, which q and Q save and restore.
  std::vector<std::shared_ptr<const fonts::PdfFont>> saved;
  std::shared_ptr<const fonts::PdfFont> font;
  for (const content::Operation& operation : parsed.operations) {
    const std::string_view op = operation.op;
    const std::vector<cos::Object>& operands = operation.operands;
    if (op == "q") {
      saved.push_back(font);
    } else if (op == "Q") {
      // A Q without a matching q leaves the font as it is.
      if (!saved.empty()) {
        font = saved.back();
        saved.pop_back();
      }
    } else if (op == "Tf" && !operands.empty()) {
      const std::optional<std::string_view> name = operands.front().as_name();
      // A name that is not found clears the font rather than keeping the previous one; reading
      // fails only once a string that is not empty is drawn with it.
      font = name ? find_font(reader, resources, *name) : nullptr;
    } else if ((op == "Tj" || op == "'") && !operands.empty()) {
      if (!add_string(reader, font.get(), operands.back())) return false;
    } else if (op == "\"" && operands.size() >= 3) {
      // This operator takes word and character spacing before its string, hence the three operands
      // and the use of the last.
      if (!add_string(reader, font.get(), operands.back())) return false;
    } else if (op == "TJ" && !operands.empty()) {
      if (const cos::Array* parts = operands.front().as_array()) {
        for (const cos::Object& part : *parts) {
          if (!add_string(reader, font.get(), part)) return false;
        }
      }
    } else if (op == "BI") {
      // An inline image is treated like an image XObject: it may show text as a picture.
      return false;
    } else if (op == "Do" && !operands.empty()) {
      if (!read_xobject(reader, resources, operands.front(), depth)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> shown_text(const cos::Document& document, const cos::Stream& drawing,
                                      const cos::Dictionary* dr_fonts, LoadedFonts* fonts) {
  Reader reader{document, dr_fonts, fonts, {}};
  if (!read_stream(reader, drawing, 1)) return std::nullopt;
  return std::move(reader.text);
}

}  // namespace vexa::forms::appearance
