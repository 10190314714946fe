// comment_add: one new comment on one page as one undoable edit, answered
// with the document's state and where the new comment is listed.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "automation/comments/comment_args.hpp"
#include "automation/comments/comment_tools.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/pages/page_args.hpp"
#include "cos/utf8.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::comments {
namespace {

using Json = nlohmann::json;
using K = annot::CommentKind;
template <class T>
using Read = args::Read<T>;

// The author of what the tools create without an `author`.
constexpr std::string_view DEFAULT_AUTHOR = "VEXA";

// The caret of a replacement: blue, opaque, one point wide.
constexpr Color CARET_COLOR{0, 0.47, 0.84};

// These kinds take both fill_opacity and text_opacity in read_style().
bool is_text_kind(K kind) { return kind == K::TextBox || kind == K::Typewriter || kind == K::Callout; }
// These kinds take fill_opacity but refuse text_opacity.
bool is_fill_kind(K kind) { return kind == K::Rectangle || kind == K::Oval || kind == K::Polygon; }

annot::Rgb rgb(const Color& color) { return annot::Rgb{color.red, color.green, color.blue}; }

// The style arguments applied to the kind's default style, in their order.
Read<CommentStyle> read_style(const Json& args, K kind, std::uint8_t variant) {
  CommentStyle style = default_style(kind, variant);
  // The readers answer with two layers: the outer one fails on a bad argument, the inner one is
  // empty when the argument is absent, and then the default stays. The first failure ends the
  // reading.
  auto color = args::opt_color(args, "color");
  if (!color) return std::unexpected(std::move(color.error()));
  if (*color) style.color = **color;
  auto fill = args::opt_color(args, "fill");
  if (!fill) return std::unexpected(std::move(fill.error()));
  // Assigned even when the argument is absent, so without `fill` there is no fill, whatever the
  // default style holds.
  style.fill = *fill;
  auto opacity = args::opacity(args, "opacity");
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  if (*opacity) style.opacity = **opacity;

  // Both opacities are read before the kind is looked at, so a malformed value is reported as such
  // even for a kind that would refuse the argument anyway.
  auto fill_opacity = args::opacity(args, "fill_opacity");
  if (!fill_opacity) return std::unexpected(std::move(fill_opacity.error()));
  auto text_opacity = args::opacity(args, "text_opacity");
  if (!text_opacity) return std::unexpected(std::move(text_opacity.error()));
  if (is_text_kind(kind)) {
    style.fill_opacity = *fill_opacity;
    style.text_opacity = *text_opacity;
  } else if (is_fill_kind(kind)) {
    if (*text_opacity) {
      return std::unexpected(
          ToolError::invalid("text_opacity applies to a text box, typewriter text or callout"));
    }
    style.fill_opacity = *fill_opacity;
  } else {
    if (*fill_opacity) {
      return std::unexpected(ToolError::invalid(
          "fill_opacity applies to a rectangle, oval, polygon, cloud, text box, typewriter text or callout"));
    }
    if (*text_opacity) {
      return std::unexpected(
          ToolError::invalid("text_opacity applies to a text box, typewriter text or callout"));
    }
  }

  auto width = args::line_width(args);
  if (!width) return std::unexpected(std::move(width.error()));
  if (*width) style.line_width = **width;

  auto shape = args::border_shape(args);
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (*shape) {
    // Names the two kinds directly because is_text_kind() also covers callouts, which take no
    // border shape.
    if (kind != K::TextBox && kind != K::Typewriter) {
      return std::unexpected(ToolError::invalid("border_shape is for a text box or typewriter text"));
    }
    style.border_shape = **shape;
  }
  return style;
}

// Moves `data` out of the geometry, so a caller that needs anything from it, such as the style
// variant, must read that first. Fill and border colours stay unset when the style has none.
annot::NewComment new_comment(const CommentStyle& style, Geometry&& geometry, std::string contents,
                              std::string author, std::uint64_t page) {
  annot::NewComment request;
  if (style.fill) request.fill = rgb(*style.fill);
  if (style.border_color) request.border_colour = rgb(*style.border_color);
  request.fill_opacity = style.fill_opacity;
  request.text_opacity = style.text_opacity;
  request.colour = rgb(style.color);
  request.opacity = style.opacity;
  request.width = style.line_width;
  request.border_shape = style.border_shape;
  request.contents = std::move(contents);
  request.author = std::move(author);
  request.kind = std::move(geometry.data);
  request.page = page;
  return request;
}

// The quadrilaterals of a replacement's strike-out.
std::vector<annot::Quad> take_quads(Geometry& geometry) {
  // Geometry of any other kind gives an empty list. The quadrilaterals are moved out, so this
  // works once per geometry.
  auto* markup = std::get_if<annot::comment::TextMarkup>(&geometry.data);
  return markup ? std::move(markup->quads) : std::vector<annot::Quad>{};
}

}  // namespace

// A snapshot of the names in list order, with an empty entry for each nameless comment;
// find_new_comment() needs those entries to know whether nameless comments existed before.
std::vector<std::optional<std::string>> comment_ids(std::span<const annot::CommentInfo> comments) {
  std::vector<std::optional<std::string>> out;
  out.reserve(comments.size());
  for (const annot::CommentInfo& comment : comments) out.push_back(comment.name);
  return out;
}

