#include "annot/text_box.hpp"

namespace vexa::annot {
namespace {
Error not_ready() { return Error::invalid("text box edits are not available yet"); }
}  // namespace

std::expected<void, Error> set_text(cos::Document&, std::uint64_t, std::uint64_t, std::string_view,
                                    const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> set_font_size(cos::Document&, std::uint64_t, std::uint64_t, const EditStamp&,
                                         double) {
  return std::unexpected(not_ready());
}
int text_rotation(const cos::Dictionary&) { return 0; }
std::optional<Rect> rect_of(const cos::Dictionary&) { return std::nullopt; }
std::optional<Rect> fit_text_box(const cos::Document&, cos::ObjectId, std::string_view) {
  return std::nullopt;
}
std::optional<Rect> refit_circle_box(const cos::Document&, cos::ObjectId) { return std::nullopt; }
CentredBox centred_text_box(const cos::Dictionary&, const Rect& rect, double, double) { return {rect, 0}; }
bool circle_self_sizing(const cos::Dictionary&) { return false; }
std::expected<void, Error> set_text_box_rect(cos::Document&, cos::ObjectId, const Rect&, const EditStamp&,
                                             bool) {
  return std::unexpected(not_ready());
}
double text_width_of_box(const cos::Dictionary&, const Rect&) { return 0; }
std::optional<TextBoxOutline> apply_border_width(const cos::Dictionary&, double) { return std::nullopt; }

}  // namespace vexa::annot
