// The files that tools write and read, and the small path services the tool
// handlers share. The operations take paths that the caller has resolved and
// authorised already (file_access.hpp); the writers also come in forms that
// take an open folder, which file_access.hpp uses to write beneath a fence.
//
// Every writer puts the bytes into a new temporary file in the target's
// folder, flushes it, renames it into place and then flushes the folder, so
// that a reader sees the old file or the whole new one, and a failed write
// leaves the target untouched.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/tool_error.hpp"
#include "cos/object.hpp"

namespace vexa::automation::outputs {

// Inputs are read up to this many bytes (512 MiB).
inline constexpr std::uint64_t kMaxInputBytes = 536'870'912;
// free_output_name numbers its candidates up to this.
inline constexpr unsigned kLastFreeNameNumber = 9999;
// unique_output_path numbers its candidates up to this.
inline constexpr unsigned kLastUniqueNameNumber = 10000;

// ---- Reading ----

// Why an input could not be read.
struct ReadError {
  enum class Kind : std::uint8_t { Io, TooLarge, NotRegular };
  Kind kind = Kind::Io;
  int os_error = 0;  // Io: the errno value

  // "input exceeds 512 MiB", "not a regular file", or the system's text.
  std::string fmt() const;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The open flags for an input: reading, and not waiting for a writer when the
// path is a pipe (the flag is cleared again once the file is known to be a
// regular file).
int input_open_flags();

// Reads an open input: it must be a regular file of at most kMaxInputBytes,
// and no more than that is read even if the file grows meanwhile.
std::expected<std::vector<std::uint8_t>, ReadError> read_limited_fd(int fd);

// read_limited_fd for a document: the same checks, the bytes read into one
// shared buffer that is filled without being cleared first.
std::expected<cos::SharedBuffer, ReadError> read_document_fd(int fd);

// read_limited_fd with another limit (a font file, for instance, is read up
// to its own smaller limit).
std::expected<std::vector<std::uint8_t>, ReadError> read_limited_fd(int fd, std::uint64_t limit);

// Opens the path for reading (input_open_flags) and reads it with
// read_limited_fd.
std::expected<std::vector<std::uint8_t>, ReadError> read_limited(const std::filesystem::path& path);

// read_limited with the failure as "{path}: {reason}".
std::expected<std::vector<std::uint8_t>, ToolError> read_input(const std::filesystem::path& path);

// ---- Identity ----

// A file's identity: its device and inode, the same whatever path or hard
// link leads to it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of the file at `path`, links followed; nothing when it does
// not exist or cannot be looked at.
std::optional<FileId> file_id(const std::filesystem::path& path);
// The same for the entry `name` of an open folder.
std::optional<FileId> file_id_at(int folder_fd, const std::string& name);

// ---- Writing ----

// Replaces or creates the file at `target` atomically. Refuses a folder
// ("{path}: is a folder, not a file"), a pipe, a device or a socket, links
// followed ("{path}: not a regular file; refusing to replace it"), a path
// that ends in no plain name ("{path}: not a file path"), a regular file
// without write permission bits or that this user may not write ("{path}:
// the file is read-only; save a copy with Save As") and a folder this user
// may not write ("{folder}: the folder is read-only"). Missing folders are
// created. Tools write through access::write_output, which adds the files an
// output must not replace.
std::expected<void, ToolError> write_file(const std::filesystem::path& target,
                                          std::span<const std::uint8_t> bytes);

// write_file's save into an open folder (opened for reading): the entry
// named target.filename() in `folder_fd`. `target` is also the path shown in
// messages. A symbolic link at that name is replaced, not followed.
std::expected<void, ToolError> write_file_at(int folder_fd, const std::filesystem::path& target,
                                             std::span<const std::uint8_t> bytes);

// Writes a batch output without replacing anything: at `requested` when that
// name is free, else at "{stem} ({n}){extension}" in the same folder for n =
// 2 to kLastUniqueNameNumber, keeping the requested extension. Answers the
// path written. The folder is created when missing.
std::expected<std::filesystem::path, ToolError> unique_output_path(const std::filesystem::path& requested,
                                                                   std::span<const std::uint8_t> bytes);
// The same into an open folder; `requested` gives the name and the path shown.
std::expected<std::filesystem::path, ToolError> unique_output_at(int folder_fd,
                                                                 const std::filesystem::path& requested,
                                                                 std::span<const std::uint8_t> bytes);

// Writes an output that must still be absent: never replaces; a name taken
// meanwhile fails with "output appeared after preflight; refusing to replace
// it: {path}". The folder must exist.
std::expected<void, ToolError> replace_checked(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes);
std::expected<void, ToolError> replace_checked_at(int folder_fd, const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

// ---- Names and paths ----

// The folder joined with `name` made safe: '/', ':', '\\' and control
// characters (U+0000-U+001F, U+007F-U+009F) become '_', and a name that is
// empty or dots only gets a '_' in front.
std::filesystem::path safe_file_name(const std::filesystem::path& folder, std::string_view name);

// The first free name of "{stem}.pdf", "{stem} (2).pdf" ... "{stem}
// (9999).pdf" in the folder (each made safe). When all are taken, fails with
// "all 9999 output names are occupied" rather than answer a taken name.
// The name is only free when looked at: write to it with a writer that does
// not replace (replace_checked) when that matters.
std::expected<std::filesystem::path, ToolError> free_output_name(const std::filesystem::path& folder,
                                                                 std::string_view stem);
// The same candidates, the first for which `taken` (given the candidate's
// path) answers false: a writer that looks beneath the folder's descriptor,
// or that holds names it has not written yet, says which are taken.
std::expected<std::filesystem::path, ToolError> free_output_name(
    const std::filesystem::path& folder, std::string_view stem,
    const std::function<bool(const std::filesystem::path&)>& taken);

// Resolves a batch path that may not exist yet: the canonical deepest
// existing ancestor with the missing names appended. Fails with "broken link
// in batch path" or "invalid batch path".
std::expected<std::filesystem::path, ToolError> check_batch_path(const std::filesystem::path& path);

// Lexical normalisation: drops '.', repeated and trailing separators, and
// lets ".." remove the plain name before it; nothing when a ".." has no name
// to remove.
std::optional<std::filesystem::path> normalize_path(const std::filesystem::path& path);

// The path's last component when it is a plain name (invalid UTF-8 replaced
// by U+FFFD), else "document.pdf".
std::string file_name_or_default(const std::filesystem::path& path);

// The path as text, with bytes that are not valid UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);

}  // namespace vexa::automation::outputs

namespace vexa::automation::util {

// The volume prefix of a path: POSIX paths have none.
std::optional<std::string> path_prefix_name(const std::filesystem::path& path);

// Lexical comparison component by component (repeated and trailing
// separators and inner "." do not count; a leading "." does; ".." is
// compared as written).
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vexa::automation::util
