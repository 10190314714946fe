// The edits of the page list: rotating, deleting, moving, inserting and
// replacing pages, their boxes, transitions and labels.
#include "engine/dispatch_arms.hpp"

#include <limits>

#include "engine/dispatch.hpp"
#include "organize/boxes.hpp"
#include "organize/import/insert_pages.hpp"
#include "organize/labels.hpp"
#include "organize/page_list.hpp"
#include "organize/page_ops.hpp"
#include "organize/transitions.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine::dispatching {

namespace {

// Refuses, before any page is made, an edit that would take the document
// past kMaxDocumentPages by adding `added` pages.
std::expected<void, Error> room_for_pages(const cos::Document& model, std::uint64_t added) {
  const std::uint64_t now = pages::page_count(model);
  // Testing the added count alone comes first because the sum is unsigned and could wrap: 3 pages
  // plus the largest 64-bit value would come to 2 and pass. Reaching the limit exactly is still
  // allowed.
  if (added <= kMaxDocumentPages && now + added <= kMaxDocumentPages) return {};
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // The total in the message is held at the largest 64-bit value when the sum would wrap. In that
  // same case of 3 pages, the added count exceeds the maximum less 3, so the message gets the
  // maximum and not 2.
  return std::unexpected(Error::failed(too_many_pages_message(added > most - now ? most : now + added)));
}

}  // namespace

// Runs the arm that matches the type held by the edit. The arms that insert or duplicate pages ask
// room_for_pages first, so a refusal there comes before the model is changed.
FamilyOutcome page_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          [&](const E::RotatePages& o) {
            return organized(organize::rotate_pages(model, o.pages, o.degrees));
          },
          [&](const E::DeletePages& o) { return organized(organize::delete_pages(model, o.pages)); },
          [&](const E::MovePages& o) { return organized(organize::move_pages(model, o.pages, o.target)); },
          [&](const E::ReversePages& o) { return organized(organize::reverse_pages(model, o.pages)); },
          [&](const E::InsertBlankPage& o) -> std::expected<void, Error> {
            if (auto room = room_for_pages(model, 1); !room) return room;
            return organized(organize::insert_blank_page(model, o.position, o.width, o.height));
          },
          [&](const E::DuplicatePages& o) -> std::expected<void, Error> {
            // The check counts entries of the list, so a page named twice counts as two new pages.
            if (auto room = room_for_pages(model, o.pages.size()); !room) return room;
            return organized(organize::duplicate_pages(model, o.pages, o.position));
          },
          [&](const E::ReplacePages& o) -> std::expected<void, Error> {
            // The source is opened before the model is touched, so one that can't be opened leaves
            // the document as it was.
            auto source = open_source_pdf(o.source_name, o.source_bytes);
            if (!source) return std::unexpected(source.error());
            return organized(organize::replace_pages(model, o.targets, *source, o.source_pages));
          },
          [&](const E::InsertPagesFrom& o) -> std::expected<void, Error> {
            auto source = open_source_pdf(o.name, o.bytes);
            if (!source) return std::unexpected(source.error());
            // Set only when the edit names no pages; the code below reads it only in that case.
            std::optional<std::size_t> count;
            if (!o.pages) {
              auto all = organize::page_count(*source);
              if (!all) return std::unexpected(organize_error(all.error()));
              count = *all;
            }
            if (auto room = room_for_pages(model, o.pages ? o.pages->size() : *count); !room) return room;
            // A given list is used as it stands, in its own order; without one, every page of the
            // source is taken.
            const std::vector<std::uint64_t> indexes = o.pages ? *o.pages : all_page_indexes(*count);
            auto inserted = organize::insert_pages_from(model, *source, display_file_name(o.name), indexes,
                                                        o.position, o.flag);
            if (!inserted) return std::unexpected(organize_error(inserted.error()));
            // The list is emptied only once the insertion has succeeded, so it then holds the
            // renames of this insertion alone, and a failed one leaves the earlier entries in
            // place.
            context.renamed_fields.clear();
            for (organize::import::FieldRename& rename : inserted->field_renames)
              context.renamed_fields.emplace_back(std::move(rename.before), std::move(rename.after));
            return {};
          },
          [&](const E::SetPageBoxes& o) {
            return organized(organize::set_page_boxes(model, o.pages, o.box, o.change));
          },
          [&](const E::SetTransitions& o) {
            return organized(organize::set_transitions(model, o.pages, o.transition));
          },
          [&](const E::NumberPages& o) {
            return organized(
                organize::number_pages(model, o.first_page, o.last_page, o.style, o.prefix, o.first_number));
          },
      });
}

}  // namespace vexa::engine::dispatching
