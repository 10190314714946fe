/*
 * Turns the JSON arguments of the page order tools into engine edit operations and hands them to
 * documents::apply_edit_tool. Every handler checks its arguments one after another and returns the
 * first error, so a refused argument never reaches the edit. Users count pages from 1, while the
 * operations built here hold 0-based indexes. Rotation and numbering also add members of their own
 * to the answer, which with_members does only when the edit succeeded.
 */
#include "automation/pages/page_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "engine/page_filter.hpp"
#include "organize/labels.hpp"

namespace vexa::automation::pages {

using engine::EditOp;
using nlohmann::json;

namespace {

// The numbering styles of page_number, by their argument words.
constexpr std::array<std::pair<std::string_view, organize::LabelStyle>, 6> LABEL_STYLES{{
    {"decimal", organize::LabelStyle::Decimal},
    {"upper-roman", organize::LabelStyle::UpperRoman},
    {"lower-roman", organize::LabelStyle::LowerRoman},
    {"upper-alpha", organize::LabelStyle::UpperLetters},
    {"lower-alpha", organize::LabelStyle::LowerLetters},
    {"none", organize::LabelStyle::PrefixOnly},
}};

// Every page of the document, 0-based.
std::expected<std::vector<std::uint64_t>, ToolError> all_pages(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Filled with 0, 1, 2 and so on: three pages give {0, 1, 2}, and a document without pages gives
  // an empty list.
  std::vector<std::uint64_t> pages((*document)->page_count());
  std::iota(pages.begin(), pages.end(), std::uint64_t{0});
  return pages;
}

// `pages` when given (the page-list reader), else every page.
std::expected<std::vector<std::uint64_t>, ToolError> pages_or_all(engine::Session& session,
                                                                  const json& args) {
  if (args::member(args, "pages")) return pages_arg(session, args);
  return all_pages(session, args);
}

// An optional word argument with a default.
std::expected<std::string_view, ToolError> word(const json& args, std::string_view name,
                                                std::string_view absent) {
  auto given = args::opt_str(args, name);
  if (!given) return std::unexpected(given.error());
  // The result is a view and owns no characters, so the text behind it must outlive its use.
  // page_number therefore copies the prefix into a string for its operation.
  return given->value_or(absent);
}

// The editing answer with further members put in, replacing same names.
JsonAnswer with_members(JsonAnswer answer, json members) {
  // A failed edit passes through as it is, so its error is not hidden behind members that describe
  // a change.
  if (!answer) return answer;
  for (auto& [key, value] : members.items()) (*answer)[key] = std::move(value);
  return answer;
}

}  // namespace

JsonAnswer page_rotate(engine::Session& session, const json& args) {
  auto degrees = args::require_int(args, "degrees");
  if (!degrees) return std::unexpected(degrees.error());
  // Zero and negative multiples pass: -90 % 90 is 0, while 45 leaves 45 and is refused.
  if (*degrees % 90 != 0) return std::unexpected(ToolError::invalid("degrees must be a multiple of 90"));
  auto pages = pages_or_all(session, args);
  if (!pages) return std::unexpected(pages.error());
  auto subset_word = word(args, "subset", "all");
  if (!subset_word) return std::unexpected(subset_word.error());
  // The word is turned into a filter here, so an unknown one is reported by name before the
  // document is looked at for filtering.
  const auto subset = engine::review::parse_page_subset(*subset_word);
  if (!subset) {
    return std::unexpected(
        ToolError::invalid(fmt::format("unknown subset {} (all, even, odd)", cut_for_message(*subset_word))));
  }
  auto orientation_word = word(args, "orientation", "all");
  if (!orientation_word) return std::unexpected(orientation_word.error());
  const auto orientation = engine::review::parse_page_orientation(*orientation_word);
  if (!orientation) {
    return std::unexpected(ToolError::invalid(fmt::format("unknown orientation {} (all, landscape, portrait)",
                                                          cut_for_message(*orientation_word))));
  }
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // The filters only narrow the requested pages. When nothing is left the call fails here instead
  // of sending an edit without pages.
  std::vector<std::uint64_t> chosen = engine::review::filter_pages(**document, *pages, *subset, *orientation);
  if (chosen.empty()) return std::unexpected(ToolError::failed("no pages match the filters"));
  // Counted before the list is moved into the operation, because a moved-from vector no longer
  // reliably tells its size.
  const std::size_t rotated = chosen.size();
  return with_members(
      documents::apply_edit_tool(session, args, EditOp::RotatePages{std::move(chosen), *degrees}),
      json{{"rotated", rotated}});
}

// Goes straight to pages_arg, without the every-page default that pages_or_all gives to rotating
// and reversing.
JsonAnswer page_delete(engine::Session& session, const json& args) {
  auto pages = pages_arg(session, args);
  if (!pages) return std::unexpected(pages.error());
  return documents::apply_edit_tool(session, args, EditOp::DeletePages{std::move(*pages)});
}

JsonAnswer page_move(engine::Session& session, const json& args) {
  auto pages = pages_arg(session, args);
  if (!pages) return std::unexpected(pages.error());
  auto target = required_position_arg(session, args);
  if (!target) return std::unexpected(target.error());
  return documents::apply_edit_tool(session, args, EditOp::MovePages{std::move(*pages), *target});
}

JsonAnswer page_reverse(engine::Session& session, const json& args) {
  auto pages = pages_or_all(session, args);
  if (!pages) return std::unexpected(pages.error());
  return documents::apply_edit_tool(session, args, EditOp::ReversePages{std::move(*pages)});
}

JsonAnswer page_duplicate(engine::Session& session, const json& args) {
  auto pages = pages_arg(session, args);
  if (!pages) return std::unexpected(pages.error());
  // An absent `at` is no error here: the empty optional goes into the operation as it is, which
  // stands for the place after the last listed page.
  auto at = position_arg(session, args, "at");
  if (!at) return std::unexpected(at.error());
  return documents::apply_edit_tool(session, args, EditOp::DuplicatePages{std::move(*pages), *at});
}

JsonAnswer page_insert_blank(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto at = position_arg(session, args, "at");
  if (!at) return std::unexpected(at.error());
  // position_arg accepts an absent `at`, but this tool has no default place, so the empty optional
  // is turned into an error before it is read.
  if (!*at) return std::unexpected(args::missing("at"));
  const std::uint64_t position = **at;

  // The page that will come before the new one gives the size: its
  // displayed width and height, so a landscape neighbour gives a landscape
  // page.
  double width = DEFAULT_BLANK_WIDTH;
  double height = DEFAULT_BLANK_HEIGHT;
  const auto& infos = (*document)->pages();
  if (!infos.empty()) {
    // position counts from 0, so 3 reads infos[2], the page in front of the new one. At 0 there is
    // no such page and the first one is used, which also keeps position - 1 from wrapping. The
    // index relies on position being at most the page count.
    const render::PageInfo& before = infos[position == 0 ? 0 : position - 1];
    width = before.width;
    height = before.height;
  }
  auto given_width = args::opt_number(args, "width");
  if (!given_width) return std::unexpected(given_width.error());
  auto given_height = args::opt_number(args, "height");
  if (!given_height) return std::unexpected(given_height.error());
  // Each side is replaced on its own: width 300 alone, next to a 612 by 792 page, gives 300 by
  // 792.
  width = given_width->value_or(width);
  height = given_height->value_or(height);
  // The final values are tested, so a side taken from the neighbouring page has to fit as well. A
  // side that is not a number fails both comparisons and is refused.
  const auto fits = [](double side) { return side >= 1 && side <= MAX_BLANK_SIDE; };
  if (!fits(width) || !fits(height)) {
    return std::unexpected(ToolError::invalid("width and height must be between 1 and 14400 points"));
  }
  return documents::apply_edit_tool(session, args, EditOp::InsertBlankPage{position, width, height});
}

JsonAnswer page_number(engine::Session& session, const json& args) {
  auto from = args::require_int(args, "from");
  if (!from) return std::unexpected(from.error());
  auto to = args::require_int(args, "to");
  if (!to) return std::unexpected(to.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::uint64_t count = (*document)->page_count();
  // The order of the tests matters: the cast is reached only when from is at least 1 and to is not
  // below it, so to is positive and cannot turn into a huge unsigned value. In a document without
  // pages every range fails.
  if (*from < 1 || *from > *to || static_cast<std::uint64_t>(*to) > count) {
    return std::unexpected(
        ToolError::invalid(fmt::format("from and to must satisfy 1 \u2264 from \u2264 to \u2264 {}", count)));
  }
  auto style_word = word(args, "style", "decimal");
  if (!style_word) return std::unexpected(style_word.error());
  // The word must match an entry of the table exactly, including case: "Decimal" is unknown.
  const auto style = std::find_if(LABEL_STYLES.begin(), LABEL_STYLES.end(),
                                  [&](const auto& entry) { return entry.first == *style_word; });
  if (style == LABEL_STYLES.end()) {
    return std::unexpected(ToolError::invalid(fmt::format("unknown style {}", cut_for_message(*style_word))));
  }
  auto prefix = word(args, "prefix", "");
  if (!prefix) return std::unexpected(prefix.error());
  auto start = args::opt_int(args, "start");
  if (!start) return std::unexpected(start.error());
  // An out-of-range start is moved to the nearest limit, not refused: 0 and -5 both become 1. The
  // narrowing to 32 bits below depends on this upper limit.
  const std::int64_t first = std::clamp<std::int64_t>(start->value_or(1), 1, organize::kMaxPageNumber);

  // Both ends are inclusive and shift to 0-based: from 3 and to 5 are passed on as 2 and 4.
  EditOp::NumberPages op{std::string(*prefix), static_cast<std::uint64_t>(*from - 1),
                         static_cast<std::uint64_t>(*to - 1), style->second,
                         static_cast<std::uint32_t>(first)};
  auto answer = documents::apply_edit_tool(session, args, std::move(op));
  if (!answer) return answer;
  // The document is looked up again after the edit, so the labels come from its new state and not
  // through the pointer taken before.
  auto after = documents::resolve_doc(session, args);
  if (!after) return std::unexpected(after.error());
  json labels = json::array();
  // Covers the whole document, not only the numbered range, so entry 0 is always the label of the
  // first page.
  for (const render::PageInfo& page : (*after)->pages()) labels.push_back(page.label);
  return with_members(std::move(answer), json{{"labels", std::move(labels)}});
}

}  // namespace vexa::automation::pages
