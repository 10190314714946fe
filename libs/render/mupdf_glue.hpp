// The boundary between the render module and MuPDF.
//
// MuPDF reports errors by longjmp, which would skip the destructors of C++
// objects. Every MuPDF call of the program therefore happens inside the
// functions declared here: they are written in C style (no object with a
// destructor lives across a MuPDF call), catch every MuPDF error with
// fz_try/fz_catch and hand back plain status codes, numbers and message
// texts. No MuPDF type appears in this header.
//
// A Context is one independent MuPDF context (its own resource store and
// glyph cache) with its own byte budget and warning callback; it is used by
// one thread at a time. A Doc is
// a document parsed in one context and must be used and freed with it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vexa::render::mupdf {

struct Context;
struct Doc;

// Status codes of the functions below.
inline constexpr int kOk = 0;
inline constexpr int kEncrypted = 1;  // doc_open: the document is encrypted
inline constexpr int kFailed = 2;     // the message says why
inline constexpr int kAborted = 3;    // render_page: cancelled or past its deadline

// A message text, always NUL-terminated.
struct Message {
  char text[512] = {};
};

// A new context whose allocations while it runs are limited to byte_cap
// bytes in use (allocations beyond it fail, which MuPDF reports as an
// out-of-memory error). Nothing when MuPDF cannot start.
Context* context_new(std::uint64_t byte_cap);
void context_free(Context* context);

// Installs the callback that receives MuPDF's warnings for this context
// (nullptr removes it). The callback must not throw.
using WarningFn = void (*)(void* user, const char* message);
void context_set_warning(Context* context, WarningFn fn, void* user);

// Drops what the context's store holds (decoded images, fonts, glyph
// bitmaps) that nothing uses at the moment.
void context_empty_store(Context* context);

// The system-font hook: MuPDF asks it for a CJK face of an ordering (0 CNS1,
// 1 GB1, 2 Japan1, 3 Korea1) when a document uses a CJK font it does not
// embed. The hook answers the font file's bytes, which must stay alive for
// the rest of the process, and the face index, or false to let MuPDF use its
// own fonts. Installed once for every context; the hook reads the calling
// thread's state to know whether the search is allowed.
using CjkFontFn = bool (*)(int ordering, int serif, const unsigned char** data, std::size_t* size,
                           int* index);
void set_cjk_font_hook(CjkFontFn fn);

// Parses the bytes (which must outlive the Doc) as a PDF. kEncrypted for a
// document with encryption, kFailed with the reason when MuPDF cannot read
// it at all.
int doc_open(Context* context, const unsigned char* data, std::size_t size, Doc** out, Message* error);
// doc_open of a file held in two pieces, the second following the first
// (a file and an update appended to it), read without joining them.
int doc_open_pieces(Context* context, const unsigned char* head, std::size_t head_size,
                    const unsigned char* tail, std::size_t tail_size, Doc** out, Message* error);
void doc_free(Context* context, Doc* doc);
// One object of an update to a parsed document: its number, and either
// its whole text as written in a file ("N G obj ... endobj", a stream's data
// included) or nothing for an object the update frees.
struct ObjectText {
  int number = 0;
  int generation = 0;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};
// Replaces the listed objects of a parsed document in place, as a document
// opened afresh with those objects appended would read them; the resources
// the context keeps are let go of, so that nothing read before stays in use.
// kFailed when the update is one the parse cannot take in place (the
// catalog, its form or its output intents would change; the document has
// optional content or encryption, was repaired, or holds appearances the
// parse made itself; a generation differs; an object does not parse); the
// document may then be partly changed: the caller frees it and opens the
// new bytes instead.
int doc_update(Context* context, Doc* doc, const ObjectText* objects, std::size_t count, Message* error);
// The number of pages, or -1 with the message.
int doc_page_count(Context* context, Doc* doc, Message* error);
// Whether the catalog's /AcroForm holds an XFA form: /XFA a stream or a
// non-empty array. False when it cannot be read.
bool doc_has_xfa(Context* context, Doc* doc);

// Optional content groups in the order of /OCProperties /OCGs.
int doc_layer_count(Context* context, Doc* doc);
// The object number and generation of a layer; false when it has none.
bool doc_layer_ref(Context* context, Doc* doc, int layer, int* number, int* generation);
void doc_layer_enable(Context* context, Doc* doc, int layer, bool visible);

