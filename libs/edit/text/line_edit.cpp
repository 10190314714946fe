#include "edit/text/line_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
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
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/paragraphs/styled_placement.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/text/kept_shows.hpp"
#include "edit/text/line_emission.hpp"
#include "edit/text/line_fit.hpp"
#include "edit/text/line_tail.hpp"
#include "edit/text/logical_order.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_interp.hpp"
#include "edit/text/shaped_show.hpp"
#include "edit/text/text_emission.hpp"
#include "edit/text/unread_glyphs.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/embed.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"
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

// The text without the blanks it begins and ends with.
std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The least word spacing a line is set closer with: its blanks stay 0.15 em
// wide, more than readers need to see a space, so its words never touch.
constexpr double kLeastBlank = 0.15;

// The widths of a text in `font` under a character and word spacing, as
// the line's new text is measured for its fit (a blank written as a move
// at least `least_blank` em; the words the line kept drawn with their own
// kerning, `kerns`).
text::SpacedWidth width_in(const fonts::PdfFont& font, std::string text, double size, double space,
                           double least_blank = kLeastBlankMove, const text::WordKerns* kerns = nullptr) {
  return [&font, text = std::move(text), size, space, least_blank, kerns](double char_spacing,
                                                                          double word_spacing) {
    return text_advance(font, text, size, space, char_spacing, word_spacing, least_blank) +
           (kerns ? text::kerned_width_at(*kerns, text, size, char_spacing) : 0.0);
  };
}

// The least a blank written as a move advances a line's new text, in em:
// past the gap the page's reading takes for a word space in the line's
// font by kBlankMoveMargin (pdftotext and pdf.js break words at a tenth of
// an em), so that a tight line of a justified paragraph can be set as
// close as its own rows often are, never closer than kLeastBlank.
constexpr double kBlankMoveMargin = 0.03;
double least_blank_move(const fonts::PdfFont& font) {
  return std::clamp(text::interp::word_gap_share(font) + kBlankMoveMargin, kLeastBlank, kLeastBlankMove);
}

double least_word_spacing(double space_advance, double size, double char_spacing) {
  return (kLeastBlank - space_advance) * size - char_spacing;
}

// The text shown in the line's own font with the fit's spacings, and the
// fit's move after every blank inside it (none before the first word or
// after the last).
std::expected<std::vector<Operation>, Error> shown_with_gaps(const fonts::PdfFont& font,
                                                             std::string_view text, double size,
                                                             double advance, const text::LineFit& fit,
                                                             text::WordKerns kerns) {
  const double least_blank = least_blank_move(font);
  kerns.spacing_em = size != 0 && std::isfinite(fit.char_spacing / size) ? fit.char_spacing / size : 0.0;
  if (fit.gap_move == 0 || size == 0) {
    return text::show_in_source_font(font, text, size, advance, fit.char_spacing, fit.word_spacing,
                                     least_blank, &kerns);
  }
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  std::vector<Operation> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t blank = text.find(' ', start);
    const bool inner =
        blank != std::string_view::npos && first != std::string_view::npos && blank > first && blank < last;
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank + 1;
    auto shown = text::show_in_source_font(font, text.substr(start, end - start), size, advance,
                                           fit.char_spacing, fit.word_spacing, least_blank, &kerns);
    if (!shown) return std::unexpected(shown.error());
    std::move(shown->begin(), shown->end(), std::back_inserter(out));
    if (inner) {
      out.push_back(
          Operation::create("TJ", {cos::Object::array({text::number_operand(-1000 * fit.gap_move / size)})}));
    }
    start = end;
  }
  return out;
}

