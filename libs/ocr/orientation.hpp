// Which way up a page's text stands, judged by reading it: the longest
// text pieces the detector finds are read in each of the four quarter turns
// and the turn the recogniser is surest of wins.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Fewer text pieces than this do not tell a page's orientation.
inline constexpr std::size_t kOrientationMinPieces = 3;
// A page left as it stands is told upright only when its pieces read at
// least this sure on the mean, and this many points surer than in any turn.
inline constexpr double kOrientationUprightConfidence = 40.0;
inline constexpr double kOrientationMargin = 10.0;

// The turn to take from the mean confidence of each turn over `pieces`
// pieces: choose_quarter_turns' turn when it turns (a clear margin, from
// any number of pieces); 0 when at least kOrientationMinPieces pieces read
// well as they stand and clearly better than turned; otherwise nothing.
std::optional<int> judge_quarter_turns(const std::array<double, 4>& mean, std::size_t pieces);

// The quarter turns clockwise (0 to 3) that bring the image's text upright,
// nothing when the text does not tell; 0 where the back end has no line
// recogniser. Pieces that mostly run down the page are found again on the
// page turned a quarter, where the detector sees them as lines.
std::optional<int> upright_quarter_turns(const ModelBackend& backend, const Image& image);

// A turn judge for preprocessing that reads the text with the back end.
std::function<std::optional<int>(const Image&)> upright_judge(std::shared_ptr<const ModelBackend> backend);

}  // namespace vexa::ocr
