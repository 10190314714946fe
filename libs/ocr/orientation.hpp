// Which way up a page's text stands, judged by reading it: the longest
// text pieces the detector finds are read in each of the four quarter turns
// and the turn the recogniser is surest of wins.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ocr/backend.hpp"
#include "ocr/records.hpp"

namespace vexa::ocr {

// The most text pieces read per turn.
inline constexpr std::size_t kOrientationPieces = 12;

// The turn to take from the summed confidences of each turn: the best one,
// when it is clearly surer than leaving the page as it is; else 0.
int choose_quarter_turns(const std::array<double, 4>& confidence, std::size_t pieces);

// The quarter turns clockwise (0 to 3) that bring the image's text upright;
// 0 where the back end has no line recogniser or no text is found.
int upright_quarter_turns(const ModelBackend& backend, const Image& image);

// A turn judge for preprocessing that reads the text with the back end.
std::function<int(const Image&)> upright_judge(std::shared_ptr<const ModelBackend> backend);

}  // namespace vexa::ocr