// The least mean advance of a code (text space, under the character
// spacing) among the words of `text` shown in `font`; infinity without one.
double narrowest_code(const fonts::PdfFont& font, std::string_view text, double size, double advance,
                      double char_spacing) {
  double narrowest = std::numeric_limits<double>::infinity();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    if (!word.empty()) {
      const double width = text_advance(font, word, size, advance, char_spacing, 0);
      const double codes = text_advance(font, word, size, advance, char_spacing + 1, 0) - width;
      if (codes > 0.5) narrowest = std::min(narrowest, width / codes);
    }
    start = blank + 1;
  }
  return narrowest;
}

// The fit of `text` (the old line's text `old`) in the frame, shown in
// `font`: its blanks inside it may take moves of their own.
text::LineFit fit_in(const text::LineFrame& frame, const fonts::PdfFont& font, std::string_view text,
                     std::string old, double size, double advance, double char_spacing, double word_spacing,
                     bool begins_with_blank, const text::WordKerns* kerns) {
  const std::string_view inner = trim_blanks(text);
  // A text that begins with blanks is drawn from the pen: they count.
  const std::string_view drawn = begins_with_blank ? text.substr(0, text.find_last_not_of(' ') + 1) : inner;
  const double least_blank = least_blank_move(font);
  return text::fit_line(frame, width_in(font, std::string(drawn), size, advance, least_blank, kerns),
                        width_in(font, std::move(old), size, advance, least_blank, kerns), char_spacing,
                        word_spacing, begins_with_blank, least_word_spacing(advance, size, char_spacing),
                        static_cast<std::size_t>(std::count(inner.begin(), inner.end(), ' ')),
                        narrowest_code(font, inner, size, advance, char_spacing));
}

// The middles of a centred paragraph's rows agree within this many points.
constexpr double kCentredRowsNear = 2.0;

// How the paragraph that holds the line sets its rows, where the line makes
// a row of it alone and the paragraph has more than one row; none
// otherwise.
std::optional<TextAlign> paragraph_alignment(const cos::Document& document, std::uint64_t page_index,
                                             std::span<const PageTextRun> runs, std::uint64_t line,
                                             double page_middle) {
  const auto blocks = page_paragraphs(document, page_index);
  if (!blocks) return std::nullopt;
  const auto drawn = [&](std::uint64_t run) {
    return run < runs.size() && runs[run].text.find_first_not_of(' ') != std::string::npos;
  };
  for (const auto& block : *blocks) {
    for (const auto& row : block.rows) {
      if (std::ranges::find(row, line) == row.end()) continue;
      if (block.rows.size() < 2 || std::ranges::count_if(row, drawn) != 1) return std::nullopt;
      const auto align = text_regions::styled::kept_alignment(block, runs, page_middle, runs[line].size);
      if (align != TextAlign::Center) return align;
      // Centred rows share one middle closely; rows only near one another's
      // middles may be set otherwise (a left row that happens to be short).
      const double middle = (runs[line].bbox[0] + runs[line].bbox[2]) * 0.5;
      for (const auto& other : block.rows) {
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        for (const auto run : other) {
          if (!drawn(run)) continue;
          left = std::min(left, runs[run].bbox[0]);
          right = std::max(right, runs[run].bbox[2]);
        }
        if (std::isfinite(left) && std::abs((left + right) * 0.5 - middle) > kCentredRowsNear) return std::nullopt;
      }
      return align;
    }
  }
  return std::nullopt;
}

