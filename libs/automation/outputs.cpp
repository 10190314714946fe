/*
 * Reads whole input files under a size limit, writes outputs through an open folder descriptor,
 * and turns requested paths into usable names. The readers check the type of the open descriptor,
 * not of the path, before any byte is read. The path-taking writers split the target, open its
 * folder and hand over to their "_at" form, which does everything relative to that descriptor.
 * write_file_at replaces an existing entry, while unique_output_at and replace_checked_at fill a
 * temporary file first and then rename it without replacing. Nothing is shared between calls, and
 * failures come back as values whose text shows paths through display.
 */
#include "automation/outputs.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "automation/file_descriptor.hpp"
#include "cos/file_bytes.hpp"
#include "save/atomic.hpp"

namespace vexa::automation::outputs {

namespace fs = std::filesystem;

namespace {

// Bytes asked of one read call beyond what the file's size promised.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// The permission bits that grant writing (owner, group, other).
constexpr mode_t kWriteBits = 0222;
// The mode of new folders and new files, before the umask.
constexpr mode_t kNewFileMode = 0666;

// The system's description of an errno value, in English.
std::string os_text(int err) { return save::Error::io(err).fmt(); }

// Copies well-formed UTF-8 sequences whole and puts U+FFFD in place of each byte that starts none.
// The lead byte gives the length, and lo and hi bound the second byte, the only one whose range
// depends on the lead.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b0 = b(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) {
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      // A lower second byte would be an overlong form of a character that fits in two bytes.
      if (b0 == 0xE0) lo = 0xA0;
      // A higher second byte would encode a surrogate, U+D800 to U+DFFF, which UTF-8 excludes.
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      // A lower second byte would be an overlong form of a character that fits in three bytes.
      if (b0 == 0xF0) lo = 0x90;
      // A higher second byte would lie above U+10FFFF, the last code point.
      if (b0 == 0xF4) hi = 0x8F;
    }
    // A len of 0 marks a byte that cannot lead a sequence. The size test must come first, since
    // the checks below index up to i + len - 1.
    bool ok = len > 0 && s.size() - i >= len;
    if (ok && len > 1) ok = b(i + 1) >= lo && b(i + 1) <= hi;
    for (std::size_t k = 2; ok && k < len; ++k) ok = (b(i + k) & 0xC0) == 0x80;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Only the lead is skipped, so the next byte is judged afresh: E2 82 41 fails at its third
      // byte and gives U+FFFD for E2, U+FFFD for the stray 82, then "A".
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// A path split lexically into its folder and its last component (trailing
// separators ignored). `folder` is empty when the path has none.
struct Split {
  std::string folder;
  std::string name;
  // True when the name can stand for an entry inside the folder; the writers need this because
  // they use the name relative to an open descriptor.
  bool plain() const { return !name.empty() && name != "." && name != ".."; }
};

// Works on the text alone, without looking at the disk. "a//b/" gives folder "a" and name "b",
// "/b" gives "/" and "b", "b" gives no folder, and "//" gives "/" with an empty name.
Split split(std::string_view path) {
  Split out;
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) {
    if (!path.empty()) out.folder = "/";
    return out;
  }
  const std::string_view trimmed = path.substr(0, end);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) {
    out.name = trimmed;
    return out;
  }
  out.name = trimmed.substr(slash + 1);
  std::size_t folder_end = slash;
  while (folder_end > 0 && trimmed[folder_end - 1] == '/') --folder_end;
  // Only separators stood before the name, so the folder is the root; left empty it would be taken
  // for the current folder.
  out.folder = folder_end == 0 ? "/" : std::string(trimmed.substr(0, folder_end));
  return out;
}

// A bare name lives in the current folder, which needs a real path before it can be created or
// opened.
fs::path folder_of(const Split& s) { return s.folder.empty() ? fs::path(".") : fs::path(s.folder); }

// ENOTDIR counts too: when something along the path is not a folder, no entry can exist below it.
bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

// Folders that exist already are no error, so callers need not look first.
std::expected<void, std::string> create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_text(ec.value()));
  return {};
}

// O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder. The error stays a bare
// errno value so that each caller can word its own message.
std::expected<Fd, int> open_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

// Renames `from` to `to` in the folder unless `to` names something already.
int rename_noreplace(int folder_fd, const std::string& from, const std::string& to) {
  bool linked = false;
  const int err = save::rename_noreplace_at(folder_fd, from, to, linked);
  // With linked set, the file has gained its new name without losing the old one, so the old name
  // is removed here.
  if (err == 0 && linked) ::unlinkat(folder_fd, from.c_str(), 0);
  return err;
}

