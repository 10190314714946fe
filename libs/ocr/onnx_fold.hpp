// A recogniser's scalar steps folded into its convolutions before the model
// is loaded. Its blocks scale and shift each convolution's output by a
// learnt scalar (x * a + b), take the hard-swish of that as
// x * Clip(x + 3, 0, 6) / 6, then scale and shift again before the next
// convolution: eight passes over each activation between two
// convolutions, which the runtime makes one by one (its own fusions take
// a scale only where the constant is the second input and a shift only of
// one value per channel). Folded:
//
// - a Conv whose output is read by a Mul by a scalar constant alone (and
//   that by an Add of a scalar constant alone) takes them into its weights
//   and bias: W * a, bias * a + b;
// - x * Clip(x + 3, 0, 6) / 6 is written x * HardSigmoid(x) (alpha 1/6,
//   beta 1/2), which the runtime runs in one pass with the product;
// - a Mul by a scalar constant (and an Add of a scalar constant after it)
//   read by a Conv alone goes into that Conv's weights (W * a) and bias
//   (bias + b times the sum of each output's weights) where the Conv pads
//   nothing; before a padded Conv (whose padding reads zeros, not b) the
//   two are one BatchNormalization, which the runtime runs in its blocked
//   layout of channels, with no reordering there and back.
//
// The values computed differ from the model's by rounding only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vexa::ocr::onnx {

// What was folded, for the caller's tests and measurements.
struct FoldCounts {
  std::size_t conv_scales = 0;   // scale (and shift) after a Conv
  std::size_t hard_swishes = 0;  // hard-swish as HardSigmoid and Mul
  std::size_t input_scales = 0;     // scale (and shift) before a Conv
  std::size_t channel_affines = 0;  // scale and shift before a padded Conv
  bool any() const { return conv_scales + hard_swishes + input_scales + channel_affines > 0; }
};

struct Folded {
  std::string model;
  FoldCounts counts;
};

// The model with the steps above folded; the model's own bytes where
// nothing fits. Fails only where the model's bytes cannot be read.
std::expected<Folded, std::string> fold_scalar_steps(std::string_view model);

}  // namespace vexa::ocr::onnx
