// Progress of long work over pages (text recognition, office export), for
// a front end that shows it: the work reports each page it has finished;
// a caller that wants to see it installs a sink on its own thread while
// the work runs. Work on other threads (a batch's workers) and work with no
// sink installed report to nobody, so tool answers never carry it.
#pragma once

#include <cstdint>
#include <functional>

namespace vexa::engine::progress {

// `done` of `total` pages of the work under way are finished.
struct PageStep {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
using PageSink = std::function<void(const PageStep&)>;

// Installs a sink for the work run on this thread while the scope lives;
// the sink in place before comes back when it ends.
class PageScope {
 public:
  explicit PageScope(PageSink sink);
  ~PageScope();
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;

 private:
  PageSink sink_;
  const PageSink* previous_;
};

// Tells this thread's sink, if any, that `done` of `total` pages are finished.
void page_done(std::uint64_t done, std::uint64_t total);

}  // namespace vexa::engine::progress