// Links are not followed, so a dangling link still counts as occupying its name.
bool entry_exists(int folder_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Gives a finished temporary file in the same folder as the target, ready to be renamed. After a
// successful rename the caller must call release(), because the temporary name no longer belongs
// to it.
std::expected<save::TempFileAt, std::string> written_temp(int folder_fd, std::string_view name,
                                                          std::span<const std::uint8_t> bytes) {
  auto temp = save::create_temp_at(folder_fd, name, kNewFileMode);
  if (!temp) return std::unexpected(temp.error().fmt());
  if (auto ok = temp->finish(bytes); !ok) return std::unexpected(ok.error().fmt());
  return std::move(*temp);
}

// Refuses a folder that nobody may write, or that this user may not write.
bool folder_read_only(int folder_fd) {
  struct stat st {};
  // The mode bits are looked at separately because the superuser passes the access check below
  // even on a folder with no write bit set.
  if (::fstat(folder_fd, &st) == 0 && (st.st_mode & kWriteBits) == 0) return true;
  // AT_EACCESS asks for the effective user, the one the later writes run as. A failure that
  // denies_writing does not recognise is no refusal here; the write itself then reports it.
  return ::faccessat(folder_fd, ".", W_OK, AT_EACCESS) != 0 && save::detail::denies_writing(errno);
}

}  // namespace

// ---- Reading ----

std::string ReadError::fmt() const {
  switch (kind) {
    case Kind::TooLarge:
      return "input exceeds 512 MiB";
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::Io:
      break;
  }
  return os_text(os_error);
}

// O_NOCTTY keeps a terminal opened by path from becoming the controlling one, and O_CLOEXEC keeps
// the descriptor out of programs started meanwhile.
int input_open_flags() { return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC; }

namespace {

// Inputs are opened without blocking (a FIFO would otherwise hang the
// open); reading waits for data as usual.
void blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

// The type is checked before blocking() is called: on a pipe, blocking mode could leave the read
// waiting for ever.
std::expected<cos::SharedBuffer, ReadError> read_document_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ReadError{ReadError::Kind::Io, errno});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{ReadError::Kind::NotRegular, 0});
  blocking(fd);
  auto bytes = cos::read_file_bytes(fd, kMaxInputBytes);
  if (!bytes) {
    if (bytes.error().kind == cos::FileReadError::Kind::TooLarge)
      return std::unexpected(ReadError{ReadError::Kind::TooLarge, 0});
    return std::unexpected(ReadError{ReadError::Kind::Io, bytes.error().os_error});
  }
  return std::move(*bytes);
}

std::expected<std::vector<std::uint8_t>, ReadError> read_limited_fd(int fd, std::uint64_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ReadError{ReadError::Kind::Io, errno});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{ReadError::Kind::NotRegular, 0});
  // Refuses by the stated size before memory is reserved for it; the check after the loop covers a
  // file that grows later.
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return std::unexpected(ReadError{ReadError::Kind::TooLarge, 0});
  blocking(fd);

  std::vector<std::uint8_t> out;
  // The spare byte lets the end be found without growing the buffer: with a capacity of 11 for a
  // 10-byte file, the first read asks for 11 and gets 10, the second asks for 1 and gets 0.
  out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  // One byte past the limit is asked for, to tell a file that grew past it.
  const std::uint64_t want_total = limit + 1;
  for (;;) {
    const std::uint64_t left = want_total - out.size();
    if (left == 0) break;
    // Uses up the reserved space first; only a file that outgrew its stated size makes the buffer
    // grow, by up to kReadChunk a round.
    const std::size_t room = out.capacity() > out.size() ? out.capacity() - out.size() : kReadChunk;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
    const std::size_t old = out.size();
    out.resize(old + want);
    const ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0) {
      // Takes back the space added for this read, so that out again holds only bytes that were
      // really read, also when the call is retried.
      out.resize(old);
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{ReadError::Kind::Io, errno});
    }
    // A read may return fewer bytes than asked for; the size is cut to what arrived and the loop
    // asks again.
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  // The extra byte arrived. With a limit of 4 the loop stops at 5 bytes, and 5 > 4 is refused,
  // while a file of exactly 4 passes.
  if (out.size() > limit) return std::unexpected(ReadError{ReadError::Kind::TooLarge, 0});
  return out;
}

