// The libraries that only some commands use are opened when one of their
// functions is first called, not when the program starts: the loader's
// work for them (opening, mapping, relocating some twenty libraries) was
// more than half of a short command's start. The build gives each of
// their functions an entry in the program (lazy-library-stubs.sh) whose
// first call lands here; the entry then jumps straight to the function.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The record of one entry, as the generated assembly lays it out.
struct LazyRecord {
  void* target;
  std::uint32_t library;
  std::uint32_t unused;
  char name[1];
};

constexpr std::uint32_t kMostLibraries = 64;

std::mutex opening;
std::atomic<void*> handles[kMostLibraries];

// As the loader reports a library it cannot load at start-up, and with its
// exit status: the command cannot go on without the function.
[[noreturn]] void fail(const char* what) {
  static constexpr char kPrefix[] = "vexa-cli: error while loading shared libraries: ";
  (void)!::write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

}  // namespace

extern "C" {
extern const char* const vexa_lazy_sonames[];
extern const std::uint32_t vexa_lazy_library_count;

[[gnu::visibility("hidden")]] void* vexa_lazy_bind(LazyRecord* record) {
  const std::uint32_t library = record->library;
  if (library >= vexa_lazy_library_count || library >= kMostLibraries) fail("no such library entry");
  void* handle = handles[library].load(std::memory_order_acquire);
  if (handle == nullptr) {
    const std::lock_guard lock(opening);
    handle = handles[library].load(std::memory_order_relaxed);
    if (handle == nullptr) {
      handle = ::dlopen(vexa_lazy_sonames[library], RTLD_LAZY | RTLD_LOCAL);
      if (handle == nullptr) fail(::dlerror());
      handles[library].store(handle, std::memory_order_release);
    }
  }
  ::dlerror();
  void* target = ::dlsym(handle, record->name);
  if (target == nullptr) {
    const char* why = ::dlerror();
    fail(why != nullptr ? why : record->name);
  }
  __atomic_store_n(&record->target, target, __ATOMIC_RELEASE);
  return target;
}
}
