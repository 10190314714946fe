/*
 * Checks how the inference library is looked for and opened, how its function table is read and
 * used, and how models are loaded and run. The plain tests work with temporary folders, strings
 * and a hand-made function table, and do not skip. Those on the two fixtures need a real runtime,
 * or the runtime with its models, and skip themselves when the build tree has none. Where a small
 * valid model is needed, OnnxWriter makes its bytes, which go to a file in a TempDir, through
 * Model::load and then to run as a flat list of floats with a shape.
 */
#include "ocr/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <thread>

#include "ocr/ort_api.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

using testing::OnnxWriter;
using testing::TempDir;

TEST(OcrRuntime, MissingLibraryNamesTheFirstFileLookedForAndTheLoaderText) {
  TempDir dir;
  // The second folder holds a file of the right name that is no library:
  // the error still names the first file and its loader text.
  testing::write_file(dir / "other" / kRuntimeLibrary, "not a shared object");
  const std::vector<std::filesystem::path> candidates{dir / "missing", dir / "other"};
  auto opened = ort::open_runtime(candidates);
  ASSERT_FALSE(opened);
  const Error& e = opened.error();
  EXPECT_EQ(e.kind, Error::Kind::RuntimeMissing);
  const std::string first = (dir / "missing" / kRuntimeLibrary).string();
  EXPECT_EQ(e.what, first);
  EXPECT_NE(e.detail.find(first), std::string::npos) << e.detail;
  // This text fits only the first candidate, whose folder was never made. The second file exists,
  // so the loader would have a different complaint about it.
  EXPECT_NE(e.detail.find("No such file"), std::string::npos) << e.detail;
  EXPECT_EQ(e.message(), "the text recognition runtime " + first + " could not be loaded: " + e.detail);

  // With no candidates there is no path to name, so the error carries the bare library name.
  auto none = ort::open_runtime({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Error::Kind::RuntimeMissing);
  EXPECT_EQ(none.error().what, kRuntimeLibrary);
}

// The marker's line may end in "\n", "\r\n" or the end of the file, and later lines are ignored.
// The test makes none of the folders named. The last case is one slash and
// kMaxBuildFolderMarkerBytes letters, so one byte over the limit, and is refused although it is
// absolute.
TEST(OcrRuntime, BuildFolderIsTheMarkersFirstLineWhenAbsolute) {
  struct Case {
    std::optional<std::string> marker;  // none: no marker file
    std::optional<std::filesystem::path> folder;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"/src/build/release\n", std::filesystem::path("/src/build/release")},
      {"/src/build/release", std::filesystem::path("/src/build/release")},
      {"/src/build\r\n/other\n", std::filesystem::path("/src/build")},
      {"", std::nullopt},
      {"\n/src/build\n", std::nullopt},          // the first line is empty
      {"build/release\n", std::nullopt},          // relative: no folder
      {"/" + std::string(kMaxBuildFolderMarkerBytes, 'a'), std::nullopt},  // over the limit
  };
  // Each case has its own folder, so the case without a marker cannot find one left by another.
  for (const auto& c : cases) {
    TempDir dir;
    if (c.marker) testing::write_file(dir / kBuildFolderMarker, *c.marker);
    EXPECT_EQ(build_folder_named_in(dir.path()), c.folder) << c.marker.value_or("(no marker)");
  }
}

TEST(OcrRuntime, RuntimeFoldersAreBesideTheExecutableThenTheBuildTree) {
  const auto dirs = runtime_dirs();
  ASSERT_EQ(dirs.size(), 3u);
  const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(dirs[0], exe);
  // The ".." is resolved on the text alone, so the folder need not exist: an executable in
  // /opt/x/bin gives /opt/x/lib/vexa.
  EXPECT_EQ(dirs[1], (exe / ".." / "lib" / "vexa").lexically_normal());
  EXPECT_EQ(dirs[2], std::filesystem::path(VEXA_BUILD_DIR) / "onnxruntime");
  for (const auto& d : dirs) EXPECT_TRUE(d.is_absolute()) << d;
}

// A stand-in for the runtime's table: what the environment's creation saw
// of the usage-report variable, and which environment the switch was
// called on.
struct FakeEnvRuntime {
  // The state is static because the table holds plain function pointers: the lambdas put there can
  // capture nothing. It therefore lasts from one make_env call to the next.
  static inline std::string variable_at_create;
  static inline const ort::Env* switched_off = nullptr;
  static inline bool fail_switch = false;
  static inline int released = 0;
  // Only its address is used, as the environment handle and as a status that is not null. Nothing
  // in the fake reads through either pointer.
  static inline int env_object = 0;

