// The handlers of the redaction tools.
#include "automation/redact/redact_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/page_text.hpp"
#include "automation/redact/marks.hpp"
#include "automation/redact/match_quads.hpp"
#include "automation/redact/matches.hpp"
#include "automation/redact/redact_texts.hpp"
#include "engine/redaction/redaction.hpp"
#include "engine/review/broken_words.hpp"
#include "redact/content/patterns.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize/sanitize.hpp"
#include "render/text/queries.hpp"

namespace vexa::automation::redact {

namespace {

using Json = nlohmann::json;
namespace core = vexa::redact;

// Handles the redaction tools: placing marks, applying or clearing them, and reporting or removing
// hidden information. Each handler checks its arguments, resolves the document and hands an edit
// operation to apply_edit_tool, except the hidden-information report, which only reads. Handlers
// that report a result count before or after the edit, and look the document up again by id for
// the later count. Argument errors and empty results return before an edit is made.
constexpr Color kMarkColour{0.89, 0.13, 0.13};

// A member that is null counts as absent, so a page of null beside a real pages list does not trip
// the check that allows only one of them.
bool given(const Json& args, std::string_view name) {
  const Json* value = args::member(args, name);
  return value != nullptr && !value->is_null();
}

// Takes the id and searches the session on each call, so a count made after an edit reads the
// document as the session then holds it. A document that is not found or has no object model
// counts as zero marks.
std::uint64_t mark_count(engine::Session& session, std::uint64_t doc) {
  const engine::OpenDocument* open = session.find(doc);
  if (open == nullptr || !open->object_model) return 0;
  return engine::review::count_redaction_marks(*open->object_model);
}

std::string joined(std::span<const std::string_view> items) {
  std::string out;
  for (const auto item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

std::string allowed_in(const core::ReasonCodeSet& set) {
  return fmt::format(fmt::runtime(texts::kAllowedIn), set.name, joined(set.codes));
}

// The overlay text: `overlay` as given, or the named codes of a code set.
std::expected<std::string, ToolError> overlay_text(const Json& args) {
  // Presence is tested apart from type, so an overlay of the wrong type is refused instead of
  // being passed over, and an empty string still counts as given and conflicts with code_set.
  const bool has_overlay = given(args, "overlay");
  if (has_overlay && !args::member(args, "overlay")->is_string())
    return std::unexpected(args::type_error("overlay", args::A_STRING));
  auto code_set = args::opt_str(args, "code_set");
  if (!code_set) return std::unexpected(std::move(code_set.error()));
  if (has_overlay) {
    if (*code_set) return std::unexpected(ToolError::invalid(texts::kOverlayOrCodes));
    return args::member(args, "overlay")->get<std::string>();
  }
  // Codes mean nothing without their set, so they are refused alone. With neither, the marks
  // simply carry no overlay text.
  if (!*code_set) {
    if (given(args, "codes")) return std::unexpected(ToolError::invalid(texts::kCodesNeedSet));
    return std::string{};
  }
  const auto set = core::reason_code_set(**code_set);
  if (!set) {
    std::vector<std::string_view> names;
    for (const auto& known : core::reason_code_sets()) names.push_back(known.name);
    return std::unexpected(
        ToolError::invalid(fmt::format(fmt::runtime(texts::kUnknownCodeSet), **code_set, joined(names))));
  }
  // Once a code set is named, codes is required.
  auto codes = args::require_str_list(args, "codes");
  if (!codes) return std::unexpected(std::move(codes.error()));
  std::vector<std::string> wanted(codes->begin(), codes->end());
  auto text = core::join_codes(*set, wanted);
  // On failure the error holds the code that was not recognised, and the message adds the codes
  // this set allows.
  if (!text)
    return std::unexpected(
        ToolError::invalid(fmt::format(fmt::runtime(texts::kUnknownCode), text.error(), allowed_in(*set))));
  // An empty result is refused because the caller asked for codes and would otherwise get marks
  // without any.
  if (text->empty())
    return std::unexpected(
        ToolError::invalid(fmt::format(fmt::runtime(texts::kCodesEmpty), allowed_in(*set))));
  return std::move(*text);
}

// Pairs the eight numbers as x, y in the order given, so the corner order is the one
// view_rect_to_page produces.
annot::Quad quad_of(const render::text::PageQuad& q) {
  return annot::Quad{annot::Point{q[0], q[1]}, annot::Point{q[2], q[3]}, annot::Point{q[4], q[5]},
                     annot::Point{q[6], q[7]}};
}

}  // namespace

// Settles the pages, then the style and overlay, then the one selector that says what to mark.
// Each selector fills groups, one entry per mark, with quadrilaterals in page space;
// mark_operations turns them into edits that are applied in a single call. The document is changed
// only at that last step, so a bad argument or an empty search leaves no marks behind.
JsonAnswer redact_mark(engine::Session& session, const Json& args) {
  auto resolved = documents::resolve_doc(session, args);
  if (!resolved) return std::unexpected(resolved.error());
  const std::uint64_t doc = (*resolved)->id;
  const bool has_page = given(args, "page"), has_pages = given(args, "pages"), has_rect = given(args, "rect");
  if (has_page && has_pages) return std::unexpected(ToolError::invalid(texts::kPageOrPages));
  if (has_rect && has_pages) return std::unexpected(ToolError::invalid(texts::kRectNeedsPage));

  // Page indices are 0-based here, and with neither page nor pages given the whole document is
  // chosen.
  std::vector<std::uint64_t> chosen;
  if (has_page) {
    auto page = pages::page_arg(session, args);
    if (!page) return std::unexpected(page.error());
    chosen.push_back(*page);
  } else if (has_pages) {
    auto list = pages::pages_arg(session, args);
    if (!list) return std::unexpected(list.error());
    chosen = std::move(*list);
  } else {
    for (std::uint64_t i = 0; i < (*resolved)->page_count(); ++i) chosen.push_back(i);
  }

  auto overlay = overlay_text(args);
  if (!overlay) return std::unexpected(overlay.error());
  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(std::move(author.error()));
  // The defaults are overridden before the caller's fill is read, so a mark always has a fill,
  // black unless told otherwise. mark_operations picks the overlay text colour from it: black has
  // luminance 0 and gets white text, while yellow (1, 1, 0) has 0.2126 + 0.7152 = 0.9278 and gets
  // black.
  comments::CommentStyle style = comments::default_style(annot::CommentKind::RedactionMark, 0);
  style.color = kMarkColour;
  style.fill = Color{0, 0, 0};
  auto fill = args::opt_str(args, "fill");
  if (!fill) return std::unexpected(std::move(fill.error()));
  if (*fill) {
    auto colour = args::color(**fill);
    if (!colour) return std::unexpected(std::move(colour.error()));
    style.fill = *colour;
  }

  auto whole_pages = args::opt_bool(args, "whole_pages");
  if (!whole_pages) return std::unexpected(std::move(whole_pages.error()));
  const bool has_find = given(args, "find"), has_words = given(args, "words"),
             has_pattern = given(args, "pattern");
  // Counts the selectors in use, and exactly one must be. A whole_pages of false adds nothing, so
  // it may stand beside find (sum 1), while true beside find gives 2 and is refused, as is a call
  // with none (sum 0).
  const int selectors =
      int{has_rect} + int{has_find} + int{has_words} + int{has_pattern} + int{whole_pages->value_or(false)};
  if (selectors != 1) return std::unexpected(ToolError::invalid(texts::kOneSelector));
  auto case_sensitive = args::opt_bool(args, "case_sensitive");
  if (!case_sensitive) return std::unexpected(std::move(case_sensitive.error()));
  auto whole_words = args::opt_bool(args, "whole_words");
  if (!whole_words) return std::unexpected(std::move(whole_words.error()));
  // Only a flag set to true is refused here; an explicit false passes with any selector.
  if ((case_sensitive->value_or(false) || whole_words->value_or(false)) && !has_find && !has_words)
    return std::unexpected(ToolError::invalid(texts::kSearchFlags));

  std::vector<MarkGroup> groups;
  std::vector<std::string> terms;
  std::vector<std::uint64_t> term_marks;
  // These count matches, not quadrilaterals, so a word broken over two lines adds one.
  std::uint64_t marked_off_page = 0, marked_invisible = 0;
  const auto& infos = (*resolved)->pages();
  if (has_rect) {
    auto page = pages::page_arg(session, args);
    if (!page) return std::unexpected(page.error());
    const auto values = args::numbers(*args::member(args, "rect"));
    if (values.size() != 4) return std::unexpected(ToolError::invalid(texts::kRectNumbers));
    // The caller's rectangle is in view space, where y grows downward, and needs the page's info
    // to become page space.
    const render::text::ViewRect rect{static_cast<float>(values[0]), static_cast<float>(values[1]),
                                      static_cast<float>(values[2]), static_cast<float>(values[3])};
    groups.push_back({*page, {quad_of(render::text::view_rect_to_page(infos[*page], rect))}});
  } else if (whole_pages->value_or(false)) {
    for (const auto page : chosen) {
      const auto& info = infos[page];
      // The page box is already in page space and is not converted. Its corners may come in either
      // order, so min and max sort them: x 0 to 612 and y 0 to 792 give (0, 792), (612, 792), (0,
      // 0), (612, 0), which is top-left, top-right, bottom-left, bottom-right.
      const double x0 = std::min(info.x0, info.x1), x1 = std::max(info.x0, info.x1);
      const double y0 = std::min(info.y0, info.y1), y1 = std::max(info.y0, info.y1);
      groups.push_back({page,
                        {annot::Quad{annot::Point{x0, y1}, annot::Point{x1, y1}, annot::Point{x0, y0},
                                     annot::Point{x1, y0}}}});
    }
  } else {
    // The selector check leaves exactly one of pattern, words and find here, so the last branch
    // can take find for granted. A set kind means a pattern search, and terms then stays empty.
    std::optional<core::PatternKind> kind;
    if (has_pattern) {
      auto name = args::require_str(args, "pattern");
      if (!name) return std::unexpected(std::move(name.error()));
      kind = core::parse_pattern_kind(*name);
      if (!kind)
        return std::unexpected(ToolError::invalid(fmt::format(fmt::runtime(texts::kUnknownPattern), *name)));
    } else if (has_words) {
      auto words = args::require_str_list(args, "words");
      if (!words) return std::unexpected(std::move(words.error()));
      // The limit applies to the list as passed, before duplicates are merged.
      if (words->size() > texts::kMaxWords)
        return std::unexpected(ToolError::invalid(
            fmt::format(fmt::runtime(texts::kTooManyWords), words->size(), texts::kMaxWords)));
      std::string all;
      for (std::size_t i = 0; i < words->size(); ++i) {
        if (i > 0) all += '\n';
        all += (*words)[i];
      }
      // From here on a term index refers to this list, which may be shorter than words as the
      // caller passed it.
      terms = core::patterns::unique_phrases(all);
      if (terms.empty()) return std::unexpected(ToolError::invalid(texts::kNoWords));
    } else {
      auto find = args::require_str(args, "find");
      if (!find) return std::unexpected(std::move(find.error()));
      terms.emplace_back(*find);
    }
    // One counter per term, at the same index; matched_words relies on the two lists staying
    // parallel.
    term_marks.assign(terms.size(), 0);
    // The text with what is drawn outside the visible page: the apply
    // removes what the marks cover wherever it is drawn, so a copy beyond
    // the page's edges must be marked as well.
    auto page_texts = pages::texts_with_off_page(session, doc, chosen);
    if (!page_texts) return std::unexpected(page_texts.error());
    // A match in the joined reading marks every piece of the words it
    // holds: a word a hyphen broke at a line's end is marked on both lines.
    const auto add = [&](std::uint64_t page, const render::text::PageText& text,
                         const engine::review::JoinedPageText& joined,
                         const render::text::GlyphRange& range) {
      std::vector<annot::Quad> quads;
      // Both flags start true and are cleared by the first placed piece that is on the page or
      // visible, so a match counts as off-page or invisible only when all its pieces are. A match
      // with no pieces returns before the counters are touched.
      bool off_page = true, invisible = true;
      // The match is numbered in the joined text, while match_quads needs the page's own glyphs.
      // page_ranges translates between them, and passing the joined range directly would mark the
      // wrong glyphs wherever the two numberings differ.
      for (const render::text::GlyphRange& piece : engine::review::page_ranges(joined, range)) {
        MatchQuads placed = match_quads(text, infos[page], piece);
        if (placed.quads.empty()) continue;
        off_page = off_page && placed.off_page;
        invisible = invisible && placed.invisible;
        quads.insert(quads.end(), placed.quads.begin(), placed.quads.end());
      }
      if (quads.empty()) return false;
      if (off_page) ++marked_off_page;
      if (invisible) ++marked_invisible;
      // All pieces go into one group, so a match spread over two lines is still one mark.
      groups.push_back({page, std::move(quads)});
      return true;
    };
    // The texts come in the order of chosen, so the same index p serves both lists.
    for (std::size_t p = 0; p < chosen.size(); ++p) {
      const auto& text = *(*page_texts)[p];
      const engine::review::JoinedPageText joined = engine::review::join_broken_words(text, infos[chosen[p]]);
      if (kind) {
        for (const auto& range : pattern_glyph_ranges(joined.text, *kind))
          add(chosen[p], text, joined, range);
        continue;
      }
      for (const auto& [term, range] :
           term_matches(joined.text, terms, case_sensitive->value_or(false), whole_words->value_or(false))) {
        // A term is credited only when its match produced a mark. Where two terms cover the same
        // glyphs, each places its own mark and each is counted.
        if (add(chosen[p], text, joined, range)) ++term_marks[term];
      }
    }
  }
  // Without this check an empty batch would be sent as an edit.
  if (groups.empty()) return std::unexpected(ToolError::failed(texts::kNothingMatched));

  // The set sorts the pages and drops repeats, and the + 1 makes them 1-based for the answer:
  // marks on pages 4, 0 and 4 are reported as 1 and 5.
  std::set<std::uint64_t> marked_pages;
  for (const auto& group : groups) marked_pages.insert(group.first + 1);
  const std::size_t marked = groups.size();
  auto ops = mark_operations(groups, style, std::string(author->value_or(texts::kDefaultAuthor)), *overlay);
  auto answer =
      ops.size() == 1
          ? documents::apply_edit_tool(session, args, std::move(ops.front()))
          : documents::apply_edit_tool(
                session, args, engine::EditOp::Batch{std::string(texts::kMarkForRedaction), std::move(ops)});
  if (!answer) return answer;
  (*answer)["marked"] = marked;
  (*answer)["pages_marked"] = Json(std::vector<std::uint64_t>(marked_pages.begin(), marked_pages.end()));
  (*answer)["marks_pending"] = mark_count(session, doc);
  // The two counts appear only when they are not zero, so a caller must read a missing one as
  // none.
  if (marked_off_page > 0) (*answer)["marked_off_page"] = marked_off_page;
  if (marked_invisible > 0) (*answer)["marked_invisible_text"] = marked_invisible;
  // Terms that matched nothing are listed with 0, so the caller can see which words were not
  // found. A find search gets no such list.
  if (has_words) {
    Json words = Json::array();
    for (std::size_t t = 0; t < terms.size(); ++t)
      words.push_back(Json{{"word", terms[t]}, {"marked", term_marks[t]}});
    (*answer)["matched_words"] = std::move(words);
  }
  return answer;
}

// Applies the pending marks, on the given pages or with no page selection, and works out how many
// went by counting before and after. With 5 marks before and 2 after, it reports 3 applied and 2
// pending.
JsonAnswer redact_apply(engine::Session& session, const Json& args) {
  std::optional<engine::PageList> chosen;
  if (given(args, "pages")) {
    auto list = pages::pages_arg(session, args);
    if (!list) return std::unexpected(list.error());
    chosen = std::move(*list);
  }
  auto resolved = documents::resolve_doc(session, args);
  if (!resolved) return std::unexpected(resolved.error());
  const std::uint64_t doc = (*resolved)->id;
  // Counts the whole document, not just the chosen pages, so the refusal below comes only when no
  // mark exists anywhere in it.
  const std::uint64_t before = mark_count(session, doc);
  if (before == 0) return std::unexpected(ToolError::failed(texts::kNoMarksToApply));
  auto answer = documents::apply_edit_tool(session, args, engine::EditOp::ApplyRedactions{std::move(chosen)});
  if (!answer) return answer;
  const std::uint64_t after = mark_count(session, doc);
  (*answer)["applied"] = before > after ? before - after : 0;
  (*answer)["marks_pending"] = after;
  return answer;
}

// Removes the marks through one edit, and fails when there are none so that no empty edit is made.
JsonAnswer redact_clear(engine::Session& session, const Json& args) {
  auto resolved = documents::resolve_doc(session, args);
  if (!resolved) return std::unexpected(resolved.error());
  if (mark_count(session, (*resolved)->id) == 0) return std::unexpected(ToolError::failed(texts::kNoMarks));
  return documents::apply_edit_tool(session, args, engine::EditOp::RemoveRedactionMarks{});
}

namespace {
std::uint64_t report_total(const core::sanitize::Report& report) {
  std::uint64_t total = 0;
  for (const auto& [category, count] : report)
    total = count > UINT64_MAX - total ? UINT64_MAX : total + count;
  return total;
}
}  // namespace

// Lists what the sanitizer's report holds, including any category it gives with a count of 0. A
// document without an object model is no error: it answers with an empty list and a total of 0.
JsonAnswer doc_hidden_info(engine::Session& session, const Json& args) {
  auto resolved = documents::resolve_doc(session, args);
  if (!resolved) return std::unexpected(resolved.error());
  Json categories = Json::array();
  std::uint64_t total = 0;
  if ((*resolved)->object_model) {
    const auto report = core::sanitize::report(*(*resolved)->object_model);
    for (const auto& [category, count] : report)
      categories.push_back(Json{{"category", core::category_name(category)},
                                {"label", core::category_label(category)},
                                {"count", count}});
    total = report_total(report);
  }
  return Json{{"categories", std::move(categories)}, {"total", total}};
}

JsonAnswer doc_remove_hidden(engine::Session& session, const Json& args) {
  // No value means everything is to be removed, which is why an empty list is refused below and
  // not treated like a missing one.
  std::optional<std::vector<core::SanitizeCategory>> selection;
  if (given(args, "categories")) {
    auto names = args::require_str_list(args, "categories");
    if (!names) return std::unexpected(std::move(names.error()));
    if (names->empty()) return std::unexpected(ToolError::invalid(texts::kCategoriesEmpty));
    selection.emplace();
    for (const auto name : *names) {
      auto category = core::parse_category(name);
      if (!category)
        return std::unexpected(ToolError::invalid(fmt::format(fmt::runtime(texts::kUnknownCategory), name)));
      // Names are parsed before the document is resolved, so one unknown name fails the whole
      // call.
      selection->push_back(*category);
    }
  }
  auto resolved = documents::resolve_doc(session, args);
  if (!resolved) return std::unexpected(resolved.error());
  const std::uint64_t doc = (*resolved)->id;
  // Without a selection the full sanitize operation is used; otherwise the categories travel as
  // their enum values, one byte each.
  const auto op = [&]() -> engine::EditOp {
    if (!selection) return engine::EditOp::SanitizeDocument{};
    std::vector<std::uint8_t> numbers;
    for (const auto category : *selection) numbers.push_back(static_cast<std::uint8_t>(category));
    return engine::EditOp::RemoveHiddenInformation{std::move(numbers)};
  };
  // Without an object model there is nothing to compare, so the edit's answer is returned as it
  // is, with no removed count.
  if (!(*resolved)->object_model) return documents::apply_edit_tool(session, args, op());

  // Must be taken before the edit, which changes the model it is read from.
  const auto before = core::sanitize::report(*(*resolved)->object_model);
  if (selection) {
    const bool holds = std::any_of(selection->begin(), selection->end(), [&](core::SanitizeCategory c) {
      // The category's enum value is used as an index, so the report must hold its entries in enum
      // order. One selected category with a count above 0 is enough to go on.
      return before[static_cast<std::size_t>(c)].second > 0;
    });
    if (!holds) return std::unexpected(ToolError::failed(texts::kNothingToRemove));
  }
  auto answer = documents::apply_edit_tool(session, args, op());
  if (!answer) return answer;
  std::uint64_t after_total = 0;
  if (const engine::OpenDocument* open = session.find(doc); open && open->object_model)
    after_total = report_total(core::sanitize::report(*open->object_model));
  // The totals are unsigned, so the difference is taken only when the count fell; otherwise
  // removed is 0.
  const std::uint64_t before_total = report_total(before);
  (*answer)["removed"] = before_total > after_total ? before_total - after_total : 0;
  return answer;
}

}  // namespace vexa::automation::redact
