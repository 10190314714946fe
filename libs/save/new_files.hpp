// Many new files written into one open folder, flushed together.
//
// A writer of many new files (a split's parts) gives each the same
// guarantee as write_new: no file takes its name before its bytes are on
// the device, no name that is taken is ever replaced, and a temporary file
// never outlives a failure. What it saves is the cost of flushing: a file
// flushed on its own waits for one commit of the file system's journal, and
// the next file's creation waits for that commit too. NewFilesAt writes a
// batch of temporary files first, flushes them all, and only then gives
// them their names, so that the batch shares one journal commit.
//
//   NewFilesAt batch(dir_fd);
//   batch.stage("a.pdf", bytes_a);   // a temporary file beside a.pdf, written
//   batch.stage("b.pdf", bytes_b);
//   batch.flush();                   // every staged file on the device
//   batch.place(0, "a.pdf");         // renamed, never over anything
//   batch.place(1, "b.pdf");
//   batch.clear();                   // what was not placed is removed
//   sync_folder_fd(dir_fd);          // the names made durable
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "save/atomic.hpp"
#include "save/error.hpp"

namespace vexa::save {

// The most files one batch holds open at once. Each costs a descriptor until
// it is placed, and the first flush of a batch writes them all, so the
// batch's files are on the device together; 64 keeps far below any
// descriptor limit while sharing one journal commit among enough files that
// the commit's cost hardly counts.
inline constexpr std::size_t kMaxBatchFiles = 64;

// A flush that failed: the staged file it failed for, and why. The files
// staged before it are flushed and may still be placed; that file and the
// ones after it are removed.
struct FlushFailure {
  std::size_t index = 0;
  Error error;
};

class NewFilesAt {
 public:
  // `dir_fd` stays owned by the caller and open while the batch lives.
  explicit NewFilesAt(int dir_fd) : dir_fd_(dir_fd) {}
  NewFilesAt(const NewFilesAt&) = delete;
  NewFilesAt& operator=(const NewFilesAt&) = delete;
  // Removes every temporary file that was not placed.
  ~NewFilesAt() = default;

  // How many files are staged (placed or not) since the last clear.
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  bool full() const { return files_.size() >= kMaxBatchFiles; }

  // Writes `bytes` to a new temporary file beside the name `name` (create_temp_at's
  // name, mode 0666 less the umask). Nothing is flushed and nothing takes a
  // final name yet. On failure nothing is left of this file and the files
  // staged before stay staged. Refused with EMFILE when the batch is full.
  std::expected<void, Error> stage(std::string_view name, std::span<const std::uint8_t> bytes);

  // Whether a staged file that is not placed yet was staged under `name`:
  // a writer choosing free names counts that name as taken.
  bool holds(std::string_view name) const;

  // Flushes every staged file to the device, in the order staged.
  std::expected<void, FlushFailure> flush();

  // Gives the staged file `index` the name `name` in the folder, while that
  // name is free (anything there, a dangling link too, is kept, and the
  // call fails with EEXIST; the file stays staged for another name). Only a
  // flushed file can be placed (EINVAL otherwise).
  std::expected<void, Error> place(std::size_t index, std::string_view name);

  // Removes the files that were not placed and closes all (a placed file's
  // writer's lock is given up only now); the batch is empty again.
  void clear() { files_.clear(); }

 private:
  struct Staged {
    TempFileAt temp;
    std::string name;
    bool flushed = false;
    bool placed = false;
  };
  int dir_fd_;
  std::vector<Staged> files_;
};

}  // namespace vexa::save
