#include "automation/file_descriptor.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::automation {

namespace {

// openat2 answers EAGAIN when a rename raced with a RESOLVE_BENEATH lookup;
// the lookup is tried again this many times before giving up.
constexpr unsigned kMaxBeneathRetries = 8;

// Whether the kernel has openat2; cleared on the first ENOSYS.
std::atomic<bool> g_have_openat2{true};

bool bad_component(std::string_view name) { return name == ".."; }

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Fd, int> open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (g_have_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a mode unless a file may be created.
    how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    // The path handed in has every link resolved already, so any link met now
    // was put there afterwards: refuse it rather than follow it.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    for (unsigned attempt = 0; attempt <= kMaxBeneathRetries; ++attempt) {
      const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
      if (fd >= 0) return Fd(static_cast<int>(fd));
      const int err = errno;
      if (err == EAGAIN || err == EINTR) continue;
      if (err == ENOSYS) {
        g_have_openat2.store(false, std::memory_order_relaxed);
        break;
      }
      return std::unexpected(err);
    }
    if (g_have_openat2.load(std::memory_order_relaxed)) return std::unexpected(EAGAIN);
  }
  return detail::open_beneath_walk(dir_fd, relative, flags, mode);
}

namespace detail {

void use_openat2(bool on) { g_have_openat2.store(on, std::memory_order_relaxed); }

std::expected<Fd, int> open_beneath_walk(int dir_fd, std::string_view relative, int flags, mode_t mode) {
  // Split into plain names; empty names and "." go.
  std::vector<std::string> names;
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    const std::string_view name = relative.substr(start, slash - start);
    if (bad_component(name)) return std::unexpected(EXDEV);
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = slash + 1;
  }
  if (names.empty()) {
    const int fd = ::openat(dir_fd, ".", flags | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
  }
  Fd held;
  int at = dir_fd;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int fd = ::openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    held = Fd(fd);
    at = held.get();
  }
  const int fd = ::openat(at, names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

}  // namespace detail

}  // namespace vexa::automation
