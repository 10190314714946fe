// Atomic replacement of a file.
//
// `write_atomic` writes the bytes to a new hidden file in the target's folder,
// flushes it to disk and renames it over the target, so that readers see
// either the old file or the complete new one. A symbolic link at the target
// path stays in place: the file it points to is replaced. A replaced file keeps
// its permission bits and group; a failure after the temporary file was
// created removes it again.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "save/error.hpp"

namespace vexa::save {

// Temporary names tried per call before giving up.
inline constexpr unsigned kNameAttempts = 16;
// The most bytes of the target's name that go into a temporary name.
inline constexpr std::size_t kMaxNameBytes = 128;
// The longest chain of symbolic links followed to the file they name (the
// kernel's own limit for one path lookup).
inline constexpr unsigned kMaxLinkHops = 40;
// Permission bits a replaced file loses when it cannot get the old group.
inline constexpr mode_t kGroupAndOtherBits = 077;
// Creation modes of the temporary file: only for the owner while a replaced
// file's permissions are still to be carried over; for a new file the usual
// mode, less the umask.
inline constexpr mode_t kReplacingCreateMode = 0600;
inline constexpr mode_t kNewFileCreateMode = 0666;
// The owner, group and other write bits: a regular file with none of them is read-only.
inline constexpr mode_t kWriteBits = 0222;

inline constexpr std::string_view kTempSuffix = ".vexa-tmp";
// The name part of temporary names when the target has no usable name.
inline constexpr std::string_view kFallbackName = "save";

// Replaces the file at `path` (or creates it) with `bytes`, atomically.
//
// Refuses, before creating anything, a target that is a regular file without
// any write bit, or one this user may not write (Error::read_only). After the
// rename the folder is synced too; an I/O error from that sync is returned
// although the target already holds the new bytes.
std::expected<void, Error> write_atomic(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes);

// Writes `bytes` as a new file at `path`, never replacing anything: the
// bytes go to a temporary file beside it, flushed, which then takes the name
// only while the name is free (anything there, a link that leads nowhere
// too, is kept, and the call fails with EEXIST), so two writers of the same
// name never replace each other's file.
//
// A writer of many new files in one folder (a split's parts) uses
// NewFilesAt (new_files.hpp), which also shares the files' flushes.
std::expected<void, Error> write_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The permission bits to give `fd`, a newly created file that is to replace
// the file whose status is `target`: the target's permission bits. When the
// new file's group differs from the target's, it first gets the target's
// group (the owner unchanged); when that fails, the group and other bits are
// cleared so that a file meant for one group does not become readable by
// another. Never fails; the caller applies the result with fchmod.
mode_t existing_mode(int fd, const struct stat& target);

// ---- Writing inside an open folder ----
//
// The same save, but the folder is an open descriptor and the target one name
// in it, so that the file lands in the folder that was opened, whatever
// happens to the folder's path meanwhile. `dir_fd` must be open for reading
// (O_RDONLY | O_DIRECTORY): it is synced after the rename.

// A temporary file created in an open folder: closed and removed again unless
// released after the rename.
class TempFileAt {
 public:
  TempFileAt(int dir_fd, int fd, std::string name) : dir_fd_(dir_fd), fd_(fd), name_(std::move(name)) {}
  TempFileAt(TempFileAt&& other) noexcept;
  TempFileAt& operator=(TempFileAt&&) = delete;
  ~TempFileAt();

  int fd() const { return fd_; }
  // The temporary file's name in the folder.
  const std::string& name() const { return name_; }
  // Writes all bytes and flushes them to the device (fsync). The file stays
  // open, its writer's lock held, until it is renamed or removed.
  std::expected<void, Error> finish(std::span<const std::uint8_t> bytes);
  // Writes all bytes without flushing them (a batch flushes them later).
  std::expected<void, Error> write(std::span<const std::uint8_t> bytes);
  // The file was renamed to its final name: nothing is left to remove.
  void release() { released_ = true; }

