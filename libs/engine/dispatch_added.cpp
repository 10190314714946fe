// The edits of the text boxes and pictures the program adds as page content.
#include "engine/dispatch_arms.hpp"

#include "edit/added/added_edit.hpp"
#include "engine/edits/added_items.hpp"

namespace vexa::engine::dispatching {

// A kind without an arm here gets none from visit_family, and dispatch_edit then asks the next
// family.
FamilyOutcome added_item_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          // ---- Added text boxes and pictures ----
          [&](const E::AddText& o) -> std::expected<void, Error> {
            // On success the value of add_item_indexed is dropped, as the outcome holds only
            // success or an error. The return type is spelled out because the two return
            // statements, std::unexpected and {}, give the compiler no common type to deduce.
            auto added = edit::add_item_indexed(model, o.page, o.item);
            if (!added) return std::unexpected(Error::wrapped(Error::Kind::Edit, added.error().fmt()));
            return {};
          },
          [&](const E::AddImage& o) { return add_added_image(model, o); },
          [&](const E::UpdateAddedItem& o) -> std::expected<void, Error> {
            // Updating and deleting both find the item by page and index, so the index must fit
            // the page as it stands when this operation runs.
            auto updated = edit::update_added_item(model, o.page, o.index, o.item);
            if (!updated) return std::unexpected(Error::wrapped(Error::Kind::Edit, updated.error().fmt()));
            return {};
          },
          [&](const E::DeleteAddedItem& o) -> std::expected<void, Error> {
            auto deleted = edit::delete_added_item(model, o.page, o.index);
            if (!deleted) return std::unexpected(Error::wrapped(Error::Kind::Edit, deleted.error().fmt()));
            return {};
          },
          [&](const E::ReplaceAddedImage& o) { return replace_added_image(model, o); },
          [&](const E::Paste& o) { return paste_added_item(model, o); },
      });
}

}  // namespace vexa::engine::dispatching
