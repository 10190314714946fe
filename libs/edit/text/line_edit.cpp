#include "edit/text/line_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "edit/content_emitters.hpp"
#include "edit/fonts/fallback_faces.hpp"
#include "edit/fonts/fallback_pruning.hpp"
#include "edit/fonts/font_families.hpp"
#include "edit/fonts/readable_fonts.hpp"
#include "edit/fonts/replacement_fonts.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "edit/fonts/text_encoders.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/paragraphs/paragraph_placement.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"
#include "edit/paragraphs/styled_placement.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/text/kept_shows.hpp"
#include "edit/text/line_emission.hpp"
#include "edit/text/line_fit.hpp"
#include "edit/text/logical_order.hpp"
#include "edit/text/line_tail.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/shaped_show.hpp"
#include "edit/text/text_emission.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/win_ansi.hpp"
#include "pages/geometry.hpp"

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

// The Latin presentation ligatures a font may hold in place of the letters
// they stand for, longest first; the long s ligature (U+FB05) is drawn
// unlike s and t and stands only for itself.
constexpr std::array<char32_t, 6> kLetterLigatures = {0xFB03, 0xFB04, 0xFB00, 0xFB01, 0xFB02, 0xFB06};

// The text with the letters of each ligature the font shows (and not each
// of its letters) written as that ligature: text read back with the
// ligatures spelled out, for a font that holds only the ligatures' glyphs.
std::string with_ligatures(const fonts::PdfFont& font, std::string_view text) {
  std::vector<std::pair<std::string, std::string>> usable;
  for (const char32_t ligature : kLetterLigatures) {
    std::string glyph;
    cos::append_utf8(glyph, ligature);
    std::string letters;
    bool each_letter = true;
    for (const char32_t letter : cos::ligature_letters(ligature)) {
      letters.push_back(static_cast<char>(letter));
      each_letter = each_letter && font_shows_text(font, std::string(1, static_cast<char>(letter)));
    }
    if (!each_letter && font_shows_text(font, glyph))
      usable.emplace_back(std::move(letters), std::move(glyph));
  }
  if (usable.empty()) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [letters, glyph] : usable) {
      if (text.substr(i).starts_with(letters)) {
        out += glyph;
        i += letters.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// The text without the blanks it begins and ends with.
std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The widths of a text in `font` under a character and word spacing, as
// the line's new text is measured for its fit.
text::SpacedWidth width_in(const fonts::PdfFont& font, std::string text, double size, double space) {
  return [&font, text = std::move(text), size, space](double char_spacing, double word_spacing) {
    return text_advance(font, text, size, space, char_spacing, word_spacing);
  };
}

// The least word spacing a line is set closer with: its blanks stay 0.15 em
// wide, more than readers need to see a space, so its words never touch.
constexpr double kLeastBlank = 0.15;
double least_word_spacing(double space_advance, double size, double char_spacing) {
  return (kLeastBlank - space_advance) * size - char_spacing;
}

// The text shown in the line's own font with the fit's spacings, and the
// fit's move after every blank inside it (none before the first word or
// after the last).
std::expected<std::vector<Operation>, Error> shown_with_gaps(const fonts::PdfFont& font, std::string_view text,
                                                             double size, double advance,
                                                             const text::LineFit& fit) {
  if (fit.gap_move == 0 || size == 0) {
    return text::show_in_source_font(font, text, size, advance, fit.char_spacing, fit.word_spacing);
  }
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  std::vector<Operation> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t blank = text.find(' ', start);
    const bool inner = blank != std::string_view::npos && first != std::string_view::npos && blank > first &&
                       blank < last;
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank + 1;
    auto shown = text::show_in_source_font(font, text.substr(start, end - start), size, advance,
                                           fit.char_spacing, fit.word_spacing);
    if (!shown) return std::unexpected(shown.error());
    std::move(shown->begin(), shown->end(), std::back_inserter(out));
    if (inner) {
      out.push_back(Operation::create(
          "TJ", {cos::Object::array({text::number_operand(-1000 * fit.gap_move / size)})}));
    }
    start = end;
  }
  return out;
}

// The line's frame with where it lies among the rows of text around it.
std::optional<text::LineFrame> framed_line(const cos::Document& document, const pages::PageEntry& page,
                                           std::span<const PageTextRun> runs, std::uint64_t line,
                                           const DroppedOperations& dropped) {
  auto frame = text::line_frame(runs[line], runs, dropped);
  if (!frame) return frame;
  const pages::Rect box = pages::page_box(page.dictionary, document);
  const auto place = text_regions::styled::row_place(runs, line, (box.x0 + box.x1) * 0.5);
  frame->keeps_end = place.full_justified;
  frame->row_edge = place.edge;
  frame->centred = place.centred;
  return frame;
}

// The operations that set the new text as `fit` says around `shown`: the
// move to its start, then the spacings it is drawn with, taken back to the
// line's own after it for the text that follows in the text object.
std::vector<Operation> fitted(std::vector<Operation> shown, const text::LineFit& fit,
                              const StateSnapshot& state) {
  std::vector<Operation> out;
  if (fit.start_move != 0 && state.font && state.font_size != 0) {
    out.push_back(Operation::create(
        "TJ", {cos::Object::array({text::number_operand(-1000 * fit.start_move / state.font_size)})}));
  }
  const bool char_spacing = fit.char_spacing != state.char_spacing;
  const bool word_spacing = fit.word_spacing != state.word_spacing;
  if (char_spacing) out.push_back(Operation::create("Tc", {text::number_operand(fit.char_spacing)}));
  if (word_spacing) out.push_back(Operation::create("Tw", {text::number_operand(fit.word_spacing)}));
  out.insert(out.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
  if (char_spacing) out.push_back(Operation::create("Tc", {text::number_operand(state.char_spacing)}));
  if (word_spacing) out.push_back(Operation::create("Tw", {text::number_operand(state.word_spacing)}));
  return out;
}

// The new text as the line's own font draws it (in its visual order) and
// whether that font can: the text as given, as the listings read it, or
// with the font's own ligatures.
std::pair<std::string, bool> own_font_text(const cos::Document& document,
                                           const std::optional<fonts::PdfFont>& own_font,
                                           const std::optional<cos::Dictionary>& own_dict, bool joining,
                                           const std::function<std::string(std::string_view)>& visual_of,
                                           const std::string& text, const std::string& readable) {
  const auto shows = [&](const std::string& visual) {
    return own_font && !joining && font_shows_text(*own_font, visual) &&
           embedded_program_draws(document, *own_dict, *own_font, visual);
  };
  std::string visual = visual_of(text);
  if (shows(visual)) return {visual, true};
  if (readable != text) {
    visual = visual_of(readable);
    if (shows(visual)) return {visual, true};
  }
  if (own_font) {
    if (const std::string ligatures = with_ligatures(*own_font, readable); ligatures != readable) {
      visual = visual_of(ligatures);
      if (shows(visual)) return {visual, true};
    }
  }
  return {visual, false};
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
  if (run.textless_glyphs > 0)
    return std::unexpected(Error::message(msg::textless_glyphs(run.textless_glyphs)));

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
  std::vector<Operation> inserted;
  std::optional<std::string> substitute;

  std::optional<fonts::PdfFont> own_font;
  std::optional<cos::Dictionary> own_dict;
  if (const auto* value = fonts.get(run.font_resource)) {
    own_dict = document.resolve_dictionary(*value);
    if (own_dict) own_font = fonts::pdf::load_font(document, *own_dict);
  }
  const bool indic = (own_font && own_font->indic) || run.indic;
  const auto own_visual_of = [&](std::string_view text) {
    return text_regions::visual_order(indic ? indic_to_visual(text) : std::string(text));
  };
  // The text as the page's listings answer it: presentation ligatures
  // spelled out, noncharacters left out. Text given back may hold either
  // form; the line's font may draw only one of them, and no stand-in font
  // draws the ligatures.
  const std::string readable = cos::readable_text(t);

  // After a stand-in font, the line's font is selected again so that the
  // text after it is drawn as before; a line shown without any font
  // selection has none to go back to.
  const auto restore_font = [&](double size) {
    if (!run.font_resource.empty()) inserted.push_back(text::select_font(run.font_resource, size));
  };

  // Arabic letters take a different form at the start, middle and end of
  // a word; a font's codes name one form per letter, so Arabic text is
  // always shaped rather than shown letter by letter in the line's font.
  const bool joining = has_script(t, ScriptClass::Arabic);
  auto [own_visual, own_shows] =
      own_font_text(document, own_font, own_dict, joining, own_visual_of, t, readable);
  // A stand-in font takes the line's family, weight and slant, from its
  // font's name and descriptor.
  const SourceStyle style = own_dict ? source_style(document, *own_dict, run.base_font, run.bold, run.italic)
                                     : source_style(run.base_font, run.bold, run.italic);
  // The new text keeps the old line's place on its row (left to right text
  // written horizontally only): where it begins, how wide it may be and,
  // for a word the next show goes on with, where it ends.
  const std::optional<text::LineFrame> frame = is_mostly_rtl(readable) || (own_font && own_font->vertical)
                                                   ? std::nullopt
                                                   : framed_line(work, *entry, *runs, line, dropped);
  const bool begins_with_blank = t.starts_with(' ');
  const std::string old_text(trim_blanks(cos::readable_text(run.text)));
  const double char_spacing = run.state.char_spacing;
  const double word_spacing = run.state.word_spacing;
  text::LineFit fit{.start_move = 0, .char_spacing = char_spacing, .word_spacing = word_spacing};
  // Fonts were added to the page's resources.
  bool fonts_written = false;
  if (own_shows) {
    const double size = run.state.font ? run.state.font_size : run.size;
    const double advance = space_advance(document, fonts, *own_font);
    if (frame) {
      const std::string_view inner = trim_blanks(own_visual);
      fit = text::fit_line(*frame, width_in(*own_font, std::string(inner), size, advance),
                           width_in(*own_font, own_visual_of(old_text), size, advance), char_spacing,
                           word_spacing, begins_with_blank, least_word_spacing(advance, size, char_spacing),
                           static_cast<std::size_t>(std::count(inner.begin(), inner.end(), ' ')));
    }
    auto shown = shown_with_gaps(*own_font, own_visual, size, advance, fit);
    if (!shown) return std::unexpected(shown.error());
    // A font that only this program reads is drawn in a copy that says
    // what its codes read as; the text after the line keeps the font.
    const std::optional<std::string> copy = readable_font_copy(work, fonts, run.font_resource, *own_font);
    if (copy) inserted.push_back(text::select_font(*copy, size));
    inserted.insert(inserted.end(), std::make_move_iterator(shown->begin()),
                    std::make_move_iterator(shown->end()));
    if (copy) {
      restore_font(size);
      fonts_written = true;
    }
  } else {
    const std::string visual = text_regions::visual_order(readable);
    const double size =
        text::rewrite::font_size_before(operations, operations.size(), insert_at).value_or(run.size);
    if (!first_non_win_ansi_char(readable)) {
      const std::string bytes = fonts::encode_win_ansi(visual);
      if (text::rewrite::win_ansi_lost_char(visual, bytes)) {
        return std::unexpected(Error::message(
            fmt::format("\"{}\" has characters neither {} nor Helvetica can show", readable, run.base_font)));
      }
      const std::string name(standard_font_name(style.family, style.bold, style.italic));
      const std::string resource = text::rewrite::standard_font_resource(name);
      if (frame) {
        const fonts::PdfFont standard =
            fonts::pdf::load_font(document, text::rewrite::standard_font_dictionary(name));
        const double advance = space_advance(document, fonts, standard);
        fit = text::fit_line(*frame, width_in(standard, std::string(trim_blanks(visual)), size, advance),
                             width_in(standard, text_regions::visual_order(old_text), size, advance),
                             char_spacing, word_spacing, begins_with_blank,
                             least_word_spacing(advance, size, char_spacing));
      }
      inserted.push_back(text::select_font(resource, size));
      inserted.push_back(Operation::create("Tj", {text::string_operand(bytes)}));
      restore_font(size);
      fonts.set(resource, cos::Object::dictionary(text::rewrite::standard_font_dictionary(name)));
      substitute = name;
    } else if (needs_shaping(readable)) {
      // The line's character and word spacing stay in force and are taken
      // back out after each shaped glyph.
      ShapedShow show(ShapedShowStyle{.family = style.family,
                                      .bold = style.bold,
                                      .italic = style.italic,
                                      .size = size,
                                      .rise = run.state.rise,
                                      .char_spacing = run.state.char_spacing,
                                      .word_spacing = run.state.word_spacing});
      const bool rtl = is_mostly_rtl(readable);
      if (auto added = show.add(readable, rtl); !added) return std::unexpected(added.error());
      if (auto written = show.write_fonts(work, fonts); !written) return std::unexpected(written.error());
      auto shown = show.operations(readable, rtl, fonts);
      if (!shown) return std::unexpected(shown.error());
      inserted.insert(inserted.end(), std::make_move_iterator(shown->begin()),
                      std::make_move_iterator(shown->end()));
      restore_font(size);
      substitute = fmt::format("{} Type3", show.face());
      if (frame) fit = text::fit_line(*frame, {}, {}, char_spacing, word_spacing, begins_with_blank);
    } else {
      auto plan = plan_fallback_glyphs(work, fonts, readable, style.bold);
      if (!plan) return std::unexpected(plan.error());
      const auto segments = encode_with_font_state(*plan, visual);
      if (!segments) {
        return std::unexpected(
            Error::message(fmt::format("\"{}\" can't be shown by the {} fallback", readable, plan->face)));
      }
      for (const auto& segment : *segments) {
        inserted.push_back(text::select_font(segment.font, size));
        inserted.push_back(Operation::create("Tj", {text::string_operand(segment.bytes)}));
      }
      restore_font(size);
      substitute = fmt::format("{} Type3", plan->face);
      if (frame) fit = text::fit_line(*frame, {}, {}, char_spacing, word_spacing, begins_with_blank);
    }
  }

  // The text after the line on its text object stays where it was: a quote
  // operator that goes (the line's own among them) leaves its spacing and
  // line move behind, and a show that followed the line is placed anew.
  inserted = fitted(std::move(inserted), fit, run.state);
  auto lead_ins = text::page_kept_show_lead_ins(document, *pieces, resources, operations, dropped, std::nullopt);
  if (!lead_ins) return std::unexpected(lead_ins.error());
  inserted = text::with_lead_in(*lead_ins, insert_at, std::move(inserted));
  const auto streams =
      emit_content_replace(joined, operations, insert_at, std::move(inserted), dropped, std::move(*lead_ins));
  if (auto rewritable = check_rewritable(*pieces, streams); !rewritable) {
    return std::unexpected(rewritable.error());
  }
  cos::Object contents = store_page_content(work, entry->id, *pieces, streams);
  fonts_written = fonts_written || substitute.has_value();
  if (fonts_written) resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  if (auto updated = text::rewrite::update_page_dictionary(work, entry->id, std::move(contents), resources,
                                                           fonts_written);
      !updated) {
    return std::unexpected(updated.error());
  }
  if (auto pruned = prune_fallback_fonts(work, page); !pruned) return std::unexpected(pruned.error());
  if (auto tail = move_line_tail(work, page, *runs, line); !tail) return std::unexpected(tail.error());
  document = std::move(work);
  return substitute;
}

}  // namespace vexa::edit
