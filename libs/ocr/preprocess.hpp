// Page image preparation before recognition: resampling to 300 dpi, turning
// the page upright, straightening a slightly skewed scan, removing speckle
// noise and reducing the page to black and white. Pure computation on one
// image; single-threaded, no state.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "ocr/records.hpp"

namespace vexa::ocr {

// The steps to run; each is independent of the others. With none set the
// image passes through untouched.
struct PreprocessOptions {
  bool auto_rotate = false;  // a quarter or half turn when the text lies sideways or upside down
  bool deskew = false;       // rotate by the small angle (|angle| <= 5 degrees) that levels the text lines
  bool denoise = false;      // 3x3 median of each colour channel
  bool binarize = false;     // black text on white by a Sauvola threshold
  // The resolution (dots per inch) the text is to be read at, where no
  // step is chosen: an image below it is brought up to it by the
  // resampling of the steps (bilinear), as far as kWorkingPixels allows.
  // Text scanned at 150 or 200 dpi is small for the detector and the
  // recogniser, which read 300-dpi text best (their crops of small text
  // come out blurred and cut at their edges). 0: the image passes as it
  // is when no step is chosen.
  float working_dpi = 0;
  // Where set, decides the turn in place of the ink profiles: the quarter
  // turns clockwise (0 to 3) that bring the image's text upright, or
  // nothing when the text does not tell (the image is then left as it
  // stands). The profiles alone rarely tell a page's orientation on real
  // scans, where reading the text does (see ocr::upright_judge).
  std::function<std::optional<int>(const Image&)> turn_judge;
};

// The most pixels an image is brought up to for working_dpi: an A4 or
// Letter page at 300 dpi. Pages larger than that are rendered at a
// reduced scale on purpose (their text is large) and stay as they are.
inline constexpr std::uint64_t kWorkingPixels = 9'000'000;

// An affine map of pixel positions: (x, y) -> (a*x + c*y + e, b*x + d*y + f).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  struct Point {
    double x = 0, y = 0;
  };
  Point apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  // This map applied after `inner`: p -> (*this)(inner(p)).
  Affine after(const Affine& inner) const;
  friend bool operator==(const Affine&, const Affine&) = default;
};

// The prepared image, its resolution, and the map from its pixels back to
// pixels of the image it was made from (to place word boxes on the page).
struct PreparedImage {
  Image image;
  Affine to_source;
  float dpi = 300;
  // The turn judge could not tell which way up the text stands.
  bool orientation_unknown = false;
  // Where denoise or binarize ran: the image as it stood before them, of
  // the same size and geometry as `image` (resampled, turned and
  // straightened alike), for a back end that finds and reads the lines on
  // it and reads again from the cleaned image only the lines it reads
  // unsurely (see Backend::recognize_cleaned_page).
  std::optional<Image> plain;
};

// Runs the chosen steps in the order resample, upright, deskew, denoise,
// binarize. `dpi` is the input's resolution; a non-finite one or one below 1
// counts as 300. Resampling happens when the resolution is below 300 and
// a step is chosen, and with no step chosen when it is below working_dpi
// (then bounded by kWorkingPixels, and left out when it would not enlarge
// the image by at least 5%). Fails only with ImageTooLarge, when the
// 300-dpi image of a chosen step would exceed the recognition limits.
std::expected<PreparedImage, Error> preprocess_image(Image image, const PreprocessOptions& options, float dpi);

// Turns the image by quarter turns clockwise (taken modulo 4) and returns
// the map from the turned image's pixels back to the image's own.
Affine turn_image(Image& image, int quarter_turns);

// The projection score of a skew angle (degrees) for an ink mask (one byte a
// pixel, non-zero = ink, rows top to bottom): every ink pixel (x, y) adds one
// to the bin round(y - (x - width/2) * tan(angle)) + margin of
// height + 2*margin + 1 bins (positions outside them are skipped); the score
// is the sum of the squared bin counts. A level text line puts all its ink in
// few bins, so the angle that levels the lines scores highest.
double deskew_score(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                    std::uint32_t margin, double angle_degrees);

}  // namespace vexa::ocr
