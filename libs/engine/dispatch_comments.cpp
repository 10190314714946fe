// The edits of comments, links and measurements: the annotations a
// reviewer adds to pages.
#include "engine/dispatch_arms.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "annot/create.hpp"
#include "annot/editing/comment_edits.hpp"
#include "annot/editing/property_edits.hpp"
#include "annot/editing/replies.hpp"
#include "annot/editing/resize_erase.hpp"
#include "annot/links/links.hpp"
#include "annot/lookup.hpp"
#include "annot/model3d.hpp"
#include "annot/text_box.hpp"
#include "engine/edits/pictures.hpp"
#include "measure/annotations.hpp"
#include "measure/viewport.hpp"
#include "organize/page_ops.hpp"

namespace vexa::engine::dispatching {

namespace {

// A picture's natural size as the stamp records it: whole points, at least
// 1, at most what 32 bits hold.
std::uint32_t recorded_side(double side) {
  // NaN and both infinities become 1 here. A NaN would pass through std::clamp unchanged, and
  // converting it to an integer is undefined.
  if (!std::isfinite(side)) return 1;
  // Rounding comes before clamping, so 0.4 rounds to 0 and is raised to 1, 612.5 gives 613, and
  // 5e9 is held at 4294967295. The clamp keeps the value within the range the cast can hold.
  return static_cast<std::uint32_t>(std::clamp(std::round(side), 1.0, 4'294'967'295.0));
}

// Places a picture as a custom stamp comment and turns it with its page.
std::expected<void, Error> add_picture_stamp(cos::Document& model, const EditOp::AddPictureStamp& o,
                                             EditContext& context) {
  // The error of picture_xobject is passed on as it is, with no wrapper, whereas the page_rotation
  // error below goes through organize_error first.
  auto picture = picture_xobject(model, o.picture);
  if (!picture) return std::unexpected(picture.error());
  auto rotation = organize::page_rotation(model, o.page);
  if (!rotation) return std::unexpected(organize_error(rotation.error()));
  // std::max(NaN, 1.0) returns its first argument, because the comparison with NaN is false. Sides
  // below 1 are therefore raised here, but a NaN survives and needs the isnan tests that follow.
  double width = std::max(picture->width, 1.0);
  double height = std::max(picture->height, 1.0);
  if (std::isnan(width)) width = 1;
  if (std::isnan(height)) height = 1;
  // On a page turned by a quarter, the picture's sides change places before the rectangle is
  // worked out. A 200 by 100 picture on a page rotated by 90 is placed as 100 by 200, and
  // rotate_picture_stamp then turns it to match.
  if (*rotation == 90 || *rotation == 270) std::swap(width, height);

  annot::NewComment request;
  request.page = o.page;
  request.contents = o.stamp_name;
  request.author = o.author;
  request.opacity = 1;
  annot::comment::PictureStamp stamp;
  stamp.raster = picture->image;
  // The rectangle uses the floored and perhaps swapped sides, while the width and height recorded
  // below come from the picture's own unswapped size.
  stamp.rect = picture_stamp_rect(o.rect, width, height);
  stamp.picture = picture->id;
  stamp.width = recorded_side(picture->width);
  stamp.height = recorded_side(picture->height);
  stamp.name = o.stamp_name;
  request.kind = std::move(stamp);
  // The index of the new comment is what rotate_picture_stamp uses to find it, so the stamp has to
  // exist before it can be turned.
  auto index = annot::create_comment(model, request, fresh_stamp(context));
  if (!index) return annotated(std::move(index));
  return annotated(annot::rotate_picture_stamp(model, o.page, *index, static_cast<int>(*rotation)));
}

// Places a 3-D model: the model is checked before a poster picture is
// added, and the annotation layer draws a placeholder when there is none.
std::expected<void, Error> add_3d_model(cos::Document& model, const EditOp::Add3dModel& o,
                                        EditContext& context) {
  // An operation without model bytes gives an empty view, which leaves the verdict on a missing
  // model to check_3d_model instead of dereferencing a null pointer.
  const cos::BytesView bytes = o.model ? o.model->view() : cos::BytesView{};
  if (auto checked = annot::check_3d_model(bytes); !checked) return annotated(std::move(checked));
  annot::Model3dRequest request;
  request.page = o.page;
  request.rect = o.rect;
  request.model = o.model;
  request.description = o.name;
  request.activation = o.activation;
  if (o.poster) {
    auto poster = poster_xobject(model, o.rect, *o.poster);
    if (!poster) return std::unexpected(poster.error());
    // The kind tells the annotation layer whether the poster's id names an image or a PDF page. It
    // has to agree with the id, size and rectangle taken from the same poster result.
    request.poster_kind = poster->image ? annot::PosterKind::Image : annot::PosterKind::PdfPage;
    request.poster = poster->id;
    request.poster_size = {poster->width, poster->height};
    request.poster_rect = poster->rect;
  }
  return annotated(annot::add_3d_model(model, request, fresh_stamp(context)));
}

// Replace-text markup: the strike-out and its caret are two new comments,
// and each gets an identifier of its own: the caret takes a second stamp's
// name in place of the one it shares with the strike-out.
std::expected<void, Error> add_replace_text(cos::Document& model, const EditOp::ReplaceText& o,
                                            EditContext& context) {
  annot::ReplaceText request;
  request.page = o.page;
  request.quads = o.quads;
  request.text = o.text;
  request.author = o.author;
  request.colour = o.colour;
  request.opacity = o.opacity;
  // Both stamps are drawn before the model is touched. Each call moves the context's id counter on
  // by 2, so the two names come from different inputs, while both carry the context's modification
  // date. Only the strike-out's stamp goes to annot::add_replace_text; the caret's is used for its
  // name alone.
  const annot::EditStamp strike_stamp = fresh_stamp(context);
  const annot::EditStamp caret_stamp = fresh_stamp(context);
  auto strike = annot::add_replace_text(model, request, strike_stamp);
  if (!strike) return annotated(std::move(strike));
  // The object id of the strike-out is needed to recognise its caret, which refers back to it
  // through /IRT.
  auto strike_id = annot::comment_id(model, o.page, *strike);
  if (!strike_id) return annotated(std::move(strike_id));
  // The caret was added after the strike-out, at the end of the page's
  // annotations.
  for (std::uint64_t index = *strike + 1;; ++index) {
    // A failed lookup marks the end of the page's annotations and is not an error. With the
    // strike-out at index 4 the search starts at 5; if no caret turns up, the loop ends here and
    // the edit still succeeds.
    auto id = annot::comment_id(model, o.page, index);
    if (!id) break;
    const auto dict = model.resolve_dictionary(cos::Object::reference(*id));
    if (!dict || dict->get_name("Subtype") != "Caret") continue;
    const cos::Object* irt = dict->get("IRT");
    // The page may hold carets of other replace-text comments. Only the one whose /IRT is a
    // reference to this strike-out may be renamed.
    if (!irt || irt->as_reference() != *strike_id) continue;
    if (caret_stamp.name.empty()) break;
    // The dictionary is changed as a copy and stored under the same object number and generation,
    // so references to the caret, such as the one in the page's annotation list, stay valid.
    cos::Dictionary renamed = *dict;
    renamed.set("NM", cos::Object::string(caret_stamp.name));
    auto stored =
        model.replace_object(id->number, id->generation, cos::Object::dictionary(std::move(renamed)));
    if (!stored) return std::unexpected(Error::wrapped(Error::Kind::Annot, stored.error().fmt()));
    break;
  }
  return {};
}

}  // namespace

// Arms that take a stamp call fresh_stamp within the argument list, so the id counter moves on
// even when the operation then fails. Locking, deleting, the link arms and the measurement scale
// take none, and ReplaceText takes two.
FamilyOutcome comment_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          // ---- Comments ----
          [&](const E::AddComment& o) {
            return annotated(annot::create_comment(model, o.request, fresh_stamp(context)));
          },
          [&](const E::AddPictureStamp& o) { return add_picture_stamp(model, o, context); },
          [&](const E::Add3dModel& o) { return add_3d_model(model, o, context); },
          [&](const E::SetCommentText& o) {
            return annotated(annot::set_text(model, o.page, o.index, o.text, fresh_stamp(context)));
          },
          [&](const E::SetFontSize& o) {
            return annotated(annot::set_font_size(model, o.page, o.index, fresh_stamp(context), o.size));
          },
          [&](const E::SetCommentMarked& o) {
            return annotated(
                annot::set_marked(model, o.page, o.index, o.marked, o.author, fresh_stamp(context)));
          },
          [&](const E::SetCommentLocked& o) {
            return annotated(annot::set_locked(model, o.page, o.index, o.locked));
          },
          [&](const E::MoveComment& o) {
            return annotated(annot::move_comment(model, o.page, o.index, fresh_stamp(context), o.dx, o.dy));
          },
          [&](const E::MoveCommentPoints& o) {
            return annotated(annot::move_points(model, o.page, o.index, o.points, fresh_stamp(context)));
          },
          [&](const E::SetNoteIcon& o) {
            // Without a chosen icon, annot::kKeepIcon is passed in place of an icon's number, so
            // set_note_icon gets one byte in either case. That value must stay distinct from the
            // number of every real icon.
            const std::uint8_t icon = o.icon ? static_cast<std::uint8_t>(*o.icon) : annot::kKeepIcon;
            return annotated(annot::set_note_icon(model, o.page, o.index, o.author, o.subject, icon,
                                                  fresh_stamp(context)));
          },
          [&](const E::DeleteComment& o) { return annotated(annot::delete_comment(model, o.page, o.index)); },
          [&](const E::ReplyToComment& o) {
            return annotated(annot::add_reply(model, o.page, o.index, o.text, o.author, fresh_stamp(context),
                                              std::nullopt));
          },
          [&](const E::SetReviewStatus& o) {
            return annotated(
                annot::set_review_status(model, o.page, o.index, o.status, o.author, fresh_stamp(context)));
          },
          [&](const E::EraseInk& o) {
            return annotated(annot::erase_ink(model, o.page, o.index, o.path, o.width, fresh_stamp(context)));
          },
          [&](const E::ReplaceText& o) { return add_replace_text(model, o, context); },
          [&](const E::ResizeComment& o) {
            return annotated(annot::resize_comment(model, o.page, o.index, o.rect, fresh_stamp(context)));
          },
          [&](const E::SetLineStyle& o) {
            annot::LineStyle style;
            style.colour = o.colour;
            style.opacity = o.opacity;
            style.width = o.width;
            style.endings = o.endings;
            return annotated(annot::set_line_style(model, o.page, o.index, style, fresh_stamp(context)));
          },
          [&](const E::SetFillColour& o) {
            return annotated(annot::set_fill_colour(model, o.page, o.index, o.colour, fresh_stamp(context)));
          },
          [&](const E::SetOpacity& o) {
            return annotated(
                annot::set_opacity(model, o.page, o.index, o.fill, o.text, fresh_stamp(context)));
          },
          [&](const E::SetBorderColour& o) {
            return annotated(
                annot::set_border_colour(model, o.page, o.index, o.colour, fresh_stamp(context)));
          },
          [&](const E::SetBorderShape& o) {
            return annotated(annot::set_border_shape(model, o.page, o.index, o.shape, fresh_stamp(context)));
          },
          // ---- Links ----
          [&](const E::AddLink& o) {
            return annotated(annot::links::add_link(model, o.page, o.rect, o.target, o.style));
          },
          [&](const E::EditLink& o) {
            return annotated(annot::links::edit_link(model, o.page, o.index, o.rect, o.target, o.style));
          },
          [&](const E::DeleteLink& o) {
            return annotated(annot::links::delete_link(model, o.page, o.index));
          },
          [&](const E::RemoveAllLinks& o) -> std::expected<void, Error> {
            // An absent page list stays an empty optional, which is different from a list that is
            // present but has no pages. The span only views the operation's own list, which
            // outlives the call.
            std::optional<std::span<const std::uint64_t>> pages;
            if (o.pages) pages = *o.pages;
            auto removed = annot::links::remove_links(model, pages);
            if (!removed) return annotated(std::move(removed));
            // A count of zero is answered with an error, so an edit that removed nothing is not
            // reported as a success.
            if (*removed == 0)
              return std::unexpected(Error::wrapped(Error::Kind::Edit, "there are no links to remove"));
            return {};
          },
          [&](const E::CreateUrlLinks& o) -> std::expected<void, Error> {
            // Each address becomes one item with its page, all its rectangles and its text, so an
            // address broken over two lines can be one item with two rectangles.
            std::vector<annot::links::UrlLinks> items;
            items.reserve(o.addresses.size());
            for (const view::WebAddress& address : o.addresses)
              items.push_back({address.page, address.rects, address.text});
            auto created = annot::links::add_url_links(model, items, o.style);
            if (!created) return annotated(std::move(created));
            // An empty address list is not stopped earlier: it reaches add_url_links, and a count
            // of zero is turned into the error here.
            if (*created == 0)
              return std::unexpected(Error::wrapped(Error::Kind::Edit, "no web addresses were found"));
            return {};
          },
          // ---- Measurements ----
          [&](const E::AddMeasurement& o) {
            // The request is copied because the operation is const. Its kind is then overwritten
            // with the operation's own, so a kind set inside o.request has no effect. The cast
            // goes by number, so the values of o.kind must match those of measure::MeasureKind.
            measure::MeasurementRequest request = o.request;
            request.kind = static_cast<measure::MeasureKind>(o.kind);
            return measured(measure::create_measurement(model, request, fresh_stamp(context)));
          },
          [&](const E::SetMeasurementScale& o) {
            // The viewport is unpacked by position, so its four values must be stored in the order
            // x0, y0, x1, y1.
            const auto& [x0, y0, x1, y1] = o.viewport;
            return measured(measure::add_viewport(model, o.page, x0, y0, x1, y1, o.name, o.scale));
          },
      });
}

}  // namespace vexa::engine::dispatching
