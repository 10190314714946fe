// Pages per second of text recognition on 300-dpi page images: the clean
// pages of the OCR ground truth (scripts/ocr-ground-truth), then their noisy
// copies, 50 in all (VEXA_BENCH_OCR_PAGES=N for fewer), read from the folder
// VEXA_BENCH_OCR_TRUTH names (default build/ocr-truth of the checkout).
// Without that folder, or without the models, the benchmarks are skipped
// with the reason.
//   BM_OcrOneThread: one page at a time, the runtime on one thread.
//   BM_OcrAllCores: on all cores two ways, pages side by side on
//     hardware_concurrency() threads (VEXA_BENCH_OCR_THREADS=N for another
//     count), each run on one runtime thread, and one page at a time with
//     the runtime on all threads; "pages_per_second" is the faster, the
//     other two counters give each.
// Each iteration reads every page once; the images are decoded beforehand.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "create/image_pixels.hpp"
#include "ocr/backend.hpp"
#include "ocr/runtime.hpp"

#ifndef VEXA_BENCH_OCR_TRUTH_DIR
#define VEXA_BENCH_OCR_TRUTH_DIR "build/ocr-truth"
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOcrBenchPages = 50;

std::size_t ocr_bench_env_count(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

std::optional<vexa::ocr::Image> ocr_bench_read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto png = vexa::create::decode_png_samples(bytes, 1u << 24);
  if (!png) return std::nullopt;
  const auto& px = png->pixels;
  const std::size_t count = std::size_t{px.width} * px.height;
  std::vector<std::uint8_t> rgba(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &px.colour[i * static_cast<std::size_t>(px.components)];
    rgba[i * 4] = p[0];
    rgba[i * 4 + 1] = px.components == 3 ? p[1] : p[0];
    rgba[i * 4 + 2] = px.components == 3 ? p[2] : p[0];
    rgba[i * 4 + 3] = 255;
  }
  auto image = vexa::ocr::Image::create(std::move(rgba), px.width, px.height);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The page images, or why there are none.
struct OcrBenchPages {
  std::vector<vexa::ocr::Image> images;
  std::string missing;
};

const OcrBenchPages& ocr_bench_pages() {
  static const OcrBenchPages pages = [] {
    OcrBenchPages out;
    const char* env = std::getenv("VEXA_BENCH_OCR_TRUTH");
    const fs::path dir = env != nullptr ? env : VEXA_BENCH_OCR_TRUTH_DIR;
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (fs::exists(entry.path() / "clean.png")) folders.push_back(entry.path());
    if (folders.empty()) {
      out.missing = fmt::format("no OCR ground truth in {} (run scripts/ocr-ground-truth)", dir.string());
      return out;
    }
    std::sort(folders.begin(), folders.end());
    const std::size_t wanted = ocr_bench_env_count("VEXA_BENCH_OCR_PAGES", kOcrBenchPages);
    for (const char* kind : {"clean.png", "noise.png"}) {
      for (const auto& folder : folders) {
        if (out.images.size() >= wanted) break;
        if (auto image = ocr_bench_read_png(folder / kind)) out.images.push_back(std::move(*image));
      }
    }
    if (out.images.empty()) out.missing = fmt::format("no page image of {} could be read", dir.string());
    return out;
  }();
  return pages;
}

// A back end loaded with the runtime on `threads` threads (0: its own choice).
std::shared_ptr<vexa::ocr::ModelBackend> ocr_bench_backend(int threads, std::string& why) {
  vexa::ocr::set_intra_op_threads(threads);
  auto backend = vexa::ocr::load_backend();
  vexa::ocr::set_intra_op_threads(0);
  if (!backend) {
    why = backend.error().message();
    return nullptr;
  }
  return std::move(*backend);
}

// Reads the pages on `workers` threads, each taking the next unread page;
// answers the seconds taken, or nothing when a page fails.
std::optional<double> ocr_bench_read_all(const vexa::ocr::ModelBackend& backend,
                                         const std::vector<vexa::ocr::Image>& images, unsigned workers,
                                         std::string& why) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> words{0};
  std::mutex why_mutex;
  const vexa::ocr::RecognizeOptions options;
  auto work = [&] {
    for (std::size_t i = next++; i < images.size() && !failed; i = next++) {
      auto lines = backend.recognize_page(images[i], options);
      if (!lines) {
        const std::lock_guard lock(why_mutex);
        if (!failed.exchange(true)) why = lines.error().message();
        return;
      }
      for (const auto& line : *lines) words += line.size();
    }
  };
  const auto start = std::chrono::steady_clock::now();
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) return std::nullopt;
  if (words == 0) {
    why = "no word was recognised on any page";
    return std::nullopt;
  }
  return seconds;
}

void BM_OcrOneThread(benchmark::State& state) {
  const auto& pages = ocr_bench_pages();
  std::string why = pages.missing;
  auto backend = why.empty() ? ocr_bench_backend(1, why) : nullptr;
  if (!backend) {
    state.SkipWithError(why.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    auto taken = ocr_bench_read_all(*backend, pages.images, 1, why);
    if (!taken) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(*taken);
    seconds += *taken;
  }
  state.counters["pages"] = static_cast<double>(pages.images.size());
  state.counters["pages_per_second"] = static_cast<double>(pages.images.size() * state.iterations()) / seconds;
}

void BM_OcrAllCores(benchmark::State& state) {
  const auto& pages = ocr_bench_pages();
  std::string why = pages.missing;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto workers = static_cast<unsigned>(ocr_bench_env_count("VEXA_BENCH_OCR_THREADS", cores));
  auto single = why.empty() ? ocr_bench_backend(1, why) : nullptr;
  auto wide = single ? ocr_bench_backend(static_cast<int>(workers), why) : nullptr;
  if (!wide) {
    state.SkipWithError(why.c_str());
    return;
  }
  double side_by_side = 0, intra_op = 0;
  for (auto _ : state) {
    auto a = ocr_bench_read_all(*single, pages.images, workers, why);
    auto b = a ? ocr_bench_read_all(*wide, pages.images, 1, why) : std::nullopt;
    if (!b) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(std::min(*a, *b));
    side_by_side += *a;
    intra_op += *b;
  }
  const double n = static_cast<double>(pages.images.size() * state.iterations());
  state.counters["threads"] = workers;
  state.counters["pages_side_by_side_per_second"] = n / side_by_side;
  state.counters["pages_intra_op_per_second"] = n / intra_op;
  state.counters["pages_per_second"] = n / std::min(side_by_side, intra_op);
  state.SetLabel(side_by_side <= intra_op ? "faster: pages side by side" : "faster: one page on all threads");
}

BENCHMARK(BM_OcrOneThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_OcrAllCores)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
