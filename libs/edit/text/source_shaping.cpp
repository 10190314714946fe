/*
 * Shapes text whose characters affect one another, using font programs taken from the document's
 * own fonts. shape_rows() cuts rows into pieces of one run and font, measures each and passes its
 * text to shape_with_source_face(). That function returns nothing for text without contextual
 * characters; otherwise it tries the fonts that share the resource's name until one covers the
 * text and shapes it. SourceFaces carries the font candidates, the programs already read and the
 * work counted so far, so calls that share one also share its limits.
 */
#include "edit/text/source_shaping.hpp"

#include <fmt/format.h>

#include <utility>

#include "cos/utf8.hpp"
#include "edit/paragraphs/styled_wrap.hpp"
#include "fonts/embedded_program.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"
#include "fonts/strings.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

constexpr std::string_view kNoFontResource = "the shaped text has no font resource";
constexpr std::string_view kNoCompleteFace =
    "complex text needs the complete source TrueType/OpenType face; load that font before editing";

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Format controls the shaper consumes without drawing them: a face need
// not map them for the text to shape right.
bool is_shaping_control(char32_t c) {
  // U+200B is the one character here that is_contextual_char() doesn't list: it is left out of the
  // coverage check but doesn't ask for shaping by itself.
  return in(c, 0x200B, 0x200F) || in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069);
}

// The text without shaping controls, for the coverage check.
std::string drawn_characters(std::string_view text) {
  // Used for coverage alone; the shaper still gets the full text, because joiners and direction
  // marks influence its result.
  std::string out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&out](char32_t c) {
    if (!is_shaping_control(c)) cos::append_utf8(out, c);
  });
  return out;
}

// The resource first, then every font of the dictionary with the same name.
std::optional<SourceFaces::Candidates> find_candidates(const cos::Document& document,
                                                       const cos::Dictionary& fonts,
                                                       std::string_view resource) {
  const cos::Object* value = fonts.get(resource);
  const auto font = value ? font_of_value(document, *value) : std::nullopt;
  if (!font) return std::nullopt;
  SourceFaces::Candidates out;
  out.base_font = font->name;
  // First in the list, so the font the text names is preferred over others of the same name.
  // Programs start out null and unread, and program_of() fills them in when a face is tried.
  out.faces.push_back({std::string(resource), nullptr, false});
  const auto wanted = fonts::normalize_font_name(font->name);
  for (const auto& entry : fonts.entries()) {
    const auto other = font_of_value(document, entry.value);
    if (other && fonts::normalize_font_name(other->name) == wanted) {
      out.faces.push_back({cos::utf8_lossy(entry.key), nullptr, false});
    }
  }
  return out;
}

const std::shared_ptr<const cos::Bytes>& program_of(const cos::Document& document,
                                                    const cos::Dictionary& fonts, SourceFaces::Face& face) {
  if (!face.read) {
    // Set before the attempt, so a font without a usable program is remembered as null and not
    // read again.
    face.read = true;
    cos::ObjectPtr keeper;
    const cos::Object* value = fonts.get(face.resource);
    const cos::Dictionary* dict = value ? as_dictionary(document, *value, keeper) : nullptr;
    if (dict) {
      if (auto bytes = fonts::embed_page_font_bounded(document, *dict)) {
        face.program = std::make_shared<const cos::Bytes>(std::move(*bytes));
      }
    }
  }
  return face.program;
}

std::expected<void, Error> charge(SourceFaces& faces, std::size_t bytes) {
  if (faces.passes >= kMaxShapingPasses) {
    return std::unexpected(Error::message(
        fmt::format("the replacement text needs more than {} shaping passes; edit a smaller paragraph",
                    kMaxShapingPasses)));
  }
  // Compared by subtraction so that a huge size can't overflow the sum. `bytes` stays within the
  // maximum because it grows only after this check. With 10 bytes left, a text of 10 passes and
  // one of 11 is refused, leaving both counters as they were.
  if (bytes > kMaxShapedBytes - faces.bytes) {
    return std::unexpected(Error::message(
        fmt::format("the replacement text needs more than {} bytes of shaping; edit a smaller paragraph",
                    kMaxShapedBytes)));
  }
  ++faces.passes;
  faces.bytes += bytes;
  return {};
}

}  // namespace

