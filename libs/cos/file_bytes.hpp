// Reading a file's bytes into one shared, immutable buffer without clearing
// memory first, or mapping them where the file allows it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "cos/object.hpp"

namespace vexa::cos {

// Why a file's bytes could not be had: more than the limit, or the
// system's error number.
struct FileReadError {
  enum class Kind : std::uint8_t { TooLarge, Io };
  Kind kind = Kind::Io;
  int os_error = 0;
};

// The bytes of an open file, read to its end (its size may change while it
// is read, and is 0 for pipes and devices) into memory that is filled
// without being cleared first. A file of more than `limit` bytes is
// TooLarge.
std::expected<SharedBuffer, FileReadError> read_file_bytes(int fd, std::uint64_t limit);

// A regular, non-empty file of at most `limit` bytes mapped read-only, so
// that only the parts a command uses are ever brought into memory; anything
// that cannot be mapped (a pipe, a device, an empty file) is read as
// read_file_bytes reads it. For short-lived readers: a file cut short by
// another program while it is mapped cannot be read past its new end.
std::expected<SharedBuffer, FileReadError> map_file_bytes(int fd, std::uint64_t limit);

// Lets the system take back the memory of the pages that hold bytes
// [from, to) of a buffer that map_file_bytes mapped: they are read from the
// file again when next used. Any other buffer stays as it is.
void release_file_pages(const SharedBuffer& buffer, std::size_t from, std::size_t to);

struct MappedFileHandle;

// The file behind a buffer that map_file_bytes mapped, for reads of many
// scattered pieces: a read copies the bytes from the file, where a read
// through the mapping would bring whole pages into memory and map the pages
// around them too. The first reader taken of a buffer holds its file until
// it ends; any later one, and the reader of any other buffer, is empty.
class FileReader {
 public:
  FileReader() = default;
  static FileReader take(const SharedBuffer& buffer);
  explicit operator bool() const { return handle_ != nullptr; }
  // Copies bytes [offset, offset + out.size()) of the file into `out`;
  // answers how many it copied, fewer where the file ends or cannot be
  // read.
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  std::shared_ptr<MappedFileHandle> handle_;
  int fd_ = -1;
};

}  // namespace vexa::cos
