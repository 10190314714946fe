/*
 * Turns copied XFDF text into one paste edit and reports how many comments the document gained.
 * The text is checked first, then an optional target point is turned into an offset in user space,
 * and the edit goes through `apply_edit_tool`. The gain is found by counting before and after, so
 * the two counts must enclose the edit.
 */
#include "automation/comments/comment_paste.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/comments/comments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::automation::comments {

using nlohmann::json;

namespace {

// How many comments the document holds now (pop-ups left out).
std::expected<std::size_t, ToolError> comment_count(engine::Session& session, const json& args) {
  auto comments = document_comments(session, args);
  if (!comments) return std::unexpected(comments.error());
  return comments->size();
}

}  // namespace

JsonAnswer comments_paste(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto text = args::require_str(args, "xfdf");
  if (!text) return std::unexpected(text.error());
  if (!xfdf::looks_like_xfdf(*text))
    return std::unexpected(ToolError::invalid("xfdf: the text comments_copy returned (XFDF with <annots>)"));
  auto at = args::point(args, "at");
  if (!at) return std::unexpected(at.error());

  std::optional<std::pair<double, double>> offset;
  if (*at) {
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    const auto& page_list = (*document)->pages();
    // `page` counts from 0 here, and the check protects the indexing below.
    if (*page >= page_list.size())
      return std::unexpected(ToolError::failed_owned(fmt::format("no page {}", *page + 1)));
    const coords::PointF64 point = coords::point_to_user_f64(page_list[*page], (**at)[0], (**at)[1]);
    const auto box = xfdf::parse_pasted_comments(*text);
    if (!box) return std::unexpected(ToolError::invalid("xfdf: no comment with a rect to place"));
    // Moves the centre of the box onto the point: a box of 100, 100, 200, 140 has its centre at
    // (150, 120), so a target of (300, 400) gives an offset of (150, 280). Without `at`, no offset
    // is passed.
    offset = std::pair{point[0] - ((*box)[0] + (*box)[2]) / 2, point[1] - ((*box)[1] + (*box)[3]) / 2};
  }

  auto before = comment_count(session, args);
  if (!before) return std::unexpected(before.error());
  auto answer = documents::apply_edit_tool(session, args,
                                           engine::EditOp::PasteComments{std::string(*text), *page, offset});
  if (!answer) return answer;
  // The counts are unsigned, so the difference is taken only when the number grew; otherwise the
  // answer is 0.
  auto after = comment_count(session, args);
  if (!after) return std::unexpected(after.error());
  (*answer)["comments"] = *after > *before ? *after - *before : 0;
  return answer;
}

}  // namespace vexa::automation::comments
