// MuPDF calls of the render module, in C style: see mupdf_glue.hpp.
//
// Rules for this file: no object with a destructor is alive across a MuPDF
// call (a longjmp would skip it), every MuPDF error is caught by fz_try in
// the function that made the call, and every device callback is plain C.
#include "render/mupdf_glue.hpp"

#include <ft2build.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fonts/cmap_resources.hpp"
#include "pages/geometry.hpp"
#include "render/mupdf_codes.hpp"
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef NDEBUG
// Without NDEBUG (the sanitizer build) MuPDF's headers check the order its
// locks are taken in through functions that only a MuPDF built for
// debugging has; the packaged library is not, so here they do nothing.
extern "C" {
void fz_lock_debug_lock(fz_context*, int) {}
void fz_lock_debug_unlock(fz_context*, int) {}
}
#endif

namespace vexa::render::mupdf {
namespace {

// ---- Allocation with a byte budget per context ----------------------------

// What one context may allocate, and the state the allocator checks on the
// way (cancellation and deadline of the running page).
struct Budget {
  std::uint64_t cap = 0;
  std::int64_t used = 0;
  bool refused = false;
  fz_cookie* cookie = nullptr;
  const std::atomic<int>* cancel = nullptr;
  std::int64_t deadline_ns = 0;
  unsigned calls = 0;
};

// Every block carries its size in front, so that a free through any context
// gives back what the allocation took.
constexpr std::size_t kHeader = 16;
// How often (in allocations) the allocator looks at the clock.
constexpr unsigned kClockEvery = 64;

void check_abort(Budget* budget) {
  if (budget->cookie == nullptr || budget->cookie->abort) return;
  if (budget->cancel != nullptr && budget->cancel->load(std::memory_order_relaxed) != 0) {
    budget->cookie->abort = 1;
    return;
  }
  if (budget->deadline_ns != 0 && monotonic_ns() > budget->deadline_ns) budget->cookie->abort = 1;
}

void* budget_malloc(void* user, std::size_t size) {
  auto* budget = static_cast<Budget*>(user);
  if (budget != nullptr) {
    if ((++budget->calls % kClockEvery) == 0) check_abort(budget);
    if (size > budget->cap ||
        (budget->used > 0 && static_cast<std::uint64_t>(budget->used) > budget->cap - size)) {
      budget->refused = true;
      return nullptr;
    }
  }
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  if (budget != nullptr) budget->used += static_cast<std::int64_t>(size);
  return block + kHeader;
}

void budget_free(void* user, void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  auto* budget = static_cast<Budget*>(user);
  if (budget != nullptr) budget->used -= static_cast<std::int64_t>(size);
  std::free(block);
}

void* budget_realloc(void* user, void* pointer, std::size_t size) {
  if (pointer == nullptr) return budget_malloc(user, size);
  if (size == 0) {
    budget_free(user, pointer);
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  auto* budget = static_cast<Budget*>(user);
  if (budget != nullptr && size > old_size) {
    const std::uint64_t grow = size - old_size;
    if (grow > budget->cap ||
        (budget->used > 0 && static_cast<std::uint64_t>(budget->used) > budget->cap - grow)) {
      budget->refused = true;
      return nullptr;
    }
  }
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  if (budget != nullptr)
    budget->used += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old_size);
  return grown + kHeader;
}

// ---- System fonts -----------------------------------------------------------

std::atomic<CjkFontFn> g_cjk_hook{nullptr};

fz_font* load_system_font(fz_context*, const char*, int, int, int) { return nullptr; }

fz_font* load_system_cjk_font(fz_context* ctx, const char* name, int ordering, int serif) {
  CjkFontFn hook = g_cjk_hook.load();
  if (hook == nullptr) return nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  int index = 0;
  if (!hook(ordering, serif, &data, &size, &index) || data == nullptr || size > INT_MAX) return nullptr;
  fz_font* font = nullptr;
  fz_var(font);
  fz_try(ctx) { font = fz_new_font_from_memory(ctx, name, data, static_cast<int>(size), index, 0); }
  fz_catch(ctx) { font = nullptr; }
  return font;
}

fz_font* load_system_fallback_font(fz_context*, int, int, int, int, int) { return nullptr; }

// The cache of decoded resources (fonts, images, glyphs) of one context.
constexpr std::size_t kStoreBytes = 64u << 20;

void copy_message(Message* out, const char* text) {
  if (out == nullptr) return;
  std::snprintf(out->text, sizeof out->text, "%s", text != nullptr ? text : "");
}

void caught_message(fz_context* ctx, Message* out) { copy_message(out, fz_caught_message(ctx)); }

}  // namespace

struct Context {
  fz_context* ctx = nullptr;
  Budget budget;
};

struct Doc {
  pdf_document* pdf = nullptr;
  fz_stream* stream = nullptr;
  // The page loaded last, kept for the next job on the same page.
  pdf_page* page = nullptr;
  int page_index = -1;
  // MuPDF's page map (see load_page), until the next update: not sought
  // yet, loaded, or refused for a page tree unfit for it.
  enum class PageMap { Unchecked, Loaded, Refused } page_map = PageMap::Unchecked;
};

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void set_cjk_font_hook(CjkFontFn fn) { g_cjk_hook.store(fn); }

namespace {

bool install_font_hooks(fz_context* ctx) {
  int ready = 1;
  fz_var(ready);
  fz_try(ctx) {
    fz_install_load_system_font_funcs(ctx, load_system_font, load_system_cjk_font, load_system_fallback_font);
  }
  fz_catch(ctx) { ready = 0; }
  return ready != 0;
}

}  // namespace

Context* context_new(std::uint64_t byte_cap) {
  auto* context = static_cast<Context*>(std::calloc(1, sizeof(Context)));
  if (context == nullptr) return nullptr;
  new (context) Context();
  context->budget.cap = byte_cap;
  // Every context is independent, with its own store and glyph cache and no
  // locks: it is used by one thread at a time, and contexts cloned from one
  // base would make all render threads wait on the base's shared locks.
  fz_alloc_context alloc{&context->budget, budget_malloc, budget_realloc, budget_free};
  fz_context* ctx = fz_new_context(&alloc, nullptr, kStoreBytes);
  if (ctx == nullptr) {
    context->~Context();
    std::free(context);
    return nullptr;
  }
  const bool ready = install_font_hooks(ctx);
  // MuPDF prints warnings and errors to stderr by default; the program
  // reports them itself, per page.
  fz_set_warning_callback(ctx, nullptr, nullptr);
  fz_set_error_callback(ctx, nullptr, nullptr);
  context->ctx = ctx;
  if (!ready) {
    context_free(context);
    return nullptr;
  }
  return context;
}

void context_free(Context* context) {
  if (context == nullptr) return;
  fz_drop_context(context->ctx);
  context->~Context();
  std::free(context);
}

void context_set_warning(Context* context, WarningFn fn, void* user) {
  fz_set_warning_callback(context->ctx, fn, user);
}

void context_empty_store(Context* context) { fz_empty_store(context->ctx); }

void doc_free(Context* context, Doc* doc);

namespace {

// A stream over two pieces of memory read as one: the reader's buffer points
// straight into whichever piece holds the position.
struct TwoPieces {
  const unsigned char* head;
  std::size_t head_size;
  const unsigned char* tail;
  std::size_t tail_size;
};

int two_pieces_next(fz_context*, fz_stream* stm, std::size_t) {
  const auto* pieces = static_cast<const TwoPieces*>(stm->state);
  const std::uint64_t total = std::uint64_t{pieces->head_size} + pieces->tail_size;
  const std::uint64_t at = static_cast<std::uint64_t>(stm->pos);
  if (at >= total) return EOF;
  const unsigned char* start = nullptr;
  std::size_t length = 0;
  if (at < pieces->head_size) {
    start = pieces->head + at;
    length = pieces->head_size - static_cast<std::size_t>(at);
  } else {
    start = pieces->tail + (at - pieces->head_size);
    length = static_cast<std::size_t>(total - at);
  }
  stm->rp = const_cast<unsigned char*>(start);
  stm->wp = stm->rp + length;
  stm->pos += static_cast<std::int64_t>(length);
  return *stm->rp++;
}

void two_pieces_seek(fz_context*, fz_stream* stm, std::int64_t offset, int whence) {
  const auto* pieces = static_cast<const TwoPieces*>(stm->state);
  const std::int64_t total = static_cast<std::int64_t>(pieces->head_size + pieces->tail_size);
  std::int64_t target = offset;
  if (whence == SEEK_CUR) target = stm->pos - (stm->wp - stm->rp) + offset;
  if (whence == SEEK_END) target = total + offset;
  target = std::max<std::int64_t>(0, std::min(target, total));
  // Nothing buffered: the next read starts at the target.
  stm->rp = stm->wp = const_cast<unsigned char*>(pieces->head);
  stm->pos = target;
}

void two_pieces_drop(fz_context* ctx, void* state) { fz_free(ctx, state); }

int open_stream(Context* context, Doc** out, Message* error, fz_stream* (*make)(fz_context*, void*),
                void* arg) {
  *out = nullptr;
  fz_context* ctx = context->ctx;
  void* memory = std::calloc(1, sizeof(Doc));
  if (memory == nullptr) {
    copy_message(error, "out of memory");
    return kFailed;
  }
  // Constructed with its members' own first values: a zeroed page index
  // would claim page 1 loaded, and the first other page asked for would
  // read the whole page tree for a page map it does not need.
  auto* doc = new (memory) Doc();
  int status = kOk;
  fz_var(status);
  fz_try(ctx) {
    doc->stream = make(ctx, arg);
    doc->pdf = pdf_open_document_with_stream(ctx, doc->stream);
    if (doc->pdf->crypt != nullptr || pdf_needs_password(ctx, doc->pdf)) {
      status = kEncrypted;
    }
  }
  fz_catch(ctx) {
    caught_message(ctx, error);
    status = kFailed;
  }
  if (status != kOk) {
    doc_free(context, doc);
    return status;
  }
  *out = doc;
  return kOk;
}

}  // namespace

int doc_open(Context* context, const unsigned char* data, std::size_t size, Doc** out, Message* error) {
  struct Memory {
    const unsigned char* data;
    std::size_t size;
  } memory{data, size};
  return open_stream(
      context, out, error,
      [](fz_context* ctx, void* arg) {
        const auto* m = static_cast<const Memory*>(arg);
        return fz_open_memory(ctx, m->data, m->size);
      },
      &memory);
}

int doc_open_pieces(Context* context, const unsigned char* head, std::size_t head_size,
                    const unsigned char* tail, std::size_t tail_size, Doc** out, Message* error) {
  TwoPieces pieces{head, head_size, tail, tail_size};
  return open_stream(
      context, out, error,
      [](fz_context* ctx, void* arg) {
        auto* state = static_cast<TwoPieces*>(fz_malloc(ctx, sizeof(TwoPieces)));
        *state = *static_cast<const TwoPieces*>(arg);
        fz_stream* stm = fz_new_stream(ctx, state, two_pieces_next, two_pieces_drop);
        stm->seek = two_pieces_seek;
        return stm;
      },
      &pieces);
}

void doc_free(Context* context, Doc* doc) {
  if (doc == nullptr) return;
  fz_context* ctx = context->ctx;
  fz_try(ctx) {
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(doc->page));
    if (doc->page_map == Doc::PageMap::Loaded) pdf_drop_page_tree(ctx, doc->pdf);
    pdf_drop_document(ctx, doc->pdf);
    fz_drop_stream(ctx, doc->stream);
  }
  fz_catch(ctx) {}
  std::free(doc);
}

