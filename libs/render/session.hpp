// Rendering pages of one document on the caller's thread.
//
// A RenderSession parses a document once (with MuPDF, behind the C-style
// boundary of mupdf_glue.hpp) and runs page jobs: an RGBA raster at a
// scale, the page's text, or both. Failures never escape: a job's error is
// a text inside its PageResult.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "render/reading.hpp"

namespace vexa::render {

namespace text {
struct PageText;
struct TextExclusions;
}  // namespace text

// The bytes of a document, shared between the object model, the renderer
// and the render pool.
using SharedFile = cos::SharedBuffer;

// A document's bytes as the renderer reads them: one buffer, or a buffer and
// the bytes that follow it (a document's own file and an update appended to
// it), read as one file without being joined.
struct RenderBytes {
  SharedFile head;
  SharedFile tail;

  RenderBytes() = default;
  RenderBytes(SharedFile whole) : head(std::move(whole)) {}  // NOLINT: a buffer is the one-piece case
  RenderBytes(SharedFile first, SharedFile rest) : head(std::move(first)), tail(std::move(rest)) {}

  std::size_t size() const { return (head ? head->size() : 0) + (tail ? tail->size() : 0); }
  explicit operator bool() const { return head != nullptr || tail != nullptr; }
  // The bytes as one buffer: the head itself when there is no tail, else a
  // joined copy.
  SharedFile joined() const;
  friend bool operator==(const RenderBytes&, const RenderBytes&) = default;
};

// The visibility of one optional content group.
struct LayerState {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  bool visible = true;
  friend bool operator==(const LayerState&, const LayerState&) = default;
};
// Layers whose visibility differs from the document's own; an empty list
// shows every layer as the document says.
using LayerVisibility = std::vector<LayerState>;

// The memory a render context may use while it parses and draws, unless the
// view options say otherwise.
inline constexpr std::uint64_t kDefaultByteCap = 1ull << 30;
// The raster limits: the longer side and the area in pixels.
inline constexpr std::uint32_t kMaxRasterSide = 8192;
inline constexpr std::uint64_t kMaxRasterPixels = 64'000'000;
// The request option bit that leaves the view's reading colours out (print).
inline constexpr std::uint64_t kOptionNoReadingColours = 1ull << 60;

// The view options a render session or pool draws with.
struct RenderSource {
  // The bytes one render context may have in use (kDefaultByteCap when
  // absent).
  std::optional<std::uint64_t> byte_cap;
  reading::ReadingColours reading_colours = reading::ReadingColours::off();
  std::shared_ptr<const LayerVisibility> layers = std::make_shared<const LayerVisibility>();
  bool hide_comments = false;
  bool hide_images = false;
  bool hide_text = false;
  // The page's text holds only what its text box comments (FreeText) show:
  // neither the page's own content nor its other comments or its widgets.
  bool text_box_comments_only = false;
  // Set by the render command: a scale above the page's maximum fails
  // instead of being lowered.
  bool strict_scale = false;
  // The page is not filled before drawing: untouched pixels keep alpha 0.
  bool transparent_background = false;
  // 1: a CJK font that the document does not embed may be looked up among
  // the system's fonts (set by the document engine's render pool).
  std::uint8_t system_font_fallback = 0;
};

// A part of the page's raster, in pixels from its top-left corner.
struct PixelRegion {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One page job.
struct PageRequest {
  std::uint64_t page = 0;  // 0-based
  std::uint64_t option = 0;
  bool with_text = false;
  // Device pixels per point: dots per inch divided by 72.
  float scale = 1.0f;
  // Only the page text, no raster.
  bool text_only = false;
  // Only this part of the raster (clipped to the page).
  std::optional<PixelRegion> region;
};

// An RGBA raster: 4 bytes a pixel (colour premultiplied by alpha), rows top
// to bottom.
struct Raster {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The page warnings of a result, one byte each.
inline constexpr std::uint8_t kWarningBudget = 0;          // content past the safety budget was skipped
inline constexpr std::uint8_t kWarningFallbackColour = 1;  // a colour was painted in a fallback colour

// The result of a page job.
struct PageResult {
  // Set when the job failed: the page's error text (then nothing else).
  std::optional<std::string> error;
  std::optional<Raster> raster;
  std::shared_ptr<const text::PageText> text;
  std::uint32_t elapsed_ms = 0;
  std::vector<std::uint8_t> warnings;

