#include "save/atomic.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace vexa::save {

namespace {

// The most bytes handed to one write call (Linux moves at most about 2 GiB).
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;
// readlink's buffer: a link text is shorter than PATH_MAX (4096) bytes.
constexpr std::size_t kMaxLinkText = 4096;

// The finaliser of MurmurHash3: a bijection on 64-bit numbers that spreads
// every input bit over the output.
// Marks a new temporary file as being written: the lock stays until the
// descriptor is closed (after the rename, or when the writer dies), so a
// cleaner that can take it knows no writer is left. A file system without
// locks leaves the file unmarked, and the cleaner never takes it.
void hold_writer_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
}

std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// The length of the valid UTF-8 sequence starting at s[i], or 0 when none
// starts there (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

// Sets `out` to `s` cut to at most `limit` bytes, keeping only whole
// characters. Returns false when `s` is not valid UTF-8.
bool utf8_prefix(std::string_view s, std::size_t limit, std::string& out) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = utf8_sequence(s, i);
    if (len == 0) return false;
    i += len;
    if (i <= limit) keep = i;
  }
  out.assign(s.substr(0, keep));
  return true;
}

// `path` without its trailing slashes; a path of slashes only stays "/".
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The temporary file between its creation and the rename: closed and removed
// unless released.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // Removed while the writer's lock is still held, then closed.
    if (!released_) ::unlink(path_.c_str());  // a failure to remove it is ignored
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closes the file; the descriptor is gone whatever the result.
  int close() {
    const int rc = ::close(std::exchange(fd_, -1));
    // On Linux an interrupted close has still released the descriptor.
    return rc == 0 || errno == EINTR ? 0 : errno;
  }
  void release() { released_ = true; }

 private:
  int fd_;
  std::string path_;
  bool released_ = false;
};

std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = bytes.size() < kMaxWriteChunk ? bytes.size() : kMaxWriteChunk;
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (n == 0) return std::unexpected(Error::write_zero());
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, Error> sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(Error::io(errno));
  }
  return {};
}

// Makes the rename durable. A folder this user cannot open for reading, or a
// file system that cannot sync folders, leaves it to the system's own
// write-back; an I/O error is reported.
std::expected<void, Error> sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  auto synced = sync(fd);
  ::close(fd);
  if (!synced && (synced.error().os_error == EINVAL || synced.error().os_error == EROFS)) return {};
  return synced;
}

}  // namespace

