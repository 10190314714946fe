// Reading and editing structure tags.
#include "a11y/tags.hpp"

namespace vexa::a11y {

namespace {
TagEditError not_built() { return TagEditError(TagEditError::Kind::Other, "tag editing is not available"); }
}  // namespace

std::optional<TagProperty> parse_tag_property(std::string_view) { return std::nullopt; }
std::vector<TagInfo> list_tags(const cos::Document&) { return {}; }
std::vector<FigureInfo> list_figures(const cos::Document&) { return {}; }
TagResult<std::vector<ContentItem>> tag_content_items(const cos::Document&, cos::ObjectId) {
  return std::unexpected(not_built());
}
TagResult<void> set_alt_text(cos::Document&, cos::ObjectId, std::optional<std::string_view>) {
  return std::unexpected(not_built());
}
TagResult<void> mark_figure_decorative(cos::Document&, cos::ObjectId) { return std::unexpected(not_built()); }
TagResult<void> move_tag(cos::Document&, cos::ObjectId, cos::ObjectId, Placement) {
  return std::unexpected(not_built());
}
TagResult<void> set_tag_properties(cos::Document&, cos::ObjectId, TagProperty, std::optional<std::string_view>) {
  return std::unexpected(not_built());
}
TagResult<void> mark_tag_artifact(cos::Document&, cos::ObjectId) { return std::unexpected(not_built()); }

}  // namespace vexa::a11y