  bool failed() const { return error.has_value(); }
};

// Cancels a running job from another thread, or stops it at a deadline.
struct JobControl {
  std::atomic<int> cancel{0};
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Collects the warnings of one page job (see record).
class WarningCollector {
 public:
  // Kinds 0 and 1 are ignored, kind 2 becomes the mark 0 (budget) and every
  // higher kind the mark 1 (fallback colour); a mark is kept once.
  void record(std::uint8_t kind);
  std::vector<std::uint8_t> marks() const;

  // Warning kinds the renderer reports.
  static constexpr std::uint8_t kOther = 1;
  static constexpr std::uint8_t kBudget = 2;
  static constexpr std::uint8_t kColour = 3;
  // The kind of one of MuPDF's warning texts.
  static std::uint8_t classify(std::string_view message);

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> marks_;
};

namespace system_font {
// The font resolver of the interpreter settings: MuPDF's own fonts answer
// every query, and with the flag 1 the system's CJK faces may answer a CJK
// query first (see system_font::find_cjk_face). Shared, immutable.
struct FallbackResolver {
  std::uint8_t system_font_fallback = 0;
};
}  // namespace system_font

// What the interpreter runs a page with, built from the view options.
struct InterpreterSettings {
  std::shared_ptr<const system_font::FallbackResolver> font_resolver;
  // The bytes the render context may have in use.
  std::uint64_t byte_cap = kDefaultByteCap;
  std::shared_ptr<const LayerVisibility> layers;
  bool hide_comments = false;
  bool hide_images = false;
  bool hide_text = false;
  bool text_box_comments_only = false;
  // The warning callback: a page job installs its own collector in its copy.
  WarningCollector* warnings = nullptr;
};

// The settings for a source: its byte cap (or kDefaultByteCap), a new
// resolver with its system-font flag, its layers and hide flags.
InterpreterSettings interpreter_settings(const RenderSource& source);

// The renderer state of one document; used by one thread at a time (the
// session serialises calls).
class RenderSession {
 public:
  RenderSession(RenderBytes bytes, RenderSource source);
  ~RenderSession();
  RenderSession(RenderSession&&) noexcept;
  RenderSession& operator=(RenderSession&&) noexcept;

  // Brings the session from the state of `from`, which it shows, to the
  // state of `to`, whose bytes are `bytes` (the same file with another
  // update after it): the objects that differ are replaced in the parsed
  // document, not the whole file parsed again, when nothing else differs
  // (see mupdf::doc_update); otherwise the session is made again from
  // `bytes`. Either way it then shows `to` as one made from `bytes` would.
  // Answers whether the objects were replaced in place.
  bool update(RenderBytes bytes, const cos::Document& from, const cos::Document& to);

  bool parsed() const;
  // Why parsing failed (empty when it did not).
  const std::string& parse_error() const;
  bool encrypted() const;
  std::size_t page_count() const;
  // Whether the document holds an XFA form (its /AcroForm has /XFA), which
  // may need laying out before it shows what it holds. Read from the parse
  // the session already made.
  bool has_xfa() const;
  const RenderSource& source() const;
  const InterpreterSettings& settings() const;

  // Runs the job on the caller's thread.
  PageResult render(const PageRequest& request, JobControl* control = nullptr);

  // The page's text without the exclusions' content (a text-only job), or
  // an error text.
  std::expected<std::shared_ptr<const text::PageText>, std::string> page_text(
      std::uint64_t page, const text::TextExclusions& exclusions);

  // The largest scale the raster limits allow for the page (0 when the page
  // cannot be read).
  float max_scale(std::uint64_t page);

  // Empties the session's cache of decoded resources (images, fonts,
  // glyphs), which otherwise grows to its limit: for a caller that reads
  // each page once and holds large pictures of its own meanwhile (text
  // recognition, where a scan's decoded image is used by one page only).
  void drop_cached_resources();

  // The session's parsed document and settings (opaque).
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vexa::render
