#include "render/session.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "cos/heap_settings.hpp"
#include "cos/writer.hpp"
#include "render/mupdf_glue.hpp"
#include "render/system_font.hpp"
#include "render/text/extract.hpp"

namespace vexa::render {

// ---- Warnings ---------------------------------------------------------------

void WarningCollector::record(std::uint8_t kind) {
  if (kind < kBudget) return;
  const std::uint8_t mark = kind == kBudget ? kWarningBudget : kWarningFallbackColour;
  std::lock_guard lock(mutex_);
  if (std::find(marks_.begin(), marks_.end(), mark) == marks_.end()) marks_.push_back(mark);
}

std::vector<std::uint8_t> WarningCollector::marks() const {
  std::lock_guard lock(mutex_);
  return marks_;
}

std::uint8_t WarningCollector::classify(std::string_view message) {
  // MuPDF names colour problems "color" (colour spaces, conversions, ICC
  // links); those are painted with a fallback colour.
  for (std::string_view needle : {"color", "colour", "icc", "ICC"}) {
    if (message.find(needle) != std::string_view::npos) return kColour;
  }
  return kOther;
}

namespace {

void on_warning(void* user, const char* message) noexcept {
  auto* collector = static_cast<WarningCollector*>(user);
  if (collector != nullptr && message != nullptr) collector->record(WarningCollector::classify(message));
}

// The system-font flag of the job running on this thread; MuPDF's font hook
// reads it (the hook is process-wide, the flag belongs to the job).
thread_local std::uint8_t t_system_font_fallback = 0;

bool cjk_font_hook(int ordering, int serif, const unsigned char** data, std::size_t* size,
                   int* index) noexcept {
  try {
    auto face = system_font::find_cjk_face(t_system_font_fallback,
                                           static_cast<system_font::Ordering>(ordering), serif != 0);
    if (!face || !face->bytes) return false;
    // The font file cache keeps the bytes for the rest of the process.
    *data = face->bytes->data();
    *size = face->bytes->size();
    *index = face->index;
    return true;
  } catch (...) {
    return false;
  }
}

struct FontFlagScope {
  explicit FontFlagScope(std::uint8_t flag) { t_system_font_fallback = flag; }
  ~FontFlagScope() { t_system_font_fallback = 0; }
};

// Shortest decimal form of a float (96, 72.5, 0.0001).
std::string number(double value) { return fmt::format("{}", value); }

std::string page_box_error(std::uint64_t page, double width, double height) {
  return fmt::format("page {} has an empty or invalid page box ({}\u00d7{} pt)", page + 1, number(width),
                     number(height));
}

// The reading colours' paint map, called by the filter device.
bool map_paint(void* user, int kind, const float rgb[3], float out[3]) noexcept {
  const auto* colours = static_cast<const reading::ReadingColours*>(user);
  auto to_byte = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  const reading::Rgb paint{to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2])};
  auto mapped =
      reading::map_paint(*colours, kind == 0 ? reading::PaintKind::Text : reading::PaintKind::LineArt, paint);
  if (!mapped) return false;
  out[0] = mapped->r / 255.0f;
  out[1] = mapped->g / 255.0f;
  out[2] = mapped->b / 255.0f;
  return true;
}

}  // namespace

// ---- Allocation -----------------------------------------------------------------

