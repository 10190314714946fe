// The two fences around the files that tools read and write.
//
// 1. The session's root folder: relative paths are taken from it, and every
//    path must stay inside it once links are followed.
// 2. The file-access authority of the automation server: an optional read
//    root and an optional write root; when either was given, a kind of access
//    whose root is absent is not granted at all.
//
// Checking a path and then opening it by name would leave a gap in which a
// symbolic link could be put in its way. So the functions that open files
// (open_resolved, open_input, read_input, open_output_folder,
// resolve_output_path)
// open the checked, canonical path beneath the folder of the tightest fence
// with open_beneath, which refuses every link and `..`, and hand back the
// open descriptor or do the reading and writing through it.
//
// With no root and no authority nothing is fenced: paths are used as given.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/file_descriptor.hpp"
#include "automation/outputs.hpp"
#include "automation/tool_error.hpp"

namespace vexa::automation {

// The access a path argument asks for.
enum class PathAccess : std::uint8_t { Read, Write };

// One folder of the authority: its canonical path (links resolved, absolute),
// the same as text for messages, and the folder itself, open since the
// server started, beneath which the files are opened.
struct AuthorityRoot {
  std::filesystem::path path;
  std::string text;
  std::shared_ptr<const Fd> folder;
};

}  // namespace vexa::automation

namespace vexa::automation {

// A file an output must not replace, by identity, and how messages name it:
// the file of an open document (`document` its id) or an input of the
// running call (no document).
struct KeptFile {
  outputs::FileId id;
  std::string shown;
  std::optional<std::uint64_t> document;
};

}  // namespace vexa::automation

namespace vexa::engine {

// The session holds the authority under this name (declared in
// engine/session.hpp as the file access of the automation server).
struct FileAccess {
  std::optional<automation::AuthorityRoot> read_root;
  std::optional<automation::AuthorityRoot> write_root;
};

// The regular files the running tool call has opened for reading (declared
// in engine/session.hpp); the dispatcher keeps one per call.
struct CallInputs {
  std::vector<automation::KeptFile> files;
  // The output folders whose stale temporary files the call has removed.
  std::vector<automation::outputs::FileId> cleaned_folders;
};

}  // namespace vexa::engine

namespace vexa::automation {

using Authority = engine::FileAccess;

// An open document's file, as the session knows it.
struct OpenFile {
  std::filesystem::path path;
  std::uint64_t document = 0;
};

// What the path functions need of a session: its canonical root folder and
// its authority, each optional; the files of its open documents and the
// record of the running call's inputs (none outside a call), which outputs
// must not replace.
struct PathPolicy {
  std::optional<std::filesystem::path> root;
  std::shared_ptr<const Authority> authority;
  std::vector<OpenFile> open_files;
  std::shared_ptr<engine::CallInputs> call_inputs;