// The line's frame with where it lies among the rows of text around it. A
// line alone on its row of a paragraph listed as centred or flush right
// keeps its middle or its right end, whatever the rows next to it happen
// to share with it.
std::optional<text::LineFrame> framed_line(const cos::Document& document, const pages::PageEntry& page,
                                           std::uint64_t page_index, std::span<const PageTextRun> runs,
                                           std::uint64_t line, const DroppedOperations& dropped) {
  auto frame = text::line_frame(runs[line], runs, dropped);
  if (!frame) return frame;
  const pages::Rect box = pages::page_box(page.dictionary, document);
  const double page_middle = (box.x0 + box.x1) * 0.5;
  const auto place = text_regions::styled::row_place(runs, line, page_middle);
  frame->keeps_end = place.full_justified;
  frame->row_edge = std::isfinite(place.edge) ? place.edge : place.margin;
  frame->centred = place.centred;
  frame->keeps_right = place.flush_right && !place.full_justified;
  const auto align = paragraph_alignment(document, page_index, runs, line, page_middle);
  if (align == TextAlign::Center || align == TextAlign::Right) {
    frame->centred = align == TextAlign::Center;
    frame->keeps_right = align == TextAlign::Right;
    frame->keeps_end = false;
  }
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
  const bool scaled = fit.expansion != 1;
  if (scaled) {
    out.push_back(
        Operation::create("Tz", {text::number_operand(100 * state.horizontal_scale * fit.expansion)}));
  }
  if (char_spacing) out.push_back(Operation::create("Tc", {text::number_operand(fit.char_spacing)}));
  if (word_spacing) out.push_back(Operation::create("Tw", {text::number_operand(fit.word_spacing)}));
  out.insert(out.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
  if (char_spacing) out.push_back(Operation::create("Tc", {text::number_operand(state.char_spacing)}));
  if (word_spacing) out.push_back(Operation::create("Tw", {text::number_operand(state.word_spacing)}));
  if (scaled) out.push_back(Operation::create("Tz", {text::number_operand(100 * state.horizontal_scale)}));
  return out;
}

// The new text as the line's own font draws it (in its visual order) and
// whether that font can: with the ligatures the old line drew (`drawn`,
// its own text), as given, as the listings read it, or with the font's own
// ligatures.
std::pair<std::string, bool> own_font_text(const cos::Document& document,
                                           const std::optional<fonts::PdfFont>& own_font,
                                           const std::optional<cos::Dictionary>& own_dict, bool joining,
                                           const std::function<std::string(std::string_view)>& visual_of,
                                           const std::string& text, const std::string& readable,
                                           std::string_view drawn) {
  const auto shows = [&](const std::string& visual) {
    return own_font && !joining && font_shows_text(*own_font, visual) &&
           embedded_program_draws(document, *own_dict, *own_font, visual);
  };
  std::string visual;
  // The ligatures the old line drew, where the new text spells them out.
  if (own_font && drawn.find("\xEF\xAC") != std::string_view::npos) {
    if (const std::string ligatures = with_ligatures(*own_font, readable, drawn); ligatures != readable) {
      visual = visual_of(ligatures);
      if (shows(visual)) return {visual, true};
    }
  }
  visual = visual_of(text);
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

// The replacement character U+FFFD, as the listings read a glyph of the
// page that has no character of its own.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// A glyph of the old line that reads as U+FFFD, which new text given with
// U+FFFD in its place draws as it was: its font, its code, its width in em.
struct KeptGlyph {
  std::string resource;
  cos::Bytes code;
  double width = 0;
};

// The old line's glyphs that read as U+FFFD, in their order.
// None when the new text `text` holds no U+FFFD.
std::vector<KeptGlyph> replacement_char_glyphs(const cos::Document& document, const PageContent& pieces,
                                               const cos::Dictionary& resources, const cos::Dictionary& fonts,
                                               std::span<const Operation> operations, const PageTextRun& run,
                                               std::string_view text) {
  std::vector<KeptGlyph> out;
  if (text.find(kReplacementChar) == std::string_view::npos) return out;
  auto shows = interpret_page_shows(document, pieces, resources);
  if (!shows) return out;
  for (const std::uint64_t index : run.operations) {
    const auto show = std::ranges::find(shows->shows, index, &TextRun::operation);
    if (show == shows->shows.end() || index >= operations.size()) continue;
    const cos::Object* value = fonts.get(show->font_resource);
    const auto dict = value ? document.resolve_dictionary(*value) : std::nullopt;
    if (!dict) continue;
    const fonts::PdfFont font = fonts::pdf::load_font(document, *dict);
    const auto take = [&](const cos::Object& operand) {
      const auto* string = operand.as_string();
      if (!string) return;
      const cos::Bytes bytes(string->bytes.begin(), string->bytes.end());
      std::size_t at = 0;
      for (const auto& unit : fonts::PdfFont::split_codes(font, bytes)) {
        const auto text = text::interp::code_text(font, unit.code);
        // A glyph without text reads as U+FFFD too (a blank code aside).
        const bool blank = unit.length == 1 && unit.code == ' ';
        if ((text && *text == kReplacementChar) || (!text && !blank)) {
          out.push_back({show->font_resource,
                         cos::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + unit.length)),
                         fonts::PdfFont::code_width(font, unit.code)});
        }
        at += unit.length;
      }
    };
    for (const auto& operand : operations[index].operands) {
      if (const auto* array = operand.as_array()) {
        for (const auto& element : *array) take(element);
      } else {
        take(operand);
      }
    }
  }
  return out;
}