namespace {

// Rasters of a few megabytes and the glyph lists of a page come and go at
// hundreds a second. Mapped and unmapped one by one, or handed back to the
// system each time the heap's top is trimmed, they cost a page fault per
// page of memory on every job (and TLB shootdowns across the pool's
// workers), which took most of a job's time. Rendering therefore has the
// allocator keep them in its heaps (cos::heap::keep_blocks_in_heap), each
// heap growing by this much past what it needs.
constexpr int kTopPad = 16 << 20;

// A raster is painted glyph by glyph, and a glyph's rows lie a raster row
// apart, more than a 4 KiB page each at print resolutions: painting a page
// of text touches thousands of pages over and over, and waits on the
// address translation more than on the painting. Rasters of at least this
// size are therefore asked to be backed by large pages, where the system
// grants them on request (a hint: nothing changes where it does not).
constexpr std::size_t kHugePageRaster = 2 * cos::heap::kLargePage;

void prefer_huge_pages(const void* data, std::size_t bytes) {
  if (bytes >= kHugePageRaster) cos::heap::advise_large_pages(data, bytes);
}

// Transparency groups and soft masks are composited with 8-bit rounding,
// which leaves some pixels of an opaque page short of full alpha (254) and
// their colour a level short. On a page with an opaque background every
// pixel is opaque: such pixels are finished over the page's colour
// (premultiplied: colour + (255 - alpha) × paper / 255).
void finish_over_paper(std::vector<std::uint8_t>& pixels, reading::Rgb paper) {
  const std::array<unsigned, 3> under{paper.r, paper.g, paper.b};
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    if (alpha == 255) continue;
    const unsigned rest = 255 - alpha;
    for (std::size_t k = 0; k < 3; ++k) {
      pixels[i + k] =
          static_cast<std::uint8_t>(std::min(255u, pixels[i + k] + (rest * under[k] + 127) / 255));
    }
    pixels[i + 3] = 255;
  }
}

void keep_page_memory_in_heap() {
  static std::once_flag once;
  std::call_once(once, [] {
    cos::heap::keep_blocks_in_heap();
    mallopt(M_TOP_PAD, kTopPad);
  });
}

}  // namespace

// ---- Session ------------------------------------------------------------------

InterpreterSettings interpreter_settings(const RenderSource& source) {
  InterpreterSettings settings;
  settings.font_resolver = std::make_shared<const system_font::FallbackResolver>(
      system_font::FallbackResolver{source.system_font_fallback});
  settings.byte_cap = source.byte_cap.value_or(kDefaultByteCap);
  settings.layers = source.layers ? source.layers : std::make_shared<const LayerVisibility>();
  settings.hide_comments = source.hide_comments;
  settings.hide_images = source.hide_images;
  settings.hide_text = source.hide_text;
  settings.text_box_comments_only = source.text_box_comments_only;
  return settings;
}

SharedFile RenderBytes::joined() const {
  if (!tail) return head;
  if (!head) return tail;
  auto whole = cos::ByteBuffer::uninitialized(size());
  std::memcpy(whole->writable(), head->data(), head->size());
  std::memcpy(whole->writable() + head->size(), tail->data(), tail->size());
  return whole;
}

struct RenderSession::State {
  RenderBytes bytes;
  RenderSource source;
  InterpreterSettings settings;
  mupdf::Context* context = nullptr;
  mupdf::Doc* doc = nullptr;
  std::string parse_error;
  bool encrypted = false;
  std::size_t pages = 0;
  // The bytes the parse reads its objects from (an update in place keeps
  // them, and `bytes` names the state shown).
  RenderBytes parsed_bytes;
  std::mutex mutex;

  ~State() {
    if (context != nullptr) {
      mupdf::doc_free(context, doc);
      mupdf::context_free(context);
    }
  }
};

namespace {

std::once_flag g_hook_once;

void apply_layers(mupdf::Context* context, mupdf::Doc* doc, const LayerVisibility& layers) {
  if (layers.empty()) return;
  const int count = mupdf::doc_layer_count(context, doc);
  for (int i = 0; i < count; ++i) {
    int number = 0;
    int generation = 0;
    if (!mupdf::doc_layer_ref(context, doc, i, &number, &generation)) continue;
    for (const LayerState& layer : layers) {
      if (static_cast<int>(layer.number) == number && static_cast<int>(layer.generation) == generation) {
        mupdf::doc_layer_enable(context, doc, i, layer.visible);
      }
    }
  }
}

}  // namespace

