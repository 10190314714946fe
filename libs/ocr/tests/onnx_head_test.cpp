/*
 * Checks the ONNX wire reader and the narrowing of a recogniser's last layer to chosen classes,
 * from raw bytes up to load_recognition. head_model builds a small MatMul, Add, Softmax graph, and
 * HeadShape bends one property at a time so that keep_head_classes must refuse it. The tests in
 * OnnxHeadLoaded need the inference runtime and compare real scores with expected_scores, or with
 * the full model's scores rescaled over the kept classes. Those comparisons share kInput and the
 * constants for features, steps and classes, so these must change together.
 */
#include <gtest/gtest.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <limits>
#include <numeric>

#include "ocr/model_files.hpp"
#include "ocr/onnx_head.hpp"
#include "ocr/runtime.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

using testing::OnnxWriter;
using testing::TempDir;

// The step count is left open (-1) in the models and set by the shape of each run, which lets one
// test run a single step.
constexpr std::int64_t kFeatures = 3, kSteps = 2, kClasses = 5;

// Weights [3, 5] and bias [5] with no two classes alike.
OnnxWriter::Tensor head_weights(const std::string& name = "w") {
  OnnxWriter::Tensor w{name, {kFeatures, kClasses}, {}};
  // Stored row by row: the weight of feature f for class k is at f * 5 + k. The values repeat
  // after 11 elements, but the five columns all differ, so a class taken from the wrong column
  // changes the scores.
  for (int i = 0; i < kFeatures * kClasses; ++i) w.values.push_back(0.1f * static_cast<float>((i * 7) % 11) - 0.4f);
  return w;
}
OnnxWriter::Tensor head_bias() { return {"b", {kClasses}, {0.3f, -0.2f, 0.5f, 0.0f, -0.6f}}; }

// x [1, 2, 3] -> MatMul(x, w) -> Add(., b) -> Softmax(axis) -> y [1, 2, 5]: the
// weights an initializer, the bias a Constant node.
struct HeadShape {
  // The defaults describe a head that can be narrowed.
  std::int64_t axis = -1;
  bool softmax = true;
  bool weights_used_twice = false;
  bool second_output = false;
};
// Declared ahead to carry the default argument, which the definition below may not repeat.
std::string head_model(const HeadShape& shape = {});

// The head with weights whose dimensions claim more values than any data
// could hold, where their product wraps around.
std::string head_model_with_huge_weights() {
  OnnxWriter::Tensor w = head_weights();
  // 2^62 * 4 is 2^64, which is 0 in 64 bits, so a check on the wrapped product would find that 0
  // values fit. The tensor still holds 15.
  w.dims = {std::int64_t{1} << 62, 4};
  std::vector<OnnxWriter::Node> nodes{
      {"Constant", {}, {"b"}, "bias", {}, head_bias()},
      {"MatMul", {"x", "w"}, {"m"}, "matmul"},
      {"Add", {"m", "b"}, {"a"}, "add"},
      {"Softmax", {"a"}, {"y"}, "head", {{"axis", -1}}},
  };
  return OnnxWriter::model(nodes, {{"x", 1, {1, -1, kFeatures}}}, {{"y", 1, {1, -1, kClasses}}}, 13, {w});
}

std::string head_model(const HeadShape& shape) {
  std::vector<OnnxWriter::Node> nodes{
      {"Constant", {}, {"b"}, "bias", {}, head_bias()},
      {"MatMul", {"x", "w"}, {"m"}, "matmul"},
      {"Add", {"m", "b"}, {"a"}, "add"},
      {shape.softmax ? "Softmax" : "Relu", {"a"}, {"y"}, "head", {{"axis", shape.axis}}},
  };
  // Relu has no axis attribute. This must run before the Identity node is appended, while back()
  // is still the head.
  if (!shape.softmax) nodes.back().ints.clear();
  std::vector<OnnxWriter::ValueInfo> outputs{{"y", 1, {1, -1, kClasses}}};
  // Nothing reads w_copy. The node is there to give w a second reader, which narrowed weights
  // would break.
  if (shape.weights_used_twice) nodes.push_back({"Identity", {"w"}, {"w_copy"}, "copy"});
  if (shape.second_output) outputs.push_back({"m", 1, {1, -1, kClasses}});
  return OnnxWriter::model(nodes, {{"x", 1, {1, -1, kFeatures}}}, outputs, 13, {head_weights()});
}

const std::vector<float> kInput{0.5f, -1.0f, 2.0f, 1.5f, 0.25f, -0.75f};

