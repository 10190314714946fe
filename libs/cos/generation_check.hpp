// The check of the cross-reference entries' generations against the object
// headers they point at. An opening checks every entry of the file (its
// warnings name each disagreement); a command that reads a few objects of a
// long file may check only those.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/file_bytes.hpp"
#include "cos/xref.hpp"

namespace vexa::cos {

// While one lives, the openings of this thread (Document::open) leave the
// generation check of the whole file out; generation_warnings then checks
// the objects the caller read. Scopes nest.
class GenerationsOnRead {
 public:
  GenerationsOnRead() : outer_(active_) { active_ = true; }
  ~GenerationsOnRead() { active_ = outer_; }
  GenerationsOnRead(const GenerationsOnRead&) = delete;
  GenerationsOnRead& operator=(const GenerationsOnRead&) = delete;
  static bool active() { return active_; }

 private:
  static thread_local bool active_;
  bool outer_;
};

// The warnings the whole-file check gives for these object numbers (in
// that order, each once): an in-file entry of the file's index whose
// generation disagrees with its object header's.
std::vector<std::string> generation_warnings(const Document& document, std::span<const std::uint32_t> numbers);

// The check of document::reader::check_generation over many entries, with
// the same reports in the same order, whose object headers are read a
// batch at a time through the file's reader: the stretches of the file that
// hold a batch's headers are read in a few large pieces, in the order they
// lie in the file.
class GenerationBatch {
 public:
  GenerationBatch(BytesView file, std::uint64_t header_offset, const FileReader& reader,
                  std::set<std::uint32_t>& reported, std::vector<std::string>& messages);
  // Checks the entry, now or with the rest of its batch; false once the
  // report limit has been reached (checking is to stop).
  bool add(std::uint32_t number, const XrefEntry& entry);
  // Checks the entries still waiting; false as add.
  bool finish();

 private:
  struct Pending {
    std::uint32_t number;
    XrefEntry entry;
    std::optional<std::uint16_t> generation;
  };
  // Sets the generation of the header of each pending entry at
  // at(entry) as read_object_header reads it from the file.
  template <typename At>
  void read_headers(std::span<Pending* const> items, At&& at);

  BytesView file_;
  std::uint64_t header_offset_;
  const FileReader& reader_;
  std::set<std::uint32_t>& reported_;
  std::vector<std::string>& messages_;
  std::vector<Pending> pending_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  bool stopped_ = false;
};

}  // namespace vexa::cos