RenderSession::RenderSession(RenderBytes bytes, RenderSource source) : state_(std::make_unique<State>()) {
  std::call_once(g_hook_once, [] { mupdf::set_cjk_font_hook(cjk_font_hook); });
  keep_page_memory_in_heap();
  State& s = *state_;
  s.bytes = bytes ? std::move(bytes) : RenderBytes(cos::ByteBuffer::make());
  s.source = std::move(source);
  if (!s.source.layers) s.source.layers = std::make_shared<const LayerVisibility>();
  s.settings = interpreter_settings(s.source);
  s.context = mupdf::context_new(s.settings.byte_cap);
  if (s.context == nullptr) {
    s.parse_error = "the renderer could not start";
    return;
  }
  mupdf::Message message;
  const SharedFile& head = s.bytes.head ? s.bytes.head : s.bytes.tail;
  const int status = s.bytes.head && s.bytes.tail
                         ? mupdf::doc_open_pieces(s.context, head->data(), head->size(), s.bytes.tail->data(),
                                                  s.bytes.tail->size(), &s.doc, &message)
                         : mupdf::doc_open(s.context, head->data(), head->size(), &s.doc, &message);
  if (status == mupdf::kEncrypted) {
    s.encrypted = true;
    s.parse_error = "encrypted documents are not supported";
    return;
  }
  if (status != mupdf::kOk) {
    s.parse_error = message.text[0] != '\0' ? message.text : "the document could not be parsed";
    return;
  }
  const int count = mupdf::doc_page_count(s.context, s.doc, &message);
  if (count < 0) {
    mupdf::doc_free(s.context, s.doc);
    s.doc = nullptr;
    s.parse_error = message.text;
    return;
  }
  s.pages = static_cast<std::size_t>(count);
  s.parsed_bytes = s.bytes;
  apply_layers(s.context, s.doc, *s.settings.layers);
}

bool RenderSession::update(RenderBytes bytes, const cos::Document& from, const cos::Document& to) {
  State& s = *state_;
  const auto in_place = [&] {
    if (s.doc == nullptr || !bytes.head || bytes.head != s.bytes.head) return false;
    const auto changed = to.changed_since(from.snapshot());
    if (!changed) return false;
    // Each changed object as the update after the file writes it.
    std::vector<cos::Bytes> texts(changed->size());
    std::vector<mupdf::ObjectText> objects(changed->size());
    for (std::size_t i = 0; i < changed->size(); ++i) {
      const std::uint32_t number = (*changed)[i];
      const auto slot = to.overlay().find(number);
      // An object back at its state in the file is read from there by a
      // new parse.
      if (slot == to.overlay().end() ||
          number > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return false;
      }
      objects[i].number = static_cast<int>(number);
      objects[i].generation = slot->second.generation;
      if (slot->second.kind == cos::Slot::Kind::Free) continue;
      cos::writer::write_indirect_object(number, slot->second.generation,
                                         slot->second.value ? *slot->second.value : cos::Object::null(),
                                         texts[i]);
      objects[i].data = texts[i].data();
      objects[i].size = texts[i].size();
    }
    mupdf::Message message;
    if (mupdf::doc_update(s.context, s.doc, objects.data(), objects.size(), &message) != mupdf::kOk)
      return false;
    const int count = mupdf::doc_page_count(s.context, s.doc, &message);
    if (count < 0) return false;
    s.pages = static_cast<std::size_t>(count);
    s.bytes = std::move(bytes);
    return true;
  };
  if (in_place()) return true;
  *this = RenderSession(std::move(bytes), s.source);
  return false;
}

RenderSession::~RenderSession() = default;
RenderSession::RenderSession(RenderSession&&) noexcept = default;
RenderSession& RenderSession::operator=(RenderSession&&) noexcept = default;

bool RenderSession::parsed() const { return state_->doc != nullptr; }
const std::string& RenderSession::parse_error() const { return state_->parse_error; }
bool RenderSession::encrypted() const { return state_->encrypted; }
std::size_t RenderSession::page_count() const { return state_->pages; }
bool RenderSession::has_xfa() const {
  return state_->doc != nullptr && mupdf::doc_has_xfa(state_->context, state_->doc);
}
const RenderSource& RenderSession::source() const { return state_->source; }
const InterpreterSettings& RenderSession::settings() const { return state_->settings; }