// The new text of a line whose own font lacks some of its characters: the
// characters it has stay in it, the others are drawn with the installed
// face of the font's family, or else the standard font of its class.
struct MixedLine {
  std::vector<Operation> operations;
  text::LineFit fit;
  // The face that draws the missing characters, and the warning that
  // names them.
  std::string face;
  std::optional<std::string> warning;
};

// What mixed_line reads of the edit.
struct MixedLineInput {
  const PageTextRun& run;
  const fonts::PdfFont& own;
  const cos::Dictionary& own_dict;
  const std::optional<text::LineFrame>& frame;
  const SourceStyle& style;
  std::string_view text;
  std::string_view old_text;
  double size = 0;
  double advance = 0;
  // Glyphs the new text's U+FFFD draw, in their order.
  std::vector<KeptGlyph> kept = {};
};

// The stand-in for the characters the line's font lacks.
struct StandInFont {
  std::string resource;
  std::string face;
  fonts::PdfFont font;
  bool win_ansi = false;
};

std::optional<StandInFont> line_stand_in(cos::Document& work, cos::Dictionary& fonts,
                                         const MixedLineInput& in, const std::string& missing) {
  if (const auto face = fonts::same_family_face(in.run.base_font, in.style.bold, in.style.italic);
      face && fonts::covers_text(face->program, missing)) {
    auto name = fonts::embed_subset_for_text(work, fonts, face->program, face->family);
    if (name) {
      if (const cos::Object* value = fonts.get(*name)) {
        if (auto dict = work.resolve_dictionary(*value)) {
          return StandInFont{*name, fmt::format("{} {}", face->family, face->style),
                             fonts::pdf::load_font(work, *dict), false};
        }
      }
    }
  }
  if (first_non_win_ansi_char(missing)) return std::nullopt;
  const std::string name(standard_font_name(in.style.family, in.style.bold, in.style.italic));
  const std::string resource = text::rewrite::standard_font_resource(name);
  fonts.set(resource, cos::Object::dictionary(text::rewrite::standard_font_dictionary(name)));
  return StandInFont{resource, name,
                     fonts::pdf::load_font(work, text::rewrite::standard_font_dictionary(name)), true};
}

// The warning of a stand-in `face` that draws the whole new `text` of the
// line `run`: it names the characters the line's font does not draw (all
// of them without a font), not every character the stand-in now draws.
std::string whole_line_warning(const cos::Document& document, const PageTextRun& run,
                               const std::optional<fonts::PdfFont>& font,
                               const std::optional<cos::Dictionary>& font_dict, std::string_view text,
                               std::string_view face) {
  std::string lacking;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c == ' ' || c == '\t') return;
    std::string ch;
    cos::append_utf8(ch, c);
    const bool shows = font && font_dict && font_shows_text(*font, ch) &&
                       embedded_program_draws(document, *font_dict, *font, ch);
    if (!shows && lacking.find(ch) == std::string::npos) lacking += ch;
  });
  return line_stand_in_warning(run.base_font, lacking, text, face);
}