std::optional<std::size_t> find_new_comment(std::span<const annot::CommentInfo> comments, std::uint64_t page,
                                            std::span<const std::optional<std::string>> before) {
  // A nameless comment can be recognised as new only if every earlier comment had a name;
  // otherwise it is passed over. With {"a", none} before and "a", a nameless one and "b" now, the
  // answer is the position of "b". An empty snapshot counts as all named.
  const bool all_named = std::ranges::all_of(before, [](const auto& name) { return name.has_value(); });
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const annot::CommentInfo& comment = comments[i];
    // Popups are listed as comments too, and one could otherwise be taken for the new comment.
    if (comment.page != page || comment.subtype == "Popup") continue;
    if (!comment.name) {
      if (all_named) return i;
      continue;
    }
    // The result is the position in `comments`, not the index within the page's /Annots.
    if (std::ranges::find(before, comment.name) == before.end()) return i;
  }
  return std::nullopt;
}

// All arguments are checked before apply_edit_tool() is called, so a refused argument leaves the
// document unchanged.
JsonAnswer comment_add(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(std::move(page.error()));
  auto doc = documents::resolve_doc_id(session, args);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const render::PageInfo info = session.find(*doc)->pages().at(*page);

  auto word = args::require_str(args, "type");
  if (!word) return std::unexpected(std::move(word.error()));
  auto endings = args::line_endings(args);
  if (!endings) return std::unexpected(std::move(endings.error()));
  // Compares the word as given, before it is known to be a valid type, so an unknown type with
  // endings gets this message and not the one about the type.
  if (*endings && *word != "line" && *word != "arrow" && *word != "polyline" && *word != "callout") {
    return std::unexpected(ToolError::invalid("endings apply to a line, arrow, polyline or callout"));
  }
  auto ortho = args::opt_bool(args, "ortho");
  if (!ortho) return std::unexpected(std::move(ortho.error()));
  const bool right_angles = ortho->value_or(false);
  if (right_angles && *word != "line" && *word != "arrow" && *word != "polygon" && *word != "cloud" &&
      *word != "polyline") {
    return std::unexpected(ToolError::invalid("ortho applies to a line, arrow, polygon, cloud or polyline"));
  }
  const std::optional<CommentType> type = comment_type(*word);
  if (!type)
    return std::unexpected(
        ToolError::invalid(fmt::format("unknown comment type {}", cut_for_message(*word))));

  const GeometryContext context{session, *doc, *page, info, *type, right_angles, *endings};
  auto geometry = read_geometry(context, args);
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  // The style comes after the geometry because the default style depends on the variant found in
  // it, and before the geometry is moved into the request.
  auto style = read_style(args, type->kind, style_variant(geometry->data));
  if (!style) return std::unexpected(std::move(style.error()));

  auto contents = args::opt_str(args, "contents");
  if (!contents) return std::unexpected(std::move(contents.error()));
  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(std::move(author.error()));
  std::string text(contents->value_or(""));
  std::string who(author->value_or(DEFAULT_AUTHOR));

  // A replacement is an edit operation of its own: of the geometry it takes only the
  // quadrilaterals, of the style only colour and opacity, and its answer carries no id or index.
  if (type->word == "replace") {
    // Trimming serves the test only; the text itself keeps its outer spaces.
    if (cos::trim_white_space(text).empty()) {
      return std::unexpected(ToolError::invalid("replace needs `contents`: the replacement text"));
    }
    engine::EditOp::ReplaceText op;
    op.page = *page;
    op.quads = take_quads(*geometry);
    op.text = std::move(text);
    op.author = std::move(who);
    op.colour = rgb(style->color);
    op.opacity = style->opacity;
    auto answer = documents::apply_edit_tool(session, args, std::move(op));
    if (!answer) return answer;
    (*answer)["comment"] = Json{{"page", *page + 1}, {"type", "replace"}};
    return answer;
  }

  // Must be taken before the edit, since the new comment is found by comparing the list with this
  // snapshot.
  const std::vector<std::optional<std::string>> before = comment_ids(session.find(*doc)->comments());
  // Read now because the next statement gives the geometry away.
  const std::size_t lines = geometry->lines;
  engine::EditOp::AddComment op{
      new_comment(*style, std::move(*geometry), std::move(text), std::move(who), *page)};
  auto answer = documents::apply_edit_tool(session, args, std::move(op));
  if (!answer) return answer;

  // The id and index stay null when the new comment cannot be told apart; the edit has succeeded
  // all the same. Page and index are answered from 1, so page 0, index 4 is shown as page 1, index
  // 5.
  Json comment{{"id", nullptr}, {"index", nullptr}, {"page", *page + 1}};
  if (type->kind == K::TextMarkup) comment["lines"] = lines;
  // Looked up again so that the search runs on the comment list as it stands after the edit.
  if (const engine::OpenDocument* document = session.find(*doc)) {
    if (auto found = find_new_comment(document->comments(), *page, before)) {
      const annot::CommentInfo& entry = document->comments()[*found];
      if (entry.name) comment["id"] = *entry.name;
      comment["index"] = entry.index + 1;
    }
  }
  (*answer)["comment"] = std::move(comment);
  return answer;
}

}  // namespace vexa::automation::comments