bool is_contextual_char(char32_t c) {
  // Covers combining marks, the scripts from Hebrew through Tibetan, Khmer, and the joining and
  // direction controls. A precomposed é (U+00E9) doesn't count, but e followed by U+0301 does.
  return in(c, 0x0300, 0x036F) || in(c, 0x0590, 0x0FFF) || in(c, 0x1780, 0x17FF) || in(c, 0x200C, 0x200F) ||
         in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069);
}

bool needs_source_shaping(std::string_view text) {
  bool found = false;
  cos::for_each_code_point(text, [&found](char32_t c) { found = found || is_contextual_char(c); });
  return found;
}

std::expected<std::optional<ShapedSegment>, Error> shape_with_source_face(const cos::Document& document,
                                                                          const cos::Dictionary& fonts,
                                                                          std::string_view resource,
                                                                          std::string_view text,
                                                                          SourceFaces* faces) {
  // An empty optional means the text can be drawn without shaping and is not an error. It is
  // returned before anything is looked up or charged.
  if (!needs_source_shaping(text)) return std::nullopt;
  SourceFaces local;
  // Without a cache from the caller, candidates and limits last for this one call.
  SourceFaces& cache = faces ? *faces : local;
  // The key is the resource name alone, so one cache must not be used with different font
  // dictionaries, where the same name may mean another font.
  auto found = cache.candidates.find(std::string(resource));
  if (found == cache.candidates.end()) {
    auto candidates = find_candidates(document, fonts, resource);
    if (!candidates) return std::unexpected(Error::message(std::string(kNoFontResource)));
    found = cache.candidates.emplace(std::string(resource), std::move(*candidates)).first;
  }
  // Charged once for each request, however many faces are tried below.
  if (auto charged = charge(cache, text.size()); !charged) return std::unexpected(charged.error());
  const auto drawn = drawn_characters(text);
  // Taken by reference so that a program read here stays in the cache for the next text.
  for (auto& face : found->second.faces) {
    const auto& program = program_of(document, fonts, face);
    // A face without a program, with missing characters or with a failed shaping only passes the
    // turn to the next one; the error comes after the last.
    if (!program || !fonts::covers_text(*program, drawn)) continue;
    auto shaped = fonts::shape_text(*program, text);
    if (!shaped) continue;
    // base_font is the name of the requested resource's font, even when another entry supplied the
    // program.
    return ShapedSegment{program, std::move(*shaped), found->second.base_font};
  }
  return std::unexpected(Error::message(std::string(kNoCompleteFace)));
}

// Both must match: a change of run splits the text even within one font, and the parts are then
// shaped separately.
bool same_piece(const CharFont& a, const CharFont& b) { return a.run == b.run && a.font == b.font; }

std::expected<RowShapes, Error> shape_rows(const cos::Document& document, const cos::Dictionary& fonts,
                                           std::span<const std::vector<CharFont>> rows,
                                           const std::vector<bool>& skip, const MeasureContext& context) {
  RowShapes out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // `skip` may be shorter than `rows`; rows past its end are processed. A skipped row leaves no
    // entries in the result.
    if (r < skip.size() && skip[r]) continue;
    const auto& row = rows[r];
    for (std::size_t start = 0; start < row.size();) {
      std::size_t end = start + 1;
      while (end < row.size() && same_piece(row[start], row[end])) ++end;
      const std::span<const CharFont> segment(row.data() + start, end - start);
      // Keyed by row and by the index of the piece's first character, not by piece number: fonts A
      // A B in one run give keys 0 and 2. Every piece gets a width, also those that are shaped
      // below.
      out.widths[{r, start}] = simple_width(segment, context);
      std::string text;
      for (const auto& assignment : segment) cos::append_utf8(text, assignment.ch);
      // The context's cache serves all rows, so the limits apply to their total and not to each
      // piece.
      auto shaped = shape_with_source_face(document, fonts, row[start].font, text, &context.faces);
      // One piece that can't be shaped fails the whole call, and the results gathered so far are
      // dropped.
      if (!shaped) return std::unexpected(shaped.error());
      if (*shaped) out.shaped.insert_or_assign({r, start}, std::move(**shaped));
      start = end;
    }
  }
  return out;
}

}  // namespace vexa::edit::text_regions::styled