namespace {

// The largest scale at which a page of this displayed size (points) keeps
// within the raster limits.
double scale_limit(double width, double height) {
  const double side = std::max(width, height);
  const double by_side = kMaxRasterSide / side;
  const double by_area = std::sqrt(static_cast<double>(kMaxRasterPixels) / (width * height));
  return std::min(by_side, by_area);
}

bool usable_size(double width, double height) {
  return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

}  // namespace

namespace {

// Runs text extraction behind a failure boundary: a failure inside it
// becomes the page's error.
std::expected<std::shared_ptr<const text::PageText>, std::string> extract_text(
    RenderSession::State& s, std::uint64_t page, const text::TextExclusions& exclusions,
    JobControl* control) {
  // A job's own settings: the system-font search is the pool's alone.
  InterpreterSettings settings = s.settings;
  settings.font_resolver = std::make_shared<const system_font::FallbackResolver>();
  try {
    auto text =
        text::extract_page(text::PageSource{s.context, s.doc, s.pages}, page, settings, exclusions, control);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::make_shared<const text::PageText>(std::move(*text));
  } catch (const std::exception& crash) {
    return std::unexpected(fmt::format("text extraction crashed on page {}: {}", page + 1, crash.what()));
  } catch (...) {
    return std::unexpected(
        fmt::format("text extraction crashed on page {}: {}", page + 1, "unknown failure"));
  }
}

}  // namespace

std::expected<std::shared_ptr<const text::PageText>, std::string> RenderSession::page_text(
    std::uint64_t page, const text::TextExclusions& exclusions) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.doc == nullptr) return std::unexpected("the document could not be parsed");
  if (page >= s.pages) return std::unexpected(fmt::format("page {} does not exist", page + 1));
  return extract_text(s, page, exclusions, nullptr);
}

float RenderSession::max_scale(std::uint64_t page) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.doc == nullptr || page >= s.pages) return 0;
  mupdf::PageGeometry geometry;
  mupdf::Message message;
  if (mupdf::page_geometry(s.context, s.doc, static_cast<int>(page), &geometry, &message) != mupdf::kOk)
    return 0;
  if (!usable_size(geometry.width, geometry.height)) return 0;
  return static_cast<float>(scale_limit(geometry.width, geometry.height));
}

void RenderSession::drop_cached_resources() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.context != nullptr) mupdf::context_empty_store(s.context);
}