// The page as MuPDF reads it, in points: its media and crop boxes in user
// space, UserUnit, rotation in quarter turns, and its displayed bounds at
// scale 1 (rotation and UserUnit applied, origin at the top-left corner).
struct PageGeometry {
  double media[4] = {};
  double crop[4] = {};
  float user_unit = 1;
  int quarter_turns = 0;
  double width = 0;
  double height = 0;
  // The interpreter's initial transform: user space to the displayed page
  // at scale 1 (origin top-left, y downward).
  double view[6] = {1, 0, 0, 1, 0, 0};
};
int page_geometry(Context* context, Doc* doc, int page, PageGeometry* out, Message* error);

// How one render runs.
struct RenderArgs {
  int page = 0;
  // Device pixels per displayed point (UserUnit is applied on top).
  float scale = 1;
  bool hide_comments = false;
  bool hide_images = false;
  bool hide_text = false;
  // Called for every solid paint of text (kind 0) or line art (kind 1) with
  // the paint as RGB in 0..1; answers true with a replacement colour, false
  // to keep the paint. Nothing maps when null. Must not throw.
  bool (*map_paint)(void* user, int kind, const float rgb[3], float out[3]) = nullptr;
  void* map_user = nullptr;
  // The raster: width*height*4 bytes of RGBA (premultiplied), already
  // cleared by the caller. It covers width x height pixels of the page's
  // raster (whose size render_size answers) from the pixel (x, y).
  unsigned char* samples = nullptr;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Checked while the page runs: a non-zero *cancel or a CLOCK_MONOTONIC
  // time past deadline_ns (0: none) stops the page with kAborted.
  const std::atomic<int>* cancel = nullptr;
  std::int64_t deadline_ns = 0;
};

// What happened while a page ran.
struct RenderOutcome {
  // Errors MuPDF met and skipped while interpreting the page.
  int errors = 0;
  // Allocations the byte budget refused (content was skipped).
  bool over_budget = false;
  // The page drew transparency groups or soft masks, whose compositing
  // rounds alpha (an opaque page can come out at 254 in places).
  bool composited = false;
};

// The raster size of a page at a scale (pixels, both at least 1 when the
// page has an area); false when the page cannot be loaded.
int render_size(Context* context, Doc* doc, int page, float scale, int* width, int* height, Message* error);

// Draws the page into args.samples. kOk also when parts of the content
// failed or ran over the budget (see the outcome); kAborted when cancelled;
// kFailed with the message when nothing could be drawn.
int render_page(Context* context, Doc* doc, const RenderArgs& args, RenderOutcome* outcome, Message* error);

// What the text capture receives while a page runs, in content order. The
// callbacks must not throw.
struct TextSink {
  void* user = nullptr;
  // Set after the run, when given: how many glyphs the page drew in fonts
  // that gave none of their glyphs on the page a character.
  std::uint32_t* unread_glyphs = nullptr;
  // One drawing of one glyph: its Unicode text (UTF-8; nullptr when the
  // font maps it to nothing), the transform (user space to view space,
  // applied last) and the glyph transform (glyph space of 1000 units per em
  // to user space), the advance and the cell's extent below and above the
  // baseline in glyph units, whether it is written vertically, the draw
  // mode (0 fill, 1 stroke, 2 invisible, 3 clip), whether it is a Type 3
  // glyph, and the box of its outline in glyph units (x0 y0 x1 y1; nullptr
  // for a Type 3 glyph and a glyph without an outline).
  void (*glyph)(void* user, const char* text, const double transform[6], const double glyph_transform[6],
                double advance, double bottom, double top, bool vertical, int mode, bool type3,
                const double* ink) = nullptr;
  // BMC and BDC: the tag and the MCID when the properties have one.
  void (*begin_marked)(void* user, const char* tag, bool has_mcid, int mcid) = nullptr;
  // Right after begin_marked for a BDC whose properties carry ActualText.
  void (*replacement)(void* user, const unsigned char* bytes, std::size_t size) = nullptr;
  void (*end_marked)(void* user) = nullptr;
};

// Runs the page's content (and the appearances of its comments unless
// hide_comments, and of its widgets) with view-space transforms (scale 1,
// origin at the top-left corner of the displayed page), reporting glyphs
// and marked content to the sink. Problems inside the content only reduce
// what is reported. kAborted when cancelled; kFailed when the page cannot
// be loaded. With text_boxes_only, only the appearances of the page's text
// box comments (FreeText) are run.
int capture_text(Context* context, Doc* doc, int page, bool hide_comments, bool text_boxes_only,
                 const TextSink& sink,
                 const std::atomic<int>* cancel, std::int64_t deadline_ns, Message* error);

// The current CLOCK_MONOTONIC time in nanoseconds, for deadlines.
std::int64_t monotonic_ns();

}  // namespace vexa::render::mupdf