namespace {

// Most numbers past the end of the cross-reference table an update may
// bring (each one is a new table entry).
constexpr int kMaxNewNumbers = 1 << 20;

// Whether an update may replace the object: it is none of what the
// document's open read once for all (the catalog and its form), and the
// generation of an object it writes is the table's. Throws.
bool replaceable(fz_context* ctx, pdf_document* pdf, const ObjectText& object, int catalog, int form) {
  if (object.number <= 0 || object.number == catalog || object.number == form) return false;
  // A freed number reads as nothing whatever generation a reuse will carry.
  if (object.data == nullptr) return true;
  if (object.number >= pdf_xref_len(ctx, pdf)) return object.generation == 0;
  pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, pdf, object.number);
  return entry->gen == object.generation;
}

// Reads one object's text and puts it in the document's place. Throws.
void replace_object(fz_context* ctx, pdf_document* pdf, const ObjectText& object, Message* error,
                    int* status) {
  if (object.data == nullptr) {
    if (object.number < pdf_xref_len(ctx, pdf)) pdf_delete_object(ctx, pdf, object.number);
    return;
  }
  if (object.number >= pdf_xref_len(ctx, pdf)) {
    if (object.number - pdf_xref_len(ctx, pdf) > kMaxNewNumbers) {
      copy_message(error, "the update numbers objects far past the table");
      *status = kFailed;
      return;
    }
    while (pdf_xref_len(ctx, pdf) <= object.number) pdf_create_object(ctx, pdf);
  }
  const bool was_stream = pdf_obj_num_is_stream(ctx, pdf, object.number) != 0;
  fz_stream* stream = nullptr;
  pdf_obj* value = nullptr;
  pdf_obj* ref = nullptr;
  fz_buffer* data = nullptr;
  fz_var(stream);
  fz_var(value);
  fz_var(ref);
  fz_var(data);
  fz_try(ctx) {
    stream = fz_open_memory(ctx, object.data, object.size);
    int number = 0;
    int generation = 0;
    std::int64_t stream_at = 0;
    int repair = 0;
    value = pdf_parse_ind_obj(ctx, pdf, stream, &number, &generation, &stream_at, &repair);
    if (number != object.number || generation != object.generation || repair != 0) {
      fz_throw(ctx, FZ_ERROR_GENERIC, "an updated object does not parse as written");
    }
    if (stream_at > 0) {
      const std::int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, value, PDF_NAME(Length)));
      if (length < 0 || stream_at > static_cast<std::int64_t>(object.size) ||
          length > static_cast<std::int64_t>(object.size) - stream_at) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "an updated stream's length is not its data's");
      }
      data = fz_new_buffer_from_copied_data(ctx, object.data + stream_at, static_cast<std::size_t>(length));
    }
    pdf_update_object(ctx, pdf, object.number, value);
    if (data == nullptr && was_stream) {
      // A number that held a stream may now hold another kind of object
      // (a drawn appearance's number taken by a new comment): it reads as
      // a new parse reads it only without the old stream's data, which
      // this MuPDF's update already lets go of; cleared here all the same,
      // so that no stale data can be drawn.
      pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, pdf, object.number);
      fz_drop_buffer(ctx, entry->stm_buf);
      entry->stm_buf = nullptr;
      entry->stm_ofs = 0;
    }
    if (data != nullptr) {
      ref = pdf_new_indirect(ctx, pdf, object.number, object.generation);
      pdf_update_stream(ctx, pdf, ref, data, 1);
    }
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, data);
    pdf_drop_obj(ctx, ref);
    pdf_drop_obj(ctx, value);
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

int doc_update(Context* context, Doc* doc, const ObjectText* objects, std::size_t count, Message* error) {
  fz_context* ctx = context->ctx;
  pdf_document* pdf = doc->pdf;
  int status = kOk;
  fz_var(status);
  fz_try(ctx) {
    // The page map of a walk over the pages is the program's own (it loads
    // it again when needed); any other is the open's.
    if (doc->page_map == Doc::PageMap::Loaded) pdf_drop_page_tree(ctx, pdf);
    doc->page_map = Doc::PageMap::Unchecked;
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(ctx, catalog, PDF_NAME(AcroForm));
    const int catalog_number = pdf_is_indirect(ctx, catalog) ? pdf_to_num(ctx, catalog) : -1;
    const int form_number = pdf_is_indirect(ctx, form) ? pdf_to_num(ctx, form) : -1;
    pdf_obj* intents = pdf_dict_get(ctx, catalog, PDF_NAME(OutputIntents));
    const int intents_number = pdf_is_indirect(ctx, intents) ? pdf_to_num(ctx, intents) : -1;
    // A file repaired or read linearly, a page map, appearances made by the
    // parse itself, optional content: states a new parse would not reach
    // by the objects alone.
    if (pdf->crypt != nullptr || pdf->repair_attempted != 0 || pdf->file_reading_linearly != 0 ||
        pdf->local_xref != nullptr || pdf->rev_page_map != nullptr || pdf->fwd_page_map != nullptr ||
        pdf_dict_get(ctx, catalog, PDF_NAME(OCProperties)) != nullptr) {
      copy_message(error, "the document's open reads more than its objects");
      status = kFailed;
    }
    for (std::size_t i = 0; i < count && status == kOk; ++i) {
      if (!replaceable(ctx, pdf, objects[i], catalog_number, form_number) ||
          objects[i].number == intents_number) {
        copy_message(error, "an updated object is one the open read");
        status = kFailed;
      }
    }
    // What the page kept and the context's resources were read from the
    // old objects.
    if (status == kOk) {
      fz_drop_page(ctx, reinterpret_cast<fz_page*>(doc->page));
      doc->page = nullptr;
      doc->page_index = -1;
    }
    for (std::size_t i = 0; i < count && status == kOk; ++i)
      replace_object(ctx, pdf, objects[i], error, &status);
    if (status == kOk) fz_empty_store(ctx);
  }
  fz_catch(ctx) {
    caught_message(ctx, error);
    status = kFailed;
  }
  return status;
}

