/*
 * Turns the findings of an edit that went through into the sentences shown to the user.
 * finding_warnings walks the findings in order and picks a builder by kind, while
 * unplaced_text_warnings makes a separate pass for the texts that tagging left out, so a caller
 * that wants both sets calls both. Page numbers are held 0-based and gain one only as they are
 * written out. The functions share no state and change none of their input.
 */
#include "engine/edit_warnings.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"
#include "engine/review/undrawn_notices.hpp"

namespace vexa::engine::review {

namespace {

// 0-based pages in the order given, as 1-based numbers with each run of
// consecutive pages as a range ("1, 3-5"); the list is not sorted, so 4, 3
// reads "5, 4".
std::string page_list(std::span<const std::uint64_t> pages) {
  // Pages 0, 2, 3, 4 are taken in two rounds: the first writes "1" and moves i to 1, the second
  // stretches last to index 3, writes "3-5" and ends the loop. A repeated page starts a new item,
  // so 2, 2 gives "3, 3".
  std::string list;
  std::size_t i = 0;
  while (i < pages.size()) {
    // The test against UINT64_MAX keeps the + 1 from wrapping to 0, which would join a following
    // page 0 to the run.
    std::size_t last = i;
    while (last + 1 < pages.size() && pages[last] != UINT64_MAX && pages[last + 1] == pages[last] + 1) ++last;
    if (!list.empty()) list += ", ";
    list += last == i ? fmt::format("{}", pages[i] + 1) : fmt::format("{}-{}", pages[i] + 1, pages[last] + 1);
    i = last + 1;
  }
  return list;
}

}  // namespace

std::string backdrop_warning(std::span<const std::uint64_t> pages) {
  const std::string list = page_list(pages);
  // Counts entries, not distinct pages: a page listed twice gets the plural wording.
  const bool one = pages.size() == 1;
  return fmt::format(
      "{} {} changed after the background was added, so {} own white backdrop was not turned back on (it "
      "looks "
      "the same on white paper)",
      one ? "page" : "pages", list, one ? "its" : "their");
}

namespace {

// A character as the warnings quote it: escaped in double quotes, then its
// code point.
std::string character_description(char32_t c) {
  // The cast makes fmt write the code point as a number, padded to at least four hex digits:
  // U+0041 for A, five or six digits above U+FFFF.
  return fmt::format("\"{}\" (U+{:04X})", forms::escaped_character(c), static_cast<std::uint32_t>(c));
}

std::string undrawn_warning(const EditFinding& finding) {
  const std::string character = character_description(finding.character);
  // The field name is optional and is dereferenced below, so the case without one has to return
  // first.
  if (!finding.field) {
    return fmt::format(
        "a comment on page {} has {}, which the standard fonts can't draw: its text is saved, but its appearance "
        "shows ? in its place in every viewer",
        finding.page + 1, character);
  }
  if (finding.redraw_asked) {
    return fmt::format(
        "form field {} (page {}) holds {}, which its font can't draw: the value is saved, VEXA shows ? in its "
        "place, and other PDF viewers redraw the field from the value",
        *finding.field, finding.page + 1, character);
  }
  return fmt::format(
      "form field {} (page {}) holds {}, which its font can't draw: the value is saved, but this PDF/A document "
      "can't ask other viewers to redraw it, so ? shows in its place everywhere",
      *finding.field, finding.page + 1, character);
}

}  // namespace

std::string comment_warnings(const EditFinding& warning) {
  // Only Backdrops is told apart here; a finding of another kind would be worded as an undrawn
  // character, so callers sort those out beforehand.
  if (warning.kind == EditFinding::Kind::Backdrops) return backdrop_warning(warning.pages);
  return undrawn_warning(warning);
}

std::string blanked_pictures_warning(std::span<const std::uint64_t> pages) {
  return fmt::format(
      "the redaction blanked the pictures under its marks on {} {}: what they showed there (a scan's image of the "
      "redacted words too) is gone with the text",
      pages.size() == 1 ? "page" : "pages", page_list(pages));
}

std::string removed_pictures_warning(std::span<const std::uint64_t> pages) {
  return fmt::format(
      "the redaction took out whole the pictures under its marks on {} {}, because they lay wholly under a mark "
      "or their pixels could not be blanked one by one: the rest of those pictures is gone too",
      pages.size() == 1 ? "page" : "pages", page_list(pages));
}

namespace {

// The start of a text as a warning quotes it: runs of white space made one
// space, cut at a character boundary, "…" where it was cut.
std::string unplaced_quote(std::string_view text) {
  // A space is only remembered when met and written before the next visible character, so a run
  // gives one space and a trailing run gives none. Control characters below 0x20 count as spaces
  // too.
  std::string flat;
  bool space = false;
  cos::for_each_code_point(cos::trim_white_space(text), [&](char32_t c) {
    if (cos::is_white_space(c) || c < 0x20) {
      space = true;
      return;
    }
    if (space) flat += ' ';
    space = false;
    cos::append_utf8(flat, c);
  });
  // The limit applies to the collapsed text, and the ellipsis comes on top of it.
  const std::size_t kept = cos::utf8_cut(flat, kUnplacedQuoteBytes);
  if (kept == flat.size()) return flat;
  flat.resize(kept);
  return flat + "\u2026";
}

}  // namespace

std::vector<std::string> unplaced_text_warnings(std::span<const EditFinding> findings) {
  std::vector<std::string> out;
  std::size_t more = 0;
  for (const EditFinding& finding : findings) {
    if (finding.kind != EditFinding::Kind::UnplacedText) continue;
    // Tested after the kind, so other findings use up no places. With eight unplaced texts, five
    // are quoted and the last sentence counts 3 more.
    if (out.size() == kMaxUnplacedWarnings) {
      ++more;
      continue;
    }
    out.push_back(
        fmt::format("automatic tagging could not place the text \"{}\" on page {} in the reading order, so "
                    "it is not tagged",
                    unplaced_quote(finding.text), finding.page + 1));
  }
  if (more > 0) {
    out.push_back(
        fmt::format("automatic tagging could not place {} more {} in the reading order, so {} not tagged",
                    more, more == 1 ? "text" : "texts", more == 1 ? "it is" : "they are"));
  }
  return out;
}

std::vector<std::string> finding_warnings(std::span<const EditFinding> findings) {
  std::vector<std::string> out;
  for (const EditFinding& finding : findings) {
    // Without this skip the finding would reach the last branch and be described as a character
    // that can't be drawn.
    if (finding.kind == EditFinding::Kind::UnplacedText) continue;
    if (finding.kind == EditFinding::Kind::TextNotice) {
      // A TextNotice brings its finished sentence along, so it is passed on unchanged.
      out.push_back(finding.text);
    } else if (finding.kind == EditFinding::Kind::BlankedPictures) {
      out.push_back(blanked_pictures_warning(finding.pages));
    } else if (finding.kind == EditFinding::Kind::RemovedPictures) {
      out.push_back(removed_pictures_warning(finding.pages));
    } else {
      out.push_back(comment_warnings(finding));
    }
  }
  return out;
}

}  // namespace vexa::engine::review
