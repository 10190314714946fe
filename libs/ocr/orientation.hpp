// Which way up a page's text stands, judged by reading it: the longest
// lines of body text the detector finds are read as they stand and upside
// down (and those it finds on the page turned a quarter, where the page's
// lines stand on end), and the turn the recogniser reads most surely wins.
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
// when it is clearly surer than leaving the page as it is and than every
// other turn; else 0.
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

// How surely a line's T x C class scores (logits, or probabilities where
// every step's sum is 1) read as text: the mean, over the steps whose best
// class is not the blank, of that class's probability, in percent; 0 when
// every step is blank.
double reading_score(std::span<const float> scores, std::size_t steps, std::size_t classes);

// The quarter turns clockwise (0 to 3) that bring the image's text upright,
// nothing when the text does not tell; 0 where the back end has no line
// recogniser. When most pieces run down the page, or too few lie along it,
// the pieces are found again on the page turned a quarter, where the
// detector sees them as lines. Each piece is cut out along its own
// direction, so a skewed page's lines read level; each turn's mean
// counts its pieces against the most any turn had. A few pieces are read
// twice each, so the judgement costs one or two detections and about two
// dozen short line reads, not a reading of the page.
std::optional<int> upright_quarter_turns(const ModelBackend& backend, const Image& image);

// A turn judge for preprocessing that reads the text with the back end.
std::function<std::optional<int>(const Image&)> upright_judge(std::shared_ptr<const ModelBackend> backend);

}  // namespace vexa::ocr
