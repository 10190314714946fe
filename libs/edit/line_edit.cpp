#include "edit/line_edit.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "edit/bidi_order.hpp"
#include "edit/complex_text.hpp"
#include "edit/content_emitters.hpp"
#include "edit/fallback_faces.hpp"
#include "edit/fallback_pruning.hpp"
#include "edit/font_families.hpp"
#include "edit/line_emission.hpp"
#include "edit/logical_order.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text_runs.hpp"
#include "edit/paragraph_layout.hpp"
#include "edit/paragraph_placement.hpp"
#include "edit/paragraph_preview.hpp"
#include "edit/replacement_fonts.hpp"
#include "edit/replacement_measure.hpp"
#include "edit/rewrite_fonts.hpp"
#include "edit/shaped_text_font.hpp"
#include "edit/text_emission.hpp"
#include "edit/text_encoders.hpp"
#include "fonts/complex_script.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {
namespace {

using content::Operation;

// Line breaks become blanks, one per byte, so the text stays on one line.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

cos::Object literal(std::string bytes) { return cos::Object::string(std::move(bytes)); }
cos::Object literal(const cos::Bytes& bytes) { return literal(std::string(bytes.begin(), bytes.end())); }

Operation select_font(std::string_view resource, double size) {
  return Operation::create("Tf", {cos::Object::name(resource), text::number_operand(size)});
}

// The dictionary a value of the page stands for, copied, or an empty one.
cos::Dictionary dictionary_or_empty(const cos::Document& document, const cos::Dictionary& holder,
                                    std::string_view key) {
  const auto* value = holder.get(key);
  if (!value) return {};
  return document.resolve_dictionary(*value).value_or(cos::Dictionary{});
}

// The operations that keep what a replaced quote operator did besides
// showing text: its spacing and its move to the next line.
std::vector<Operation> lead_in(const Operation& first) {
  std::vector<Operation> out;
  if (first.op == "\"") {
    const auto operand = [&](std::size_t k) {
      return k < first.operands.size() ? first.operands[k] : cos::Object::integer(0);
    };
    out.push_back(Operation::create("Tw", {operand(0)}));
    out.push_back(Operation::create("Tc", {operand(1)}));
    out.push_back(Operation::create("T*", {}));
  } else if (first.op == "'") {
    out.push_back(Operation::create("T*", {}));
  }
  return out;
}

// Arabic, Hebrew and Thai text that the line's font can't show is shaped
// with the built-in faces, as added text is, rather than drawn letter by
// letter in forms that don't join (or as "?").
bool needs_shaping(std::string_view text) {
  return has_script(text, ScriptClass::Arabic) || has_script(text, ScriptClass::Hebrew) ||
         has_script(text, ScriptClass::Thai);
}

std::string_view shaped_face_family(fonts::ComplexFace face) {
  switch (face) {
    case fonts::ComplexFace::Arabic:
      return "Noto Sans Arabic";
    case fonts::ComplexFace::Hebrew:
      return "Noto Sans Hebrew";
    case fonts::ComplexFace::Thai:
      return "Noto Sans Thai";
  }
  return "Noto Sans Thai";
}

// What each glyph of a shaped row reads back as. The glyphs of a cluster
// (the first carries the cluster's text, the others follow it) share out
// its characters: a glyph the face maps a character to (a letter, or a
// point or vowel mark of its own) takes that character; the characters
// left over (those drawn by ligatures and contextual forms) go to the
// widest glyph without a character, or to the widest glyph.
std::vector<std::string> glyph_read_back(fonts::ComplexFace face, const std::vector<fonts::RowGlyph>& row) {
  std::vector<std::string> texts(row.size());
  const auto* prepared = fonts::detail::prepared_complex_face(face);
  for (std::size_t first = 0; first < row.size();) {
    std::size_t end = first + 1;
    while (end < row.size() && row[end].text.empty()) ++end;
    const auto chars = code_points(row[first].text);
    std::vector<bool> claimed(chars.size(), false);
    if (prepared && prepared->ft) {
      const std::lock_guard lock(prepared->ft_lock);
      for (std::size_t k = first; k < end; ++k) {
        for (std::size_t c = 0; c < chars.size(); ++c) {
          if (claimed[c] || prepared->ft->glyph_index(chars[c]) != row[k].glyph) continue;
          claimed[c] = true;
          append_utf8(texts[k], chars[c]);
          break;
        }
      }
    }
    std::string rest;
    for (std::size_t c = 0; c < chars.size(); ++c) {
      if (!claimed[c]) append_utf8(rest, chars[c]);
    }
    if (!rest.empty()) {
      std::size_t target = first;
      bool target_free = texts[first].empty();
      for (std::size_t k = first + 1; k < end; ++k) {
        const bool free = texts[k].empty();
        if ((free && !target_free) || (free == target_free && row[k].advance > row[target].advance)) {
          target = k;
          target_free = free;
        }
      }
      texts[target] += rest;
    }
    first = end;
  }
  return texts;
}

// The operations that show shaped text at the current text position, in
// Type 3 fonts of the built-in faces (added to `fonts`) and, for the
// pieces between them that need no shaping, the standard font of the
// line's family. The glyphs are placed by "TJ" displacements where the
// shaper moves them away from their own advance; the line's character and
// word spacing are taken back out so that joined letters stay joined.
// The glyph fonts map each glyph to the cluster it draws, so the text
// extracts as written.
struct ShapedShow {
  std::vector<Operation> operations;
  std::string face;
};

std::expected<ShapedShow, Error> shaped_show(cos::Document& document, cos::Dictionary& fonts,
                                             const PageTextRun& run, const std::string& text, double size) {
  AddedText style;
  style.family = match_font_family(run.base_font);
  style.bold = run.bold;
  style.italic = run.italic;
  style.size = size;
  auto shaped = shape_bidi_text(style, text, is_mostly_rtl(text));
  if (!shaped) return std::unexpected(shaped.error());

  std::map<fonts::ComplexFace, ShapedFaceFonts> faces;
  std::map<fonts::ComplexFace, std::map<std::uint32_t, std::string>> glyph_texts;
  std::map<std::pair<fonts::ComplexFace, std::uint32_t>, double> advances;
  for (const auto& piece : shaped->pieces) {
    if (const auto* glyphs = std::get_if<ShapedGlyphs>(&piece)) {
      const auto& row = glyphs->row.glyphs;
      const auto texts = glyph_read_back(glyphs->face, row);
      for (std::size_t k = 0; k < row.size(); ++k) {
        faces[glyphs->face].position_of(row[k].glyph);
        auto& known = glyph_texts[glyphs->face][row[k].glyph];
        if (known.empty()) known = texts[k];
      }
    } else if (const auto* plain = std::get_if<PlainPiece>(&piece); first_non_win_ansi_char(plain->text)) {
      return std::unexpected(
          Error::message(fmt::format("\"{}\" can't be shown by the {} fallback", text,
                                     standard_font_name(style.family, run.bold, run.italic))));
    }
  }
  ShapedShow show;
  const cos::Dictionary page_fonts = fonts;
  for (auto& [face, face_fonts] : faces) {
    if (auto written =
            write_shaped_face_fonts(document, face, face_fonts, glyph_texts[face], page_fonts, fonts);
        !written) {
      return std::unexpected(written.error());
    }
    for (std::uint32_t glyph : face_fonts.glyphs) {
      const auto outline = fonts::builtin_glyph_outline(face, glyph);
      advances[{face, glyph}] = outline ? outline->advance : 0.0;
    }
    show.face = shaped_face_family(face);
  }

  auto& ops = show.operations;
  std::string current;
  cos::Array pending;
  const auto flush = [&] {
    if (!pending.empty()) ops.push_back(Operation::create("TJ", {cos::Object::array(std::move(pending))}));
    pending.clear();
  };
  const auto displacement = [&](double thousandths) {
    if (std::abs(thousandths) > 1e-9) pending.push_back(text::number_operand(thousandths));
  };
  const auto select = [&](const std::string& resource) {
    if (resource == current) return;
    flush();
    ops.push_back(select_font(resource, size));
    current = resource;
  };
  for (const auto& piece : shaped->pieces) {
    if (const auto* plain = std::get_if<PlainPiece>(&piece)) {
      const std::string name(standard_font_name(style.family, run.bold, run.italic));
      const auto resource = text::rewrite::standard_font_resource(name);
      fonts.set(resource, cos::Object::dictionary(text::rewrite::standard_font_dictionary(name)));
      select(resource);
      pending.push_back(literal(fonts::encode_win_ansi(plain->text)));
      continue;
    }
    const auto& glyphs = std::get<ShapedGlyphs>(piece);
    auto& face_fonts = faces[glyphs.face];
    for (const auto& glyph : glyphs.row.glyphs) {
      const auto position = face_fonts.position_of(glyph.glyph);
      select(face_fonts.names[position / kShapedGlyphsPerFont]);
      const auto code = static_cast<std::uint8_t>(position % kShapedGlyphsPerFont + 1);
      const double own = advances[{glyphs.face, glyph.glyph}];
      const bool raised = std::abs(glyph.y_offset) > 1e-9;
      if (raised) {
        flush();
        ops.push_back(
            Operation::create("Ts", {text::number_operand(run.state.rise + glyph.y_offset * size)}));
      }
      displacement(-glyph.x_offset * 1000);
      pending.push_back(literal(std::string(1, static_cast<char>(code))));
      double spacing = run.state.char_spacing + (code == 32 ? run.state.word_spacing : 0.0);
      displacement(-(glyph.advance - glyph.x_offset - own) * 1000 +
                   (size != 0 ? spacing * 1000 / size : 0.0));
      if (raised) {
        flush();
        ops.push_back(Operation::create("Ts", {text::number_operand(run.state.rise)}));
      }
    }
  }
  flush();
  return show;
}

}  // namespace

