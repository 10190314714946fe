// An open file descriptor that closes itself, and the opening of a path
// beneath an open folder so that nothing outside that folder can be reached.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string_view>
#include <utility>

namespace vexa::automation {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens `relative` (a path of plain names separated by '/'; empty for the
// folder itself) beneath the open folder `dir_fd` with `flags` and `mode`.
// No component may be `..` or a symbolic link, so the file opened is the one
// at that place beneath the folder now, even if a link was put in its way
// after the path was checked. Uses openat2 with RESOLVE_BENEATH and, where the
// kernel lacks it, opens the components one by one with O_NOFOLLOW.
// Answers the descriptor (O_CLOEXEC is added) or the errno value: ELOOP or
// ENOTDIR for a link in the way, EXDEV for a `..`.
std::expected<Fd, int> open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode = 0);

namespace detail {

// open_beneath by the component walk alone (the fallback, open to tests).
std::expected<Fd, int> open_beneath_walk(int dir_fd, std::string_view relative, int flags, mode_t mode);

// Whether open_beneath tries openat2 first (true until the kernel answers
// ENOSYS); tests turn it off to run the walk.
void use_openat2(bool on);

}  // namespace detail

}  // namespace vexa::automation
