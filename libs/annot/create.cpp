#include "annot/create.hpp"

namespace vexa::annot {

namespace {
Error not_ready() { return Error::invalid("comment creation is not available yet"); }
}  // namespace

void set_modified(cos::Dictionary&, const EditStamp&) {}

CommentKind comment_kind(const CommentData& data) { return static_cast<CommentKind>(data.index()); }

CommentIdentity comment_identity(const CommentData&) { return {}; }

std::expected<std::uint64_t, Error> create_comment(cos::Document&, const NewComment&, const EditStamp&) {
  return std::unexpected(not_ready());
}

std::expected<Rect, Error> validate_geometry(const CommentData&, double) {
  return std::unexpected(not_ready());
}

cos::Dictionary new_annotation_dict(std::string_view, const Rect&, cos::ObjectId, std::string_view,
                                    std::string_view, const EditStamp&) {
  return {};
}

std::expected<void, Error> new_popup(cos::Document&, std::uint32_t, const std::optional<Rect>&,
                                     std::vector<cos::Object>&) {
  return std::unexpected(not_ready());
}

std::string default_appearance(const Rgb&, const std::optional<Rgb>&, double) { return {}; }
void write_opacity(cos::Dictionary&, double, double, double) {}
void write_border_shape(cos::Dictionary&, const Rect&, BorderShape, double) {}
Size text_extent(const cos::Dictionary&, double) { return {}; }
cos::Object colour_array(const Rgb&) { return {}; }
cos::Object number_objects(std::span<const double>) { return {}; }
void solid_border_style(cos::Dictionary&, double) {}
std::string ascii_alnum_filter(std::string_view) { return {}; }
void write_redaction_keys(cos::Dictionary&, const NewComment&, const comment::Redaction&) {}
void rich_text(cos::Dictionary&) {}

}  // namespace vexa::annot
