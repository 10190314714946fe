// The edits of page images and objects: image operations, cleaned scans
// written back, and objects moved on the page.
#include "engine/dispatch_arms.hpp"

#include "edit/objects/object_move.hpp"
#include "engine/edits/image_edits.hpp"
#include "engine/scan/scan_cleanup.hpp"

namespace vexa::engine::dispatching {

FamilyOutcome image_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          [&](const E::ImageOperation& o) { return apply_image_op(model, o.page, o.image, o.op); },
          [&](const E::ReplaceScannedImages& o) -> std::expected<void, Error> {
            return scan::replace_scanned_images(model, o.replacements);
          },
          [&](const E::MoveObjects& o) -> std::expected<void, Error> {
            auto moved = edit::move_objects(model, o.page, o.objects, o.dx, o.dy);
            if (!moved) return std::unexpected(Error::wrapped(Error::Kind::Edit, moved.error().fmt()));
            return {};
          },
      });
}

}  // namespace vexa::engine::dispatching
