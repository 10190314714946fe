// Opening documents from bytes into a session, and earlier revisions of an
// open document as documents of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/session.hpp"

namespace vexa::engine {

// Opens bytes held in memory into the session under a display name; a
// fault inside the opening is a reading failure, and uses no id.
std::expected<std::uint64_t, OpenError> open_document_bytes(Session& session, std::string display_name,
                                                            std::optional<std::filesystem::path> path,
                                                            SharedFile bytes);

namespace files {

// The byte length of each saved revision of the document, oldest first
// (none for a document that cannot be edited).
std::vector<std::uint64_t> revision_ends(const OpenDocument& document);

// Opens the file as it was after revision `number` (counted from 1) as a
// new document named "{name} (revision {n}).pdf"; answers its id.
std::expected<std::uint64_t, std::string> open_revision(Session& session, std::uint64_t id,
                                                        std::uint64_t number);

}  // namespace files
}  // namespace vexa::engine
