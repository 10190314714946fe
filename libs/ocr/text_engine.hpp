// The default recognition engine: a DB text detector and a CTC line
// recogniser (PP-OCR models) run through the inference runtime. It finds
// text as rotated rectangles, groups them into lines and reads each line
// into characters with their pixel rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/runtime.hpp"

namespace vexa::ocr {

// A rotated rectangle: centre, unit direction of its width, width, height.
struct RotatedRect {
  float cx = 0, cy = 0;
  float ux = 1, uy = 0;
  float width = 0, height = 0;
  // The four corners: top-left, top-right, bottom-right, bottom-left.
  std::array<std::array<float, 2>, 4> corners() const;
};

// One recognised character, its rectangle (integers, end exclusive), the
// recogniser's probability for it (0 to 1) and its margin (how far its
// class's score stood above its rivals', as a natural logarithm of the
// classes' ratio; see letter_margin). A space the engine put in between
// pieces or at a gap counts as certain.
struct TextChar {
  char32_t ch = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  float probability = 1;
  float margin = std::numeric_limits<float>::infinity();
};

// A character's confidence in percent, from its margin over its rivals
// (letter_margin): 100 from kSureMargin (the rival at most 1/100 of the
// chosen class), below that in proportion to the margin (50 x the decimal
// logarithm of the two classes' ratio), 0 for a tie. The chosen class's
// share of the whole step would count every other class's small scores too,
// and so shift with the number of classes the model scores; the ratio of
// two classes depends on those two only. A misread
// letter (a vowel read without its umlaut or accent, a letter read for a
// similar one) often keeps a share above 0.95 with its rival within a
// thirtieth or so: this scale puts it below 70 (the rival within 1/25),
// while nearly all letters read right stand clear of that.
inline constexpr float kSureMargin = 4.6051702f;  // ln 100
float margin_confidence(float margin);

struct TextLine {
  std::vector<TextChar> chars;
};

// The engine's tunable settings; the defaults suit 300-dpi page renders.
struct TextEngineSettings {
  // The detector sees the page scaled so that its longer side is at most
  // this many pixels (never enlarged), read in tiles of at most
  // detect_tile columns and detect_rows rows that overlap by at least
  // detect_overlap (as few as cover the page, spread evenly; see
  // detect_windows), each point of the probability map taken from the tile
  // where it lies farthest from a cut edge, so that a word across a cut is
  // found whole. By default a 300-dpi page is read in strips across its
  // width, five of 320 rows for a 960-row page: a strip's tensors take a
  // third of the whole page's, and with 128 rows of overlap every set of
  // the accuracy check reads at least as many words as the whole page did
  // (64 rows lost words where two columns' lines met at a cut).
  std::uint32_t detect_max_side = 960;
  std::uint32_t detect_tile = 960;
  std::uint32_t detect_rows = 320;
  std::uint32_t detect_overlap = 128;
  float text_threshold = 0.3f;  // probability of a text pixel
  float box_threshold = 0.5f;   // mean probability of a kept component
  float unclip_ratio = 1.5f;    // growth: area x ratio / perimeter
  // Line crops are scaled to 48 rows; wider than this many columns they are squeezed.
  std::uint32_t max_line_columns = 48 * 60;
  // Tiles detected and line pieces read at the same time (0: the cores, at most 4).
  std::uint32_t recognize_threads = 0;
  // Pieces of similar width read in one run of the recogniser.
  std::uint32_t recognize_batch = 1;
  // A blank run between two characters at least this share of the crop's
  // height is a word break, where the recogniser gave no space.
  float space_gap = 0.3f;
};

// Threads every engine reads tiles and line pieces on where its settings
// leave it open (0: the processors, at most 8), for a measurement on one thread.
void set_engine_threads(unsigned threads);
// The threads engines read on where their settings leave it open: the count
// set_engine_threads gave, else the processors the process may run on (at
// most 8).
unsigned engine_threads();

class TextEngine {
 public:
  // The detection model, the recognition model and the recogniser's
  // alphabet (its output classes after the blank, in order). Fails with the
  // engine's text when the recognition model's class count does not fit the
  // alphabet.
  static std::expected<std::shared_ptr<TextEngine>, std::string> create(std::shared_ptr<Model> detection,
                                                                        std::shared_ptr<Model> recognition,
                                                                        std::vector<std::string> alphabet);
  static std::expected<std::shared_ptr<TextEngine>, std::string> create(std::shared_ptr<Model> detection,
                                                                        std::shared_ptr<Model> recognition,
                                                                        std::vector<std::string> alphabet,
                                                                        const TextEngineSettings& settings);

