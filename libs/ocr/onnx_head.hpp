// A line recogniser's class head, narrowed before the model is loaded. A
// CTC recogniser ends in MatMul(features, W) + bias, then Softmax over the
// classes; a reader of one language needs only a few of the classes, so
// the columns of W and the entries of the bias of the other classes are
// dropped from the ONNX bytes, and the graph's output declares the classes
// kept. The softmax then normalises over the kept classes only.
//
// The ONNX file is read and written as protocol buffer wire format by the
// small reader and writer of onnx_graph.hpp; a message left alone is copied
// byte for byte.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "ocr/onnx_graph.hpp"

namespace vexa::ocr::onnx {

// The model with only the classes `keep` (indices into the head's classes,
// strictly increasing) in its head, the output's class k being the
// original class keep[k]. The head must be a MatMul by a float constant
// [K, C] (an initializer or a Constant node), an Add of a float constant
// [C], and a Softmax over the last axis that is the graph's only output,
// with the constants used by nothing else; otherwise the answer says what
// does not fit and the caller keeps the whole model.
std::expected<std::string, std::string> keep_head_classes(std::string_view model,
                                                          std::span<const std::size_t> keep);

}  // namespace vexa::ocr::onnx