std::expected<std::optional<std::string>, Error> edit_line(cos::Document& document, std::uint64_t page,
                                                           std::uint64_t line, std::string_view text) {
  const std::string t = one_line(text);

  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(runs.error());
  if (line >= runs->size()) {
    return std::unexpected(Error::message(fmt::format("page {} has no line {}", page + 1, line + 1)));
  }
  const PageTextRun run = (*runs)[line];
  if (run.encoding_error) return std::unexpected(Error::message(*run.encoding_error));

  const std::vector<const PageTextRun*> line_runs{&run};
  DroppedOperations dropped = duplicate_text_operations(*runs, line_runs);
  dropped.insert(run.operations.begin(), run.operations.end());
  if (auto clipping = text::rewrite::check_clipping_text(*runs, dropped); !clipping) {
    return std::unexpected(clipping.error());
  }

  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  cos::Dictionary resources = dictionary_or_empty(document, entry->dictionary, "Resources");
  cos::Dictionary fonts = dictionary_or_empty(document, resources, "Font");

  auto pieces = read_page_content_default(document, *entry);
  if (!pieces) return std::unexpected(pieces.error());
  const JoinedContent joined = join_pieces(*pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const auto& operations = parsed.operations;
  if (run.operations.empty() || run.operations.front() >= operations.size()) {
    return std::unexpected(Error::message("the page's content changed"));
  }
  const std::uint64_t insert_at = run.operations.front();

  // Fonts and streams are written into a copy that replaces the document
  // only once every step has succeeded, so a refused edit adds nothing.
  cos::Document work = document;
  std::vector<Operation> inserted = lead_in(operations[insert_at]);
  std::optional<std::string> substitute;

  std::optional<fonts::PdfFont> own_font;
  std::optional<cos::Dictionary> own_dict;
  if (const auto* value = fonts.get(run.font_resource)) {
    own_dict = document.resolve_dictionary(*value);
    if (own_dict) own_font = fonts::pdf::load_font(document, *own_dict);
  }
  const bool indic = (own_font && own_font->indic) || run.indic;
  const std::string own_visual = text_regions::visual_order(indic ? indic_to_visual(t) : t);

  // After a stand-in font, the line's font is selected again so that the
  // text after it is drawn as before; a line shown without any font
  // selection has none to go back to.
  const auto restore_font = [&](double size) {
    if (!run.font_resource.empty()) inserted.push_back(select_font(run.font_resource, size));
  };

  // Arabic letters take a different form at the start, middle and end of
  // a word; a font's codes name one form per letter, so Arabic text is
  // always shaped rather than shown letter by letter in the line's font.
  const bool joining = has_script(t, ScriptClass::Arabic);
  if (own_font && !joining && font_shows_text(*own_font, own_visual) &&
      embedded_program_draws(document, *own_dict, *own_font, own_visual)) {
    const double size = run.state.font ? run.state.font_size : run.size;
    const double advance = space_advance(document, fonts, *own_font);
    auto shown = text::show_in_source_font(*own_font, own_visual, size, advance, run.state.char_spacing,
                                           run.state.word_spacing);
    if (!shown) return std::unexpected(shown.error());
    inserted.insert(inserted.end(), std::make_move_iterator(shown->begin()),
                    std::make_move_iterator(shown->end()));
  } else {
    const std::string visual = text_regions::visual_order(t);
    const double size =
        text::rewrite::font_size_before(operations, operations.size(), insert_at).value_or(run.size);
    if (!first_non_win_ansi_char(t)) {
      const std::string bytes = fonts::encode_win_ansi(visual);
      if (text::rewrite::win_ansi_lost_char(visual, bytes)) {
        return std::unexpected(Error::message(
            fmt::format("\"{}\" has characters neither {} nor Helvetica can show", t, run.base_font)));
      }
      const auto family = match_font_family(run.base_font);
      const std::string name(standard_font_name(family, run.bold, run.italic));
      const std::string resource = text::rewrite::standard_font_resource(name);
      inserted.push_back(select_font(resource, size));
      inserted.push_back(Operation::create("Tj", {literal(bytes)}));
      restore_font(size);
      fonts.set(resource, cos::Object::dictionary(text::rewrite::standard_font_dictionary(name)));
      substitute = name;
    } else if (needs_shaping(t)) {
      auto shown = shaped_show(work, fonts, run, t, size);
      if (!shown) return std::unexpected(shown.error());
      inserted.insert(inserted.end(), std::make_move_iterator(shown->operations.begin()),
                      std::make_move_iterator(shown->operations.end()));
      restore_font(size);
      substitute = fmt::format("{} Type3", shown->face);
    } else {
      auto plan = plan_fallback_glyphs(work, fonts, t, run.bold);
      if (!plan) return std::unexpected(plan.error());
      const auto segments = encode_with_font_state(*plan, visual);
      if (!segments) {
        return std::unexpected(
            Error::message(fmt::format("\"{}\" can't be shown by the {} fallback", t, plan->face)));
      }
      for (const auto& segment : *segments) {
        inserted.push_back(select_font(segment.font, size));
        inserted.push_back(Operation::create("Tj", {literal(segment.bytes)}));
      }
      restore_font(size);
      substitute = fmt::format("{} Type3", plan->face);
    }
  }

  const auto streams = emit_content_replace(joined, operations, insert_at, std::move(inserted), dropped);
  if (auto rewritable = check_rewritable(*pieces, streams); !rewritable) {
    return std::unexpected(rewritable.error());
  }
  cos::Object contents = store_page_content(work, *pieces, streams);
  if (substitute) resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  if (auto updated = text::rewrite::update_page_dictionary(work, entry->id, std::move(contents), resources,
                                                           substitute.has_value());
      !updated) {
    return std::unexpected(updated.error());
  }
  prune_fallback_fonts(work, page);
  document = std::move(work);
  return substitute;
}

}  // namespace vexa::edit