  // Entries not set here stay null, so make_env can call only these five.
  static ort::Api api() {
    ort::Api a{};
    a.create_env = [](int, const char*, ort::Env** out) noexcept -> ort::Status* {
      // Read at the moment of creation, since a variable set after this call would come too late
      // to count. The text is copied because a later setenv may invalidate the pointer getenv
      // returned.
      const char* value = std::getenv(ort::kTelemetryVariable);
      variable_at_create = value != nullptr ? value : "(unset)";
      *out = reinterpret_cast<ort::Env*>(&env_object);
      return nullptr;
    };
    a.disable_telemetry = [](const ort::Env* env) noexcept -> ort::Status* {
      switched_off = env;
      // A null status means success, and any other pointer is an error that error_message
      // describes.
      return fail_switch ? reinterpret_cast<ort::Status*>(&env_object) : nullptr;
    };
    a.error_message = [](const ort::Status*) noexcept { return "refused"; };
    a.release_status = [](ort::Status*) noexcept {};
    a.release_env = [](ort::Env*) noexcept { ++released; };
    return a;
  }
};

// The variable starts as "0", so finding "1" at creation proves that make_env replaces a value
// already set and does not merely fill in an absent one.
TEST(OcrRuntime, TheEnvironmentIsMadeWithUsageReportsOff) {
  ::setenv(ort::kTelemetryVariable, "0", 1);
  const ort::Api api = FakeEnvRuntime::api();
  auto env = ort::make_env(api);
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(FakeEnvRuntime::variable_at_create, "1");
  EXPECT_EQ(FakeEnvRuntime::switched_off, *env);
  EXPECT_EQ(FakeEnvRuntime::released, 0);

  // A runtime that refuses the switch is not used.
  FakeEnvRuntime::fail_switch = true;
  auto refused = ort::make_env(api);
  // Reset before the assertions, because a failing ASSERT leaves the test at once and would leave
  // the static flag set.
  FakeEnvRuntime::fail_switch = false;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "its usage reports could not be switched off: refused");
  // The environment had been created before the switch was refused, so make_env has to release it.
  // The first, successful call released none, hence exactly one.
  EXPECT_EQ(FakeEnvRuntime::released, 1);
}

TEST(OcrRuntime, TheUsageReportSwitchIsTakenFromItsPlaceInTheTable) {
  // One more than kAddSessionConfig, so that this index is still inside the table.
  std::vector<const void*> table(ort::kAddSessionConfig + 1, nullptr);
  static int marker = 0;
  table[6] = &marker;
  const ort::Api api = ort::api_from_table(table.data());
  EXPECT_EQ(reinterpret_cast<const void*>(api.disable_telemetry), &marker);
}

// When the text holds a complete quoted node name and a status message, only these two are kept,
// and the line end is dropped. Text without a name, or with a name whose quote never closes, is
// passed on whole.
TEST(OcrRuntime, StatusTextNamesTheNodeAtFault) {
  struct Case {
    const char* runtime;
    const char* shown;
  } cases[] = {
      {"Non-zero status code returned while running Reshape node. Name:'bad_reshape' Status Message: cannot "
       "reshape {4} to {3}\n",
       "in node \"bad_reshape\": cannot reshape {4} to {3}"},
      {"Load model from /m.onnx failed:Protobuf parsing failed.", "Load model from /m.onnx failed:Protobuf parsing failed."},
      {"Name:'unterminated", "Name:'unterminated"},
  };
  for (const auto& c : cases) EXPECT_EQ(ort::status_text(c.runtime), c.shown) << c.runtime;
  EXPECT_EQ(ort::status_text(nullptr), "unknown error");
}

// Only the last extension counts, so "model.onnx.bak" is refused.
TEST(OcrRuntime, OnlyOnnxAndOwnFormExtensionsAreModels) {
  TempDir dir;
  for (const char* name : {"model.txt", "model", "model.onnx.bak", "MODEL.PB"}) {
    testing::write_file(dir / name, "whatever");
    auto m = Model::load(dir / name);
    ASSERT_FALSE(m) << name;
    EXPECT_EQ(m.error().kind, Error::Kind::Load) << name;
    EXPECT_EQ(m.error().what, (dir / name).string());
    EXPECT_EQ(m.error().message(),
              fmt::format("loading {}: unknown model form (expected .onnx or .ort)", (dir / name).string()));
  }
}

class OcrRuntimeLoaded : public ::testing::Test {
 protected:
  // A skip or a fatal failure in SetUp keeps the test body from running. The second load_runtime
  // call, made for its message, is evaluated only if the first one failed.
  void SetUp() override {
    if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime (run scripts/setup)";
    ASSERT_TRUE(load_runtime()) << load_runtime().error().message();
  }
};