// The head's scores of kInput by hand, each step's softmax over `keep`.
std::vector<float> expected_scores(const std::vector<std::size_t>& keep) {
  // Recomputes the layer in double precision, apart from the runtime. For step 0 and class 0 the
  // logit is 0.3 + 0.5 * -0.4 + -1 * -0.2 + 2 * 0 = 0.3. Scores come out step by step, in the
  // order of keep.
  const auto w = head_weights().values;
  const auto b = head_bias().values;
  std::vector<float> out;
  for (std::int64_t t = 0; t < kSteps; ++t) {
    std::vector<double> logits;
    for (std::size_t k : keep) {
      double v = b[k];
      for (std::int64_t f = 0; f < kFeatures; ++f) v += kInput[t * kFeatures + f] * w[f * kClasses + k];
      logits.push_back(v);
    }
    double sum = 0;
    for (double v : logits) sum += std::exp(v);
    for (double v : logits) out.push_back(static_cast<float>(std::exp(v) / sum));
  }
  return out;
}

// A view without a copy: the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(OnnxWire, MalformedMessagesAreRefused) {
  // Lengths are given because one case starts with a zero byte, which would end a plain C string.
  // The first literal is split because a, b and c are hex digits and would be read into the \x05
  // escape. A tag is the field number times 8 plus the wire type, so 0x0B is field 1 with type 3.
  const std::string cases[] = {
      std::string("\x0A\x05" "abc", 5),         // a length past the end
      std::string("\x0B", 1),                   // wire type 3 (groups)
      std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12),  // a varint of eleven bytes
      std::string("\x00\x01", 2),               // field number 0
      std::string("\x0D\x01\x02", 3),           // a 32-bit value cut short
  };
  for (const auto& c : cases) EXPECT_FALSE(onnx::read_fields(c)) << ::testing::PrintToString(c);
}

TEST(OnnxWire, FieldsReadBackAsWritten) {
  std::string message;
  onnx::put_varint_field(message, 1, 300);
  onnx::put_bytes_field(message, 12, "payload");
  // With the top bit set the value needs ten varint bytes, the longest form allowed.
  onnx::put_varint_field(message, 2, (std::uint64_t{1} << 63) + 5);
  auto fields = onnx::read_fields(message);
  ASSERT_TRUE(fields) << fields.error();
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].varint, 300u);
  EXPECT_EQ((*fields)[1].number, 12u);
  EXPECT_EQ((*fields)[1].payload, "payload");
  EXPECT_EQ((*fields)[2].varint, (std::uint64_t{1} << 63) + 5);
  // The raw slices joined must give the message back with no byte lost, tags and lengths included,
  // so fields can be copied on without encoding them again.
  std::string whole;
  for (const auto& f : *fields) whole.append(f.whole);
  EXPECT_EQ(whole, message);
}

TEST(OnnxHead, HeadsThatCannotBeNarrowedAreLeftWhole) {
  const std::vector<std::size_t> keep{0, 2, 4};
  // The reason is matched as part of the error text, so a model refused on other grounds does not
  // pass.
  struct Case {
    const char* what;
    std::string model;
    std::vector<std::size_t> keep;
    const char* reason;
  } cases[] = {
      {"no softmax", head_model({.softmax = false}), keep, "not made by a Softmax"},
      {"softmax over the steps", head_model({.axis = 1}), keep, "not over the last axis"},
      {"weights read by another node", head_model({.weights_used_twice = true}), keep, "\"w\" is used elsewhere"},
      {"two outputs", head_model({.second_output = true}), keep, "2 outputs"},
      {"a class past the last", head_model(), {0, 5}, "increasing indices below 5"},
      {"classes out of order", head_model(), {2, 0}, "increasing indices below 5"},
      {"a class twice", head_model(), {0, 2, 2}, "increasing indices below 5"},
      {"no class", head_model(), {}, "increasing indices below 5"},
      {"not a model", std::string("\x0B", 1), keep, "wire type 3"},
      {"weights whose dimensions exceed their data", head_model_with_huge_weights(), keep, "exceed its data"},
  };
  for (const auto& c : cases) {
    auto got = onnx::keep_head_classes(c.model, c.keep);
    ASSERT_FALSE(got) << c.what;
    EXPECT_NE(got.error().find(c.reason), std::string::npos) << c.what << ": " << got.error();
  }
  // The unaltered head with the same classes is accepted, so the refusals above come from what
  // each case changed.
  EXPECT_TRUE(onnx::keep_head_classes(head_model(), keep));
}