std::expected<std::vector<std::uint8_t>, ReadError> read_limited_fd(int fd) {
  return read_limited_fd(fd, kMaxInputBytes);
}

std::expected<std::vector<std::uint8_t>, ReadError> read_limited(const fs::path& path) {
  const int fd = ::open(path.c_str(), input_open_flags());
  if (fd < 0) return std::unexpected(ReadError{ReadError::Kind::Io, errno});
  const Fd file(fd);
  return read_limited_fd(file.get());
}

std::expected<std::vector<std::uint8_t>, ToolError> read_input(const fs::path& path) {
  auto bytes = read_limited(path);
  if (!bytes)
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: {}", display(path), bytes.error().fmt())));
  return std::move(*bytes);
}

// ---- Identity ----

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Flags of 0 make fstatat follow links, as stat does in file_id, so the two give equal ids for the
// same file.
std::optional<FileId> file_id_at(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, 0) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// ---- Writing ----

std::expected<void, ToolError> write_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const std::string shown = display(target);
  struct stat st {};
  // Asked before the name is checked, so that "/" or ".." is reported as a folder and not as a bad
  // file path.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected(ToolError::failed_owned(shown + ": is a folder, not a file"));
  }
  const Split parts = split(target.native());
  if (!parts.plain()) return std::unexpected(ToolError::failed_owned(shown + ": not a file path"));
  const fs::path folder = folder_of(parts);
  // A link to a read-only file is refused like the file itself.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0) {
    return std::unexpected(ToolError::failed_owned(shown + ": " + save::Error::read_only().fmt()));
  }
  // Folders are created only after the refusals above, so a target refused there leaves no new
  // folders behind.
  if (auto made = create_folders(folder); !made) {
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", display(folder), made.error())));
  }
  auto dir = open_folder(folder);
  if (!dir)
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: {}", display(folder), os_text(dir.error()))));
  return write_file_at(dir->get(), target, bytes);
}

// Can be called without write_file, so it repeats the name, folder and read-only checks against
// the descriptor. They come before the write, and the first that fails decides the message.
std::expected<void, ToolError> write_file_at(int folder_fd, const fs::path& target,
                                             std::span<const std::uint8_t> bytes) {
  const std::string shown = display(target);
  const Split parts = split(target.native());
  if (!parts.plain()) return std::unexpected(ToolError::failed_owned(shown + ": not a file path"));
  struct stat st {};
  // Looks at the entry itself. A link is neither a folder nor a regular file here, so it passes on
  // to the second look, which follows it.
  if (::fstatat(folder_fd, parts.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode))
      return std::unexpected(ToolError::failed_owned(shown + ": is a folder, not a file"));
    if (S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0) {
      return std::unexpected(ToolError::failed_owned(shown + ": " + save::Error::read_only().fmt()));
    }
  }
  // A pipe, a device or a socket (or a link to one) is never swapped for a
  // regular file: whoever reads it would lose it. A link to a folder is
  // refused as the folder it leads to.
  if (::fstatat(folder_fd, parts.name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(ToolError::failed_owned(shown + ": is a folder, not a file"));
    return std::unexpected(ToolError::failed_owned(shown + ": not a regular file; refusing to replace it"));
  }
  if (folder_read_only(folder_fd)) {
    return std::unexpected(ToolError::failed_owned(display(folder_of(parts)) + ": the folder is read-only"));
  }
  auto written = save::write_atomic_at(folder_fd, parts.name, bytes);
  if (written) return {};
  const save::Error& e = written.error();
  // A folder can take the name between the checks and the write; this gives it the same message as
  // the checks do.
  if (e.kind == save::ErrorKind::Io && e.os_error == EISDIR) {
    return std::unexpected(ToolError::failed_owned(shown + ": is a folder, not a file"));
  }
  return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", shown, e.fmt())));
}

std::expected<fs::path, ToolError> unique_output_path(const fs::path& requested,
                                                      std::span<const std::uint8_t> bytes) {
  const Split parts = split(requested.native());
  // Refuses only an empty name, as in "/" or ""; "." and ".." are refused later by
  // unique_output_at.
  if (parts.name.empty()) return std::unexpected(ToolError::failed("output has no parent"));
  const fs::path folder = folder_of(parts);
  if (auto made = create_folders(folder); !made)
    return std::unexpected(ToolError::failed_owned(made.error()));
  auto dir = open_folder(folder);
  if (!dir) return std::unexpected(ToolError::failed_owned(os_text(dir.error())));
  return unique_output_at(dir->get(), requested, bytes);
}