 private:
  int dir_fd_;
  int fd_;
  std::string name_;
  bool released_ = false;
};

// Creates "." + name part + "." + 16 hex digits + kTempSuffix exclusively in
// the folder (a link of that name is not followed), trying kNameAttempts
// fresh numbers; the name part is `name` as detail::locate cuts it. The
// writer holds an exclusive flock on the file while it lives (every writer
// of this module does), which tells remove_stale_temps that it is in use.
std::expected<TempFileAt, Error> create_temp_at(int dir_fd, std::string_view name, mode_t mode);

// An empty temporary file this young may be one whose writer has not taken
// its lock yet (seconds).
inline constexpr std::int64_t kStaleTempAge = 60;
// remove_stale_temps looks at most at this many entries of a folder.
inline constexpr std::uint64_t kMaxTempScan = 100'000;

// Whether `name` has the form of this module's temporary names.
bool is_temp_name(std::string_view name);

// Removes the temporary files of this module left in the open folder by a
// writer that is gone (a process killed while writing): entries whose name
// has the temporary form, regular files of this user, whose writer's lock
// can be taken. Another program's file, a link, or a file in use is left
// alone. Answers how many were removed; failures only leave files behind.
std::uint64_t remove_stale_temps(int dir_fd);

// Flushes a folder after a rename. A file system that cannot sync folders is
// no error.
std::expected<void, Error> sync_folder_fd(int dir_fd);

// Gives the entry `from` of the open folder the name `to` while that name is
// free (anything there, a link that leads nowhere too, is kept: EEXIST);
// 0 or the errno value. A file system without RENAME_NOREPLACE gets a hard
// link, which never replaces either; then `linked` is set, and `from`, still
// there, is for the caller to remove.
int rename_noreplace_at(int dir_fd, const std::string& from, const std::string& to, bool& linked);

// Replaces the entry `name` (one file name, no '/') of the open folder with
// `bytes`. A symbolic link at the name is not followed: the link itself is
// replaced, so nothing outside the folder is written. A replaced regular
// file keeps its permission bits and group; one without any write bit, or
// one this user may not write, is refused (Error::read_only) before anything
// is created; a folder at the name is refused as EISDIR.
std::expected<void, Error> write_atomic_at(int dir_fd, std::string_view name,
                                           std::span<const std::uint8_t> bytes);

namespace detail {

// An access check for writing: 0 when this user may write the file at the
// path, else the errno value of the refusal.
using WriteAccess = int (*)(const char* path);

// faccessat(W_OK) with the effective user and groups.
int effective_write_access(const char* path);

// Whether an access check's answer means the file is read-only for this user
// (permission denied, an immutable file, a read-only file system). Other
// answers, such as a file that vanished meanwhile, are no obstacle.
bool denies_writing(int access_answer);

// Whether none of the file's three write bits is set: a file marked read-only,
// which is refused even where the access check would let the superuser write it.
bool without_write_bits(const struct stat& status);

// The read-only refusal: a regular file (by `status`) without any write bit,
// or one that `access` says this user may not write. Other kinds of files are
// left to the rename to judge.
std::expected<void, Error> check_writable(const char* path, const struct stat& status, WriteAccess access);

// The numbers in one call's temporary names: a different 64-bit number for
// each attempt, drawn from keys chosen at random for the call.
class TempNames {
 public:
  // Keys from the system's random source.
  static std::expected<TempNames, Error> random();
  TempNames(std::uint64_t key0, std::uint64_t key1) : key0_(key0), key1_(key1) {}

  std::uint64_t number(unsigned attempt) const;

 private:
  std::uint64_t key0_;
  std::uint64_t key1_;
};

// Where the temporary files for a target path go and what they are named after.
struct Location {
  // The path's parent; "." for a path without one.
  std::string folder;
  // The path's final name when it is a normal file name in valid UTF-8,
  // otherwise kFallbackName; cut to kMaxNameBytes at a character boundary.
  std::string name;

  friend bool operator==(const Location&, const Location&) = default;
};
Location locate(std::string_view path);

// "." + name + "." + the number as 16 lower-case hex digits + kTempSuffix.
std::string temp_file_name(std::string_view name, std::uint64_t number);

// Follows symbolic links at the path's final component until it names
// something that is not a link, or nothing (a dangling link gives the path it
// points to). Relative link texts are taken from the link's own folder.
std::expected<std::string, Error> resolve_final_links(std::string path);

// write_atomic with the access check and the temporary numbers given.
std::expected<void, Error> write_atomic(std::string_view path, std::span<const std::uint8_t> bytes,
                                        WriteAccess access, const TempNames& names);

}  // namespace detail

}  // namespace vexa::save