// A piece of a line's new text: drawn by the line's font (blanks among
// them), by the stand-in, or as the kept glyph `kept` of the old line.
struct LinePiece {
  std::string text;
  enum class By : std::uint8_t { Own, StandIn, Kept } by = By::Own;
  std::size_t kept = 0;
};

std::expected<std::optional<MixedLine>, Error> mixed_line(cos::Document& work, cos::Dictionary& fonts,
                                                          const MixedLineInput& in) {
  if (in.own.kind == fonts::FontKind::Type3 || in.own.indic || in.run.indic || in.own.vertical ||
      is_mostly_rtl(in.text) || needs_shaping(in.text))
    return std::nullopt;
  // Each character as the line's font, the stand-in or a kept glyph draws
  // it; a word with a character its font lacks is drawn whole by the
  // stand-in, so that it stays one word in one face for every reader.
  struct Drawn {
    std::string ch;
    LinePiece::By by;
    std::size_t kept = 0;
  };
  std::vector<Drawn> drawn;
  std::string missing;
  std::size_t kept = 0;
  cos::for_each_code_point(in.text, [&](char32_t c) {
    std::string ch;
    cos::append_utf8(ch, c);
    if (c == 0xFFFD && kept < in.kept.size()) {
      drawn.push_back({ch, LinePiece::By::Kept, kept++});
      return;
    }
    if (c == ' ' || (font_shows_text(in.own, ch) && embedded_program_draws(work, in.own_dict, in.own, ch))) {
      drawn.push_back({ch, LinePiece::By::Own});
      return;
    }
    if (missing.find(ch) == std::string::npos) missing += ch;
    drawn.push_back({ch, LinePiece::By::StandIn});
  });
  std::string fallback;
  for (std::size_t start = 0; start < drawn.size();) {
    std::size_t end = start;
    bool falls_back = false;
    for (; end < drawn.size() && drawn[end].ch != " "; ++end) {
      if (drawn[end].by == LinePiece::By::StandIn) falls_back = true;
    }
    for (std::size_t i = start; i < end && falls_back; ++i) {
      if (drawn[i].by == LinePiece::By::Own) drawn[i].by = LinePiece::By::StandIn;
      if (drawn[i].by == LinePiece::By::StandIn && fallback.find(drawn[i].ch) == std::string::npos)
        fallback += drawn[i].ch;
    }
    start = end + 1;
  }
  std::vector<LinePiece> pieces;
  bool any_own = false;
  for (const Drawn& d : drawn) {
    any_own = any_own || (d.by == LinePiece::By::Own && d.ch != " ");
    if (d.by == LinePiece::By::Kept || pieces.empty() || pieces.back().by != d.by ||
        pieces.back().by == LinePiece::By::Kept) {
      pieces.push_back({std::string(), d.by, d.kept});
    }
    pieces.back().text += d.ch;
  }
  if (!any_own || (missing.empty() && kept == 0)) return std::nullopt;
  std::optional<StandInFont> stand_in;
  if (!missing.empty()) {
    stand_in = line_stand_in(work, fonts, in, fallback);
    if (!stand_in) return std::nullopt;
  }
  const double stand_in_advance = stand_in ? space_advance(work, fonts, stand_in->font) : 0;
  MixedLine out;
  if (stand_in) {
    out.face = stand_in->face;
    out.warning = stand_in_warning(in.run.base_font, missing, stand_in->face);
  }
  const double cs = in.run.state.char_spacing + tracking_per_glyph(in.run);
  const double ws = in.run.state.word_spacing;
  out.fit = text::LineFit{.start_move = 0, .char_spacing = cs, .word_spacing = ws};
  if (in.frame) {
    const auto new_width = [&](double char_spacing, double word_spacing) {
      double width = 0;
      for (const auto& piece : pieces) {
        if (piece.by == LinePiece::By::Own) {
          width += text_advance(in.own, piece.text, in.size, in.advance, char_spacing, word_spacing);
        } else if (piece.by == LinePiece::By::StandIn) {
          width +=
              text_advance(stand_in->font, piece.text, in.size, stand_in_advance, char_spacing, word_spacing);
        } else {
          width += in.kept[piece.kept].width * in.size + char_spacing;
        }
      }
      // The blanks the text begins and ends with do not count.
      const std::size_t lead = in.text.find_first_not_of(' ');
      const std::size_t trail = in.text.size() - 1 - in.text.find_last_not_of(' ');
      const double blank = text_advance(in.own, " ", in.size, in.advance, char_spacing, word_spacing);
      return lead == std::string_view::npos ? 0.0 : width - blank * static_cast<double>(lead + trail);
    };
    out.fit =
        text::fit_line(*in.frame, new_width, width_in(in.own, std::string(in.old_text), in.size, in.advance),
                       cs, ws, in.text.starts_with(' '));
  }
  for (const auto& piece : pieces) {
    if (piece.by == LinePiece::By::Own) {
      auto shown = text::show_in_source_font(in.own, piece.text, in.size, in.advance, out.fit.char_spacing,
                                             out.fit.word_spacing);
      if (!shown) return std::unexpected(shown.error());
      out.operations.insert(out.operations.end(), std::make_move_iterator(shown->begin()),
                            std::make_move_iterator(shown->end()));
      continue;
    }
    std::optional<cos::Bytes> bytes;
    std::string_view resource;
    if (piece.by == LinePiece::By::Kept) {
      bytes = in.kept[piece.kept].code;
      resource = in.kept[piece.kept].resource;
    } else if (stand_in->win_ansi) {
      const std::string encoded = fonts::encode_win_ansi(piece.text);
      bytes = cos::Bytes(encoded.begin(), encoded.end());
      resource = stand_in->resource;
    } else {
      bytes = fonts::PdfFont::encode_text(stand_in->font, piece.text);
      resource = stand_in->resource;
    }
    if (!bytes) return std::nullopt;
    out.operations.push_back(text::select_font(resource, in.size));
    out.operations.push_back(Operation::create("Tj", {text::string_operand(*bytes)}));
    out.operations.push_back(text::select_font(in.run.font_resource, in.size));
  }
  return out;
}