int doc_page_count(Context* context, Doc* doc, Message* error) {
  fz_context* ctx = context->ctx;
  int count = -1;
  fz_var(count);
  fz_try(ctx) { count = pdf_count_pages(ctx, doc->pdf); }
  fz_catch(ctx) {
    caught_message(ctx, error);
    count = -1;
  }
  return count;
}

bool doc_has_xfa(Context* context, Doc* doc) {
  fz_context* ctx = context->ctx;
  bool present = false;
  fz_var(present);
  fz_try(ctx) {
    pdf_obj* xfa = pdf_dict_getp(ctx, pdf_trailer(ctx, doc->pdf), "Root/AcroForm/XFA");
    present = pdf_is_stream(ctx, xfa) || (pdf_is_array(ctx, xfa) && pdf_array_len(ctx, xfa) > 0);
  }
  fz_catch(ctx) { present = false; }
  return present;
}

int doc_layer_count(Context* context, Doc* doc) {
  fz_context* ctx = context->ctx;
  int count = 0;
  fz_var(count);
  fz_try(ctx) { count = pdf_count_layers(ctx, doc->pdf); }
  fz_catch(ctx) { count = 0; }
  return count;
}

bool doc_layer_ref(Context* context, Doc* doc, int layer, int* number, int* generation) {
  fz_context* ctx = context->ctx;
  bool found = false;
  fz_var(found);
  fz_try(ctx) {
    pdf_obj* ocgs = pdf_dict_getp(ctx, pdf_trailer(ctx, doc->pdf), "Root/OCProperties/OCGs");
    pdf_obj* item = pdf_array_get(ctx, ocgs, layer);
    if (pdf_is_indirect(ctx, item)) {
      *number = pdf_to_num(ctx, item);
      *generation = pdf_to_gen(ctx, item);
      found = true;
    }
  }
  fz_catch(ctx) { found = false; }
  return found;
}

void doc_layer_enable(Context* context, Doc* doc, int layer, bool visible) {
  fz_context* ctx = context->ctx;
  fz_try(ctx) { pdf_enable_layer(ctx, doc->pdf, layer, visible ? 1 : 0); }
  fz_catch(ctx) {}
}

namespace {

// ---- Writing mode of embedded CMaps ----------------------------------------

// An embedded CMap whose dictionary says /WMode 0 while its program says
// "/WMode 1 def" is read as vertical, as the program's font model reads it
// (fonts::PdfFont): MuPDF lets the dictionary win. The dictionary's entry
// is dropped in memory before the page runs, so that MuPDF takes the
// program's. Resources are followed this deep and this many dictionaries
// far; the program's first bytes are searched.
constexpr int kWModeDepth = 8;
constexpr int kWModeVisits = 4096;
constexpr std::size_t kWModeProbe = 65536;

// Whether the first bytes of the program hold "/WMode 1". Throws.
bool program_says_vertical(fz_context* ctx, pdf_obj* cmap) {
  fz_stream* stream = nullptr;
  unsigned char* bytes = nullptr;
  bool vertical = false;
  fz_var(stream);
  fz_var(bytes);
  fz_var(vertical);
  fz_try(ctx) {
    stream = pdf_open_stream(ctx, cmap);
    bytes = static_cast<unsigned char*>(fz_malloc(ctx, kWModeProbe));
    const std::size_t size = fz_read(ctx, stream, bytes, kWModeProbe);
    constexpr char kKey[] = "/WMode";
    constexpr std::size_t kKeySize = sizeof kKey - 1;
    for (std::size_t i = 0; i + kKeySize < size && !vertical; ++i) {
      if (std::memcmp(bytes + i, kKey, kKeySize) != 0) continue;
      std::size_t j = i + kKeySize;
      while (j < size && std::strchr(" \t\r\n\f", bytes[j]) != nullptr && bytes[j] != '\0') ++j;
      vertical = j < size && bytes[j] == '1' && (j + 1 == size || bytes[j + 1] < '0' || bytes[j + 1] > '9');
    }
  }
  fz_always(ctx) {
    fz_free(ctx, bytes);
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return vertical;
}

void settle_font_wmode(fz_context* ctx, pdf_obj* font) {
  if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0))) return;
  pdf_obj* encoding = pdf_dict_get(ctx, font, PDF_NAME(Encoding));
  if (!pdf_is_stream(ctx, encoding)) return;
  pdf_obj* wmode = pdf_dict_get(ctx, encoding, PDF_NAME(WMode));
  if (!pdf_is_int(ctx, wmode) || pdf_to_int(ctx, wmode) != 0) return;
  if (program_says_vertical(ctx, encoding)) pdf_dict_del(ctx, encoding, PDF_NAME(WMode));
}

// The fonts of the resources, of their forms, patterns and Type 3 fonts.
// Throws.
void settle_resources_wmode(fz_context* ctx, pdf_obj* resources, int depth, int* visits) {
  if (depth > kWModeDepth || !pdf_is_dict(ctx, resources)) return;
  pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
  const int font_count = pdf_dict_len(ctx, fonts);
  for (int i = 0; i < font_count && *visits < kWModeVisits; ++i, ++*visits) {
    pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
    settle_font_wmode(ctx, font);
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type3)))
      settle_resources_wmode(ctx, pdf_dict_get(ctx, font, PDF_NAME(Resources)), depth + 1, visits);
  }
  for (pdf_obj* key : {PDF_NAME(XObject), PDF_NAME(Pattern)}) {
    pdf_obj* group = pdf_dict_get(ctx, resources, key);
    const int count = pdf_dict_len(ctx, group);
    for (int i = 0; i < count && *visits < kWModeVisits; ++i, ++*visits) {
      pdf_obj* child = pdf_dict_get(ctx, pdf_dict_get_val(ctx, group, i), PDF_NAME(Resources));
      if (child != resources) settle_resources_wmode(ctx, child, depth + 1, visits);
    }
  }
}

// Page tree nodes are nested no deeper than this for the page map.
constexpr std::size_t kPageMapDepth = 64;

// Whether MuPDF's page map of the document would list exactly the pages
// its page tree walk finds: the map is sized by the root's /Count and
// filled with the /Page leaves it meets, so a count above the leaves
// leaves entries unset (a page past the end would be read from whatever
// they hold) and a count below them fails the load. Every node must be a
// /Pages node with a /Kids array and a /Count of the /Page leaves under
// it, met once, or a /Page leaf. Throws.
bool page_map_matches_tree(fz_context* ctx, pdf_document* pdf) {
  pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
  if (!pdf_is_dict(ctx, root)) return false;
  struct Node {
    pdf_obj* node;
    int next = 0;
    std::int64_t leaves = 0;
  };
  std::vector<Node> stack{{root}};
  std::vector<bool> seen;
  auto first_visit = [&](pdf_obj* node) {
    if (!pdf_is_indirect(ctx, node)) return true;
    const int number = pdf_to_num(ctx, node);
    if (number <= 0) return false;
    const auto at = static_cast<std::size_t>(number);
    if (at >= seen.size()) seen.resize(at + 1, false);
    if (seen[at]) return false;
    seen[at] = true;
    return true;
  };
  if (!first_visit(root)) return false;
  std::int64_t total = 0;
  while (!stack.empty()) {
    Node& top = stack.back();
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, top.node, PDF_NAME(Type)), PDF_NAME(Pages))) return false;
    pdf_obj* kids = pdf_dict_get(ctx, top.node, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids)) return false;
    if (top.next == pdf_array_len(ctx, kids)) {
      if (pdf_dict_get_int(ctx, top.node, PDF_NAME(Count)) != top.leaves) return false;
      const std::int64_t leaves = top.leaves;
      stack.pop_back();
      if (stack.empty())
        total = leaves;
      else
        stack.back().leaves += leaves;
      continue;
    }
    pdf_obj* kid = pdf_array_get(ctx, kids, top.next++);
    if (!pdf_is_dict(ctx, kid) || !first_visit(kid)) return false;
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page))) {
      ++top.leaves;
    } else {
      if (stack.size() >= kPageMapDepth) return false;
      stack.push_back({kid});
    }
  }
  return total == pdf_count_pages(ctx, pdf);
}

// The page's turn as the page model reads it: an integer, or a real with
// no fraction, taken modulo 360; a turn that is no multiple of 90 is none.
int page_turn(fz_context* ctx, pdf_obj* page) {
  pdf_obj* value = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate));
  if (pdf_is_int(ctx, value)) return pages::rotation_of_integer(pdf_to_int64(ctx, value));
  if (pdf_is_real(ctx, value)) return pages::rotation_of_real(pdf_to_real(ctx, value));
  return 0;
}

