// The error of the atomic file save. Every text the module shows is in error.cpp.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::save {

enum class ErrorKind : std::uint8_t {
  // A system call failed; `os_error` holds its errno value.
  Io,
  // The target is a file this user may not write.
  ReadOnly,
  // Every temporary name tried already names something in the folder.
  NamesTaken,
  // A write accepted no bytes.
  WriteZero,
};

struct Error {
  ErrorKind kind = ErrorKind::Io;
  // Io: the errno value of the failing call. Zero for the other kinds.
  int os_error = 0;

  static Error io(int errno_value) { return {ErrorKind::Io, errno_value}; }
  static Error read_only() { return {ErrorKind::ReadOnly, 0}; }
  static Error names_taken() { return {ErrorKind::NamesTaken, 0}; }
  static Error write_zero() { return {ErrorKind::WriteZero, 0}; }

  // The system's kind of the error as an errno value: Io its own, ReadOnly
  // EACCES (permission denied), NamesTaken EEXIST (already exists) and
  // WriteZero EIO (the system has no kind for a write that makes no progress).
  int code() const;

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace vexa::save

template <>
struct fmt::formatter<vexa::save::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::save::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};
