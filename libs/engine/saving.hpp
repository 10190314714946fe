// Serialising documents that are not (or not yet) open in a session: the
// form preparation every save applies, a full rewrite with the session's
// clock, and the finishing step of every document the engine builds.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// The model as a save writes it: every field's value written onto the
// field and its separate widgets, which are drawn again from it (no
// scripts run), then the values of password fields cleared, with their
// widgets redrawn, and so are the copies of them in the XFA data.
// For an update appended to the file the model stands on, `written` names
// the objects it writes; the values go onto the widgets only when one of
// those holds a value that a separate widget does not, and the password
// fields are looked for among them only, since every other object keeps
// the bytes already in the file. A document that `is_signed` says is
// signed keeps its fields' objects as they are (asked only when the values
// would be written).
std::expected<cos::Document, Error> prepare_for_save(
    const cos::Document& model, std::optional<std::span<const std::uint32_t>> written = std::nullopt,
    const std::function<bool()>& is_signed = {});

// The modification date of a save: the clock's time (the system clock when
// empty) as a PDF date; none for a time before 1970 (the file then keeps its
// old /ModDate).
std::optional<std::string> save_date(const std::function<std::int64_t()>& clock);

// The model prepared for saving and written in full with the options.
std::expected<SharedFile, Error> write_full(const cos::Document& model, const cos::SaveOptions& options);

// A full rewrite: object streams on, the program's identifier seed, the
// clock's time (the system clock when empty) as the modification date.
std::expected<SharedFile, Error> serialize_document(const std::function<std::int64_t()>& clock,
                                                    const cos::Document& model);

// Checks that the renderer reads in the bytes the `listed` pages that the
// page walk of `document` (the bytes' own object model) lists; a failure
// blames the file's page tree where the walk found it damaged.
std::expected<void, Error> check_shown_pages(const render::RenderBytes& bytes, const cos::Document& document,
                                             std::size_t listed);

// Makes the renderer read the pages the page walk lists where the two read
// the model's tree otherwise although the walk found nothing to repair (the
// renderer cannot parse the catalog, or cannot use the object stream that
// holds the tree): the catalog, the tree's root and every page are stored
// anew (pages::rewrite_tree), so that the view and every update hold them in
// plain syntax. Answers the warnings that say so; none when the two agree,
// when the renderer cannot open the bytes at all, or when the walk stopped at
// a limit. When the rewritten objects do not make the renderer agree, the
// model is left as it was and the warning says what the renderer reads.
std::vector<std::string> agree_with_renderer(cos::Document& model);

// Whether `after` is `before` with bytes appended.
bool appends_to(const SharedFile& before, const SharedFile& after);

// The object numbers the newest cross-reference section of a document
// names, ascending: for a file an incremental save wrote, the objects of
// that update.
std::vector<std::uint32_t> newest_section_numbers(const cos::Document& document);

// Serialises a newly built document and checks that the bytes open again
// with the object layer and the renderer and keep its page count.
std::expected<SharedFile, Error> finish_document(const Session& session, const cos::Document& model);

}  // namespace vexa::engine
