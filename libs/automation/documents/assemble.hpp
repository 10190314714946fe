// The tools that make new documents: doc_create (blank pages, text or
// images), doc_combine (files joined in order), doc_create_multiple (files
// converted into one PDF or one PDF each), and the delivery step that hands
// a newly built document to the caller as a file, as a new open document, or
// both. The file helpers below are shared with the page extraction and split
// tools, which write new documents into a folder too.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/file_access.hpp"
#include "automation/file_descriptor.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::assemble {

// ---- The tools ----

// `from` "blank" (`pages` clamped to 1..10000, `width`, `height`), "text"
// (`text`, else the text file `path`) or "images" (`paths`, `dpi`), and an
// optional `name`. Opens the new document unsaved and answers its state.
JsonAnswer doc_create(engine::Session& session, const nlohmann::json& args);

// `paths` (two or more), per-path `pages`, `passwords` and `groups`,
// `field_conflicts` ("rename" or "merge"), `out`, `open`. Answers the
// delivery object of "Combined", with `renamed_fields` when fields were
// renamed.
JsonAnswer doc_combine(engine::Session& session, const nlohmann::json& args);

// `paths`, `mode` "combine" (with `pages`, `out`, `open`) or "separate"
// (with `out_dir`).
JsonAnswer doc_create_multiple(engine::Session& session, const nlohmann::json& args);

// Mode "separate" of doc_create_multiple: each input converted into its own
// PDF in `out_dir` under a name not yet taken; inputs that are PDFs already
// are skipped. Failures of one input go into its entry of `files`.
JsonAnswer convert_separately(engine::Session& session, const nlohmann::json& args,
                              std::span<const std::string_view> paths);

// Hands new document bytes to the caller: `out` (a file, replaced
// atomically when it exists) and `open` (default true, false once `out` was
// written). Answers {bytes, path?, document?}; an opened document has no
// path and unsaved changes.
JsonAnswer deliver_document(engine::Session& session, const nlohmann::json& args,
                            std::string_view display_name, const engine::SharedFile& bytes);

// ---- Group numbers ----

// The group numbers of doc_combine's sources: the given numbers kept, each
// source without one numbered upward from one past the largest given (from
// 0 when none is given); "group numbers are too large" when a fresh number
// would pass the largest 64-bit value.
std::expected<std::vector<std::uint64_t>, ToolError> fill_groups(
    const std::vector<std::optional<std::uint64_t>>& given);

// ---- Names ----

// A display name up to its last "." (the whole name without one; ".."
// stays ".."); may be empty.
std::string name_stem(std::string_view name);

// The last component of a path when it is a plain name (invalid UTF-8
// replaced), else empty.
std::string file_name_of(const std::filesystem::path& path);

// The file name's stem: up to its last "." unless that is its first
// character; empty without a file name.
std::string file_stem_of(const std::filesystem::path& path);

// ---- Files ----

// A file argument resolved for reading and read whole (at most 512 MiB).
struct InputFile {
  std::filesystem::path path;
  engine::SharedFile bytes;
};

// Resolves `path` for reading through the session's fences and reads it;
// failures are the path policy's or "{path}: {reason}".
std::expected<InputFile, ToolError> read_input_file(const engine::Session& session, std::string_view path);

// An output folder, created with its missing parents and open beneath the
// session's fences, and the files its outputs may not replace.
struct OutputFolder {
  std::filesystem::path path;
  Fd folder;
  access::KeptFiles kept;
};

// Resolves `path` for writing and creates it; a folder that cannot be made
// or opened fails with "{folder}: {error}".
std::expected<OutputFolder, ToolError> open_output_dir(const engine::Session& session, std::string_view path);

// Writes the bytes into the folder as "{stem}.pdf", or "{stem} ({n}).pdf"
// when that name is taken, never replacing a file (the stem made safe for a
// file name). Answers the path written.
std::expected<std::filesystem::path, ToolError> write_new_pdf(const OutputFolder& folder,
                                                              std::string_view stem,
                                                              std::span<const std::uint8_t> bytes);

}  // namespace vexa::automation::assemble