// MuPDF rounds a turn to the nearest quarter, and truncates a real one: a
// page turned 45 degrees would be drawn, read and searched as turned 90,
// where every other reader of the page (and the page model) takes it as
// not turned. The loaded page's own /Rotate is set to the turn the page
// model reads, in this reading copy of the document only.
void settle_page_turn(fz_context* ctx, pdf_obj* page) {
  pdf_obj* value = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate));
  const int turn = page_turn(ctx, page);
  if (value == nullptr && turn == 0) return;
  if (pdf_is_int(ctx, value) && pdf_to_int64(ctx, value) == turn) return;
  pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), turn);
}

// The page, loaded once and kept until another page is asked for. Throws.
pdf_page* load_page(fz_context* ctx, Doc* doc, int index) {
  if (doc->page != nullptr && doc->page_index == index) return doc->page;
  fz_drop_page(ctx, reinterpret_cast<fz_page*>(doc->page));
  // MuPDF finds a page by walking the page tree from its root, along every
  // kid before it in a flat tree: reading every page of a long document
  // one after another would cost the square of its pages. The page map
  // takes that walk once, on the second page asked for (a single page
  // never needs it), where it lists the tree's pages exactly; an update
  // drops it (doc_update).
  if (doc->page_map == Doc::PageMap::Unchecked && doc->page_index >= 0 && doc->page_index != index) {
    fz_try(ctx) {
      // The tree is checked once: a tree unfit for the map is walked page
      // by page, as MuPDF reads it without one.
      if (page_map_matches_tree(ctx, doc->pdf)) {
        pdf_load_page_tree(ctx, doc->pdf);
        doc->page_map = Doc::PageMap::Loaded;
      } else {
        doc->page_map = Doc::PageMap::Refused;
      }
    }
    fz_catch(ctx) { doc->page_map = Doc::PageMap::Refused; }
  }
  doc->page = nullptr;
  doc->page_index = -1;
  doc->page = pdf_load_page(ctx, doc->pdf, index);
  doc->page_index = index;
  settle_page_turn(ctx, doc->page->obj);
  int visits = 0;
  settle_resources_wmode(ctx, pdf_page_resources(ctx, doc->page), 0, &visits);
  return doc->page;
}

float page_user_unit(fz_context* ctx, pdf_page* page) {
  float unit = pdf_dict_get_real(ctx, page->obj, PDF_NAME(UserUnit));
  if (!(unit >= 1.0f)) return 1.0f;
  return unit > 75000.0f ? 75000.0f : unit;
}

// MuPDF's page transform scales by any positive /UserUnit, while a page is
// shown at the unit page_user_unit gives (below 1 it is 1, as everywhere
// else in the program). The factor that takes MuPDF's displayed page to
// the program's.
float unit_correction(fz_context* ctx, pdf_page* page) {
  fz_rect box;
  fz_matrix view;
  pdf_page_transform(ctx, page, &box, &view);
  const float applied = std::sqrt(std::fabs(view.a * view.d - view.b * view.c));
  if (!(applied > 0.0f) || !std::isfinite(applied)) return 1.0f;
  const float factor = page_user_unit(ctx, page) / applied;
  return std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
}

// MuPDF's page transform, from user space to the displayed page at the
// program's unit.
fz_matrix page_view(fz_context* ctx, pdf_page* page) {
  fz_rect box;
  fz_matrix view;
  pdf_page_transform(ctx, page, &box, &view);
  const float k = unit_correction(ctx, page);
  return k == 1.0f ? view : fz_concat(view, fz_scale(k, k));
}

// The matrix from MuPDF's displayed page (its page transform, which the run
// functions apply themselves, with rotation and UserUnit) to the raster at
// the scale, and the page's bounds there.
fz_matrix page_matrix(fz_context* ctx, pdf_page* page, float scale, fz_rect* bounds) {
  const float k = scale * unit_correction(ctx, page);
  fz_matrix ctm = fz_scale(k, k);
  *bounds = fz_transform_rect(pdf_bound_page(ctx, page), ctm);
  return ctm;
}

void read_box(fz_context* ctx, pdf_obj* page, pdf_obj* key, double out[4]) {
  fz_rect rect = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, key));
  out[0] = rect.x0;
  out[1] = rect.y0;
  out[2] = rect.x1;
  out[3] = rect.y1;
}

}  // namespace

int page_geometry(Context* context, Doc* doc, int page_index, PageGeometry* out, Message* error) {
  fz_context* ctx = context->ctx;
  int status = kOk;
  fz_var(status);
  fz_try(ctx) {
    pdf_page* page = load_page(ctx, doc, page_index);
    read_box(ctx, page->obj, PDF_NAME(MediaBox), out->media);
    read_box(ctx, page->obj, PDF_NAME(CropBox), out->crop);
    out->user_unit = page_user_unit(ctx, page);
    out->quarter_turns = page_turn(ctx, page->obj) / 90;
    fz_rect bounds;
    page_matrix(ctx, page, 1.0f, &bounds);
    out->width = bounds.x1 - bounds.x0;
    out->height = bounds.y1 - bounds.y0;
    const fz_matrix view = page_view(ctx, page);
    const float coefficients[6] = {view.a, view.b, view.c, view.d, view.e, view.f};
    for (int i = 0; i < 6; ++i) out->view[i] = coefficients[i];
  }
  fz_catch(ctx) {
    caught_message(ctx, error);
    status = kFailed;
  }
  return status;
}

int render_size(Context* context, Doc* doc, int page_index, float scale, int* width, int* height,
                Message* error) {
  fz_context* ctx = context->ctx;
  int status = kOk;
  fz_var(status);
  fz_try(ctx) {
    pdf_page* page = load_page(ctx, doc, page_index);
    fz_rect bounds;
    page_matrix(ctx, page, scale, &bounds);
    fz_irect area = fz_round_rect(bounds);
    *width = area.x1 - area.x0;
    *height = area.y1 - area.y0;
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
  }
  fz_catch(ctx) {
    caught_message(ctx, error);
    status = kFailed;
  }
  return status;
}

namespace {

// ---- The filter device in front of the draw device ------------------------

// Drops hidden text and images, recolours paints for reading colours and
// watches the deadline; everything else goes to the draw device unchanged.
struct FilterDevice {
  fz_device super;
  fz_device* target;
  const RenderArgs* args;
  Budget* budget;
  // An empty path: clipping by it hides what a hidden text clip would show.
  fz_path* empty;
  // A transparency group or soft mask was drawn.
  bool composited;
};

FilterDevice* filter(fz_device* dev) { return reinterpret_cast<FilterDevice*>(dev); }

void poll(FilterDevice* f) { check_abort(f->budget); }

// The colour a forwarded paint call draws with.
struct Paint {
  fz_colorspace* cs = nullptr;
  const float* color = nullptr;
  float mapped[3] = {0, 0, 0};
};

// Fills `paint` with the caller's replacement in RGB when reading colours
// map the colour (`kind` 0 for text, 1 for line art), else with the
// original colour space and colour.
void choose_paint(fz_context* ctx, FilterDevice* f, int kind, fz_colorspace* cs, const float* color,
                  fz_color_params params, Paint& paint) {
  paint.cs = cs;
  paint.color = color;
  if (f->args->map_paint == nullptr || cs == nullptr || color == nullptr) return;
  float rgb[3] = {0, 0, 0};
  fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
  if (!f->args->map_paint(f->args->map_user, kind, rgb, paint.mapped)) return;
  paint.cs = fz_device_rgb(ctx);
  paint.color = paint.mapped;
}

void f_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  Paint paint;
  choose_paint(ctx, f, 1, cs, color, params, paint);
  fz_fill_path(ctx, f->target, path, even_odd, ctm, paint.cs, paint.color, alpha, params);
}

void f_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  Paint paint;
  choose_paint(ctx, f, 1, cs, color, params, paint);
  fz_stroke_path(ctx, f->target, path, stroke, ctm, paint.cs, paint.color, alpha, params);
}

void f_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                 fz_rect scissor) {
  FilterDevice* f = filter(dev);
  poll(f);
  fz_clip_path(ctx, f->target, path, even_odd, ctm, scissor);
}

void f_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_rect scissor) {
  FilterDevice* f = filter(dev);
  poll(f);
  fz_clip_stroke_path(ctx, f->target, path, stroke, ctm, scissor);
}

void f_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  if (f->args->hide_text) return;
  Paint paint;
  choose_paint(ctx, f, 0, cs, color, params, paint);
  fz_fill_text(ctx, f->target, text, ctm, paint.cs, paint.color, alpha, params);
}

void f_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  if (f->args->hide_text) return;
  Paint paint;
  choose_paint(ctx, f, 0, cs, color, params, paint);
  fz_stroke_text(ctx, f->target, text, stroke, ctm, paint.cs, paint.color, alpha, params);
}

