// The records of one optimisation run: options with their presets and
// compatibility levels, the report, the error, the progress record through
// which the caller follows and cancels a run, and the work budget; and the
// driver that runs every pass over a document the caller has copied.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"

namespace vexa::optimize {

// Compression codes of the colour and grey image classes.
inline constexpr std::uint8_t kJpeg = 0;
inline constexpr std::uint8_t kZip = 1;
inline constexpr std::uint8_t kRetain = 2;
// Compression codes of the black-and-white class.
inline constexpr std::uint8_t kCcittG4 = 0;
inline constexpr std::uint8_t kJbig2 = 1;
// (kRetain is 2 for every class.)

// The resolutions the tools accept for ppi and above_ppi.
inline constexpr double kMinPpi = 9;
inline constexpr double kMaxPpi = 2400;

struct ImageSettings {
  double ppi = 150;        // the resolution an image is brought down to
  double above_ppi = 225;  // only images whose effective resolution exceeds it are downsampled
  std::uint8_t compression = kJpeg;
  std::uint8_t quality = 60;  // 1..100, JPEG only (colour and grey)
  bool downsample = true;
  friend bool operator==(const ImageSettings&, const ImageSettings&) = default;
};

enum class Compatibility : std::uint8_t { Retain = 0, V1_4 = 1, V1_5 = 2, V1_6 = 3, V1_7 = 4, V2_0 = 5 };

// The header version text of a level ("1.4" ... "2.0"); empty for Retain.
std::string_view compatibility_text(Compatibility level);

// Surrounding white space and a leading "pdf " (any case) are ignored;
// "retain" (any case) or one of 1.4 .. 2.0; none otherwise.
std::optional<Compatibility> parse_compatibility(std::string_view text);

enum class Preset : std::uint8_t { Standard = 0, Mobile = 1 };

// Exactly "standard" or "mobile"; none otherwise.
std::optional<Preset> parse_preset(std::string_view text);

struct Options {
  ImageSettings color{};
  ImageSettings gray{};
  ImageSettings mono{300, 450, kCcittG4, 0, true};
  Compatibility compatibility = Compatibility::Retain;
  bool merge_fragments = true;
  bool discard_thumbnails = true;
  bool discard_alternate_images = true;
  bool discard_tags = false;
  bool discard_print_settings = false;
  bool flate_unencoded = true;
  bool object_streams = true;  // read by the engine's save only
  bool lzw_to_flate = true;
  bool remove_invalid_links = true;
  // Off unless the caller opts in: links from outside the file (file.pdf#name)
  // reach a document through names that nothing inside it refers to.
  bool remove_unreferenced_dests = false;
  friend bool operator==(const Options&, const Options&) = default;
};

// The values of a preset (standard: 150 above 225 ppi, JPEG 60; mobile: 96
// above 144 ppi, JPEG 80; black-and-white 300 above 450 ppi, CCITT G4).
Options preset_options(Preset preset);

// Why an image that its settings would bring down stays as it was.
enum class Refusal : std::uint8_t {
  WorkBudget,   // past what one run may decode
  ColourSpace,  // neither grey nor RGB (CMYK, Lab, DeviceN, an unknown space)
  Compression,  // a filter the optimiser does not decode (JPEG 2000, ...)
  Encoding,     // not 8 bits per component, a /Decode array or a colour-key mask
  Size,         // larger than the optimiser decodes
  SoftMask,     // a soft mask it cannot resize with the image (shared, or not 8-bit)
  NotSmaller,   // no smaller encoding came out
};

// "past what one run may decode", "its colour space is neither grey nor RGB", ...
std::string_view refusal_text(Refusal reason);

// One image left above its resolution.
struct RefusedImage {
  cos::ObjectId id{};
  double ppi = 0;  // the effective resolution it stays at
  Refusal reason = Refusal::NotSmaller;
  friend bool operator==(const RefusedImage&, const RefusedImage&) = default;
};

// At most this many refused images are listed; all are counted.
inline constexpr std::size_t kMaxListedRefusals = 100;

// Counters of one run, in the order the optimisation tool prints them.
struct Report {
  std::uint64_t merged_images = 0;
  std::uint64_t fragments_merged = 0;
  std::uint64_t images = 0;
  std::uint64_t images_resampled = 0;
  std::uint64_t images_recompressed = 0;
  // Images left as they were: those past the run's decoding budget, and
  // those drawn above the resolution their settings bring images down from
  // that could not be brought down (listed in `refused`).
  std::uint64_t images_refused = 0;
  std::vector<RefusedImage> refused;
  std::uint64_t image_bytes_before = 0;
  std::uint64_t image_bytes_after = 0;
  std::uint64_t thumbnails = 0;
  std::uint64_t alternate_images = 0;
  bool tags_removed = false;
  std::uint64_t streams_compressed = 0;
  std::uint64_t lzw_streams = 0;
  std::uint64_t invalid_links = 0;
  std::uint64_t invalid_bookmarks = 0;
  std::uint64_t unreferenced_dests = 0;
  std::uint64_t unused_xobjects = 0;
  friend bool operator==(const Report&, const Report&) = default;
};

class Error {
 public:
  enum class Kind : std::uint8_t { NoPageTree, Cos, Cancelled };

  static Error no_page_tree() { return Error(Kind::NoPageTree); }
  static Error cancelled() { return Error(Kind::Cancelled); }
  static Error cos(cos::Error error) {
    Error e(Kind::Cos);
    e.cos_ = std::move(error);
    return e;
  }
  // Lets passes return a cos::Error through `std::unexpected`.
  Error(cos::Error error)
      : kind_(Kind::Cos), cos_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  const cos::Error& cos_error() const { return cos_; }

  // "the document has no page tree", the cos error's own text, or "the
  // optimization was cancelled".
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind_;
  cos::Error cos_;
};

template <class T>
using Result = std::expected<T, Error>;

// Kind 0: image recompression (done, total); 1: fragment merging; 2: other
// work (no values).
struct Progress {
  enum class Kind : std::uint8_t { Images = 0, Fragments = 1, Other = 2 };
  Kind kind = Kind::Other;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// Called on the optimising thread; returns false to cancel the run.
using ProgressFn = std::function<bool(const Progress&)>;

// The work budget of one run: remaining work and the refusal count
// (`skipped`), taken from cos::Document::decode_budget at the start and lent
// to fragment merging, image recompression and LZW re-encoding.
using WorkBudget = cos::DecodeBudget;

// The bytes a stream occupies when written: its dictionary with /Length set
// to the data length, serialised as the writer writes it, plus the data
// length. None only on arithmetic overflow.
std::optional<std::uint64_t> stored_size(const cos::Stream& stream);

// The data length of the stream object `id` names (0 when absent or not a
// stream).
std::uint64_t stream_data_length(std::optional<cos::ObjectId> id, const cos::Document& document);

// Runs every pass in its fixed order on `document` (changed in place) and
// answers the report.
Result<Report> optimize_document(cos::Document& document, const Options& options, const ProgressFn& progress);

}  // namespace vexa::optimize
