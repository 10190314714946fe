#include "edit/paragraphs/styled_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/fonts/font_families.hpp"
#include "edit/fonts/readable_fonts.hpp"
#include "edit/fonts/replacement_fonts.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/embed.hpp"
#include "fonts/embedded_program.hpp"
#include "fonts/plan.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {

bool can_show_text(const fonts::PdfFont& font, std::string_view text) { return font_shows_text(font, text); }

std::expected<std::vector<FallbackCandidate>, Error> fallback_faces_for_text(std::string_view text,
                                                                             bool bold) {
  return fallback_face_candidates(text, bold);
}

}  // namespace vexa::edit

namespace vexa::edit::text_regions::styled {
namespace {

constexpr std::string_view kRangeFontPrefix = "SVRange";
constexpr std::string_view kSourceFontNotLoaded = "the source font could not be loaded";
constexpr std::string_view kFullSourceFontNotLoaded = "the full source font could not be loaded";
constexpr std::string_view kFallbackFontNotLoaded = "the fallback font could not be loaded";
constexpr std::string_view kFamilyFontNotLoaded = "the installed face of the font's family could not be loaded";
constexpr char32_t kNoBreakSpace = 0xA0;

Error selected_font_error(std::string_view resource, char32_t c) {
  return Error::message(fmt::format("the selected font resource {} cannot show U+{:04X}", resource,
                                    static_cast<std::uint32_t>(c)));
}

Error fallback_budget_error(std::size_t budget) {
  return Error::message(fmt::format(
      "the replacement needs more than {} fallback glyphs; edit a smaller paragraph or load a complete font",
      budget));
}

std::string utf8_of(char32_t c) {
  std::string out;
  cos::append_utf8(out, c);
  return out;
}

bool on_boundary(std::string_view text, std::uint64_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

CharCodes codes_of(const fonts::PdfFont& font, const cos::Bytes& bytes,
                   std::span<const fonts::CodeUnit> units) {
  CharCodes codes{true, 0, units.size(), 0, bytes, codes_drawn(font, bytes)};
  for (const auto& unit : units) {
    codes.em += fonts::PdfFont::code_width(font, unit.code);
    if (unit.length == 1 && unit.code == 0x20) ++codes.blanks;
  }
  return codes;
}

// Encodes the characters as one text: when that gives one code per
// character (no ligature took several), each character has its code;
// otherwise the halves are encoded apart, down to single characters.
void encode_together(const fonts::PdfFont& font, std::span<const char32_t> part, FontCharCodes& known) {
  if (part.empty()) return;
  std::string text;
  for (const char32_t c : part) cos::append_utf8(text, c);
  const auto bytes = fonts::PdfFont::encode_text(font, text);
  if (bytes) {
    const auto units = fonts::PdfFont::split_codes(font, *bytes);
    if (part.size() == 1) {
      known.emplace(part.front(), codes_of(font, *bytes, units));
      return;
    }
    if (units.size() == part.size()) {
      std::size_t offset = 0;
      for (std::size_t k = 0; k < part.size(); ++k) {
        const cos::Bytes code(bytes->begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes->begin() + static_cast<std::ptrdiff_t>(offset + units[k].length));
        offset += units[k].length;
        known.emplace(part[k], codes_of(font, code, std::span<const fonts::CodeUnit>(&units[k], 1)));
      }
      return;
    }
  } else if (part.size() == 1) {
    known.emplace(part.front(), CharCodes{});
    return;
  }
  const std::size_t half = part.size() / 2;
  encode_together(font, part.first(half), known);
  encode_together(font, part.subspan(half), known);
}

// The state of one choice.
class Chooser {
 public:
  explicit Chooser(const FontChoice& choice)
      : c_(choice),
        codes_per_font_(std::clamp<std::size_t>(choice.codes_per_font, 1, kFallbackGlyphsPerFont)),
        glyph_budget_(kFallbackFontsPerReplacement * codes_per_font_),
        embedding_{choice.document, choice.fonts, choice.table, {}} {}

  std::expected<ChosenFonts, Error> run() {
    const std::string_view text = c_.text;
    find_first_codes();
    for (const auto& piece : c_.pieces) {
      if (piece.start >= piece.end || piece.end > text.size()) continue;
      if (!on_boundary(text, piece.start) || !on_boundary(text, piece.end)) continue;
      const PageTextRun& run = piece.run < c_.runs.size() ? c_.runs[piece.run] : c_.default_run;
      for (std::size_t i = piece.start; i < piece.end;) {
        char32_t c = 0;
        bool valid = true;
        const std::size_t length = cos::decode_utf8(text, i, c, valid);
        if (c == kNoBreakSpace && !draws_no_break_space(piece.run, run)) c = ' ';
        if (c == '\n' || c == '\r') {
          const bool before_feed = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
          out_.chars.push_back({piece.run, before_feed ? char32_t{13} : char32_t{10}, run.font_resource});
        } else if (const std::size_t joined = join_drawn_ligature(piece, run, text, i); joined > 0) {
          i += joined;
          continue;
        } else if (compose_with_previous(piece.run, run, c)) {
          out_.respelled = true;
        } else if (auto font = choose(piece.run, run, c)) {
          out_.chars.push_back({piece.run, c, std::move(*font)});
        } else {
          // A presentation ligature no font draws is spelled out: only
          // the paragraph's own font may have drawn it.
          const auto letters = cos::ligature_letters(c);
          if (letters.empty()) return std::unexpected(font.error());
          for (const char32_t letter : letters) {
            auto letter_font = choose(piece.run, run, letter);
            if (!letter_font) return std::unexpected(font.error());
            out_.chars.push_back({piece.run, letter, std::move(*letter_font)});
          }
          out_.respelled = true;
        }
        i += length;
      }
    }
    if (auto built = build_fallback_fonts(); !built) return std::unexpected(built.error());
    return std::move(out_);
  }

 private:
  // Where the letters at `at` are those of a ligature the run drew and its
  // own font draws, the ligature is chosen in their place, so that the
  // words the paragraph keeps draw as narrow as they were; answers the
  // length of the letters taken, 0 where none.
  std::size_t join_drawn_ligature(const StylePiece& piece, const PageTextRun& run, std::string_view text,
                                  std::size_t at) {
    if (piece.run >= c_.runs.size() || selected_font(piece.run)) return 0;
    if (run.text.find("\xEF\xAC") == std::string::npos) return 0;
    for (const char32_t ligature : kLetterLigatures) {
      std::string letters;
      for (const char32_t letter : cos::ligature_letters(ligature))
        letters.push_back(static_cast<char>(letter));
      if (letters.empty() || at + letters.size() > piece.end || !text.substr(at).starts_with(letters))
        continue;
      if (run.text.find(utf8_of(ligature)) == std::string::npos || !draws(run.font_resource, ligature))
        continue;
      out_.chars.push_back({piece.run, ligature, readable(run.font_resource)});
      out_.respelled = true;
      return letters.size();
    }
    return 0;
  }

  // Whether the font the run's characters are drawn in (the one selected
  // for them, else the run's own) draws a no-break space; where it does
  // not, the space is drawn as a blank rather than in another font.
  bool draws_no_break_space(std::uint64_t run_index, const PageTextRun& run) {
    if (const auto selected = selected_font(run_index)) return draws(**selected, kNoBreakSpace);
    return draws(run.font_resource, kNoBreakSpace);
  }

  // The font resource for one character; empty for a fallback glyph, whose
  // font is named once the fallback fonts are built.
  std::expected<std::string, Error> choose(std::uint64_t run_index, const PageTextRun& run, char32_t c) {
    const std::string text = utf8_of(c);

    // A font the user selected for the range or the whole text, and no other.
    if (const auto selected = selected_font(run_index)) {
      if (!draws(**selected, c)) return std::unexpected(selected_font_error(**selected, c));
      return **selected;
    }

    // A run that goes on in another subset of its face for its figures
    // (lining ones where the letters' subset holds old-style ones of
    // another width) draws a figure it showed only in that subset with it
    // again, at the width the page gave it. Letters stay with the run's
    // font: a face cut into subsets by first use draws the same letter in
    // several, and no one of them is the page's for every word.
    if (const auto shown = figure_font(run, c); shown && draws(*shown, c)) return readable(*shown);

    if (draws(run.font_resource, c)) return readable(run.font_resource);

    // A font of the page with the same name.
    const auto wanted = fonts::normalize_font_name(run.base_font);
    for (const auto& [name, font] : c_.table) {
      if (fonts::normalize_font_name(font.name) == wanted && draws(name, c)) return readable(name);
    }

    for (const auto& face : fonts::catalogue_faces(run.base_font)) {
      if (!fonts::covers_text(face.program, text)) continue;
      return embed_face_once(embedding_, fmt::format("{} {}", face.family, face.style), face.program,
                             face.family, kFullSourceFontNotLoaded);
    }

    // The complete program of the run's own font.
    auto program = source_programs_.find(run.font_resource);
    if (program == source_programs_.end()) {
      program = source_programs_
                    .emplace(run.font_resource, source_font_program(c_.document, c_.fonts, run.font_resource))
                    .first;
    }
    if (program->second && fonts::covers_text(*program->second, text)) {
      const auto family = fonts::family_name(*program->second);
      return embed_face_once(embedding_, fmt::format("source {}", run.font_resource), *program->second,
                             family ? family->name : run.base_font, kSourceFontNotLoaded);
    }

    // The installed face of the run's family.
    if (const auto face = fonts::same_family_face(run.base_font, run.bold, run.italic);
        face && fonts::covers_text(face->program, text)) {
      auto name = embed_face_once(embedding_, fmt::format("family {} {}", face->family, face->style),
                                  face->program, face->family, kFamilyFontNotLoaded);
      if (name) stand_in(run, c, fmt::format("{} {}", face->family, face->style));
      return name;
    }

    if (c == '\t' || fonts::win_ansi_byte(c)) {
      const SourceStyle source = class_style(run);
      const std::string base(standard_font_name(source.family, source.bold, source.italic));
      std::string name = text::rewrite::standard_font_resource(base);
      c_.fonts.set(name, cos::Object::dictionary(text::rewrite::standard_font_dictionary(base)));
      if (!c_.table.contains(name)) {
        c_.table.emplace(name,
                         fonts::pdf::load_font(c_.document, text::rewrite::standard_font_dictionary(base)));
      }
      out_.font_name = base;
      if (c != '\t') stand_in(run, c, base);
      return name;
    }

    if (auto fallback = add_fallback_glyph(run, c, text); !fallback) return std::unexpected(fallback.error());
    return std::string();
  }

  // The standard family, weight and slant of the run's font, read from its
  // descriptor where the page has it (a serif or fixed-pitch face of a name
  // that says nothing is set in Times or Courier).
  SourceStyle class_style(const PageTextRun& run) {
    if (const cos::Object* value = c_.fonts.get(run.font_resource)) {
      cos::ObjectPtr keeper;
      if (const cos::Dictionary* dict = as_dictionary(c_.document, *value, keeper))
        return source_style(c_.document, *dict, run.base_font, run.bold, run.italic);
    }
    return source_style(run.base_font, run.bold, run.italic);
  }

  // Notes that a character of the run is drawn with another face than the
  // run's own.
  void stand_in(const PageTextRun& run, char32_t c, std::string face) {
    if (c == ' ') return;
    auto& list = out_.stand_ins;
    const auto same = std::ranges::find_if(list, [&](const StandIn& s) {
      return s.face == face && s.font == run.base_font;
    });
    if (same == list.end()) {
      list.push_back(StandIn{run.base_font, std::move(face), {}});
      cos::append_utf8(list.back().chars, c);
    } else if (same->chars.find(utf8_of(c)) == std::string::npos) {
      cos::append_utf8(same->chars, c);
    }
  }

  // The font new text in the page's font `name` is drawn under: the font,
  // or for one that only this program reads, its copy that says what its
  // codes read as (with the same codes).
  std::string readable(const std::string& name) {
    const auto found = c_.table.find(name);
    if (found == c_.table.end() || !read_only_from_program(found->second)) return name;
    auto copy = readable_font_copy(c_.document, c_.fonts, name, found->second);
    if (!copy) return name;
    if (!c_.table.contains(*copy)) c_.table.emplace(*copy, found->second);
    return *copy;
  }

  // A combining accent that the run's own (or selected) font does not draw
  // and that composes with the letter chosen before it (of the same run) to
  // one accented letter replaces that letter by the accented one, when a
  // font draws it: the same text, drawn by the glyph made for it, where the
  // standard fonts and the fallback face cannot set a combining accent at
  // all. A fallback glyph chosen now is recorded for the letter's place.
  bool compose_with_previous(std::uint64_t run_index, const PageTextRun& run, char32_t mark) {
    if (out_.chars.empty() || out_.chars.back().run != run_index) return false;
    const auto selected = selected_font(run_index);
    if (draws(selected ? **selected : run.font_resource, mark)) return false;
    const auto accented = fonts::composed_pair(out_.chars.back().ch, mark);
    if (!accented) return false;
    CharFont letter = std::move(out_.chars.back());
    out_.chars.pop_back();
    auto font = choose(run_index, run, *accented);
    if (!font) {
      out_.chars.push_back(std::move(letter));
      return false;
    }
    out_.chars.push_back({run_index, *accented, std::move(*font)});
    return true;
  }

  // Whether the font bound to `name` in the working fonts draws the
  // character, as can_show_text tells for the character alone; and a simple
  // font that embeds a TrueType or OpenType program must reach the
  // character's glyph in it (its codes reach the program through the
  // characters they stand for, so a code alone would draw a wrong glyph).
  bool draws(const std::string& name, char32_t c) {
    const auto found = c_.table.find(name);
    if (found == c_.table.end()) return false;
    if (c == ' ') return true;
    const fonts::PdfFont& font = found->second;
    if (font.substituted && !font.maps_indic_text && c != '\t' && !fonts::win_ansi_byte(c)) return false;
    auto& known = codes_[name];
    auto codes = known.find(c);
    if (codes == known.end()) {
      find_char_codes(font, std::span<const char32_t>(&c, 1), known);
      codes = known.find(c);
    }
    if (!codes->second.encoded || !codes->second.drawn) return false;
    if (font.kind != fonts::FontKind::Simple || c == '\t') return true;
    const auto& program = program_face(name);
    if (!program.sfnt) return true;
    if (!program.face) return false;
    if (program.face->glyph_index(c) != 0) return true;
    // A program without a Unicode map is drawn by its codes.
    return !program.face->has_unicode_map() && codes_reach_glyphs(font, *program.face, codes->second.bytes);
  }

  // The embedded program of a font, opened once.
  struct ProgramFace {
    std::shared_ptr<const cos::Bytes> program;
    bool sfnt = false;
    std::optional<fonts::detail::FtFace> face;
  };
  const ProgramFace& program_face(const std::string& name) {
    auto found = programs_.find(name);
    if (found == programs_.end()) {
      ProgramFace out;
      cos::ObjectPtr keeper;
      if (const cos::Object* value = c_.fonts.get(name)) {
        if (const cos::Dictionary* dict = as_dictionary(c_.document, *value, keeper)) {
          if (auto bytes = fonts::embed_page_font_bounded(c_.document, *dict)) {
            out.program = std::make_shared<const cos::Bytes>(std::move(*bytes));
            out.sfnt = fonts::is_sfnt_program(*out.program);
            if (out.sfnt) out.face = fonts::detail::FtFace::open(*out.program);
          }
        }
      }
      found = programs_.emplace(name, std::move(out)).first;
    }
    return found->second;
  }

  // Finds the codes of the characters of every piece in the font each is
  // tried in first, all at once.
  void find_first_codes() {
    std::unordered_map<std::string, std::vector<char32_t>> wanted;
    for (const auto& piece : c_.pieces) {
      if (piece.start >= piece.end || piece.end > c_.text.size()) continue;
      const PageTextRun& run = piece.run < c_.runs.size() ? c_.runs[piece.run] : c_.default_run;
      const auto* name = &run.font_resource;
      if (const auto selected = selected_font(piece.run)) name = &**selected;
      auto& chars = wanted[*name];
      cos::for_each_code_point(c_.text.substr(piece.start, piece.end - piece.start),
                               [&chars](char32_t c) { chars.push_back(c); });
    }
    for (const auto& [name, chars] : wanted) {
      if (const auto font = c_.table.find(name); font != c_.table.end()) {
        find_char_codes(font->second, chars, codes_[name]);
      }
    }
  }

  // The font the range of the run, or else the request, selects.
  const std::optional<std::string>* selected_font(std::uint64_t run_index) const {
    if (const auto range = c_.ranges.find(run_index);
        range != c_.ranges.end() && range->second.font_resource) {
      return &range->second.font_resource;
    }
    if (c_.request.font_resource) return &c_.request.font_resource;
    return nullptr;
  }

  std::expected<void, Error> add_fallback_glyph(const PageTextRun& run, char32_t c, const std::string& text) {
    auto key = run.base_font;
    key.push_back(run.bold ? '\1' : '\0');
    key += text;
    auto memo = fallback_memo_.find(key);
    if (memo == fallback_memo_.end()) {
      auto faces = fallback_faces_for_text(text, run.bold);
      if (!faces) return std::unexpected(faces.error());
      if (faces->empty()) return std::unexpected(no_fallback_font_error(text));
      auto chosen = std::ranges::find_if(*faces, [&](const FallbackCandidate& face) {
        return fonts::plan::glyph_for_char(face.face.program, c).has_value();
      });
      if (chosen == faces->end()) chosen = faces->begin();
      auto font = std::ranges::find_if(fallbacks_, [&](const FallbackFont& f) {
        return f.face.name == chosen->face.name && f.face.style == chosen->face.style;
      });
      std::size_t index = static_cast<std::size_t>(font - fallbacks_.begin());
      if (font == fallbacks_.end()) {
        fallbacks_.push_back(FallbackFont{chosen->face, chosen->hebrew, {}, {}, {}});
        index = fallbacks_.size() - 1;
      }
      memo = fallback_memo_.emplace(std::move(key), index).first;
    }
    FallbackFont& font = fallbacks_[memo->second];
    const std::size_t user = out_.chars.size();
    if (font.chars.contains(c)) {
      font.users.push_back(user);
      return {};
    }
    if (fallback_glyphs_ >= glyph_budget_) return std::unexpected(fallback_budget_error(glyph_budget_));
    auto glyph = fallback_glyph(font.face, c);
    if (!glyph) return std::unexpected(glyph.error());
    if (!*glyph) return std::unexpected(fallback_glyph_missing_error(font.face, c));
    const auto code = static_cast<std::uint8_t>(font.glyphs.size() % codes_per_font_ + 1);
    font.glyphs.push_back(FallbackGlyph{std::move((*glyph)->procedure), (*glyph)->advance, c, code});
    font.chars.insert(c);
    font.users.push_back(user);
    ++fallback_glyphs_;
    return {};
  }

  // Writes the fallback fonts and names each fallback assignment's font.
  std::expected<void, Error> build_fallback_fonts() {
    for (auto& fallback : fallbacks_) {
      const auto map = build_fallback_faces(c_.document, c_.fonts, fallback.face, fallback.hebrew,
                                            std::move(fallback.glyphs), codes_per_font_);
      for (const auto& name : map.font_names) {
        const cos::Object* value = c_.fonts.get(name);
        auto font = value ? font_of_value(c_.document, *value) : std::nullopt;
        if (!font) return std::unexpected(Error::message(std::string(kFallbackFontNotLoaded)));
        c_.table.insert_or_assign(name, std::move(*font));
      }
      for (const std::size_t user : fallback.users) {
        auto& assignment = out_.chars[user];
        const auto code = map.codes.find(assignment.ch);
        if (code == map.codes.end()) return std::unexpected(fallback_char_missing_error());
        if (code->second.first >= map.font_names.size())
          return std::unexpected(fallback_font_missing_error());
        assignment.font = map.font_names[code->second.first];
        const PageTextRun& run =
            assignment.run < c_.runs.size() ? c_.runs[assignment.run] : c_.default_run;
        stand_in(run, assignment.ch, fallback.face.name);
      }
      out_.font_name = fallback.face.name;
    }
    return {};
  }

  const FontChoice& c_;
  const std::size_t codes_per_font_;
  const std::size_t glyph_budget_;
  FaceEmbedding embedding_;
  ChosenFonts out_;
  std::unordered_map<std::string, FontCharCodes> codes_;
  std::unordered_map<std::string, ProgramFace> programs_;
  std::unordered_map<std::string, std::optional<cos::Bytes>> source_programs_;
  // Base font + bold flag + character -> index in fallbacks_.
  std::unordered_map<std::string, std::size_t> fallback_memo_;
  std::vector<FallbackFont> fallbacks_;
  std::size_t fallback_glyphs_ = 0;
};

// A page font as new text is written in it: without the ligature codes
// whose glyph its subset lacks.
std::optional<fonts::PdfFont> writing_font(const cos::Document& document, const cos::Object& value) {
  std::optional<fonts::PdfFont> font = font_of_value(document, value);
  cos::ObjectPtr keeper;
  const cos::Dictionary* dict = font ? as_dictionary(document, value, keeper) : nullptr;
  if (dict) leave_out_undrawn_ligatures(document, *dict, *font);
  return font;
}

}  // namespace

WorkingFonts load_page_fonts(const cos::Document& document, const cos::Dictionary& resources,
                             std::span<const std::size_t> runs_in_use, std::span<const PageTextRun> runs) {
  WorkingFonts out;
  if (const cos::Object* entry = resources.get("Font")) {
    cos::ObjectPtr keeper;
    if (const cos::Dictionary* fonts = as_dictionary(document, *entry, keeper)) out.dictionary = *fonts;
  }
  // The range fonts that styled copies name are standard fonts, added
  // where the page lacks the name; a font the page already holds under
  // that name stays, since other text of the page may be drawn with it.
  // They are read whatever their place in a long dictionary, as their
  // runs' text is drawn with them.
  for (const auto& run : runs) {
    if (!run.font_resource.starts_with(kRangeFontPrefix) || out.table.contains(run.font_resource)) continue;
    if (!out.dictionary.contains(run.font_resource)) {
      out.dictionary.set(run.font_resource,
                         cos::Object::dictionary(text::rewrite::standard_font_dictionary(run.base_font)));
    }
    if (auto font = writing_font(document, *out.dictionary.get(run.font_resource))) {
      out.table.emplace(run.font_resource, std::move(*font));
    }
  }
  std::size_t read = 0;
  for (const auto& entry : out.dictionary.entries()) {
    if (read++ == kMaxPageFontEntries) break;
    if (auto font = writing_font(document, entry.value)) {
      out.table.insert_or_assign(cos::utf8_lossy(entry.key), std::move(*font));
    }
  }
  for (const std::size_t index : runs_in_use) {
    if (index >= runs.size()) continue;
    const auto& name = runs[index].font_resource;
    if (out.table.contains(name)) continue;
    if (const cos::Object* value = out.dictionary.get(name)) {
      if (auto font = writing_font(document, *value)) out.table.emplace(name, std::move(*font));
    }
  }
  return out;
}

std::expected<std::string, Error> embed_face_once(FaceEmbedding& context, const std::string& key,
                                                  fonts::FontProgram program, std::string_view family,
                                                  std::string_view message) {
  if (const auto cached = context.cache.find(key); cached != context.cache.end()) return cached->second;
  auto name = fonts::embed_subset_for_text(context.document, context.fonts, program, family);
  if (!name) return std::unexpected(Error::message(name.error()));
  const cos::Object* value = context.fonts.get(*name);
  auto font = value ? font_of_value(context.document, *value) : std::nullopt;
  if (!font) return std::unexpected(Error::message(std::string(message)));
  context.table.insert_or_assign(*name, std::move(*font));
  context.cache.emplace(key, *name);
  return *name;
}

void find_char_codes(const fonts::PdfFont& font, std::span<const char32_t> chars, FontCharCodes& known) {
  std::vector<char32_t> pending;
  std::unordered_set<char32_t> seen;
  for (const char32_t c : chars) {
    if (!known.contains(c) && seen.insert(c).second) pending.push_back(c);
  }
  // A composite font read through a Unicode encoding form writes a
  // character without a map entry as several code units: only characters
  // alone tell their codes apart.
  const bool together =
      !(font.kind == fonts::FontKind::Composite && font.unicode_codes && font.unicode.empty());
  if (together) {
    encode_together(font, pending, known);
  } else {
    for (const char32_t c : pending) encode_together(font, std::span<const char32_t>(&c, 1), known);
  }
}

std::optional<std::string> figure_font(const PageTextRun& run, char32_t c) {
  if (c < U'0' || c > U'9') return std::nullopt;
  const char figure = static_cast<char>(c);
  std::optional<std::string> other;
  bool own = false;
  for (const RunPiece& piece : run.pieces) {
    if (piece.font_resource == run.font_resource) own = true;
    if (piece.text.find(figure) == std::string::npos) continue;
    if (piece.font_resource.empty() || piece.font_resource == run.font_resource) return std::nullopt;
    if (!other) other = piece.font_resource;
  }
  return own ? other : std::nullopt;
}

std::string assignments_text(std::span<const CharFont> chars) {
  std::string out;
  for (const auto& assignment : chars) cos::append_utf8(out, assignment.ch);
  return out;
}

std::expected<ChosenFonts, Error> choose_replacement_fonts(const FontChoice& choice) {
  return Chooser(choice).run();
}

}  // namespace vexa::edit::text_regions::styled