  // The policy of a session (anything with `root`, `file_access`,
  // `documents()` and `call_inputs`).
  template <class Session>
  static PathPolicy of(const Session& session) {
    PathPolicy policy{session.root, session.file_access, {}, session.call_inputs};
    for (const auto& document : session.documents()) {
      if (document.path) policy.open_files.push_back({*document.path, document.id});
    }
    return policy;
  }
};

namespace access {

// Batch discovery visits at most this many entries per batch and goes at most
// this many folder levels below a given path.
inline constexpr std::uint64_t kMaxBatchEntries = 10'000;
inline constexpr unsigned kMaxBatchDepth = 64;

// Opens one authority root: its canonical path, which must be a folder.
// Failure: "cannot open the automation {read|write} root `{text}`: {error}".
std::expected<AuthorityRoot, std::string> open_root(std::string_view text, PathAccess kind);

// The authority of the server's --automation-read-root and
// --automation-write-root options: null when both are absent, else the
// opened roots (read first; the first failure is returned).
std::expected<std::shared_ptr<const Authority>, std::string> new_authority(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root);

// The refusal of a path that holds a NUL character, or nothing. The system
// reads a path only up to its first NUL, so such a path would be checked and
// reported as one file and then opened as another; resolve_path, which every
// path argument passes through, refuses it before anything is looked up.
// Message: "{path}: a path must not contain a NUL character", the path shown
// with each NUL written as \u0000.
std::optional<std::string> nul_refusal(std::string_view path);

// Checks a resolved path against the authority: nothing when the access is
// granted, else the refusal message. `shown` is the path as the caller wrote
// it.
std::optional<std::string> check_authority(const Authority& authority, std::string_view shown,
                                           const std::filesystem::path& path, PathAccess access);

// Whether two paths have different volume prefixes: never on POSIX.
bool paths_differ(const std::filesystem::path& a, const std::filesystem::path& b);

// Applies both fences to a path argument and answers the path the tool must
// use: inside the root, the canonical path (or, when `may_be_missing`, the
// canonical deepest existing folder with the missing names appended). A path
// holding a NUL character is refused first (nul_refusal), fenced or not.
std::expected<std::filesystem::path, ToolError> resolve_path(const PathPolicy& policy, std::string_view path,
                                                             PathAccess access, bool may_be_missing);

namespace detail {

// Test hook: called with every path resolve_path answers, just before it
// answers it (an empty function turns it off). Tests change the file tree
// there, between a path's check and its use.
void after_resolve(std::function<void(const std::filesystem::path&)> hook);

}  // namespace detail

// Opens a path that resolve_path answered, beneath the tightest fence it was
// checked against (the deeper of the session root and the authority root of
// the access's kind), with `flags` and `mode`. With neither fence the path is
// opened as it is. The descriptor is the file that passed the check even if
// the path is changed afterwards. Failure: "{shown}: {error}". A regular
// file opened for reading is added to the policy's call inputs.
std::expected<Fd, ToolError> open_resolved(const PathPolicy& policy, const std::filesystem::path& resolved,
                                           PathAccess access, int flags, mode_t mode, std::string_view shown);

// An input file, resolved, checked and open for reading.
struct OpenedInput {
  std::filesystem::path path;
  Fd fd;
};

// Resolves `path` for reading (it must exist) and opens it without blocking
// on a pipe: only a regular file is accepted ("{path}: not a regular file").
std::expected<OpenedInput, ToolError> open_input(const PathPolicy& policy, std::string_view path);

// open_input, then the file's bytes up to kMaxInputBytes
// ("{path}: input exceeds 512 MiB" beyond).
std::expected<std::vector<std::uint8_t>, ToolError> read_input(const PathPolicy& policy,
                                                               std::string_view path);

// The files an output may not replace (see write_output_at).
struct KeptFiles {
  std::vector<KeptFile> files;
};

// The files of the policy's open documents (those that exist) and the
// inputs its call has read so far.
KeptFiles kept_files(const PathPolicy& policy);

// The folder an output goes into, open for reading (as the writers of
// outputs.hpp need it), the output's resolved path and file name, and the
// files the output may not replace.
struct OutputFolder {
  std::filesystem::path path;
  std::string name;
  Fd folder;
  KeptFiles kept;
};

// The refusal of an empty output path.
inline constexpr std::string_view kEmptyPath = "the path is empty: name the file to write";

// The refusal of an empty folder path.
inline constexpr std::string_view kEmptyFolder = "the folder path is empty: name the folder to write into";

// Resolves the folder `path` for writing, creates it and its missing parents
// beneath the fence and opens it: the folder of the tools that write
// several files. `path` of the answer is the folder, `name` is empty.
// Refuses an empty path (kEmptyFolder).
std::expected<OutputFolder, ToolError> open_output_dir(const PathPolicy& policy, std::string_view path);

// Resolves `path` for writing as resolve_named_output does (it may be
// missing; a link at its name is the entry written, never followed), opens
// the folder it goes into beneath the fence, creating missing folders
// beneath it when `create_folders`, and removes the temporary files that
// writers which are gone left in it (save::remove_stale_temps, once per
// folder in a call).
// Refuses an empty path (kEmptyPath) and a path whose last
// component is not a plain name ("{path}: not a file path").
std::expected<OutputFolder, ToolError> open_output_folder(const PathPolicy& policy, std::string_view path,
                                                          bool create_folders);

// How every tool writes a file that may replace one: the entry
// target.filename() of the open folder, written atomically
// (outputs::write_file_at, which also refuses a pipe, a device or a socket).
// Refused when the entry is, by identity (links followed, hard links
// included), a kept file: "{path} is the file of open document {id}; write
// to another path (doc_save saves a document over its own file)", or
// "{path} is the input file {input} of this call; choose another output".
// The file of document `own_document`, when given, may be replaced (a
// document saved over its own file).
std::expected<void, ToolError> write_output_at(int folder_fd, const KeptFiles& kept,
                                               const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes,
                                               std::optional<std::uint64_t> own_document = std::nullopt);
// The refusal write_output would give for the resolved path as things are
// now, or nothing: a tool whose output takes long to make checks its target
// first, so that a refused path costs nothing (the write checks again).
std::optional<ToolError> output_refusal(const PathPolicy& policy, const std::filesystem::path& resolved);

// The refusal of a named output that exists when the call did not set
// `overwrite` (a link at the name counts as taken), or nothing: a preflight
// before the output is made; the write checks again.
// Message: "{path} already exists; set overwrite to replace it".
std::optional<ToolError> existing_refusal(const std::filesystem::path& resolved, bool overwrite);

// The refusal of a named output that is a folder or a link to one,
// overwrite or not: "{path}: is a folder, not a file".
std::optional<ToolError> folder_refusal(const std::filesystem::path& resolved);

// Writes the named output of a tool that offers `overwrite`: when set, as
// write_output does (a link to a file at the name is itself replaced by the new file,
// what it leads to is left alone); else only while the name is free,
// created exclusively (renamed with RENAME_NOREPLACE), so that neither a
// file nor a link there before nor one that appeared since is replaced
// (existing_refusal's message).
std::expected<void, ToolError> write_named_output(const OutputFolder& folder, std::span<const std::uint8_t> bytes,
                                                  bool overwrite);

// Resolves the file a tool writes for writing (it may be missing): its
// folder as resolve_path resolves it, the name as written, so that a link at
// the name is never followed. Messages show the whole path. Refuses an empty
// path (kEmptyPath) and one whose last component is not a plain name
// ("{path}: not a file path").
std::expected<std::filesystem::path, ToolError> resolve_named_output(const PathPolicy& policy,
                                                                     std::string_view path);

// A tool's named output, checked before the bytes are made: the path as
// given, as resolve_named_output resolves it, and the call's `overwrite`
// (false for a tool that does not offer it).
struct NamedOutput {
  std::string given;
  std::filesystem::path path;
  bool overwrite = false;
};

// The rule of every tool that writes one named file: resolves the path
// (resolve_named_output) and refuses, before any work, what the write would
// refuse as things are now: a folder (folder_refusal), a kept file, a pipe,
// a device or a socket (output_refusal), and then any entry at the name
// unless `overwrite` (existing_refusal).
std::expected<NamedOutput, ToolError> check_named_output(const PathPolicy& policy, std::string_view path,
                                                         bool overwrite);

// Writes a checked named output: opens its folder beneath the fences
// (creating missing folders) and writes with write_named_output, which
// checks again. Answers the path written.
std::expected<std::filesystem::path, ToolError> write_named(const PathPolicy& policy, const NamedOutput& output,
                                                            std::span<const std::uint8_t> bytes);

// write_output_at into an output folder.
std::expected<void, ToolError> write_output(const OutputFolder& folder, const std::filesystem::path& target,
                                            std::span<const std::uint8_t> bytes,
                                            std::optional<std::uint64_t> own_document = std::nullopt);

// The command line's output files: resolves the path for writing; with
// neither root nor authority an existing path that is neither folder nor
// regular file (a terminal, a pipe) is written straight; otherwise the bytes
// are written as write_output writes them. Answers the resolved path. Tools
// write through open_output_folder and write_output instead, which never
// write into a pipe.
std::expected<std::filesystem::path, ToolError> resolve_output_path(const PathPolicy& policy,
                                                                    std::string_view path,
                                                                    std::span<const std::uint8_t> bytes);

// ---- Batch input discovery ----

// Orders paths component by component, in byte order.
struct PathOrder {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// The state of one batch's discovery, shared by all its given paths.
struct BatchDiscovery {
  // {"path", "reason": "link or special file", "status": "skipped"} records.
  std::vector<nlohmann::json> skipped;
  std::set<std::filesystem::path> seen;
  std::map<std::filesystem::path, std::string, PathOrder> files;  // path -> relative name
  std::uint64_t count = 0;
};

// Visits one path of a batch (depth 0 for a given path) and fills the state:
// regular files are taken once each, links and special files are recorded as
// skipped, folders are read (below the top level only when `recursive`).
// `left_out` is the batch's output folder, passed over below the top level.
// With a policy, folders are opened for reading beneath its fences
// (open_resolved), so that a folder swapped for a link is not listed.
std::expected<void, ToolError> discover_batch_inputs(BatchDiscovery& state, const std::filesystem::path& path,
                                                     const std::string& relative_name,
                                                     const std::filesystem::path& left_out, bool recursive,
                                                     unsigned depth, const PathPolicy* policy = nullptr);

}  // namespace access

}  // namespace vexa::automation