mode_t existing_mode(int fd, const struct stat& target) {
  const mode_t mode = target.st_mode & 07777;
  struct stat own {};
  if (::fstat(fd, &own) == 0 && own.st_gid == target.st_gid) return mode;
  int rc;
  do {
    rc = ::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? mode : mode & ~kGroupAndOtherBits;
}

TempFileAt::TempFileAt(TempFileAt&& other) noexcept
    : dir_fd_(other.dir_fd_),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      released_(std::exchange(other.released_, true)) {}

TempFileAt::~TempFileAt() {
  // Removed while the writer's lock is still held, then closed.
  if (!released_) ::unlinkat(dir_fd_, name_.c_str(), 0);  // a failure to remove it is ignored
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, Error> TempFileAt::write(std::span<const std::uint8_t> bytes) {
  return write_all(fd_, bytes);
}

std::expected<void, Error> TempFileAt::finish(std::span<const std::uint8_t> bytes) {
  if (auto ok = write_all(fd_, bytes); !ok) return ok;
  // The descriptor, and with it the writer's lock, stays open until the
  // file is renamed or removed.
  return sync(fd_);
}

std::expected<TempFileAt, Error> create_temp_at(int dir_fd, std::string_view name, mode_t mode) {
  auto names = detail::TempNames::random();
  if (!names) return std::unexpected(names.error());
  const detail::Location where = detail::locate(name);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = detail::temp_file_name(where.name, names->number(attempt));
    // O_EXCL also refuses a symbolic link of that name, so nothing else is opened.
    const int fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      hold_writer_lock(fd);
      return TempFileAt(dir_fd, fd, std::move(temp));
    }
    const int err = errno;
    if (err == EEXIST) continue;
    struct stat taken {};
    if (err == EACCES && ::fstatat(dir_fd, temp.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    return std::unexpected(Error::io(err));
  }
  return std::unexpected(Error::names_taken());
}

namespace {

bool lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the entry `name` of the folder when it is a temporary file of
// this program whose writer is gone: a regular file of this user whose
// writer's lock can be taken. An empty file younger than kStaleTempAge may
// be one whose writer has not taken its lock yet, and stays.
bool remove_if_stale(int dir_fd, const char* name, std::int64_t now) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
      (held.st_size > 0 || now - held.st_mtim.tv_sec >= kStaleTempAge) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    removed = ::unlinkat(dir_fd, name, 0) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

bool is_temp_name(std::string_view name) {
  // "." + at least one byte of name + "." + 16 hex digits + kTempSuffix.
  constexpr std::size_t kHexDigits = 16;
  if (name.size() < 3 + kHexDigits + kTempSuffix.size() || name.front() != '.' || !name.ends_with(kTempSuffix))
    return false;
  const std::string_view rest = name.substr(0, name.size() - kTempSuffix.size());
  return lower_hex(rest.substr(rest.size() - kHexDigits)) && rest[rest.size() - kHexDigits - 1] == '.';
}

std::uint64_t remove_stale_temps(int dir_fd) {
  const int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return 0;
  }
  std::vector<std::string> names;
  for (std::uint64_t seen = 0; seen < kMaxTempScan; ++seen) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    if (is_temp_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t removed = 0;
  for (const std::string& name : names) removed += remove_if_stale(dir_fd, name.c_str(), now.tv_sec) ? 1 : 0;
  return removed;
}

std::expected<void, Error> sync_folder_fd(int dir_fd) {
  auto synced = sync(dir_fd);
  if (!synced && (synced.error().os_error == EINVAL || synced.error().os_error == EROFS)) return {};
  return synced;
}

std::expected<void, Error> write_atomic_at(int dir_fd, std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(Error::io(EINVAL));
  }
  const std::string target(name);
  struct stat status {};
  const bool exists = ::fstatat(dir_fd, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const bool regular = exists && S_ISREG(status.st_mode);
  if (exists && S_ISDIR(status.st_mode)) return std::unexpected(Error::io(EISDIR));
  if (regular &&
      (detail::without_write_bits(status) ||
       detail::denies_writing(::faccessat(dir_fd, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno))) {
    return std::unexpected(Error::read_only());
  }

  auto temp = create_temp_at(dir_fd, name, regular ? kReplacingCreateMode : kNewFileCreateMode);
  if (!temp) return std::unexpected(temp.error());
  if (regular) {
    const mode_t mode = existing_mode(temp->fd(), status);
    // Only an interruption is retried: the file keeps its owner-only mode otherwise.
    while (::fchmod(temp->fd(), mode) != 0 && errno == EINTR) {
    }
  }
  if (auto ok = temp->finish(bytes); !ok) return ok;
  if (::renameat(dir_fd, temp->name().c_str(), dir_fd, target.c_str()) != 0) {
    return std::unexpected(Error::io(errno));
  }
  temp->release();
  return sync_folder_fd(dir_fd);
}

std::expected<void, Error> write_atomic(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes) {
  auto names = detail::TempNames::random();
  if (!names) return std::unexpected(names.error());
  return detail::write_atomic(path.native(), bytes, &detail::effective_write_access, *names);
}

int rename_noreplace_at(int dir_fd, const std::string& from, const std::string& to, bool& linked) {
  linked = false;
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return errno;
  linked = true;
  return 0;
}

std::expected<void, Error> write_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::string& target = path.native();
  if (target.empty()) return std::unexpected(Error::io(ENOENT));
  // A taken name is refused before anything is written.
  struct stat status {};
  if (::lstat(target.c_str(), &status) == 0) return std::unexpected(Error::io(EEXIST));

  auto names = detail::TempNames::random();
  if (!names) return std::unexpected(names.error());
  const detail::Location where = detail::locate(target);
  int fd = -1;
  std::string temp_path;
  for (unsigned attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    temp_path = join(where.folder, detail::temp_file_name(where.name, names->number(attempt)));
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileCreateMode);
    if (fd >= 0) break;
    const int err = errno;
    if (err == EEXIST) continue;
    struct stat taken {};
    if (err == EACCES && ::lstat(temp_path.c_str(), &taken) == 0) continue;
    return std::unexpected(Error::io(err));
  }
  if (fd < 0) return std::unexpected(Error::names_taken());
  hold_writer_lock(fd);
  TempFile temp(fd, temp_path);
  if (auto ok = write_all(temp.fd(), bytes); !ok) return ok;
  if (auto ok = sync(temp.fd()); !ok) return ok;

  // The rename that keeps a taken name; after a hard link in its place the
  // temporary name goes with `temp`.
  bool linked = false;
  if (const int err = rename_noreplace_at(AT_FDCWD, temp.path(), target, linked); err != 0) {
    return std::unexpected(Error::io(err));
  }
  if (!linked) temp.release();
  // The writer's lock is given up only now that the file has its name.
  if (const int err = temp.close(); err != 0) return std::unexpected(Error::io(err));
  return sync_folder(where.folder);
}

namespace detail {

int effective_write_access(const char* path) {
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool denies_writing(int access_answer) {
  return access_answer == EACCES || access_answer == EPERM || access_answer == EROFS;
}

bool without_write_bits(const struct stat& status) { return (status.st_mode & kWriteBits) == 0; }

std::expected<void, Error> check_writable(const char* path, const struct stat& status, WriteAccess access) {
  if (!S_ISREG(status.st_mode)) return {};
  if (without_write_bits(status) || denies_writing(access(path))) return std::unexpected(Error::read_only());
  return {};
}

std::expected<TempNames, Error> TempNames::random() {
  std::array<std::uint8_t, 16> keys{};
  std::size_t got = 0;
  while (got < keys.size()) {
    const ssize_t n = ::getrandom(keys.data() + got, keys.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  std::uint64_t k0, k1;
  std::memcpy(&k0, keys.data(), 8);
  std::memcpy(&k1, keys.data() + 8, 8);
  return TempNames(k0, k1);
}

std::uint64_t TempNames::number(unsigned attempt) const {
  // Distinct attempts give distinct numbers: the step is odd, so key0 + n*step
  // differs for every n below 2^64, and mix64 and the xor are bijections.
  return mix64(key0_ + attempt * 0x9e3779b97f4a7c15ULL) ^ key1_;
}

Location locate(std::string_view path) {
  Location out;
  const std::string_view trimmed = strip_trailing_slashes(path);
  const std::size_t slash = trimmed.rfind('/');
  std::string_view last = trimmed;
  if (trimmed == "/") {
    last = {};  // the root: no parent, no name
    out.folder = ".";
  } else if (slash == std::string_view::npos) {
    out.folder = ".";
  } else {
    last = trimmed.substr(slash + 1);
    const std::string_view parent = strip_trailing_slashes(trimmed.substr(0, slash + 1));
    out.folder = parent.empty() ? "." : std::string(parent);
  }
  if (last.empty() || last == "." || last == ".." || !utf8_prefix(last, kMaxNameBytes, out.name)) {
    out.name = kFallbackName;
  }
  return out;
}

std::string temp_file_name(std::string_view name, std::uint64_t number) {
  return fmt::format(".{}.{:016x}{}", name, number, kTempSuffix);
}

std::expected<std::string, Error> resolve_final_links(std::string path) {
  for (unsigned hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == kMaxLinkHops) return std::unexpected(Error::io(ELOOP));
    std::array<char, kMaxLinkText> text{};
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return std::unexpected(Error::io(errno));
    if (static_cast<std::size_t>(n) == text.size()) return std::unexpected(Error::io(ENAMETOOLONG));
    const std::string_view target(text.data(), static_cast<std::size_t>(n));
    if (!target.empty() && target.front() == '/') {
      path.assign(target);
    } else {
      // Relative to the link's folder: keep everything up to the last slash.
      const std::size_t slash = path.rfind('/');
      path.resize(slash == std::string::npos ? 0 : slash + 1);
      path += target;
    }
  }
}

std::expected<void, Error> write_atomic(std::string_view path, std::span<const std::uint8_t> bytes,
                                        WriteAccess access, const TempNames& names) {
  if (path.empty()) return std::unexpected(Error::io(ENOENT));

  // A device, a pipe or a socket (the terminal, standard output, /dev/null)
  // is written straight: renaming a file over it would put a regular file in
  // its place.
  const std::string named_path(path);
  struct stat named {};
  if (::stat(named_path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
    const int out = ::open(named_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return std::unexpected(Error::io(errno));
    auto written = write_all(out, bytes);
    ::close(out);
    return written;
  }

  // A link at the path stays a link: the file it names is the one replaced.
  auto target = resolve_final_links(std::string(path));
  if (!target) return std::unexpected(target.error());

  // A target whose status cannot be read is no obstacle; the creation or the
  // rename reports what is wrong with it.
  struct stat status {};
  const bool exists = ::stat(target->c_str(), &status) == 0;
  if (exists) {
    if (auto ok = check_writable(target->c_str(), status, access); !ok) return ok;
  }

  const Location where = locate(*target);
  const mode_t create_mode = exists ? kReplacingCreateMode : kNewFileCreateMode;
  int fd = -1;
  std::string temp_path;
  for (unsigned attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    temp_path = join(where.folder, temp_file_name(where.name, names.number(attempt)));
    // O_EXCL also refuses a symbolic link of that name, so nothing else is opened.
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0) break;
    const int err = errno;
    if (err == EEXIST) continue;
    struct stat taken {};
    if (err == EACCES && ::lstat(temp_path.c_str(), &taken) == 0) continue;
    return std::unexpected(Error::io(err));
  }
  if (fd < 0) return std::unexpected(Error::names_taken());
  hold_writer_lock(fd);
  TempFile temp(fd, temp_path);

  if (exists) {
    const mode_t mode = existing_mode(temp.fd(), status);
    // Only an interruption is retried: the file keeps its owner-only mode otherwise.
    while (::fchmod(temp.fd(), mode) != 0 && errno == EINTR) {
    }
  }

  if (auto ok = write_all(temp.fd(), bytes); !ok) return ok;
  if (auto ok = sync(temp.fd()); !ok) return ok;
  if (::rename(temp.path().c_str(), target->c_str()) != 0) return std::unexpected(Error::io(errno));
  temp.release();
  if (const int err = temp.close(); err != 0) return std::unexpected(Error::io(err));

  return sync_folder(where.folder);
}

}  // namespace detail

}  // namespace vexa::save
