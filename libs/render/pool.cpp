/*
 * Runs page jobs on background threads and hands callers a shared future for the result. A
 * submitted request is looked up by key among the kept results, then among the pending jobs, and
 * is queued when neither has it. A worker takes a job off the queue, renders it unlocked, updates
 * the shared state, and last fulfils the promise. One mutex guards the queue, the running slots,
 * the pending map and the kept results; the functions ending in _locked expect the caller to hold
 * it.
 */
#include "render/pool.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace vexa::render {
namespace {

// Identifies a job: two requests with equal keys give the same result.
using Key = std::tuple<std::uint64_t, std::uint64_t, bool, std::uint32_t, bool, bool, std::uint32_t,
                       std::uint32_t, std::uint32_t, std::uint32_t>;

Key key_of(const PageRequest& r) {
  const PixelRegion region = r.region.value_or(PixelRegion{});
  // The scale is compared by its bits, since a NaN compared as a float would break the ordering
  // the pending map relies on. The has_value flag keeps a request without a region apart from one
  // whose region equals the default.
  return {r.page,       r.option,
          r.with_text,  std::bit_cast<std::uint32_t>(r.scale),
          r.text_only,  r.region.has_value(),
          region.x,     region.y,
          region.width, region.height};
}

struct Job {
  PageRequest request;
  Key key;
  std::promise<SharedResult> promise;
  std::shared_future<SharedResult> future;
  JobControl control;
};

SharedResult error_result(std::string text) {
  auto result = std::make_shared<PageResult>();
  result->error = std::move(text);
  return result;
}

// Counts pixels alone, so a text-only result weighs 0 bytes and is limited just by the entry
// count.
std::size_t raster_bytes(const PageResult& result) {
  return result.raster ? result.raster->pixels.size() : 0;
}

}  // namespace

struct Pool::State {
  RenderBytes bytes;
  RenderSource source;
  std::size_t worker_count = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool started = false;
  bool stopping = false;
  // One queue for all workers: whichever worker is free takes the oldest
  // job, so that no worker waits while another has jobs queued.
  std::deque<std::shared_ptr<Job>> queue;
  std::vector<std::shared_ptr<Job>> running;
  std::vector<std::thread> threads;
  std::map<Key, std::shared_ptr<Job>> pending;
  // Finished results, newest last.
  std::list<std::pair<Key, SharedResult>> cache;
  std::size_t cache_bytes = 0;

  void start_locked();
  void work(std::size_t index);
  void keep_locked(const Key& key, const SharedResult& result);
};

void Pool::State::start_locked() {
  started = true;
  // Sized before the threads start, because each worker writes its own slot by index. The new
  // threads then wait on the mutex until submit lets go of it.
  running.resize(worker_count);
  threads.reserve(worker_count);
  for (std::size_t i = 0; i < worker_count; ++i) threads.emplace_back([this, i] { work(i); });
}

void Pool::State::keep_locked(const Key& key, const SharedResult& result) {
  const std::size_t size = raster_bytes(*result);
  // A raster over the whole budget would push out every kept result and then itself.
  if (size > kPoolCacheBytes) return;
  cache.emplace_back(key, result);
  cache_bytes += size;
  // Eight rasters of 4,000,000 bytes fit in the 33,554,432 allowed; a ninth makes 36,000,000 and
  // drops the oldest. The newest fits by itself, so the loop ends before reaching it.
  while (cache.size() > kPoolCacheEntries || cache_bytes > kPoolCacheBytes) {
    cache_bytes -= raster_bytes(*cache.front().second);
    cache.pop_front();
  }
}

void Pool::State::work(std::size_t index) {
  const std::string name = fmt::format("vexa-render-{}", index);
  pthread_setname_np(pthread_self(), name.c_str());
  // Each worker parses the document once, on its first job.
  std::optional<RenderSession> session;
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      // Tested before the queue is touched, so jobs still queued at shutdown are left to the
      // destructor.
      if (stopping) return;
      job = std::move(queue.front());
      queue.pop_front();
      running[index] = job;
    }
    if (!session) session.emplace(bytes, source);
    // The limit counts from here, so neither the wait in the queue nor the first parse uses it up.
    job->control.deadline = std::chrono::steady_clock::now() + kPoolJobTimeLimit;
    auto result = std::make_shared<const PageResult>(session->render(job->request, &job->control));
    {
      std::lock_guard lock(mutex);
      running[index].reset();
      // Leaving pending and entering the cache happen under one lock, so submit cannot miss a
      // finished job between the two. A failed result is not kept, and the next equal request
      // renders again.
      pending.erase(job->key);
      if (!result->failed()) keep_locked(job->key, result);
    }
    job->promise.set_value(std::move(result));
  }
}

Pool::Pool(RenderBytes bytes, RenderSource source, std::size_t workers) : state_(std::make_shared<State>()) {
  state_->bytes = std::move(bytes);
  state_->source = std::move(source);
  state_->worker_count = std::min(workers, kPoolMaxWorkers);
}

Pool::~Pool() {
  State& s = *state_;
  std::vector<std::shared_ptr<Job>> abandoned;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (auto& job : s.running) {
      if (job) job->control.cancel = 1;
    }
    for (auto& job : s.queue) abandoned.push_back(std::move(job));
    s.queue.clear();
  }
  s.wake.notify_all();
  for (std::thread& thread : s.threads) thread.join();
  // Without a value, holders of these futures would get a broken_promise exception instead of an
  // error result.
  for (auto& job : abandoned) job->promise.set_value(error_result("the render pool was stopped"));
}

std::shared_future<SharedResult> Pool::submit(const PageRequest& request) {
  State& s = *state_;
  const Key key = key_of(request);
  std::shared_future<SharedResult> future;
  {
    std::lock_guard lock(s.mutex);
    for (const auto& [kept_key, result] : s.cache) {
      if (kept_key == key) {
        std::promise<SharedResult> done;
        done.set_value(result);
        return done.get_future().share();
      }
    }
    if (auto it = s.pending.find(key); it != s.pending.end()) return it->second->future;
    if (s.worker_count == 0 || s.stopping) {
      std::promise<SharedResult> done;
      done.set_value(error_result("the render pool is idle"));
      return done.get_future().share();
    }
    if (!s.started) s.start_locked();
    auto job = std::make_shared<Job>();
    job->request = request;
    job->key = key;
    job->future = job->promise.get_future().share();
    s.queue.push_back(job);
    s.pending.emplace(key, job);
    future = job->future;
  }
  s.wake.notify_one();
  return future;
}

SharedResult Pool::cached(const PageRequest& request) const {
  const Key key = key_of(request);
  std::lock_guard lock(state_->mutex);
  for (const auto& [kept_key, result] : state_->cache) {
    if (kept_key == key) return result;
  }
  return nullptr;
}

std::size_t Pool::workers() const { return state_->worker_count; }
const RenderSource& Pool::source() const { return state_->source; }

std::size_t Pool::default_workers() {
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 3;
  return std::clamp<std::size_t>(processors - 1, 1, kPoolMaxWorkers);
}

}  // namespace vexa::render