std::expected<fs::path, ToolError> unique_output_at(int folder_fd, const fs::path& requested,
                                                    std::span<const std::uint8_t> bytes) {
  const Split parts = split(requested.native());
  if (!parts.plain()) return std::unexpected(ToolError::failed("output has no stem"));
  // The extension stays: a requested report.txt that is taken becomes
  // "report (2).txt", never a file of another type.
  const fs::path name_path(parts.name);
  // Only the last extension is split off: "data.tar.gz" becomes "data.tar (2).gz". A name such as
  // ".txt" is all stem and becomes ".txt (2)".
  const std::string stem = name_path.stem().native();
  const std::string extension = name_path.extension().native();

  // The bytes are written once, before a name is found; each further number costs only another
  // rename.
  auto temp = written_temp(folder_fd, parts.name, bytes);
  if (!temp) return std::unexpected(ToolError::failed_owned(temp.error()));

  // Stays empty for a bare name, so the answer is "report (2).txt" and not "./report (2).txt".
  const fs::path folder = parts.folder.empty() ? fs::path() : fs::path(parts.folder);
  for (unsigned n = 1; n <= kLastUniqueNameNumber; ++n) {
    const std::string candidate = n == 1 ? parts.name : fmt::format("{} ({}){}", stem, n, extension);
    // The rename itself finds out whether the name is free. A look beforehand would leave a gap in
    // which another program could take it.
    const int err = rename_noreplace(folder_fd, temp->name(), candidate);
    if (err == 0) {
      // The temporary name is gone from here on. If the folder flush then fails, the call reports
      // an error although the file already stands under the candidate name.
      temp->release();
      if (auto synced = save::sync_folder_fd(folder_fd); !synced) {
        return std::unexpected(ToolError::failed_owned(synced.error().fmt()));
      }
      return folder / candidate;
    }
    // Some other error on an occupied name also moves on to the next number; only a failure on a
    // name that is free ends the search.
    if (err != EEXIST && !entry_exists(folder_fd, candidate)) {
      return std::unexpected(ToolError::failed_owned(os_text(err)));
    }
  }
  return std::unexpected(
      ToolError::failed_owned(fmt::format("all {} output names are occupied", kLastUniqueNameNumber)));
}

std::expected<void, ToolError> replace_checked(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const Split parts = split(path.native());
  if (parts.name.empty()) return std::unexpected(ToolError::failed("output has no parent directory"));
  auto dir = open_folder(folder_of(parts));
  if (!dir) return std::unexpected(ToolError::failed_owned(os_text(dir.error())));
  return replace_checked_at(dir->get(), path, bytes);
}

std::expected<void, ToolError> replace_checked_at(int folder_fd, const fs::path& path,
                                                  std::span<const std::uint8_t> bytes) {
  const Split parts = split(path.native());
  if (!parts.plain()) return std::unexpected(ToolError::failed_owned(os_text(EINVAL)));
  auto temp = written_temp(folder_fd, parts.name, bytes);
  if (!temp) return std::unexpected(ToolError::failed_owned(temp.error()));
  // One attempt under the exact name, with no numbering: the caller has found the name absent, and
  // the rename confirms this at the moment of writing.
  const int err = rename_noreplace(folder_fd, temp->name(), parts.name);
  if (err == EEXIST) {
    return std::unexpected(
        ToolError::failed_owned("output appeared after preflight; refusing to replace it: " + display(path)));
  }
  if (err != 0) return std::unexpected(ToolError::failed_owned(os_text(err)));
  temp->release();
  // Flushing the folder makes the new name itself durable, not just the file's bytes. On failure
  // the output is already in place.
  if (auto synced = save::sync_folder_fd(folder_fd); !synced) {
    return std::unexpected(ToolError::failed_owned(synced.error().fmt()));
  }
  return {};
}

// ---- Names and paths ----

fs::path safe_file_name(const fs::path& folder, std::string_view name) {
  std::string clean;
  clean.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // With separators replaced, the name stays a single component. A name starting with "/" would
    // otherwise make the join below drop the folder altogether.
    if (c == '/' || c == ':' || c == '\\' || c < 0x20 || c == 0x7F) {
      clean += '_';
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      clean += '_';  // U+0080 to U+009F, two bytes in UTF-8
      // Steps over the second byte, so the character gives one "_" and not two. Other characters
      // led by C2, such as C2 A9, are copied unchanged.
      ++i;
    } else {
      clean += static_cast<char>(c);
    }
  }
  // An empty name also ends up here. Without the prefix, ".." would lead to the folder's parent
  // and "" to the folder itself.
  if (clean.find_first_not_of('.') == std::string::npos) clean.insert(0, "_");
  return folder / clean;
}

