#include "save/new_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vexa::save {

namespace {

// The mode of a new file before the umask.
constexpr mode_t kNewFileMode = kNewFileCreateMode;

std::expected<void, Error> fsync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(Error::io(errno));
  }
  return {};
}

}  // namespace

std::expected<void, Error> NewFilesAt::stage(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (full()) return std::unexpected(Error::io(EMFILE));
  if (files_.capacity() < kMaxBatchFiles) files_.reserve(kMaxBatchFiles);
  auto temp = create_temp_at(dir_fd_, name, kNewFileMode);
  if (!temp) return std::unexpected(temp.error());
  // Written but not flushed: the flush of the whole batch follows.
  if (auto written = temp->write(bytes); !written) return written;
  files_.push_back(Staged{std::move(*temp), std::string(name)});
  return {};
}

bool NewFilesAt::holds(std::string_view name) const {
  for (const Staged& file : files_) {
    if (!file.placed && file.name == name) return true;
  }
  return false;
}

std::expected<void, FlushFailure> NewFilesAt::flush() {
  // First every file's write-back is started, then each file is flushed.
  // The first fsync then finds the whole batch's blocks allocated and
  // commits them in one journal transaction; the later ones find their
  // data written and their metadata committed already, and return at once.
  // Measured on ext4 with 1,000 one-page parts (user + system time of the
  // whole split): each file flushed before the next is made 0.85 s; batches of 64
  // flushed by fsync alone 0.48 s; with write-back started first 0.43 s
  // (and a fifth less wall time); syncfs of the folder's file system 0.45 s,
  // but that flushes every other writer's data on the disk too and ties no
  // error to a file, so it is not used. Larger batches gained little (256:
  // 0.39 s) for four times the descriptors.
  for (const Staged& file : files_) {
    // Only a start: a failure shows again in the fsync that follows.
    if (!file.flushed) ::sync_file_range(file.temp.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Staged& file = files_[i];
    if (file.flushed) continue;
    if (auto synced = fsync_fd(file.temp.fd()); !synced) {
      // The failing file and those after it are removed; the ones before
      // are on the device and may still take their names.
      while (files_.size() > i) files_.pop_back();
      return std::unexpected(FlushFailure{i, synced.error()});
    }
    file.flushed = true;
  }
  return {};
}

std::expected<void, Error> NewFilesAt::place(std::size_t index, std::string_view name) {
  if (index >= files_.size() || !files_[index].flushed || files_[index].placed) {
    return std::unexpected(Error::io(EINVAL));
  }
  Staged& file = files_[index];
  bool linked = false;
  if (const int err = rename_noreplace_at(dir_fd_, file.temp.name(), std::string(name), linked); err != 0) {
    return std::unexpected(Error::io(err));
  }
  // A temporary name left beside a link that could not be removed now is
  // removed again with the batch.
  if (!linked || ::unlinkat(dir_fd_, file.temp.name().c_str(), 0) == 0) file.temp.release();
  file.placed = true;
  return {};
}

}  // namespace vexa::save
