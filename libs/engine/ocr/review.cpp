// Recognised words applied to an open document as one undoable step, now
// or after a review once the document is known to be unchanged.
#include "engine/ocr/review.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "engine/edit_op.hpp"

namespace vexa::engine::ocr {
namespace {

// Turns page outcomes into a single batch edit and guards a delayed apply with a stamp of the
// document's state. The caller keeps the stamp from current_stamp along with the outcomes;
// apply_review has review_state compare that stamp with the live document and only then calls
// apply_as_edit. Calling apply_as_edit directly skips the comparison.
std::uint64_t review_revisions(const OpenDocument& document) {
  return document.object_model ? document.object_model->revision_ends().size() : 0;
}

// The bytes the document renders now; none when they cannot be built.
cos::SharedBuffer review_current_bytes(const OpenDocument& document) {
  auto bytes = document.render_bytes();
  return bytes ? *bytes : nullptr;
}

}  // namespace

ReviewStamp current_stamp(const OpenDocument& document) {
  ReviewStamp stamp;
  // Null when the bytes cannot be built; such a stamp never passes review_state.
  stamp.bytes = review_current_bytes(document);
  stamp.doc = document.id;
  stamp.page_count = document.page_count();
  stamp.revisions = review_revisions(document);
  stamp.edits = document.edit_counter;
  return stamp;
}

std::expected<std::uint64_t, Error> apply_as_edit(Session& session, std::uint64_t id,
                                                  std::span<const PageOutcome> outcomes, bool replace_existing) {
  std::uint64_t total = 0;
  EditOp::Batch batch;
  batch.label = std::string(kRecognizeTextLabel);
  for (const PageOutcome& outcome : outcomes) {
    total += outcome.words.size();
    // Skipped and failed pages have no words and add no operation: outcomes of 3, 0 and 5 words
    // give two operations and a total of 8.
    if (outcome.words.empty()) continue;
    batch.ops.emplace_back(EditOp::WriteTextLayer{outcome.page, outcome.words, replace_existing});
  }
  // With nothing to write the session is not called, so the result is 0 and the id goes unchecked.
  if (batch.ops.empty()) return total;
  if (auto applied = session.apply_edit(id, EditOp(std::move(batch))); !applied) {
    return std::unexpected(applied.error());
  }
  return total;
}

std::optional<std::string> review_state(const Session& session, const ReviewStamp& stamp) {
  const OpenDocument* document = session.find(stamp.doc);
  if (!document) return std::string(kDocumentClosed);
  const cos::SharedBuffer bytes = review_current_bytes(*document);
  // The null test comes first because two failed builds would otherwise compare as equal.
  if (!bytes || bytes != stamp.bytes) return std::string(kDocumentChanged);
  if (const std::uint64_t pages = document->page_count(); pages != stamp.page_count) {
    return fmt::format("the page count changed from {} to {} since recognition started", stamp.page_count, pages);
  }
  if (const std::uint64_t revisions = review_revisions(*document); revisions != stamp.revisions) {
    return fmt::format("the document gained revisions ({} → {}) since recognition started", stamp.revisions,
                       revisions);
  }
  // An edit undone again leaves bytes that may be the stamp's own buffer.
  if (document->edit_counter != stamp.edits) return std::string(kDocumentChanged);
  return std::nullopt;
}

std::expected<std::uint64_t, std::string> apply_review(Session& session, std::uint64_t id,
                                                       std::span<const PageOutcome> outcomes,
                                                       const ReviewStamp& stamp, bool replace_existing) {
  // review_state looks up the stamp's document, not `id`, so without this test an unchanged
  // stamped document would let the words into a different one.
  if (id != stamp.doc) return std::unexpected(std::string(kOtherDocument));
  if (auto changed = review_state(session, stamp)) return std::unexpected(std::move(*changed));
  auto applied = apply_as_edit(session, id, outcomes, replace_existing);
  if (!applied) return std::unexpected(applied.error().fmt());
  return *applied;
}

}  // namespace vexa::engine::ocr
