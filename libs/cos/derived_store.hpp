// The store behind Document::derived and Document::keep_derived (used by the
// object layer's own sources only).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "cos/document.hpp"

namespace vexa::cos {

// The kept states of the derived values of one file, shared by a document
// and its clones.
struct DerivedStore {
  struct Entry {
    Snapshot at;
    std::shared_ptr<const void> value;
  };
  std::mutex mutex;
  // By key, newest first.
  std::vector<std::vector<Entry>> by_key;
};

}  // namespace vexa::cos
