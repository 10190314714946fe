/*
 * Turns a checker rule index and an optional value into an edit operation, reading the document
 * but leaving it as it is. The value is trimmed once at the entry point, and the helpers below
 * rely on that. Language and title fixes start from the document's current initial view and change
 * one setting in it, so the other settings travel along in the operation.
 */
#include "engine/review/accessibility_fixes.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "a11y/check.hpp"
#include "forms/fill/tab_order.hpp"
#include "organize/initial_view.hpp"
#include "organize/xmp.hpp"

namespace vexa::engine::review {

namespace {

constexpr std::string_view kNeedLanguage = "give the document language (for example en-US)";
constexpr std::string_view kFixSpaces = " \t\n\r\f\v";

// Text made up of white space alone gives an empty view. Otherwise the last search must succeed,
// as a first character was found: two spaces, "en-US" and a space give first 2, last 6 and length
// 5. The result points into the argument's storage.
std::string_view fix_trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kFixSpaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kFixSpaces) - first + 1);
}

organize::InitialView current_view(const OpenDocument& document) {
  return document.object_model ? organize::read_viewer_preferences(*document.object_model)
                               : organize::InitialView{};
}

// The name without every trailing ".pdf", then without every trailing ".PDF".
std::string title_from_name(std::string_view name) {
  // The suffix order matters: "a.PDF.pdf" becomes "a", but "a.pdf.PDF" becomes "a.pdf", because
  // ".pdf" is not tried again. Mixed case such as ".Pdf" stays.
  for (std::string_view suffix : {std::string_view(".pdf"), std::string_view(".PDF")}) {
    while (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string chosen_title(const OpenDocument& document, std::string_view given) {
  if (!given.empty()) return std::string(given);
  if (document.object_model) {
    std::optional<std::string> current = organize::read_metadata(*document.object_model, "Title");
    // Trimming only decides whether the current title is blank; the title itself is kept with its
    // spaces.
    if (current && !fix_trimmed(*current).empty()) return std::move(*current);
  }
  return title_from_name(document.display_name);
}

}  // namespace

std::expected<EditOp, std::string> set_title_language(const OpenDocument& document, std::size_t rule,
                                                      std::optional<std::string_view> value) {
  using vexa::a11y::Rule;
  // An absent value and a blank one both become the empty view, so the rules below need a single
  // test.
  const std::string_view given = value ? fix_trimmed(*value) : std::string_view();
  if (rule == Rule(Rule::PrimaryLanguage).index()) {
    if (given.empty()) return std::unexpected(std::string(kNeedLanguage));
    organize::InitialView view = current_view(document);
    view.language = std::string(given);
    return EditOp::SetViewerPreferences{std::move(view)};
  }
  if (rule == Rule(Rule::Title).index()) {
    organize::InitialView view = current_view(document);
    view.display_title = true;
    std::vector<EditOp> ops;
    ops.emplace_back(EditOp::SetInfo{"Title", chosen_title(document, given)});
    ops.emplace_back(EditOp::SetViewerPreferences{std::move(view)});
    return EditOp::Batch{"Set document title", std::move(ops)};
  }
  if (rule == Rule(Rule::TabOrder).index()) {
    PageList pages(document.page_count());
    for (std::uint64_t i = 0; i < pages.size(); ++i) pages[i] = i;
    return EditOp::SetPageTabOrder{std::move(pages), vexa::forms::tab_order::TabOrder::Structure};
  }
  // The bound guards Rule::at, so an index outside the checker's rules is reported by its number.
  const std::string name = rule < Rule::kCount ? std::string(Rule::at(rule).name()) : fmt::format("{}", rule);
  return std::unexpected(fmt::format("\"{}\" has no automatic fix", name));
}

}  // namespace vexa::engine::review
