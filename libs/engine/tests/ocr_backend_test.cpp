#include "engine/ocr/backend.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

namespace vexa::engine::ocr {
namespace {

const std::string kModelsMissing =
    "the text recognition models are not installed (reinstall VEXA, or set VEXA_MODELS to the folder that holds "
    "them)";

// A VEXA_MODELS folder of the test's own, removed (and the variable unset) at the end.
class OcrBackendFolder {
 public:
  OcrBackendFolder() {
    path_ = std::filesystem::temp_directory_path() / fmt::format("vexa-ocr-backend-{}", ::getpid());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    ::setenv("VEXA_MODELS", path_.c_str(), 1);
  }
  ~OcrBackendFolder() {
    ::unsetenv("VEXA_MODELS");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  void write(const char* name, std::string_view bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  void remove(const char* name) const { std::filesystem::remove(path_ / name); }

 private:
  std::filesystem::path path_;
};

// Whether a model pair lies in a folder other than the test's own (the
// build tree's models).
bool ocr_backend_models_installed() { return ::vexa::ocr::find_model_dir().has_value(); }

TEST(OcrBackendSlot, AFailedLoadAnswersModelsMissingAndIsTriedAgain) {
  OcrBackendFolder folder;
  if (!ocr_backend_models_installed()) {
    // Nothing to find, then a pair that does not load: the same message.
    auto none = backend();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), kModelsMissing);
    folder.write("text-detection.onnx", "broken");
    folder.write("text-recognition.onnx", "broken");
    auto broken = backend();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), kModelsMissing);
    GTEST_SKIP() << "no models installed: the successful load is not tried";
  }
  // A broken optional recogniser fails the whole back end, whose own error
  // (a load error naming the file) is not what the caller sees.
  folder.write("text-recognition-latin.ort", "broken");
  auto broken = backend();
  // The slot lives as long as the process: where an earlier test of the same
  // run loaded it, there is no first load left to fail.
  if (broken) GTEST_SKIP() << "the back end was loaded earlier in this process";
  EXPECT_EQ(broken.error(), kModelsMissing);
  // The slot stayed empty: with the file gone the next call loads.
  folder.remove("text-recognition-latin.ort");
  auto loaded = backend();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_NE(*loaded, nullptr);
  EXPECT_EQ((*loaded)->languages().size(), 3u);
  // Kept: a later call answers the same back end, even once the files change.
  folder.write("text-recognition-latin.ort", "broken");
  auto again = backend();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), loaded->get());
}

TEST(OcrBackendSlot, ConcurrentFirstCallersShareOneLoad) {
  if (!ocr_backend_models_installed()) GTEST_SKIP() << "no models installed";
  std::vector<const ::vexa::ocr::Backend*> got(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i] {
      if (auto b = backend()) got[i] = b->get();
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto* b : got) EXPECT_EQ(b, got[0]);
}

}  // namespace
}  // namespace vexa::engine::ocr