// Appends the shows of the text in the fallback fonts planned for it and
// answers the face they were built from.
std::expected<std::string, Error> fallback_shows(cos::Document& work, cos::Dictionary& fonts,
                                                 const std::string& readable, const std::string& visual,
                                                 bool bold, double size, std::vector<Operation>& inserted) {
  auto plan = plan_fallback_glyphs(work, fonts, readable, bold);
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
  return plan->face;
}

// The no-break space, as UTF-8.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// The text with each no-break space the line's font has no glyph for
// turned into a blank, so that it is drawn in that font and not in another.
std::string spaced(const cos::Document& document, const std::optional<fonts::PdfFont>& font,
                   const std::optional<cos::Dictionary>& font_dict, std::string text) {
  if (text.find(kNoBreakSpace) == std::string::npos) return text;
  const std::string space(kNoBreakSpace);
  if (font && font_dict && font_shows_text(*font, space) &&
      embedded_program_draws(document, *font_dict, *font, space))
    return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(kNoBreakSpace, at);
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out += ' ';
    at = found + kNoBreakSpace.size();
  }
}

// The line to edit, refused when the page has none of that number or its
// text cannot be read back to be written again.
std::expected<PageTextRun, Error> editable_line(const std::vector<PageTextRun>& runs, std::uint64_t page,
                                                std::uint64_t line) {
  if (line >= runs.size())
    return std::unexpected(Error::message(fmt::format("page {} has no line {}", page + 1, line + 1)));
  const PageTextRun& run = runs[line];
  if (run.encoding_error) return std::unexpected(Error::message(*run.encoding_error));
  return run;
}