void f_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  FilterDevice* f = filter(dev);
  poll(f);
  // Hidden text still opens a clip (the matching pop follows), one that
  // shows nothing, as the text itself would show nothing.
  if (f->args->hide_text) {
    fz_clip_path(ctx, f->target, f->empty, 0, ctm, scissor);
  } else {
    fz_clip_text(ctx, f->target, text, ctm, scissor);
  }
}

void f_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_rect scissor) {
  FilterDevice* f = filter(dev);
  poll(f);
  if (f->args->hide_text) {
    fz_clip_path(ctx, f->target, f->empty, 0, ctm, scissor);
  } else {
    fz_clip_stroke_text(ctx, f->target, text, stroke, ctm, scissor);
  }
}

void f_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  FilterDevice* f = filter(dev);
  fz_ignore_text(ctx, f->target, text, ctm);
}

void f_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  fz_fill_shade(ctx, f->target, shade, ctm, alpha, params);
}

void f_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  if (f->args->hide_images) return;
  fz_fill_image(ctx, f->target, image, ctm, alpha, params);
}

void f_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                       const float* color, float alpha, fz_color_params params) {
  FilterDevice* f = filter(dev);
  poll(f);
  if (f->args->hide_images) return;
  Paint paint;
  choose_paint(ctx, f, 1, cs, color, params, paint);
  fz_fill_image_mask(ctx, f->target, image, ctm, paint.cs, paint.color, alpha, params);
}

void f_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  FilterDevice* f = filter(dev);
  poll(f);
  fz_clip_image_mask(ctx, f->target, image, ctm, scissor);
}

void f_pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, filter(dev)->target); }

void f_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                  const float* bc, fz_color_params params) {
  filter(dev)->composited = true;
  fz_begin_mask(ctx, filter(dev)->target, area, luminosity, cs, bc, params);
}

void f_end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, filter(dev)->target); }

void f_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                   int knockout, int blendmode, float alpha) {
  filter(dev)->composited = true;
  fz_begin_group(ctx, filter(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}

void f_end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, filter(dev)->target); }

int f_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                 fz_matrix ctm, int id) {
  FilterDevice* f = filter(dev);
  poll(f);
  return fz_begin_tile_id(ctx, f->target, area, view, xstep, ystep, ctm, id);
}

void f_end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, filter(dev)->target); }

void f_render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
  fz_render_flags(ctx, filter(dev)->target, set, clear);
}

void f_set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces) {
  fz_set_default_colorspaces(ctx, filter(dev)->target, spaces);
}

void f_begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
  fz_begin_layer(ctx, filter(dev)->target, name);
}

void f_end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, filter(dev)->target); }

void f_drop_device(fz_context* ctx, fz_device* dev) { fz_drop_path(ctx, filter(dev)->empty); }

fz_device* new_filter_device(fz_context* ctx, fz_device* target, const RenderArgs* args, Budget* budget) {
  auto* f = reinterpret_cast<FilterDevice*>(fz_new_device_of_size(ctx, sizeof(FilterDevice)));
  f->target = target;
  f->args = args;
  f->budget = budget;
  f->empty = nullptr;
  f->composited = false;
  f->super.drop_device = f_drop_device;
  f->super.fill_path = f_fill_path;
  f->super.stroke_path = f_stroke_path;
  f->super.clip_path = f_clip_path;
  f->super.clip_stroke_path = f_clip_stroke_path;
  f->super.fill_text = f_fill_text;
  f->super.stroke_text = f_stroke_text;
  f->super.clip_text = f_clip_text;
  f->super.clip_stroke_text = f_clip_stroke_text;
  f->super.ignore_text = f_ignore_text;
  f->super.fill_shade = f_fill_shade;
  f->super.fill_image = f_fill_image;
  f->super.fill_image_mask = f_fill_image_mask;
  f->super.clip_image_mask = f_clip_image_mask;
  f->super.pop_clip = f_pop_clip;
  f->super.begin_mask = f_begin_mask;
  f->super.end_mask = f_end_mask;
  f->super.begin_group = f_begin_group;
  f->super.end_group = f_end_group;
  f->super.begin_tile = f_begin_tile;
  f->super.end_tile = f_end_tile;
  f->super.render_flags = f_render_flags;
  f->super.set_default_colorspaces = f_set_default_colorspaces;
  f->super.begin_layer = f_begin_layer;
  f->super.end_layer = f_end_layer;
  fz_try(ctx) { f->empty = fz_new_path(ctx); }
  fz_catch(ctx) {
    fz_drop_device(ctx, &f->super);
    fz_rethrow(ctx);
  }
  return &f->super;
}

// Runs one part of the page (contents, comments or widgets). A failure that
// is not an abort is counted and the other parts still run.
enum class Phase { Contents, Annotations, Widgets };

void run_phase(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie, Phase phase,
               RenderOutcome* outcome, Message* error) {
  fz_try(ctx) {
    switch (phase) {
      case Phase::Contents:
        pdf_run_page_contents(ctx, page, dev, ctm, cookie);
        break;
      case Phase::Annotations:
        pdf_run_page_annots(ctx, page, dev, ctm, cookie);
        break;
      case Phase::Widgets:
        pdf_run_page_widgets(ctx, page, dev, ctm, cookie);
        break;
    }
  }
  fz_catch(ctx) {
    if (fz_caught(ctx) == FZ_ERROR_ABORT || cookie->abort) fz_rethrow(ctx);
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) outcome->over_budget = true;
    outcome->errors += 1;
    caught_message(ctx, error);
  }
}

}  // namespace

int render_page(Context* context, Doc* doc, const RenderArgs& args, RenderOutcome* outcome, Message* error) {
  fz_context* ctx = context->ctx;
  Budget* budget = &context->budget;
  fz_cookie cookie{};
  budget->cookie = &cookie;
  budget->cancel = args.cancel;
  budget->deadline_ns = args.deadline_ns;
  budget->refused = false;
  *outcome = RenderOutcome{};
  fz_pixmap* pixmap = nullptr;
  fz_device* draw = nullptr;
  fz_device* dev = nullptr;
  int status = kOk;
  fz_var(pixmap);
  fz_var(draw);
  fz_var(dev);
  fz_var(status);
  fz_try(ctx) {
    pdf_page* page = load_page(ctx, doc, args.page);
    fz_rect bounds;
    fz_matrix ctm = page_matrix(ctx, page, args.scale, &bounds);
    fz_irect area = fz_round_rect(bounds);
    // The raster starts at the page's top-left pixel, moved to the region.
    ctm = fz_concat(
        ctm, fz_translate(static_cast<float>(-area.x0 - args.x), static_cast<float>(-area.y0 - args.y)));
    pixmap = fz_new_pixmap_with_bbox_and_data(
        ctx, fz_device_rgb(ctx), fz_make_irect(0, 0, args.width, args.height), nullptr, 1, args.samples);
    draw = fz_new_draw_device(ctx, fz_identity, pixmap);
    dev = new_filter_device(ctx, draw, &args, budget);
    run_phase(ctx, page, dev, ctm, &cookie, Phase::Contents, outcome, error);
    if (!args.hide_comments) run_phase(ctx, page, dev, ctm, &cookie, Phase::Annotations, outcome, error);
    run_phase(ctx, page, dev, ctm, &cookie, Phase::Widgets, outcome, error);
    fz_close_device(ctx, dev);
    fz_close_device(ctx, draw);
    outcome->composited = filter(dev)->composited;
    if (cookie.abort) status = kAborted;
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_device(ctx, draw);
    fz_drop_pixmap(ctx, pixmap);
  }
  fz_catch(ctx) {
    if (cookie.abort || fz_caught(ctx) == FZ_ERROR_ABORT) {
      status = kAborted;
    } else {
      caught_message(ctx, error);
      status = kFailed;
    }
  }
  outcome->errors += cookie.errors;
  if (budget->refused) outcome->over_budget = true;
  budget->cookie = nullptr;
  budget->cancel = nullptr;
  budget->deadline_ns = 0;
  return status;
}

}  // namespace vexa::render::mupdf

// ---- Text capture ----------------------------------------------------------

