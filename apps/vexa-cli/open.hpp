// Opening documents from the command line: a command's own document
// session, the documents it opens into it, and the texts of their errors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "engine/session.hpp"
#include "render/session.hpp"
#include "run.hpp"

namespace vexa::cli {

// An input file's whole content, shared without copying by the session, the
// renderer and the command.
using SharedBytes = render::SharedFile;

// Opens the bytes as a new document of the session under the display name
// (the commands pass the input path as written; only `edit` also gives the
// file path) and answers its id. Ids start at 1 and are never reused; a
// failed opening uses none. A failure that escapes the opening as an
// exception becomes the reading failure "reading it failed unexpectedly
// ({})" with its message, or "unknown error".
std::expected<std::uint64_t, engine::OpenError> open_document(engine::Session& session,
                                                              std::string display_name,
                                                              std::optional<std::filesystem::path> path,
                                                              SharedBytes bytes);

// A plain message as it stands; a reading failure as "the file is not a
// readable PDF: {}".
std::string open_error_text(const engine::OpenError& error);

// The session error's own text.
std::string engine_error_text(const engine::Error& error);

// A new empty session; with "--root" followed by a word among the words
// (the first "--root" counts), its root is that folder's canonical path.
// Failures: "--root {}: {}" with the value as given and the system's error
// text, or "the root must be a folder".
std::expected<engine::Session, Error> session_with_root(std::span<const std::string> words);

}  // namespace vexa::cli