std::expected<fs::path, ToolError> free_output_name(const fs::path& folder, std::string_view stem) {
  return free_output_name(folder, stem, [](const fs::path& candidate) {
    // A lookup that fails for a reason other than absence, such as a denied permission, counts as
    // taken, so a name that cannot be judged is not offered.
    struct stat st {};
    // A dangling link counts as free, as a missing name does.
    return ::stat(candidate.c_str(), &st) == 0 || !missing(errno);
  });
}

std::expected<fs::path, ToolError> free_output_name(const fs::path& folder, std::string_view stem,
                                                    const std::function<bool(const fs::path&)>& taken) {
  for (unsigned n = 1; n <= kLastFreeNameNumber; ++n) {
    // The number goes in before the name is made safe, so `taken` sees the final path: stem "a/b"
    // is tried as "a_b.pdf", then as "a_b (2).pdf".
    fs::path candidate =
        safe_file_name(folder, n == 1 ? fmt::format("{}.pdf", stem) : fmt::format("{} ({}).pdf", stem, n));
    if (!taken(candidate)) return candidate;
  }
  return std::unexpected(
      ToolError::failed_owned(fmt::format("all {} output names are occupied", kLastFreeNameNumber)));
}

// Climbs from the full path until something exists, remembering the names passed. For
// "/data/new/out.pdf" with only "/data" present it collects "out.pdf" and "new", resolves "/data"
// and appends them in reverse.
std::expected<fs::path, ToolError> check_batch_path(const fs::path& path) {
  std::string current = path.native();
  std::vector<std::string> names;
  for (;;) {
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      char buffer[PATH_MAX];
      if (::realpath(current.c_str(), buffer) == nullptr)
        return std::unexpected(ToolError::failed_owned(os_text(errno)));
      fs::path out(buffer);
      for (auto it = names.rbegin(); it != names.rend(); ++it) out /= *it;
      return normalize_path(out).value_or(out);
    }
    // Kept because the lstat below may overwrite errno.
    const int err = errno;
    // The entry is there although following it failed, so it is a link that cannot be followed;
    // writing below it could not be resolved.
    if (::lstat(current.c_str(), &st) == 0)
      return std::unexpected(ToolError::failed("broken link in batch path"));
    if (!missing(err)) return std::unexpected(ToolError::failed_owned(os_text(err)));
    const Split parts = split(current);
    // A ".." after a missing name cannot be resolved on disk, so it is refused. This also ends the
    // climb: each round removes one plain name, and "/" or "." has none left to remove.
    if (!parts.plain()) return std::unexpected(ToolError::failed("invalid batch path"));
    names.push_back(parts.name);
    current = folder_of(parts).native();
  }
}

// Works on text alone, so a ".." after a symbolic link removes the link's name and does not go to
// the parent of its target. "/a/./b/../c/" gives "/a/c", "a/.." gives an empty path, and "../a"
// gives nothing.
std::optional<fs::path> normalize_path(const fs::path& path) {
  const std::string_view text = path.native();
  const bool absolute = !text.empty() && text.front() == '/';
  // The views point into the path's own text, which outlives them; the result is copied out before
  // the return.
  std::vector<std::string_view> kept;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view name = text.substr(start, slash - start);
    start = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(name);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return fs::path(out);
}

std::string file_name_or_default(const fs::path& path) {
  const Split parts = split(path.native());
  if (!parts.plain()) return "document.pdf";
  return lossy_utf8(parts.name);
}

std::string display(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace vexa::automation::outputs

namespace vexa::automation::util {

std::optional<std::string> path_prefix_name(const std::filesystem::path&) { return std::nullopt; }

namespace {

// The root is a component of its own, so "/a" and "a" differ. The views point into `text`, which
// must outlive the result.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> out;
  if (!text.empty() && text.front() == '/') out.push_back("/");
  bool first = true;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view name = text.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) continue;
    // A leading "." counts; an inner one does not.
    if (name == "." && !(first && out.empty())) {
      first = false;
      continue;
    }
    first = false;
    out.push_back(name);
  }
  return out;
}

}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a.native()) == components(b.native());
}

}  // namespace vexa::automation::util
