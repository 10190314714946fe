// The session's redaction and sanitising edits: applying and removing
// redaction marks, removing hidden information, and the check after any
// edit that applied marks (the document is saved to a copy and its text
// read back: no glyph may be left under an applied mark).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// Records the marks it applies in `context.applied_marks` and the overlays
// in `context.redaction_overlay_ids`; XFA removal notices become warnings.
std::expected<void, Error> apply_redactions(cos::Document& model, const std::optional<PageList>& pages,
                                            EditContext& context);
std::expected<void, Error> remove_redaction_marks(cos::Document& model, EditContext& context);
// `categories` are sanitising category numbers. Removing categories that
// hold nothing is a successful no-op.
std::expected<void, Error> remove_hidden_information(cos::Document& model,
                                                     std::span<const std::uint8_t> categories,
                                                     EditContext& context);
std::expected<void, Error> sanitize_all(cos::Document& model, EditContext& context);
// Run after the dispatch of an edit that applied marks. The check saves a
// copy of `working` (whose full-save flag it clears, so that the copy's
// bytes do not depend on it) and reads the text under every applied mark.
std::expected<void, Error> verify_applied_redactions(const cos::Document& working,
                                                     const EditContext& context);

namespace review {
// The Redact annotations over every page.
std::uint64_t count_redaction_marks(const cos::Document& model);
}  // namespace review

}  // namespace vexa::engine
