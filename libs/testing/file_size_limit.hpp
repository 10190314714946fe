#pragma once

#include <sys/resource.h>

#include <csignal>

namespace vexa::testing {

// While it lives, this process may write at most `bytes` bytes to any one
// file: a write past that fails (with EFBIG) rather than ending the
// process, as SIGXFSZ is ignored meanwhile. Both are put back at its end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    active_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit was set (a test asserts it before relying on it).
  bool active() const { return active_; }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
  bool active_ = false;
};

}  // namespace vexa::testing
