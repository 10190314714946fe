// The edits of page marks: headers and footers, watermarks and backgrounds.
#include "engine/dispatch_arms.hpp"

#include <numeric>
#include <vector>

#include "edit/apply.hpp"
#include "edit/marks/background.hpp"
#include "engine/edits/pictures.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine::dispatching {

namespace {

// The picture of a watermark or background, stored as an XObject first; a
// refusal later in the edit drops the working copy and the picture with it.
std::expected<std::optional<edit::apply::Picture>, Error> mark_picture(
    cos::Document& model, const std::optional<PictureSource>& source) {
  // An absent source counts as success with an empty optional, so a caller has three outcomes to
  // tell apart: an error, no picture, and a picture.
  if (!source) return std::optional<edit::apply::Picture>{};
  auto picture = picture_xobject(model, *source);
  if (!picture) return std::unexpected(picture.error());
  // The mark refers to the stored picture by object number and generation, so the object must
  // already be in this model when the mark is applied. The kind follows whether the source became
  // an image or a form.
  return edit::apply::Picture{
      picture->id.number, picture->id.generation, picture->width, picture->height,
      picture->image ? edit::apply::Picture::Kind::Image : edit::apply::Picture::Kind::Form};
}

}  // namespace

// Runs the arm that matches the type held by the edit. Refusals from the edit layer are wrapped as
// Edit errors that keep their own text, while a refusal from mark_picture passes through
// unchanged.
FamilyOutcome mark_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          // ---- Page marks ----
          [&](const E::ApplyHeaderFooter& o) -> std::expected<void, Error> {
            const std::vector<std::size_t> pages(o.pages.begin(), o.pages.end());
            auto applied = edit::apply::apply_header_footer(model, pages, o.spec, o.update, o.date);
            if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Edit, applied.error().fmt()));
            return {};
          },
          [&](const E::ApplyWatermark& o) -> std::expected<void, Error> {
            // The edit is const, so the spec is copied before the stored picture is filled in.
            edit::apply::WatermarkSpec spec = o.spec;
            // The first test asks whether storing the picture failed, the second whether there was
            // a picture at all. The variable stays in scope in the else branch, which is why the
            // value is reached there through two dereferences.
            if (auto picture = mark_picture(model, o.picture); !picture) {
              return std::unexpected(picture.error());
            } else if (*picture) {
              spec.picture = **picture;
            }
            const std::vector<std::size_t> pages(o.pages.begin(), o.pages.end());
            auto applied = edit::apply::apply_watermark(model, pages, spec, o.update);
            if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Edit, applied.error().fmt()));
            return {};
          },
          [&](const E::ApplyBackground& o) -> std::expected<void, Error> {
            edit::apply::BackgroundSpec spec = o.spec;
            if (auto picture = mark_picture(model, o.picture); !picture) {
              return std::unexpected(picture.error());
            } else if (*picture) {
              // Without a picture source this line is skipped, and the background is applied with
              // the spec just as the edit carries it.
              spec.picture = **picture;
            }
            const std::vector<std::size_t> pages(o.pages.begin(), o.pages.end());
            auto applied = edit::apply::apply_background(model, pages, spec, o.update);
            if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Edit, applied.error().fmt()));
            return {};
          },
          [&](const E::RemoveMarks& o) -> std::expected<void, Error> {
            // Removing backgrounds also switches the pages' own white
            // backdrops back on where that is still safe.
            std::vector<std::size_t> all(pages::list(model).size());
            // Page indexes count from zero: a document of three pages gives 0, 1, 2.
            std::iota(all.begin(), all.end(), std::size_t{0});
            // The cast carries the number over unchecked, so the values of the edit's kind and of
            // edit::MarkKind must stay in step when either enumeration changes.
            auto removed = edit::apply::remove_marks(model, all, static_cast<edit::MarkKind>(o.kind));
            if (!removed) return std::unexpected(Error::wrapped(Error::Kind::Edit, removed.error().fmt()));
            // A removal that found no mark is reported as a refusal, so the caller never takes an
            // edit without effect for a success.
            if (*removed == 0) {
              return std::unexpected(Error::wrapped(Error::Kind::Edit, "there is nothing to remove"));
            }
            return {};
          },
      });
}

}  // namespace vexa::engine::dispatching