TEST_F(OcrRuntimeLoaded, CorruptModelsFailWithTheirPathAndTheRuntimeText) {
  TempDir dir;
  for (const char* name : {"broken.onnx", "BROKEN.ONNX", "broken.ort", "Broken.Ort"}) {
    testing::write_file(dir / name, "this is not a model");
    auto m = Model::load(dir / name);
    ASSERT_FALSE(m) << name;
    EXPECT_EQ(m.error().kind, Error::Kind::Load) << name;
    EXPECT_EQ(m.error().what, (dir / name).string());
    EXPECT_FALSE(m.error().detail.empty());
    // Getting a different text shows that the name passed the extension check, in either case of
    // letters, and that the refusal came from reading the file.
    EXPECT_NE(m.error().detail, "unknown model form (expected .onnx or .ort)");
  }
  auto missing = Model::load(dir / "absent.onnx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().what, (dir / "absent.onnx").string());
}

TEST_F(OcrRuntimeLoaded, OwnFormExtensionReadsTheFileInTheRuntimesOwnForm) {
  // The same valid ONNX bytes load under ".onnx" and are refused under
  // ".ort", which the runtime then reads as its own form.
  TempDir dir;
  // A node is given as operator, inputs, outputs and name, a tensor as name, element type and
  // dimensions. In ONNX, type 1 is float and 7 is int64.
  const std::string bytes = OnnxWriter::model({{"Identity", {"x"}, {"y"}, "copy"}}, {{"x", 1, {2}}}, {{"y", 1, {2}}});
  testing::write_file(dir / "m.onnx", bytes);
  testing::write_file(dir / "m.ORT", bytes);
  auto onnx = Model::load(dir / "m.onnx");
  ASSERT_TRUE(onnx) << onnx.error().message();
  auto own = Model::load(dir / "m.ORT");
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().kind, Error::Kind::Load);
  EXPECT_EQ(own.error().what, (dir / "m.ORT").string());
  EXPECT_NE(own.error().detail.find("ORT"), std::string::npos) << own.error().detail;
}

TEST_F(OcrRuntimeLoaded, RunAnswersEveryOutputInDeclaredOrderWithItsType) {
  TempDir dir;
  // Outputs: the input added to itself (float), its shape (int64), and a copy.
  const std::string bytes = OnnxWriter::model(
      {{"Add", {"x", "x"}, {"twice"}, "add"}, {"Shape", {"x"}, {"size"}, "shape"}, {"Identity", {"x"}, {"same"}, "id"}},
      {{"x", 1, {-1, 3}}}, {{"twice", 1, {-1, 3}}, {"size", 7, {2}}, {"same", 1, {-1, 3}}});
  testing::write_file(dir / "m.onnx", bytes);
  auto m = Model::load(dir / "m.onnx");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ((*m)->input_count(), 1u);
  // The declared shape of the first output, "twice". The -1 is a dimension left open until a run,
  // where it becomes 2 here.
  EXPECT_EQ((*m)->output_shape(), (std::vector<std::int64_t>{-1, 3}));

  const std::vector<float> input{1, 2, 3, -4, 5.5f, 0};
  const std::vector<std::int64_t> shape{2, 3};
  auto out = (*m)->run(input, shape);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0].type, ElementType::Float);
  EXPECT_EQ((*out)[0].shape, shape);
  EXPECT_EQ((*out)[0].values, (std::vector<float>{2, 4, 6, -8, 11, 0}));
  // An output that is not float still keeps its place and shape, but its values are left empty.
  EXPECT_EQ((*out)[1].type, ElementType::Other);
  EXPECT_EQ((*out)[1].shape, (std::vector<std::int64_t>{2}));
  EXPECT_TRUE((*out)[1].values.empty());
  EXPECT_EQ((*out)[2].type, ElementType::Float);
  EXPECT_EQ((*out)[2].values, input);

  // An input whose values do not fill its shape, and one the model refuses.
  auto short_input = (*m)->run(std::span(input).first(5), shape);
  ASSERT_FALSE(short_input);
  EXPECT_EQ(short_input.error(), "the input holds 5 values, its shape 6");
  // Six values do fill the shape {6}, so the count check passes and the refusal is due to the
  // rank: the model declares two dimensions.
  const std::vector<std::int64_t> wrong_rank{6};
  auto refused = (*m)->run(input, wrong_rank);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

