#include "cos/file_bytes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexa::cos {

namespace {

// What a read asks for at a time once the expected size is used up.
constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

std::expected<SharedBuffer, FileReadError> read_file_bytes(int fd, std::uint64_t limit) {
  struct stat status {};
  std::uint64_t expected = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    expected = static_cast<std::uint64_t>(status.st_size);
    if (expected > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0});
  }
  // One byte more than the size is asked for, to see the end of the file
  // (or that it grew) without a second buffer in the common case.
  std::size_t capacity = static_cast<std::size_t>(expected) + 1;
  if (capacity < kChunk) capacity = kChunk;
  std::shared_ptr<ByteBuffer> buffer = ByteBuffer::uninitialized(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (used > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0});
      // The file is longer than it said: move to a buffer twice as large.
      const std::size_t larger = capacity * 2;
      std::shared_ptr<ByteBuffer> grown = ByteBuffer::uninitialized(larger);
      std::memcpy(grown->writable(), buffer->writable(), used);
      buffer = std::move(grown);
      capacity = larger;
    }
    const ssize_t n = ::read(fd, buffer->writable() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileReadError{FileReadError::Kind::Io, errno});
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0});
  buffer->shrink(used);
  return buffer;
}

std::expected<SharedBuffer, FileReadError> map_file_bytes(int fd, std::uint64_t limit) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0});
    if (SharedBuffer mapped = ByteBuffer::map(fd, static_cast<std::size_t>(size))) return mapped;
  }
  return read_file_bytes(fd, limit);
}

}  // namespace vexa::cos
