#include "engine/ocr/backend.hpp"

#include <mutex>

namespace vexa::engine::ocr {

namespace {

// The slot and its lock; the lock is held for the whole search and load.
// The slot is never destroyed: the back end's models belong to the runtime
// library, whose own state may already be gone when the process's static
// objects are destroyed at exit.
std::mutex g_ocr_backend_mutex;
std::shared_ptr<const ::vexa::ocr::Backend>& ocr_backend_slot() {
  static auto* slot = new std::shared_ptr<const ::vexa::ocr::Backend>();
  return *slot;
}

}  // namespace

std::expected<std::shared_ptr<const ::vexa::ocr::Backend>, std::string> backend() {
  std::lock_guard lock(g_ocr_backend_mutex);
  auto& slot = ocr_backend_slot();
  if (slot) return slot;
  auto loaded = ::vexa::ocr::load_backend();
  if (!loaded) return std::unexpected(::vexa::ocr::Error::models_missing().message());
  slot = std::move(*loaded);
  return slot;
}

}  // namespace vexa::engine::ocr