TEST_F(OcrRuntimeLoaded, AFailingNodeIsNamedInTheRunError) {
  TempDir dir;
  // A matrix product of a 2x3 input with itself: the shapes only meet at run
  // time, where the product node fails.
  const std::string bytes = OnnxWriter::model({{"MatMul", {"x", "x"}, {"y"}, "bad_product"}},
                                              {{"x", 1, {-1, -1}}}, {{"y", 1, {-1, -1}}});
  testing::write_file(dir / "m.onnx", bytes);
  auto m = Model::load(dir / "m.onnx");
  ASSERT_TRUE(m) << m.error().message();
  const std::vector<float> input{1, 2, 3, 4, 5, 6};
  const std::vector<std::int64_t> shape{2, 3};
  auto out = (*m)->run(input, shape);
  ASSERT_FALSE(out);
  // Only the beginning is compared, in the form status_text gives, as the rest is the runtime's
  // own wording.
  EXPECT_TRUE(out.error().starts_with("in node \"bad_product\": ")) << out.error();
}

class OcrRuntimeModels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_models()) GTEST_SKIP() << "the build tree has no models or runtime (run scripts/setup)";
  }
  // Repeatable values between -0.5 and 0.5, starting 0, 0.18, so that runs on the same length get
  // the same input.
  static std::vector<float> pattern(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.5f;
    return v;
  }
};

TEST_F(OcrRuntimeModels, DetectionAndRecognitionModelsRunOnSmallTensors) {
  set_intra_op_threads(1);
  auto det = Model::load(testing::build_models() / "text-detection.onnx");
  // Set back before the assertion, which could otherwise leave the test with the setting still at
  // 1 for later loads.
  set_intra_op_threads(0);
  ASSERT_TRUE(det) << det.error().message();
  EXPECT_EQ((*det)->input_count(), 1u);
  const std::vector<std::int64_t> det_shape{1, 3, 64, 64};
  auto det_out = (*det)->run(pattern(3 * 64 * 64), det_shape);
  ASSERT_TRUE(det_out) << det_out.error();
  ASSERT_EQ(det_out->size(), 1u);
  EXPECT_EQ((*det_out)[0].type, ElementType::Float);
  EXPECT_EQ((*det_out)[0].shape, (std::vector<std::int64_t>{1, 1, 64, 64}));
  ASSERT_EQ((*det_out)[0].values.size(), 64u * 64u);
  for (float p : (*det_out)[0].values) ASSERT_TRUE(p >= 0 && p <= 1) << p;  // a probability map

  auto rec = Model::load(testing::build_models() / "text-recognition.onnx");
  ASSERT_TRUE(rec) << rec.error().message();
  const auto declared = (*rec)->output_shape();
  ASSERT_EQ(declared.size(), 3u);
  EXPECT_EQ(declared.back(), 6625);
  const std::vector<std::int64_t> rec_shape{1, 3, 48, 100};
  auto rec_out = (*rec)->run(pattern(3 * 48 * 100), rec_shape);
  ASSERT_TRUE(rec_out) << rec_out.error();
  ASSERT_EQ(rec_out->size(), 1u);
  const Tensor& t = (*rec_out)[0];
  ASSERT_EQ(t.shape.size(), 3u);
  EXPECT_EQ(t.shape[0], 1);
  // The number of steps is not pinned down, only that there is at least one, while the number of
  // classes must match the declared one.
  EXPECT_GT(t.shape[1], 0);
  EXPECT_EQ(t.shape[2], 6625);
  ASSERT_EQ(t.values.size(), static_cast<std::size_t>(t.shape[1] * t.shape[2]));
  // Each time step is a distribution over the classes.
  const float step_sum = std::accumulate(t.values.begin(), t.values.begin() + 6625, 0.0f);
  EXPECT_NEAR(step_sum, 1.0f, 1e-3f);
}

TEST_F(OcrRuntimeModels, RunsFromSeveralThreadsAgreeWithOneRun) {
  auto det = Model::load(testing::build_models() / "text-detection.onnx");
  ASSERT_TRUE(det) << det.error().message();
  const std::vector<std::int64_t> shape{1, 3, 32, 32};
  const auto input = pattern(3 * 32 * 32);
  auto expected = (*det)->run(input, shape);
  ASSERT_TRUE(expected) << expected.error();
  // Sized before the threads start, so that no element moves and each thread writes only its own,
  // without a lock.
  std::vector<std::vector<float>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop goes on changing while the thread runs.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k) {
        auto out = (*det)->run(input, shape);
        // If none of a thread's runs succeeds, its entry stays empty and fails the comparison
        // below.
        if (out) got[i] = (*out)[0].values;
      }
    });
  }
  // Joining first makes the results complete before they are read, and keeps the locals the
  // threads refer to alive until they finish.
  for (auto& t : threads) t.join();
  // Compared exactly, with no tolerance: sharing one model between threads must not change a
  // single value.
  for (const auto& g : got) EXPECT_EQ(g, (*expected)[0].values);
}

}  // namespace
}  // namespace vexa::ocr