PageResult RenderSession::render(const PageRequest& request, JobControl* control) {
  const auto start = std::chrono::steady_clock::now();
  PageResult result;
  auto finish = [&](PageResult&& done) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    done.elapsed_ms = static_cast<std::uint32_t>(
        std::min<std::int64_t>(elapsed.count(), std::numeric_limits<std::uint32_t>::max()));
    return std::move(done);
  };
  auto fail = [&](std::string text) {
    result.error = std::move(text);
    return finish(std::move(result));
  };

  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.doc == nullptr) return fail("the document could not be parsed");
  if (request.page >= s.pages) return fail(fmt::format("page {} does not exist", request.page + 1));
  const int page = static_cast<int>(request.page);

  if (request.text_only || request.with_text) {
    auto text = extract_text(s, request.page, text::TextExclusions{}, control);
    if (!text) return fail(std::move(text.error()));
    result.text = std::move(*text);
    if (request.text_only) return finish(std::move(result));
  }

  mupdf::Message message;
  mupdf::PageGeometry geometry;
  if (mupdf::page_geometry(s.context, s.doc, page, &geometry, &message) != mupdf::kOk) {
    return fail(fmt::format("page {} could not be read: {}", request.page + 1, message.text));
  }
  if (!usable_size(geometry.width, geometry.height)) {
    return fail(page_box_error(request.page, geometry.width, geometry.height));
  }

  // The effective scale: never below the smallest normal float, never past
  // the raster limits (lowered to them, or refused for strict callers).
  float scale = request.scale;
  if (!(scale >= std::numeric_limits<float>::min())) scale = std::numeric_limits<float>::min();
  const float limit = static_cast<float>(scale_limit(geometry.width, geometry.height));
  if (scale > limit) {
    if (s.source.strict_scale) {
      return fail(fmt::format("requested page {} raster scale {} exceeds renderer limits (maximum scale {})",
                              request.page + 1, number(request.scale), number(limit)));
    }
    scale = limit;
  }

  // The raster size, kept within the limits before anything is allocated
  // (rounding outward can add a pixel a side).
  int width = 0;
  int height = 0;
  for (int attempt = 0;; ++attempt) {
    if (mupdf::render_size(s.context, s.doc, page, scale, &width, &height, &message) != mupdf::kOk) {
      return fail(fmt::format("page {} could not be read: {}", request.page + 1, message.text));
    }
    const bool fits =
        static_cast<std::uint32_t>(std::max(width, height)) <= kMaxRasterSide &&
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxRasterPixels;
    if (fits) break;
    if (attempt == 8) return fail(page_box_error(request.page, geometry.width, geometry.height));
    scale *= 0.999f;
  }

  // The part of the raster wanted.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = static_cast<std::uint32_t>(width);
  std::uint32_t h = static_cast<std::uint32_t>(height);
  if (request.region) {
    const PixelRegion& r = *request.region;
    x = std::min(r.x, w);
    y = std::min(r.y, h);
    w = std::min(r.width, w - x);
    h = std::min(r.height, h - y);
    if (w == 0 || h == 0)
      return fail(fmt::format("page {}: the requested region is outside the page", request.page + 1));
  }

  Raster raster;
  raster.width = w;
  raster.height = h;
  const bool reading = !s.source.reading_colours.is_off() && (request.option & kOptionNoReadingColours) == 0;
  // The page starts transparent, white, or in the reading background.
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  const reading::Rgb paper =
      reading ? reading::background(s.source.reading_colours) : reading::Rgb{255, 255, 255};
  const bool white = paper.r == 255 && paper.g == 255 && paper.b == 255;
  try {
    // Reserved first, so that the hint comes before the memory is touched.
    raster.pixels.reserve(bytes);
    prefer_huge_pages(raster.pixels.data(), bytes);
    raster.pixels.assign(bytes, s.source.transparent_background ? 0 : white ? 255 : 0);
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("page {} needs more memory for its raster than is available", request.page + 1));
  }
  if (!s.source.transparent_background && !white) {
    const std::array<std::uint8_t, 4> pixel{paper.r, paper.g, paper.b, 255};
    std::uint32_t word = 0;
    std::memcpy(&word, pixel.data(), 4);
    std::uint8_t* data = raster.pixels.data();
    for (std::size_t i = 0; i < bytes; i += 4) std::memcpy(data + i, &word, 4);
  }

  WarningCollector warnings;
  InterpreterSettings settings = s.settings;
  settings.warnings = &warnings;
  mupdf::RenderArgs args;
  args.page = page;
  args.scale = scale;
  args.hide_comments = settings.hide_comments;
  args.hide_images = settings.hide_images;
  args.hide_text = settings.hide_text;
  if (reading) {
    args.map_paint = map_paint;
    args.map_user = &s.source.reading_colours;
  }
  args.samples = raster.pixels.data();
  args.x = static_cast<int>(x);
  args.y = static_cast<int>(y);
  args.width = static_cast<int>(w);
  args.height = static_cast<int>(h);
  if (control != nullptr) {
    args.cancel = &control->cancel;
    if (control->deadline) {
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(control->deadline->time_since_epoch());
      args.deadline_ns = std::max<std::int64_t>(ns.count(), 1);
    }
  }

  mupdf::RenderOutcome outcome;
  mupdf::context_set_warning(s.context, on_warning, settings.warnings);
  int status = mupdf::kOk;
  {
    FontFlagScope fonts(settings.font_resolver->system_font_fallback);
    status = mupdf::render_page(s.context, s.doc, args, &outcome, &message);
  }
  mupdf::context_set_warning(s.context, nullptr, nullptr);

  if (status == mupdf::kAborted) {
    if (control != nullptr && control->cancel.load() != 0) {
      return fail(fmt::format("rendering page {} was cancelled", request.page + 1));
    }
    return fail(fmt::format("rendering page {} was stopped at its time limit", request.page + 1));
  }
  if (status != mupdf::kOk) {
    if (outcome.over_budget) {
      return fail(
          fmt::format("page {} needs more memory than the renderer's limit allows", request.page + 1));
    }
    return fail(fmt::format("page {} could not be rendered: {}", request.page + 1, message.text));
  }
  if (outcome.over_budget) warnings.record(WarningCollector::kBudget);
  if (outcome.composited && !s.source.transparent_background) finish_over_paper(raster.pixels, paper);
  result.raster = std::move(raster);
  result.warnings = warnings.marks();
  return finish(std::move(result));
}

}  // namespace vexa::render