namespace vexa::render::mupdf {
namespace {

// The characters of the glyphs of the font programs of one page, read from
// each program's own Unicode character map (else from its glyph names),
// for the fonts whose PDF dictionaries map no code to text at all (a CID
// font with Identity-H and no ToUnicode map): a font that maps some codes
// means the others (the rest of a ligature's or a cluster's glyphs) to
// carry no text.
struct ProgramCharacters {
  std::vector<fz_font*> unmapped;  // as the page's text operators select them
  std::vector<std::pair<fz_font*, std::vector<char32_t>>> fonts;
};

// Per font: how many of its glyphs read as a character and how many as none.
struct FontTally {
  fz_font* font = nullptr;
  std::uint32_t read = 0;
  std::uint32_t unread = 0;
};

struct CaptureDevice {
  fz_device super;
  std::vector<FontTally>* tallies;
  const TextSink* sink;
  Budget* budget;
  ProgramCharacters* characters;
  ShownCodes* codes;
};

// Appends the UTF-8 form of a character; false when it does not fit.
bool put_utf8(char* out, std::size_t capacity, std::size_t* length, int c) {
  char buffer[4];
  std::size_t n = 0;
  const auto u = static_cast<unsigned>(c);
  if (u < 0x80) {
    buffer[n++] = static_cast<char>(u);
  } else if (u < 0x800) {
    buffer[n++] = static_cast<char>(0xC0 | (u >> 6));
    buffer[n++] = static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    if (u >= 0xD800 && u <= 0xDFFF) return true;  // a lone surrogate is no character
    buffer[n++] = static_cast<char>(0xE0 | (u >> 12));
    buffer[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    buffer[n++] = static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x110000) {
    buffer[n++] = static_cast<char>(0xF0 | (u >> 18));
    buffer[n++] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    buffer[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    buffer[n++] = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    return true;
  }
  if (*length + n + 1 > capacity) return false;
  std::memcpy(out + *length, buffer, n);
  *length += n;
  out[*length] = '\0';
  return true;
}

void to_array(fz_matrix m, double out[6]) {
  out[0] = m.a;
  out[1] = m.b;
  out[2] = m.c;
  out[3] = m.d;
  out[4] = m.e;
  out[5] = m.f;
}

// The wx of a Type 3 glyph procedure that starts with d0 or d1, in the
// font's glyph space; 0 when it starts with neither.
double declared_t3_advance(fz_context* ctx, fz_buffer* procedure) {
  if (procedure == nullptr) return 0;
  unsigned char* data = nullptr;
  const std::size_t size = fz_buffer_storage(ctx, procedure, &data);
  double numbers[6] = {};
  int count = 0;
  std::size_t i = 0;
  while (i < size) {
    while (i < size && (data[i] == ' ' || data[i] == '\n' || data[i] == '\r' || data[i] == '\t' ||
                        data[i] == '\f' || data[i] == 0))
      ++i;
    const std::size_t start = i;
    while (i < size && !(data[i] == ' ' || data[i] == '\n' || data[i] == '\r' || data[i] == '\t' ||
                         data[i] == '\f' || data[i] == 0))
      ++i;
    if (start == i) break;
    char token[32] = {};
    if (i - start >= sizeof token) return 0;
    std::memcpy(token, data + start, i - start);
    if (std::strcmp(token, "d0") == 0 || std::strcmp(token, "d1") == 0) return count > 0 ? numbers[0] : 0;
    char* end = nullptr;
    const double value = std::strtod(token, &end);
    if (end == token || *end != '\0' || count == 6) return 0;
    numbers[count++] = value;
  }
  return 0;
}

// The advance of a glyph in glyph units (1000 per em). A Type 3 glyph
// without a width takes the advance its procedure declares.
double glyph_advance(fz_context* ctx, fz_font* font, int gid, int wmode, bool type3) {
  if (type3) {
    if (gid < 0 || gid >= 256) return 600;
    double advance = static_cast<double>(fz_advance_glyph(ctx, font, gid, wmode)) * 1000.0;
    if (!(std::isfinite(advance) && advance > 0) && wmode == 0)
      advance = std::fabs(declared_t3_advance(ctx, font->t3procs[gid]) * font->t3matrix.a) * 1000.0;
    return std::isfinite(advance) && advance > 0 ? advance : 600;
  }
  double advance = static_cast<double>(fz_advance_glyph(ctx, font, gid, wmode)) * 1000.0;
  if (std::isfinite(advance) && advance > 0) return advance;
  const fz_rect bounds = fz_bound_glyph(ctx, font, gid, fz_identity);
  advance = (static_cast<double>(bounds.x1) - bounds.x0) * 1000.0;
  return std::isfinite(advance) && advance > 500 ? advance : 500;
}

// The height of a glyph's cell, in glyph units below and above the
// baseline: 200 below and 800 above, and for a Type 3 font as far as its
// FontBBox (mapped by its FontMatrix) reaches when that box is no lower
// than a quarter and no higher than four times the font's largest advance,
// as the redaction measures its glyphs. Other boxes, such as [0 0 1 -1],
// say nothing about the glyphs.
void cell_extent(const fz_font* font, bool type3, double* bottom, double* top) {
  *bottom = -200;
  *top = 800;
  if (!type3 || font->t3widths == nullptr) return;
  double largest = 0;
  for (int i = 0; i < 256; ++i)
    largest = std::max(largest, std::fabs(static_cast<double>(font->t3widths[i])));
  const double y0 = std::min(font->bbox.y0, font->bbox.y1);
  const double y1 = std::max(font->bbox.y0, font->bbox.y1);
  const double x0 = std::min(font->bbox.x0, font->bbox.x1);
  const double x1 = std::max(font->bbox.x0, font->bbox.x1);
  const double height = y1 - y0;
  if (!(x1 > x0) || !(height > 0) || !std::isfinite(height) || !(largest > 0)) return;
  if (height < 0.25 * largest || height > 4 * largest) return;
  *bottom = std::min(*bottom, y0 * 1000.0);
  *top = std::max(*top, y1 * 1000.0);
}

// A font program's characters by glyph: the lowest code point of its
// Unicode character map that names the glyph, else the character of its
// glyph name where that is one of the standard names or uniXXXX; 0 where
// neither gives one.
std::vector<char32_t> read_program_characters(fz_context* ctx, fz_font* font) {
  std::vector<char32_t> by_glyph;
  fz_lock(ctx, FZ_LOCK_FREETYPE);
  auto* face = static_cast<FT_Face>(font->ft_face);
  if (face != nullptr && face->num_glyphs > 0) {
    by_glyph.assign(static_cast<std::size_t>(face->num_glyphs), 0);
    const FT_CharMap chosen = face->charmap;
    for (int n = 0; n < face->num_charmaps; ++n) {
      if (face->charmaps[n]->encoding != FT_ENCODING_UNICODE) continue;
      if (FT_Set_Charmap(face, face->charmaps[n]) != 0) continue;
      FT_UInt glyph = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
        if (glyph < by_glyph.size() && by_glyph[glyph] == 0 && c > 0 && c < 0x110000)
          by_glyph[glyph] = static_cast<char32_t>(c);
      }
      break;
    }
    if (chosen != nullptr) FT_Set_Charmap(face, chosen);
    if (FT_HAS_GLYPH_NAMES(face)) {
      char name[64];
      for (std::size_t g = 1; g < by_glyph.size(); ++g) {
        if (by_glyph[g] != 0 || FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name) != 0)
          continue;
        const int c = fz_unicode_from_glyph_name_strict(name);
        if (c > 0 && c < 0x110000 && c != 0xFFFD) by_glyph[g] = static_cast<char32_t>(c);
      }
    }
  }
  fz_unlock(ctx, FZ_LOCK_FREETYPE);
  return by_glyph;
}

// The character that the font program gives a glyph, or 0.
char32_t program_character(fz_context* ctx, CaptureDevice* device, fz_font* font, int gid) {
  if (device->characters == nullptr || font == nullptr || font->ft_face == nullptr || gid <= 0) return 0;
  // A font whose ToUnicode map leaves a glyph out says it has no text of
  // its own (a replacement span elsewhere reads it, or it is decoration).
  const auto& unmapped = device->characters->unmapped;
  if (std::find(unmapped.begin(), unmapped.end(), font) == unmapped.end()) return 0;
  auto& fonts = device->characters->fonts;
  auto found =
      std::find_if(fonts.begin(), fonts.end(), [&](const auto& entry) { return entry.first == font; });
  if (found == fonts.end()) {
    fonts.emplace_back(fz_keep_font(ctx, font), read_program_characters(ctx, font));
    found = fonts.end() - 1;
  }
  const auto at = static_cast<std::size_t>(gid);
  return at < found->second.size() ? found->second[at] : 0;
}

void tally_glyph(CaptureDevice* device, fz_font* font, bool read) noexcept {
  if (device->tallies == nullptr) return;
  auto& tallies = *device->tallies;
  // Glyphs come in runs of one font: the last font is looked at first.
  auto found =
      !tallies.empty() && tallies.back().font == font
          ? tallies.end() - 1
          : std::find_if(tallies.begin(), tallies.end(), [&](const FontTally& t) { return t.font == font; });
  if (found == tallies.end()) {
    try {
      tallies.push_back(FontTally{font, 0, 0});
    } catch (...) {
      return;
    }
    found = tallies.end() - 1;
  }
  if (read) {
    if (found->read < UINT32_MAX) ++found->read;
  } else if (found->unread < UINT32_MAX) {
    ++found->unread;
  }
}

void report_text(fz_context* ctx, CaptureDevice* device, const fz_text* text, fz_matrix ctm, int mode) {
  check_abort(device->budget);
  double transform[6];
  to_array(ctm, transform);
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    fz_font* font = span->font;
    const bool type3 = font != nullptr && font->t3procs != nullptr;
    double bottom = 0;
    double top = 0;
    if (font != nullptr) cell_extent(font, type3, &bottom, &top);
    int i = 0;
    while (i < span->len) {
      const fz_text_item& item = span->items[i];
      // The characters of one glyph: its own and those of the items that
      // continue it (gid -1) for a glyph that maps to several characters.
      char utf8[128] = {};
      std::size_t length = 0;
      int j = i;
      do {
        const int ucs = span->items[j].ucs;
        // -1 (part of a character drawn with several glyphs) and U+FFFD
        // (no mapping) carry no text.
        if (ucs >= 0 && ucs != 0xFFFD) put_utf8(utf8, sizeof utf8, &length, ucs);
        ++j;
      } while (j < span->len && span->items[j].gid < 0);
      if (item.gid < 0) {
        i = j;
        continue;
      }
      const std::optional<ShownCodes::Code> code =
          device->codes != nullptr && !type3 ? device->codes->next(font) : std::nullopt;
      const bool stand_in = code && code->stand_in;
      if (stand_in) length = 0, utf8[0] = '\0';
      // Where the interpreter's mapping gives no character, the font's own
      // maps read the code (its ToUnicode entry, its predefined encoding's
      // collection), and else the glyph reads as the font program says.
      bool readable = fonts::readable_text(std::string_view(utf8, length));
      if (!type3 && !readable) {
        std::optional<std::string> own;
        try {
          if (code) own = device->codes->text(*code);
        } catch (...) {
          own.reset();
        }
        if (own && own->size() < sizeof utf8) {
          std::memcpy(utf8, own->data(), own->size());
          length = own->size();
          utf8[length] = '\0';
          readable = true;
        } else if (length == 0 && j == i + 1 && item.ucs == 0xFFFD && !stand_in) {
          if (const char32_t c = program_character(ctx, device, font, item.gid); c != 0) {
            put_utf8(utf8, sizeof utf8, &length, static_cast<int>(c));
            readable = fonts::readable_text(std::string_view(utf8, length));
          }
        }
      }
      fz_matrix trm = span->trm;
      trm.e = item.x;
      trm.f = item.y;
      double glyph_transform[6];
      to_array(fz_concat(fz_scale(0.001f, 0.001f), trm), glyph_transform);
      double advance = glyph_advance(ctx, font, item.gid, span->wmode, type3);
      // A stand-in's glyphs inside one code widen its first glyph.
      while (stand_in && j < span->len && span->items[j].gid >= 0 && device->codes->continues(font)) {
        device->codes->next(font);
        advance += glyph_advance(ctx, font, span->items[j].gid, span->wmode, type3);
        ++j;
        while (j < span->len && span->items[j].gid < 0) ++j;
      }
      // The outline's box, which the font caches per glyph; Type 3 glyphs
      // (whose box would run their procedure) are measured by their cells.
      double ink[4] = {0, 0, 0, 0};
      bool has_ink = false;
      if (!type3 && font != nullptr) {
        const fz_rect b = fz_bound_glyph(ctx, font, item.gid, fz_identity);
        // A font with too many glyphs to keep their boxes answers with its
        // own box, which says nothing about the glyph.
        const fz_rect whole = fz_font_bbox(ctx, font);
        const bool font_box = b.x0 == whole.x0 && b.y0 == whole.y0 && b.x1 == whole.x1 && b.y1 == whole.y1;
        if (!font_box && !fz_is_empty_rect(b) && !fz_is_infinite_rect(b) && std::isfinite(b.x0) &&
            std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1)) {
          ink[0] = b.x0 * 1000.0, ink[1] = b.y0 * 1000.0, ink[2] = b.x1 * 1000.0, ink[3] = b.y1 * 1000.0;
          has_ink = true;
        }
      }
      tally_glyph(device, font, readable);
      device->sink->glyph(device->sink->user, length > 0 ? utf8 : nullptr, transform, glyph_transform,
                          advance, bottom, top, span->wmode != 0, mode, type3, has_ink ? ink : nullptr);
      i = j;
    }
  }
}