// Glyphs without text the new text `t` keeps (as U+FFFD): where they are
// all of the line's font, `t` becomes the text with the private-use
// characters that font then reads their codes as.
std::expected<std::optional<text::KeptUnreadGlyphs>, Error> kept_line_glyphs(const PageTextRun& run,
                                                                             std::string& t) {
  const PageTextRun* const own = &run;
  auto unread = text::kept_unread_glyphs(std::span(&own, 1), run.text, t, run.font_resource, "line");
  if (unread && *unread && (*unread)->one_font) t = (*unread)->text;
  return unread;
}

// The operations the line's text goes with; refused when that would take
// text out of a clip.
std::expected<DroppedOperations, Error> dropped_with_line(const std::vector<PageTextRun>& runs,
                                                          const PageTextRun& run) {
  const std::vector<const PageTextRun*> line_runs{&run};
  DroppedOperations dropped = duplicate_text_operations(runs, line_runs);
  dropped.insert(run.operations.begin(), run.operations.end());
  if (auto clipping = text::rewrite::check_clipping_text(runs, dropped); !clipping)
    return std::unexpected(clipping.error());
  return dropped;
}

// The line's own font and its dictionary, which reads the codes of the
// kept glyphs without text as the characters that stand for them.
struct LineFont {
  std::optional<fonts::PdfFont> font;
  std::optional<cos::Dictionary> dict;
};

