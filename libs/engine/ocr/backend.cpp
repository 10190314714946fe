#include "engine/ocr/backend.hpp"

#include <mutex>

namespace vexa::engine::ocr {

namespace {

// The slot and its lock; the lock is held for the whole search and load.
std::mutex g_ocr_backend_mutex;
std::shared_ptr<const ::vexa::ocr::Backend> g_ocr_backend_slot;

}  // namespace

std::expected<std::shared_ptr<const ::vexa::ocr::Backend>, std::string> backend() {
  std::lock_guard lock(g_ocr_backend_mutex);
  if (g_ocr_backend_slot) return g_ocr_backend_slot;
  auto loaded = ::vexa::ocr::load_backend();
  if (!loaded) return std::unexpected(::vexa::ocr::Error::models_missing().message());
  g_ocr_backend_slot = std::move(*loaded);
  return g_ocr_backend_slot;
}

}  // namespace vexa::engine::ocr
