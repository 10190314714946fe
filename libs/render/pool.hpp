// The background render pool of one document.
//
// Worker threads ("vexa-render-{n}") each parse the document once into a
// render session of their own and run the page jobs of one shared queue,
// each taking the oldest job when it is free. Finished results are kept in
// one shared state behind a lock (at most 32 results and 32 MiB of rasters,
// the oldest dropped first),
// so that asking again for a page already rendered costs nothing. The
// workers start with the first job; a pool of 0 workers is idle and answers
// every job with an error. Dropping the pool cancels the running jobs and
// ends its workers.
#pragma once
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>

#include "render/session.hpp"

namespace vexa::render {

inline constexpr std::size_t kPoolCacheEntries = 32;
inline constexpr std::size_t kPoolCacheBytes = 32u << 20;
inline constexpr std::size_t kPoolMaxWorkers = 7;
// A page job of the pool that runs longer than this is stopped.
inline constexpr std::chrono::seconds kPoolJobTimeLimit{60};

using SharedResult = std::shared_ptr<const PageResult>;

class Pool {
 public:
  Pool(RenderBytes bytes, RenderSource source, std::size_t workers);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues the job (or joins the same job already queued) and answers its
  // result when it is done. A result kept from earlier is answered at once.
  std::shared_future<SharedResult> submit(const PageRequest& request);
  // The kept result of an earlier job, if any.
  SharedResult cached(const PageRequest& request) const;

  std::size_t workers() const;
  const RenderSource& source() const;

  // The number of workers the document engine gives a pool: the available
  // processors minus one, between 1 and 7 (3 when unknown).
  static std::size_t default_workers();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vexa::render