TEST(OnnxHead, DefaultLanguageClassesAreTheBlankAndLatinTextsCharacters) {
  // Class 0 is the blank, so entry i of the alphabet is class i + 1: "a" at 0 gives 1 and the euro
  // sign at 5 gives 6. The Chinese character, the fullwidth comma and the arrow drop out, while
  // the two-letter entry stays as class 8.
  const std::vector<std::string> alphabet{"a", "\u4E2D", "\u00E9", "\uFF0C", " ", "\u20AC", "\u2122", "ab", "\u2192", ""};
  EXPECT_EQ(default_language_classes(alphabet), (std::vector<std::size_t>{0, 1, 3, 5, 6, 7, 8}));
}

class OnnxHeadLoaded : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure here keeps the test body from running, so the tests can rely on a
    // loaded runtime.
    if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime (run scripts/setup)";
    ASSERT_TRUE(load_runtime()) << load_runtime().error().message();
  }
  static std::vector<float> scores(const Model& model) {
    const std::int64_t shape[] = {1, kSteps, kFeatures};
    auto out = model.run(kInput, shape);
    // ASSERT_TRUE needs a function returning void, so a failed run is recorded here and an empty
    // vector goes back to the caller.
    EXPECT_TRUE(out) << out.error();
    if (!out || out->empty()) return {};
    return out->front().values;
  }
};

TEST_F(OnnxHeadLoaded, TheNarrowedHeadScoresTheKeptClassesRenormalised) {
  const std::string full_bytes = head_model();
  auto full = Model::load_onnx("full", bytes_of(full_bytes));
  ASSERT_TRUE(full) << full.error().message();
  const std::vector<float> all = scores(**full);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSteps * kClasses));
  std::vector<std::size_t> every(kClasses);
  std::iota(every.begin(), every.end(), 0);
  // The full model is checked against the hand computation first, because its scores are the
  // yardstick for the narrowed ones below.
  const auto by_hand = expected_scores(every);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(all[i], by_hand[i], 1e-5) << i;

  // The sets cover a gap between classes, one class alone (which must score 1 at every step), all
  // classes, and a tail without the blank.
  for (const std::vector<std::size_t>& keep : {std::vector<std::size_t>{0, 2, 4}, {1}, {0, 1, 2, 3, 4}, {3, 4}}) {
    auto narrowed = onnx::keep_head_classes(full_bytes, keep);
    ASSERT_TRUE(narrowed) << narrowed.error();
    auto model = Model::load_onnx("narrowed", bytes_of(*narrowed));
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_EQ((*model)->output_shape().back(), static_cast<std::int64_t>(keep.size()));
    const std::vector<float> got = scores(**model);
    ASSERT_EQ(got.size(), kSteps * keep.size());
    // Each step: the full model's scores of the kept classes over their sum.
    for (std::int64_t t = 0; t < kSteps; ++t) {
      // Softmax divides each exponential by a sum over classes. That divisor cancels when kept
      // scores are divided by their own total, leaving the softmax over the kept classes.
      double sum = 0;
      for (std::size_t k : keep) sum += all[t * kClasses + k];
      for (std::size_t j = 0; j < keep.size(); ++j)
        EXPECT_NEAR(got[t * keep.size() + j], all[t * kClasses + keep[j]] / sum, 1e-5) << t << " " << j;
    }
  }
}

TEST_F(OnnxHeadLoaded, RunsIntoKeptOutputsReuseTheirStorage) {
  const std::string bytes = head_model();
  auto model = Model::load_onnx("head", bytes_of(bytes));
  ASSERT_TRUE(model) << model.error().message();
  const std::vector<float> once = scores(**model);
  std::vector<Tensor> kept;
  const std::int64_t shape[] = {1, kSteps, kFeatures};
  ASSERT_TRUE((*model)->run_into(kInput, shape, kept));
  ASSERT_EQ(kept.size(), 1u);
  const float* storage = kept[0].values.data();
  // A shorter run next (one step), then the first again: the same storage, the values of each run.
  const std::int64_t one_step[] = {1, 1, kFeatures};
  ASSERT_TRUE((*model)->run_into(std::span(kInput).first(kFeatures), one_step, kept));
  EXPECT_EQ(kept[0].shape, (std::vector<std::int64_t>{1, 1, kClasses}));
  // Exact equality is meant: each step is scored on its own, so running the first step alone must
  // give the first five values of the longer run.
  EXPECT_EQ(kept[0].values, std::vector<float>(once.begin(), once.begin() + kClasses));
  ASSERT_TRUE((*model)->run_into(kInput, shape, kept));
  // The shorter run in between must not have given up the larger buffer, or the address could
  // differ.
  EXPECT_EQ(kept[0].values.data(), storage);
  EXPECT_EQ(kept[0].values, once);
  EXPECT_EQ(kept[0].type, ElementType::Float);
}