CaptureDevice* capture(fz_device* dev) { return reinterpret_cast<CaptureDevice*>(dev); }

void c_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*,
                 const float*, float, fz_color_params) {
  report_text(ctx, capture(dev), text, ctm, 0);
}
void c_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                   fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  report_text(ctx, capture(dev), text, ctm, 1);
}
void c_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  report_text(ctx, capture(dev), text, ctm, 2);
}
void c_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  report_text(ctx, capture(dev), text, ctm, 3);
}
void c_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                        fz_matrix ctm, fz_rect) {
  report_text(ctx, capture(dev), text, ctm, 3);
}
void c_poll(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*, const float*, float,
            fz_color_params) {
  check_abort(capture(dev)->budget);
}

// The marked-content operators of the run processor, wrapped so that the
// capture sees them in order with the glyphs. The processor keeps the
// glyphs of a text object until something flushes them; an identity `cm`
// flushes without changing the graphics state.
struct MarkedHooks {
  const TextSink* sink = nullptr;
  void (*op_BMC)(fz_context*, pdf_processor*, const char*) = nullptr;
  void (*op_BDC)(fz_context*, pdf_processor*, const char*, pdf_obj*, pdf_obj*) = nullptr;
  void (*op_EMC)(fz_context*, pdf_processor*) = nullptr;
  void (*op_cm)(fz_context*, pdf_processor*, float, float, float, float, float, float) = nullptr;
  void (*op_Tf)(fz_context*, pdf_processor*, const char*, pdf_font_desc*, float) = nullptr;
  void (*op_q)(fz_context*, pdf_processor*) = nullptr;
  void (*op_Q)(fz_context*, pdf_processor*) = nullptr;
  void (*op_Do_form)(fz_context*, pdf_processor*, const char*, pdf_obj*, pdf_obj*) = nullptr;
  void (*op_TJ)(fz_context*, pdf_processor*, pdf_obj*) = nullptr;
  void (*op_Tj)(fz_context*, pdf_processor*, char*, std::size_t) = nullptr;
  void (*op_squote)(fz_context*, pdf_processor*, char*, std::size_t) = nullptr;
  void (*op_dquote)(fz_context*, pdf_processor*, float, float, char*, std::size_t) = nullptr;
  ProgramCharacters* characters = nullptr;
  ShownCodes* codes = nullptr;
};

thread_local MarkedHooks* t_hooks = nullptr;

// The codes of the shown strings, followed beside the run (see
// mupdf_codes.hpp). A failure to follow them only loses their own reading.
template <typename F>
void follow_codes(F&& f) noexcept {
  if (t_hooks->codes == nullptr) return;
  try {
    f(*t_hooks->codes);
  } catch (...) {
    t_hooks->codes = nullptr;
  }
}

void flush_text(fz_context* ctx, pdf_processor* proc) {
  if (t_hooks->op_cm != nullptr) t_hooks->op_cm(ctx, proc, 1, 0, 0, 1, 0, 0);
}

void hook_BMC(fz_context* ctx, pdf_processor* proc, const char* tag) {
  flush_text(ctx, proc);
  t_hooks->sink->begin_marked(t_hooks->sink->user, tag != nullptr ? tag : "", false, 0);
  if (t_hooks->op_BMC != nullptr) t_hooks->op_BMC(ctx, proc, tag);
}

void hook_BDC(fz_context* ctx, pdf_processor* proc, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
  flush_text(ctx, proc);
  pdf_obj* mcid = pdf_dict_get(ctx, cooked, PDF_NAME(MCID));
  const bool has_mcid = pdf_is_int(ctx, mcid) != 0;
  const TextSink* sink = t_hooks->sink;
  sink->begin_marked(sink->user, tag != nullptr ? tag : "", has_mcid, has_mcid ? pdf_to_int(ctx, mcid) : 0);
  pdf_obj* actual = pdf_dict_get(ctx, cooked, PDF_NAME(ActualText));
  if (pdf_is_string(ctx, actual)) {
    sink->replacement(sink->user, reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, actual)),
                      pdf_to_str_len(ctx, actual));
  }
  if (t_hooks->op_BDC != nullptr) t_hooks->op_BDC(ctx, proc, tag, raw, cooked);
}