  // The engine's input made from an RGB image (3 bytes a pixel), which it
  // takes over (a page at 300 dpi is 26 MB: the engine keeps no second copy).
  struct Input;
  std::expected<std::shared_ptr<const Input>, std::string> prepare_input(std::vector<std::uint8_t> rgb,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height) const;
  // The same from an RGBA image (4 bytes a pixel, alpha unread), which it
  // takes over and frees: a grey image (each pixel's red, green and blue
  // equal, as on most scans) is kept as its grey plane alone, a third of
  // the RGB copy, and reads the same; any other as RGB.
  std::expected<std::shared_ptr<const Input>, std::string> prepare_rgba(std::vector<std::uint8_t> rgba,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height) const;
  // The pixels an input holds: its RGB image (3 channels), or the grey
  // plane alone (1 channel) of a grey image.
  struct Pixels {
    std::span<const std::uint8_t> bytes;
    std::uint32_t width = 0, height = 0;
    std::uint32_t channels = 3;
  };
  static Pixels input_pixels(const Input& input);
  std::expected<std::vector<RotatedRect>, std::string> detect_words(const Input& input) const;
  // Groups word rectangles into lines, in reading order; words within a line left to right.
  std::vector<std::vector<RotatedRect>> find_text_lines(const Input& input,
                                                        const std::vector<RotatedRect>& words) const;
  // One entry per line, absent where the line could not be read.
  std::expected<std::vector<std::optional<TextLine>>, std::string> recognize_text_lines(
      const Input& input, const std::vector<std::vector<RotatedRect>>& lines) const;

  struct Impl;
  explicit TextEngine(std::unique_ptr<Impl> impl);
  ~TextEngine();

 private:
  std::unique_ptr<Impl> impl_;
};

// The engine's model-free steps, for the engine itself and its tests.
namespace text_engine_steps {

using Point = std::array<float, 2>;

// The smallest-area rectangle around the points (rotating calipers over
// their convex hull), its width along the direction nearer the horizontal
// (ux > 0). An axis-aligned rectangle is preferred when it is hardly larger.
RotatedRect min_area_rect(std::vector<Point> points);

// The text rectangles of a probability map (width x height values, row by
// row): components of pixels at or above text_threshold (8-connected), the
// smallest rectangle around each, kept when the mean probability of its
// pixels reaches box_threshold, grown by area x unclip_ratio / perimeter on
// every side, dropped when a side is tiny. In map pixels.
std::vector<RotatedRect> map_rects(std::span<const float> map, std::uint32_t width, std::uint32_t height,
                                   const TextEngineSettings& settings);

// Level rectangles cut at gutters: a blank run across the middle of a
// rectangle at least half its height wide, where at least two other
// rectangles have blank runs too (the gap between columns, not between
// the words of one line). grey is the page (width x height, 1 byte a pixel).
std::vector<RotatedRect> split_at_gutters(const std::vector<RotatedRect>& rects,
                                          std::span<const std::uint8_t> gray, std::uint32_t width,
                                          std::uint32_t height);

// Rectangles grouped into text lines: pieces in a row that follow each
// other's direction at a similar height, left to right; lines top to
// bottom.
std::vector<std::vector<RotatedRect>> group_lines(const std::vector<RotatedRect>& rects);

// A character of a greedy CTC decoding, the time steps it covers, its
// probability: the highest, over those steps, of the chosen class's share
// of the step's normaliser (the step's sum when the model ends in softmax,
// else the sum of exp(score - best)), and its margins, the highest over
// those steps of ln(chosen / rival) (a difference of two logits): `margin`
// against the best other non-blank class (which character), infinite where
// none scores; `blank_margin` against the blank (whether a character).
struct StepChar {
  char32_t ch = 0;
  std::size_t first = 0, last = 0;
  float probability = 1;
  float margin = std::numeric_limits<float>::infinity();
  float blank_margin = std::numeric_limits<float>::infinity();
};
// The margin a character's confidence is made from: the smaller of its
// margin and kBlankMarginWeight x its blank margin. A blank close behind
// a letter doubts that a letter is there at all, which on scans holds of
// many thin letters read right (one time step wide); counted at half its
// size it still flags a letter the blank nearly took, while about half as
// many words read right on the scans fall in the low band.
inline constexpr float kBlankMarginWeight = 2.0f;
float letter_margin(const StepChar& c);

// The windows of one axis of the detector's input: as few as cover `size`
// with windows of at most `longest` (a multiple of 32) that overlap by at
// least `overlap` (at most half of `longest`), all of one length (a
// multiple of 32, or `size` itself when one window covers it), spread
// evenly from 0 to the end; each owns the part of the axis between the
// middles of its overlaps with its neighbours, so that every position is
// read from the window where it lies farthest from a cut edge.
struct DetectWindow {
  std::uint32_t start = 0;
  std::uint32_t own_from = 0, own_to = 0;
  friend bool operator==(const DetectWindow&, const DetectWindow&) = default;
};
struct DetectWindows {
  std::uint32_t length = 0;
  std::vector<DetectWindow> windows;
};
DetectWindows detect_windows(std::uint32_t size, std::uint32_t longest, std::uint32_t overlap);

// Class k (1..N) is the alphabet's entry k; an entry of several characters
// gives each of them the same steps, probability and margins. Each step's
// scores are read once (twice for a model without softmax).
std::vector<StepChar> decode_steps(std::span<const float> scores, std::size_t steps, std::size_t classes,
                                   const std::vector<std::string>& alphabet);

// Where the recogniser gave no space between two characters, a space is
// put where the columns between their centres hold a blank run at least
// min_gap columns wide. ink holds one flag a crop column; centres are in
// crop columns.
std::vector<StepChar> add_gap_spaces(const std::vector<StepChar>& chars, const std::vector<float>& centres,
                                     const std::vector<std::uint8_t>& ink, float min_gap);

}  // namespace text_engine_steps

}  // namespace vexa::ocr