#if defined(__SSE__)
// The runs read and give subnormal numbers as zero, the caller's thread
// does not: after a session is made and run, a subnormal value still
// computes as one, and the thread's floating-point mode is as it was.
TEST_F(OnnxHeadLoaded, LoadingAndRunningLeaveTheThreadsFloatingPointModeAsItWas) {
  // The register holds the modes that turn subnormals into zero and also sticky exception flags.
  // It is compared again before the arithmetic below, since using a subnormal operand can set a
  // flag.
  const unsigned before = _mm_getcsr();
  const std::string bytes = head_model();
  auto model = Model::load_onnx("head", bytes_of(bytes));
  ASSERT_TRUE(model) << model.error().message();
  EXPECT_FALSE(scores(**model).empty());
  EXPECT_EQ(_mm_getcsr(), before);
  // volatile keeps the division from being worked out at compile time, so it runs under the
  // thread's current mode. Half of the smallest normal float is subnormal and would read as 0 if
  // flushed.
  volatile float tiny = std::numeric_limits<float>::min();
  volatile float half = tiny / 2.0f;
  EXPECT_GT(half, 0.0f);
  EXPECT_EQ(std::fpclassify(half), FP_SUBNORMAL);
}
#endif

TEST_F(OnnxHeadLoaded, TheRecogniserKeepsTheLanguagesEntriesInClassOrder) {
  TempDir dir;
  // Classes: blank, "a", a Chinese character, "b", another, " ".
  testing::write_file(dir / kRecognitionCharacters, "a\n\u4E2D\nb\n\u6587\n \n");
  std::string model = head_model();
  {
    // The same head over six classes.
    std::vector<OnnxWriter::Node> nodes{{"MatMul", {"x", "w"}, {"m"}, "matmul"},
                                        {"Add", {"m", "b"}, {"a"}, "add"},
                                        {"Softmax", {"a"}, {"y"}, "head", {{"axis", -1}}}};
    // Equal weights add the same amount to all classes of a step, and softmax cancels it. What
    // remains is the bias, so class k weighs exp(k).
    OnnxWriter::Tensor w{"w", {kFeatures, 6}, std::vector<float>(kFeatures * 6, 0.25f)};
    OnnxWriter::Tensor b{"b", {6}, {0, 1, 2, 3, 4, 5}};
    model = OnnxWriter::model(nodes, {{"x", 1, {1, -1, kFeatures}}}, {{"y", 1, {1, -1, 6}}}, 13, {w, b});
  }
  testing::write_file(dir / kRecognitionOnnx, model);
  auto rec = load_recognition(dir / kRecognitionOnnx);
  ASSERT_TRUE(rec) << rec.error().message();
  EXPECT_TRUE(rec->narrowed);
  // Classes 0, 1, 3 and 5 are kept. The blank has no alphabet entry, hence three entries for four
  // outputs.
  EXPECT_EQ(rec->alphabet, (std::vector<std::string>{"a", "b", " "}));
  EXPECT_EQ(rec->model->output_shape().back(), 4);
  // Class j of the narrowed model is class keep[j] of the whole: the bias
  // alone decides, so the scores grow with the original class numbers.
  const std::vector<float> got = scores(*rec->model);
  ASSERT_EQ(got.size(), 2u * 4u);
  const double sum = std::exp(0.0) + std::exp(1.0) + std::exp(3.0) + std::exp(5.0);
  // Output 2 is old class 3, about 20.09 / 172.2 = 0.117, and output 3 is old class 5, about
  // 0.862. Keeping the wrong classes or mixing their order would miss these.
  EXPECT_NEAR(got[2], std::exp(3.0) / sum, 1e-5);
  EXPECT_NEAR(got[3], std::exp(5.0) / sum, 1e-5);

  // A head of another form is loaded whole, with every entry.
  testing::write_file(dir / kRecognitionOnnx,
                      OnnxWriter::model({{"Identity", {"x"}, {"y"}, "copy"}}, {{"x", 1, {1, -1, 6}}},
                                        {{"y", 1, {1, -1, 6}}}));
  auto whole = load_recognition(dir / kRecognitionOnnx);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_FALSE(whole->narrowed);
  // Five entries and the blank make the six classes of this model.
  EXPECT_EQ(whole->alphabet.size(), 5u);
}

}  // namespace
}  // namespace vexa::ocr