LineFont own_line_font(const cos::Document& document, const cos::Dictionary& fonts, const PageTextRun& run,
                       const std::optional<text::KeptUnreadGlyphs>& kept) {
  LineFont out;
  if (const auto* value = fonts.get(run.font_resource)) {
    out.dict = document.resolve_dictionary(*value);
    if (out.dict) {
      out.font = fonts::pdf::load_font(document, *out.dict);
      leave_out_undrawn_ligatures(document, *out.dict, *out.font);
    }
  }
  if (kept && kept->one_font && out.font) text::read_stand_ins(*out.font, kept->codes);
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, Error> edit_line(cos::Document& document, std::uint64_t page,
                                                           std::uint64_t line, std::string_view text,
                                                           std::vector<std::string>* warnings) {
  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(runs.error());
  auto line_run = editable_line(*runs, page, line);
  if (!line_run) return std::unexpected(line_run.error());
  // Marks drawn onto the line's end stay drawn as they are (move_line_tail).
  std::string t = line_own_text(*runs, line, one_line(text));
  const PageTextRun run = std::move(*line_run);
  // Glyphs without text the new text keeps (as U+FFFD) are drawn again.
  auto unread = kept_line_glyphs(run, t);
  if (!unread) return std::unexpected(unread.error());
  auto line_dropped = dropped_with_line(*runs, run);
  if (!line_dropped) return std::unexpected(line_dropped.error());
  DroppedOperations dropped = std::move(*line_dropped);

  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  cos::Dictionary resources = dictionary_or_empty(document, entry->dictionary, "Resources");
  cos::Dictionary fonts = dictionary_or_empty(document, resources, "Font");

  auto pieces = read_page_content_default(document, *entry);
  if (!pieces) return std::unexpected(pieces.error());
  const JoinedContent joined = join_pieces(*pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const auto& operations = parsed.operations;
  if (run.operations.empty() || run.operations.front() >= operations.size())
    return std::unexpected(Error::message("the page's content changed"));
  const std::uint64_t insert_at = run.operations.front();

  // Fonts and streams are written into a copy that replaces the document
  // only once every step has succeeded, so a refused edit adds nothing.
  cos::Document work = document;
  std::vector<Operation> inserted;
  std::optional<std::string> substitute;

  LineFont line_font = own_line_font(document, fonts, run, *unread);
  std::optional<fonts::PdfFont>& own_font = line_font.font;
  const std::optional<cos::Dictionary>& own_dict = line_font.dict;
  t = spaced(document, own_font, own_dict, std::move(t));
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
      own_font_text(document, own_font, own_dict, joining, own_visual_of, t, readable, run.text);
  // A stand-in font takes the line's family, weight and slant, from its
  // font's name and descriptor.
  const SourceStyle style = own_dict ? source_style(document, *own_dict, run.base_font, run.bold, run.italic)
                                     : source_style(run.base_font, run.bold, run.italic);
  // The new text keeps the old line's place on its row (left to right text
  // written horizontally only): where it begins, how wide it may be and,
  // for a word the next show goes on with, where it ends.
  const std::optional<text::LineFrame> frame = is_mostly_rtl(readable) || (own_font && own_font->vertical)
                                                   ? std::nullopt
                                                   : framed_line(work, *entry, page, *runs, line, dropped);
  const bool begins_with_blank = t.starts_with(' ');
  const std::string old_text(trim_blanks(cos::readable_text(run.text)));
  const double char_spacing = run.state.char_spacing + tracking_per_glyph(run);  // as tight as the line was
  const double word_spacing = run.state.word_spacing;
  text::LineFit fit{.start_move = 0, .char_spacing = char_spacing, .word_spacing = word_spacing};
  bool fonts_written = false;  // fonts were added to the page's resources
  auto mixed = !own_shows && own_font && !joining
                   ? mixed_line(work, fonts,
                                MixedLineInput{run, *own_font, *own_dict, frame, style, readable, old_text,
                                               run.state.font ? run.state.font_size : run.size,
                                               space_advance(document, fonts, *own_font),
                                               replacement_char_glyphs(document, *pieces, resources, fonts,
                                                                       operations, run, readable)})
                   : std::optional<MixedLine>();
  if (!mixed) return std::unexpected(mixed.error());
  if (*unread && !own_shows && !*mixed)  // only the line's own font draws the kept glyphs
    return std::unexpected(Error::message(msg::textless_glyphs(run.textless_glyphs)));
  if (*mixed) {
    inserted = std::move((*mixed)->operations);
    fit = (*mixed)->fit;
    if (!(*mixed)->face.empty()) substitute = (*mixed)->face;
    if (warnings && (*mixed)->warning) warnings->push_back(*(*mixed)->warning);
  } else if (own_shows) {
    const double size = run.state.font ? run.state.font_size : run.size;
    const double advance = space_advance(document, fonts, *own_font);
    // Kept words are drawn with the kerning the line's arrays gave them.
    const text::WordKerns kerns = own_visual == t ? text::run_kerns(run, *own_font) : text::WordKerns{};
    if (frame) {
      fit = fit_in(*frame, *own_font, own_visual, own_visual_of(old_text), size, advance, char_spacing,
                   word_spacing, begins_with_blank, &kerns);
    }
    auto shown = shown_with_gaps(*own_font, own_visual, size, advance, fit, kerns);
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
      if (warnings) warnings->push_back(whole_line_warning(document, run, own_font, own_dict, readable, name));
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
      auto face = fallback_shows(work, fonts, readable, visual, style.bold, size, inserted);
      if (!face) return std::unexpected(face.error());
      restore_font(size);
      substitute = fmt::format("{} Type3", *face);
      if (warnings) warnings->push_back(whole_line_warning(document, run, own_font, own_dict, readable, *face));
      if (frame) fit = text::fit_line(*frame, {}, {}, char_spacing, word_spacing, begins_with_blank);
    }
  }

  // The text after the line on its text object stays where it was: a quote
  // operator that goes (the line's own among them) leaves its spacing and
  // line move behind, and a show that followed the line is placed anew.
  inserted = fitted(std::move(inserted), fit, run.state);
  auto lead_ins =
      text::page_kept_show_lead_ins(document, *pieces, resources, operations, dropped, std::nullopt);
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
