#include "cos/file_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vexa::cos {

namespace {

// Descriptors held for FileReader at most: a command that maps many files
// before it opens them must not run out of descriptors for its own files
// (a buffer mapped past the limit is read through its mapping alone).
constexpr int kMaxHeldFiles = 64;
std::atomic<int> held_files{0};

}  // namespace

// A descriptor of the file a buffer maps, until a FileReader takes it.
struct MappedFileHandle {
  std::atomic<int> fd;
  explicit MappedFileHandle(int descriptor) : fd(descriptor) {}
  MappedFileHandle(const MappedFileHandle&) = delete;
  MappedFileHandle& operator=(const MappedFileHandle&) = delete;
  ~MappedFileHandle() {
    if (const int held = fd.load(); held >= 0) {
      ::close(held);
      held_files.fetch_sub(1);
    }
  }
};

namespace {

// What a read asks for at a time once the expected size is used up.
constexpr std::size_t kChunk = std::size_t{1} << 16;

// The deleter of the buffers that map_file_bytes maps: it holds the mapped
// buffer, and its type marks the buffer as a mapping of a file, whose
// pages release_file_pages may let go (the pages of a buffer in memory
// would be lost).
struct MappedFile {
  SharedBuffer mapping;
  std::shared_ptr<MappedFileHandle> file;
  void operator()(const ByteBuffer*) {
    mapping.reset();
    file.reset();
  }
};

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
  // Room is kept past the end for the updates a save appends (untouched,
  // it costs no memory).
  std::shared_ptr<ByteBuffer> buffer = ByteBuffer::uninitialized(capacity, ByteBuffer::append_room(capacity));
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
    if (SharedBuffer mapped = ByteBuffer::map(fd, static_cast<std::size_t>(size))) {
      const ByteBuffer* buffer = mapped.get();
      // Without a descriptor of its own the buffer is only read through
      // the mapping.
      std::shared_ptr<MappedFileHandle> file;
      if (held_files.fetch_add(1) < kMaxHeldFiles) {
        if (const int descriptor = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); descriptor >= 0) {
          file = std::make_shared<MappedFileHandle>(descriptor);
        }
      }
      if (!file) held_files.fetch_sub(1);
      return SharedBuffer(buffer, MappedFile{std::move(mapped), std::move(file)});
    }
  }
  return read_file_bytes(fd, limit);
}

void release_file_pages(const SharedBuffer& buffer, std::size_t from, std::size_t to) {
  if (!buffer || std::get_deleter<MappedFile>(buffer) == nullptr) return;
  to = std::min(to, buffer->size());
  if (from >= to) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  // The mapping starts on a page boundary: the range starts on the page
  // that holds its first byte.
  const std::size_t start = page > 0 ? from / static_cast<std::size_t>(page) * static_cast<std::size_t>(page) : 0;
  ::madvise(const_cast<std::uint8_t*>(buffer->data()) + start, to - start, MADV_DONTNEED);
}

FileReader FileReader::take(const SharedBuffer& buffer) {
  FileReader reader;
  if (!buffer) return reader;
  const MappedFile* mapped = std::get_deleter<MappedFile>(buffer);
  if (mapped == nullptr || !mapped->file) return reader;
  const int fd = mapped->file->fd.exchange(-1);
  if (fd < 0) return reader;
  reader.handle_ = std::shared_ptr<MappedFileHandle>(new MappedFileHandle(fd));
  reader.fd_ = fd;
  return reader;
}

std::size_t FileReader::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace vexa::cos