// Notes a selected font that maps no code to text, kept until the page is
// read so that no other font takes its address.
void hook_Tf(fz_context* ctx, pdf_processor* proc, const char* name, pdf_font_desc* font, float size) {
  ProgramCharacters* characters = t_hooks->characters;
  if (characters != nullptr && font != nullptr && font->font != nullptr && font->to_unicode == nullptr &&
      font->cid_to_ucs_len == 0 && font->font->t3procs == nullptr &&
      std::find(characters->unmapped.begin(), characters->unmapped.end(), font->font) ==
          characters->unmapped.end()) {
    characters->unmapped.push_back(fz_keep_font(ctx, font->font));
  }
  follow_codes([&](ShownCodes& codes) { codes.select_font(name, font); });
  if (t_hooks->op_Tf != nullptr) t_hooks->op_Tf(ctx, proc, name, font, size);
}

void hook_q(fz_context* ctx, pdf_processor* proc) {
  follow_codes([](ShownCodes& codes) { codes.save(); });
  if (t_hooks->op_q != nullptr) t_hooks->op_q(ctx, proc);
}

void hook_Q(fz_context* ctx, pdf_processor* proc) {
  follow_codes([](ShownCodes& codes) { codes.restore(); });
  if (t_hooks->op_Q != nullptr) t_hooks->op_Q(ctx, proc);
}

void hook_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* resources) {
  follow_codes([&](ShownCodes& codes) { codes.begin_form(form); });
  // The form's content may end in an error: the state it began with is
  // taken back all the same.
  MarkedHooks* hooks = t_hooks;
  fz_try(ctx) {
    if (hooks->op_Do_form != nullptr) hooks->op_Do_form(ctx, proc, name, form, resources);
  }
  fz_always(ctx) {
    follow_codes([](ShownCodes& codes) { codes.end_form(); });
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

void hook_TJ(fz_context* ctx, pdf_processor* proc, pdf_obj* array) {
  follow_codes([&](ShownCodes& codes) { codes.show_array(array); });
  if (t_hooks->op_TJ != nullptr) t_hooks->op_TJ(ctx, proc, array);
}

void hook_Tj(fz_context* ctx, pdf_processor* proc, char* text, std::size_t size) {
  follow_codes([&](ShownCodes& codes) { codes.show(reinterpret_cast<const unsigned char*>(text), size); });
  if (t_hooks->op_Tj != nullptr) t_hooks->op_Tj(ctx, proc, text, size);
}

void hook_squote(fz_context* ctx, pdf_processor* proc, char* text, std::size_t size) {
  follow_codes([&](ShownCodes& codes) { codes.show(reinterpret_cast<const unsigned char*>(text), size); });
  if (t_hooks->op_squote != nullptr) t_hooks->op_squote(ctx, proc, text, size);
}

void hook_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* text, std::size_t size) {
  follow_codes([&](ShownCodes& codes) { codes.show(reinterpret_cast<const unsigned char*>(text), size); });
  if (t_hooks->op_dquote != nullptr) t_hooks->op_dquote(ctx, proc, aw, ac, text, size);
}

void hook_EMC(fz_context* ctx, pdf_processor* proc) {
  flush_text(ctx, proc);
  t_hooks->sink->end_marked(t_hooks->sink->user);
  if (t_hooks->op_EMC != nullptr) t_hooks->op_EMC(ctx, proc);
}

// Runs the page's content (annot null) or one annotation's appearance.
// Damaged content reduces the text but does not end the capture; only an
// abort goes on to the caller.
void process_guarded(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* resources,
                     pdf_obj* contents, pdf_annot* annot, fz_cookie* cookie) {
  fz_try(ctx) {
    if (annot == nullptr) {
      pdf_process_contents(ctx, proc, doc, resources, contents, cookie);
    } else {
      pdf_process_annot(ctx, proc, annot, cookie);
    }
  }
  fz_catch(ctx) {
    if (cookie->abort || fz_caught(ctx) == FZ_ERROR_ABORT) fz_rethrow(ctx);
  }
}

}  // namespace

int capture_text(Context* context, Doc* doc, int page_index, bool hide_comments, bool text_boxes_only,
                 const TextSink& sink, const std::atomic<int>* cancel, std::int64_t deadline_ns,
                 Message* error) {
  fz_context* ctx = context->ctx;
  Budget* budget = &context->budget;
  fz_cookie cookie{};
  budget->cookie = &cookie;
  budget->cancel = cancel;
  budget->deadline_ns = deadline_ns;
  MarkedHooks hooks;
  hooks.sink = &sink;
  MarkedHooks* saved_hooks = t_hooks;
  t_hooks = &hooks;
  ProgramCharacters characters;
  std::optional<ShownCodes> codes;
  std::vector<FontTally> tallies;
  CaptureDevice* dev = nullptr;
  pdf_processor* proc = nullptr;
  int status = kOk;
  fz_var(dev);
  fz_var(proc);
  fz_var(status);
  fz_try(ctx) {
    pdf_page* page = load_page(ctx, doc, page_index);
    const fz_matrix view = page_view(ctx, page);
    dev = reinterpret_cast<CaptureDevice*>(fz_new_device_of_size(ctx, sizeof(CaptureDevice)));
    dev->sink = &sink;
    dev->budget = budget;
    dev->characters = &characters;
    dev->codes = nullptr;
    dev->tallies = &tallies;
    dev->super.fill_text = c_fill_text;
    dev->super.stroke_text = c_stroke_text;
    dev->super.ignore_text = c_ignore_text;
    dev->super.clip_text = c_clip_text;
    dev->super.clip_stroke_text = c_clip_stroke_text;
    dev->super.fill_path = c_poll;
    proc = pdf_new_run_processor(ctx, &dev->super, view, "View", nullptr, nullptr, &cookie);
    hooks.op_BMC = proc->op_BMC;
    hooks.op_BDC = proc->op_BDC;
    hooks.op_EMC = proc->op_EMC;
    hooks.op_cm = proc->op_cm;
    hooks.op_Tf = proc->op_Tf;
    hooks.op_q = proc->op_q;
    hooks.op_Q = proc->op_Q;
    hooks.op_Do_form = proc->op_Do_form;
    hooks.op_TJ = proc->op_TJ;
    hooks.op_Tj = proc->op_Tj;
    hooks.op_squote = proc->op_squote;
    hooks.op_dquote = proc->op_dquote;
    hooks.characters = &characters;
    proc->op_Tf = hook_Tf;
    proc->op_q = hook_q;
    proc->op_Q = hook_Q;
    proc->op_Do_form = hook_Do_form;
    proc->op_TJ = hook_TJ;
    proc->op_Tj = hook_Tj;
    proc->op_squote = hook_squote;
    proc->op_dquote = hook_dquote;
    proc->op_BMC = hook_BMC;
    proc->op_BDC = hook_BDC;
    proc->op_EMC = hook_EMC;
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
    pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
    try {
      codes.emplace(ctx, doc->pdf, resources);
      hooks.codes = &*codes;
      dev->codes = &*codes;
    } catch (...) {
      hooks.codes = nullptr;
    }
    if (!text_boxes_only) process_guarded(ctx, proc, doc->pdf, resources, contents, nullptr, &cookie);
    // Hidden and NoView comments are passed over by the processor.
    for (pdf_annot* annot = hide_comments && !text_boxes_only ? nullptr : pdf_first_annot(ctx, page);
         annot != nullptr; annot = pdf_next_annot(ctx, annot)) {
      if (text_boxes_only && pdf_annot_type(ctx, annot) != PDF_ANNOT_FREE_TEXT) continue;
      process_guarded(ctx, proc, doc->pdf, nullptr, nullptr, annot, &cookie);
    }
    for (pdf_annot* widget = text_boxes_only ? nullptr : pdf_first_widget(ctx, page); widget != nullptr;
         widget = pdf_next_widget(ctx, widget)) {
      process_guarded(ctx, proc, doc->pdf, nullptr, nullptr, widget, &cookie);
    }
    pdf_close_processor(ctx, proc);
    fz_close_device(ctx, &dev->super);
    if (cookie.abort) status = kAborted;
  }
  fz_always(ctx) {
    pdf_drop_processor(ctx, proc);
    fz_drop_device(ctx, dev != nullptr ? &dev->super : nullptr);
    for (auto& [font, by_glyph] : characters.fonts) fz_drop_font(ctx, font);
    for (fz_font* font : characters.unmapped) fz_drop_font(ctx, font);
  }
  fz_catch(ctx) {
    if (cookie.abort || fz_caught(ctx) == FZ_ERROR_ABORT) {
      status = kAborted;
    } else {
      caught_message(ctx, error);
      status = kFailed;
    }
  }
  if (sink.unread_glyphs != nullptr) {
    std::uint32_t unread = 0;
    for (const FontTally& t : tallies)
      if (t.read == 0) unread = t.unread > UINT32_MAX - unread ? UINT32_MAX : unread + t.unread;
    *sink.unread_glyphs = unread;
  }
  t_hooks = saved_hooks;
  budget->cookie = nullptr;
  budget->cancel = nullptr;
  budget->deadline_ns = 0;
  return status;
}

}  // namespace vexa::render::mupdf
