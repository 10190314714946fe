// The check of the cross-reference entries' generations against the object
// headers they point at. An opening checks every entry of the file (its
// warnings name each disagreement); a command that reads a few objects of a
// long file may check only those.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"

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

}  // namespace vexa::cos
