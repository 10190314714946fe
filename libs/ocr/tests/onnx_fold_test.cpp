/*
 * Builds small ONNX graphs in memory, runs them through fold_scalar_steps, and checks the counts
 * of folded steps, the operators left over and the numbers the runtime computes before and after.
 * Small helpers make the nodes, and with_scalars puts the shared constants ahead of the nodes that
 * read them. block_model serves both the structural and the numerical test, so a change to its
 * graph must be carried into the expected counts and operator list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ocr/onnx_fold.hpp"
#include "ocr/onnx_graph.hpp"
#include "ocr/runtime.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

using testing::OnnxWriter;
using Node = OnnxWriter::Node;

// Values with no two alike, around zero.
OnnxWriter::Tensor weights(const std::string& name, std::vector<std::int64_t> dims, int seed) {
  OnnxWriter::Tensor t{name, std::move(dims), {}};
  std::int64_t count = 1;
  for (std::int64_t d : t.dims) count *= d;
  // As 7 and 23 share no factor, 23 elements in a row take 23 different values from -0.5 to 0.6,
  // then the sequence repeats. The seed shifts where it starts.
  for (std::int64_t i = 0; i < count; ++i)
    t.values.push_back(0.05f * static_cast<float>((i * 7 + seed * 13) % 23) - 0.5f);
  return t;
}

Node scalar(const std::string& name, float value) { return {"Constant", {}, {name}, name, {}, OnnxWriter::Tensor{name, {}, {value}}}; }

Node conv(const std::string& name, std::vector<std::string> inputs, const std::string& output, bool padded) {
  Node n{"Conv", std::move(inputs), {output}, name};
  // One pixel of padding on each side keeps 5 x 6 under a 3 x 3 kernel. The unpadded Conv of
  // block_model keeps the size through its 1 x 1 kernel.
  if (padded) n.int_lists = {{"pads", {1, 1, 1, 1}}};
  return n;
}

// x * Clip(x + 3, 0, 6) / 6 as the recogniser writes it.
std::vector<Node> hard_swish(const std::string& x, const std::string& out, float high = 6.0f) {
  // Inner tensors are named after x ("l1" gives "l1.p", "l1.q", "l1.r"), so x must be unique to
  // one call in a graph. The constants come from with_scalars.
  return {
      {"Add", {x, "three"}, {x + ".p"}, x + ".add"},
      {"Clip", {x + ".p", "zero", high == 6.0f ? "six" : "five"}, {x + ".q"}, x + ".clip"},
      {"Mul", {x, x + ".q"}, {x + ".r"}, x + ".mul"},
      {"Div", {x + ".r", "six"}, {out}, x + ".div"},
  };
}

std::vector<Node> with_scalars(std::vector<Node> nodes) {
  std::vector<Node> all{scalar("three", 3), scalar("zero", 0), scalar("six", 6), scalar("five", 5)};
  all.insert(all.end(), nodes.begin(), nodes.end());
  return all;
}

const OnnxWriter::ValueInfo kInput{"x", 1, {1, 2, 5, 6}};
const std::vector<OnnxWriter::ValueInfo> kOutput{{"out", 1, {1, 2, 5, 6}}};

// Every step the folding takes, with a shift before a padded Conv (whose
// padding reads zeros, not the shift).
std::string block_model() {
  // Channels run 2, 3, 4, 2, 2 through the four Convs, which the weight shapes below must match.
  std::vector<Node> nodes{
      conv("c1", {"x", "w1"}, "y1", true),  // no bias of its own
      scalar("a1", 1.5f),
      {"Mul", {"a1", "y1"}, {"m1"}, "scale1"},
      scalar("b1", 0.25f),
      {"Add", {"m1", "b1"}, {"l1"}, "shift1"},
  };
  for (Node& n : hard_swish("l1", "h")) nodes.push_back(std::move(n));
  // Before the unpadded c2, shift2 reaches every kernel position, so it can become bias. Before
  // the padded c4, shift4 cannot: at a corner the 3 x 3 kernel covers four real pixels and five
  // padding zeros, yet a bias would add 0.3 times the sum of all nine weights.
  const std::vector<Node> rest{
      scalar("a2", 0.7f),
      {"Mul", {"h", "a2"}, {"s"}, "scale2"},
      scalar("b2", -0.1f),
      {"Add", {"s", "b2"}, {"t"}, "shift2"},
      conv("c2", {"t", "w2", "bias2"}, "y2", false),
      {"Relu", {"y2"}, {"v"}, "relu2"},
      scalar("a3", 0.5f),
      {"Mul", {"v", "a3"}, {"u"}, "scale3"},
      conv("c3", {"u", "w3", "bias3"}, "y3", true),
      {"Relu", {"y3"}, {"r3"}, "relu3"},
      scalar("a4", 2.0f),
      {"Mul", {"r3", "a4"}, {"z"}, "scale4"},
      scalar("b4", 0.3f),
      {"Add", {"z", "b4"}, {"k"}, "shift4"},
      conv("c4", {"k", "w4"}, "out", true),
  };
  nodes.insert(nodes.end(), rest.begin(), rest.end());
  return OnnxWriter::model(with_scalars(nodes), {kInput}, kOutput, 13,
                           {weights("w1", {3, 2, 3, 3}, 1), weights("w2", {4, 3, 1, 1}, 2),
                            weights("bias2", {4}, 3), weights("w3", {2, 4, 3, 3}, 4), weights("bias3", {2}, 5),
                            weights("w4", {2, 2, 3, 3}, 6)});
}

std::vector<std::string> ops_of(const std::string& model) {
  std::vector<std::string> ops;
  auto top = onnx::read_fields(model);
  // An unreadable model gives an empty list, which fails the caller's comparison instead of
  // crashing.
  if (!top) return ops;
  for (const auto& f : *top) {
    if (f.number != onnx::model_field::kGraph) continue;
    auto g = onnx::read_graph(f.payload);
    if (!g) return ops;
    for (const auto& n : g->nodes)
      if (n.op != "Constant") ops.emplace_back(n.op);
  }
  return ops;
}

TEST(OnnxFold, FoldsScalesShiftsAndHardSwishesIntoTheConvolutions) {
  auto folded = onnx::fold_scalar_steps(block_model());
  ASSERT_TRUE(folded) << folded.error();
  EXPECT_EQ(folded->counts.conv_scales, 1u);
  EXPECT_EQ(folded->counts.hard_swishes, 1u);
  EXPECT_EQ(folded->counts.input_scales, 2u);
  EXPECT_EQ(folded->counts.channel_affines, 1u);
  // HardSigmoid with the Mul after it stands for the four hard-swish nodes: at x = 1, 1 * (1 + 3)
  // / 6 equals 1 * (1/6 + 0.5). BatchNormalization carries scale4 and shift4, one factor and one
  // offset per channel.
  EXPECT_EQ(ops_of(folded->model), (std::vector<std::string>{"Conv", "HardSigmoid", "Mul", "Conv", "Relu", "Conv",
                                                             "Relu", "BatchNormalization", "Conv"}));
}

TEST(OnnxFold, StepsThatDoNotFitAreLeftAsTheyAre) {
  struct Case {
    const char* what;
    std::vector<Node> nodes;
    std::vector<OnnxWriter::Tensor> constants;
  };
  // Scaling the weights of c would also change the other reader of y in the first case, and Conv d
  // in the third. A Clip to five levels off at 5/6, where a HardSigmoid goes on to 1.
  const Case cases[] = {
      {"a Conv output read twice",
       {conv("c", {"x", "w"}, "y", true), scalar("a", 2), {"Mul", {"y", "a"}, {"m"}, "m"}, {"Add", {"y", "m"}, {"out"}, "add"}},
       {weights("w", {2, 2, 3, 3}, 1)}},
      {"a scale per channel",
       {conv("c", {"x", "w"}, "y", true), {"Mul", {"y", "perchannel"}, {"out"}, "m"}},
       {weights("w", {2, 2, 3, 3}, 1), weights("perchannel", {2, 1, 1}, 2)}},
      {"weights two Convs share",
       {conv("c", {"x", "w"}, "y", true), scalar("a", 2), {"Mul", {"y", "a"}, {"m"}, "m"},
        conv("d", {"m", "w"}, "out", true)},
       {weights("w", {2, 2, 3, 3}, 1)}},
      {"a Clip to five", hard_swish("x", "out", 5.0f), {}},
  };
  for (const Case& c : cases) {
    const std::string model = OnnxWriter::model(with_scalars(c.nodes), {kInput}, kOutput, 13, c.constants);
    auto folded = onnx::fold_scalar_steps(model);
    ASSERT_TRUE(folded) << c.what << ": " << folded.error();
    EXPECT_FALSE(folded->counts.any()) << c.what;
    EXPECT_EQ(folded->model, model) << c.what;
  }
  EXPECT_FALSE(onnx::fold_scalar_steps(std::string("\x0B", 1)));
}

TEST(OnnxFold, TheFoldedModelComputesWhatTheModelDid) {
  if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime (run scripts/setup)";
  ASSERT_TRUE(load_runtime()) << load_runtime().error().message();
  const std::string model = block_model();
  auto folded = onnx::fold_scalar_steps(model);
  ASSERT_TRUE(folded) << folded.error();
  const auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  auto before = Model::load_onnx("before", bytes(model));
  ASSERT_TRUE(before) << before.error().message();
  auto after = Model::load_onnx("after", bytes(folded->model));
  ASSERT_TRUE(after) << after.error().message();
  std::vector<float> input(2 * 5 * 6);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.2f * static_cast<float>((i * 5) % 17) - 1.6f;
  const std::int64_t shape[] = {1, 2, 5, 6};
  auto want = (*before)->run(input, shape);
  auto got = (*after)->run(input, shape);
  ASSERT_TRUE(want && got);
  ASSERT_EQ(want->front().values.size(), input.size());
  ASSERT_EQ(got->front().values.size(), input.size());
  // The tolerance scales with the largest output, so 2.0 allows 2e-5. The 0.1 floor rules out a
  // near-zero result, on which the comparison would prove little.
  float largest = 0;
  for (float v : want->front().values) largest = std::max(largest, std::abs(v));
  ASSERT_GT(largest, 0.1f);
  for (std::size_t i = 0; i < input.size(); ++i)
    EXPECT_NEAR(got->front().values[i], want->front().values[i], 1e-5f * largest) << i;
}

}  // namespace
}  // namespace vexa::ocr
