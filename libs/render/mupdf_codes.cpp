/*
 * Keeps a queue of character codes in step with the glyphs MuPDF draws, and reads a code's text
 * through the font's own maps. Operators must be reported in content order: a font is selected,
 * its strings are shown, and the codes are then taken glyph by glyph. Font dictionaries, found
 * through the innermost resources, get one slot each, whose maps are read only when first needed.
 * Forms stack their resources and put a floor under the saved states. MuPDF errors are caught
 * where the call is made and cost only the text they concern.
 */
#include "render/mupdf_codes.hpp"

#include <cstring>

#include "fonts/cmap_resources.hpp"

namespace vexa::render::mupdf {

// One font dictionary and what was read from it. The flag `read` is set before the attempt, so a
// font that fails is not tried again. Queued codes point at slots, which therefore live on the
// heap and stay put as the list grows.
struct ShownCodes::FontSlot {
  pdf_obj* dict = nullptr;
  bool composite = false;
  bool read = false;
  std::optional<fonts::PdfFont> reading;
};

namespace {

// A stream's decoded data, at most `limit` bytes; none when it is no
// stream, does not decode or is longer.
std::optional<cos::Bytes> stream_bytes(fz_context* ctx, pdf_obj* value, std::size_t limit) {
  fz_buffer* buffer = nullptr;
  fz_stream* stream = nullptr;
  int truncated = 0;
  // Both are changed inside fz_try and used after it; without fz_var their values could be lost
  // when an error jumps out.
  fz_var(buffer);
  fz_var(stream);
  fz_try(ctx) {
    if (pdf_is_stream(ctx, value)) {
      stream = pdf_open_stream(ctx, value);
      buffer = fz_read_best(ctx, stream, 0, &truncated, limit);
    }
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) { buffer = nullptr; }
  if (buffer == nullptr) return std::nullopt;
  unsigned char* data = nullptr;
  const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
  std::optional<cos::Bytes> out;
  // A cut-off stream gives nothing, since part of a CMap would read some codes and silently miss
  // others.
  if (truncated == 0) out.emplace(data, data + size);
  fz_drop_buffer(ctx, buffer);
  return out;
}

// The plain values of a font dictionary that say how its codes read.
struct RawParts {
  // Holds plain values only, because it is filled inside fz_try, where a jump would skip
  // destructors. The pointers are borrowed from the font's objects and are good only as long as
  // those are.
  bool composite = false;
  const char* encoding_name = nullptr;
  pdf_obj* encoding_stream = nullptr;
  const char* encoding_parent = nullptr;
  pdf_obj* to_unicode = nullptr;
  char registry[64] = {};
  char ordering[64] = {};
};

// On false the parts may be half filled and must not be used.
bool read_raw_parts(fz_context* ctx, pdf_obj* font, RawParts* raw) {
  bool ok = true;
  fz_try(ctx) {
    raw->composite = pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0)) != 0;
    pdf_obj* encoding = pdf_dict_get(ctx, font, PDF_NAME(Encoding));
    if (pdf_is_name(ctx, encoding)) {
      raw->encoding_name = pdf_to_name(ctx, encoding);
    } else if (pdf_is_stream(ctx, encoding)) {
      raw->encoding_stream = encoding;
      pdf_obj* parent = pdf_dict_get(ctx, encoding, PDF_NAME(UseCMap));
      // Only a parent CMap given by name is taken; a parent that is itself a stream leaves this
      // null.
      if (pdf_is_name(ctx, parent)) raw->encoding_parent = pdf_to_name(ctx, parent);
    }
    raw->to_unicode = pdf_dict_get(ctx, font, PDF_NAME(ToUnicode));
    // A simple font has no descendants; the lookups then run on null objects, and both strings end
    // up empty.
    pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    pdf_obj* info = pdf_dict_get(ctx, descendant, PDF_NAME(CIDSystemInfo));
    fz_strlcpy(raw->registry, pdf_to_str_buf(ctx, pdf_dict_get(ctx, info, PDF_NAME(Registry))), sizeof raw->registry);
    fz_strlcpy(raw->ordering, pdf_to_str_buf(ctx, pdf_dict_get(ctx, info, PDF_NAME(Ordering))), sizeof raw->ordering);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

std::optional<fonts::PdfFont> read_font(fz_context* ctx, pdf_obj* font) {
  RawParts raw;
  if (!read_raw_parts(ctx, font, &raw)) return std::nullopt;
  // The C++ object is built only after the raw read has ended, and stream_bytes catches its own
  // errors, so no jump can pass over it.
  fonts::FontParts parts;
  parts.composite = raw.composite;
  if (raw.encoding_name != nullptr) parts.encoding_name = raw.encoding_name;
  if (raw.encoding_stream != nullptr) parts.encoding_cmap = stream_bytes(ctx, raw.encoding_stream, fonts::kMaxCMapBytes);
  if (raw.encoding_parent != nullptr) parts.encoding_parent = raw.encoding_parent;
  if (raw.to_unicode != nullptr) parts.to_unicode = stream_bytes(ctx, raw.to_unicode, fonts::kMaxCMapBytes);
  parts.registry = raw.registry;
  parts.ordering = raw.ordering;
  return fonts::font_from_parts(parts);
}

}  // namespace

ShownCodes::ShownCodes(fz_context* ctx, pdf_document* doc, pdf_obj* page_resources) : ctx_(ctx), doc_(doc) {
  // The page's resources stay at the bottom of the stack for good, so back() is valid at any time.
  resources_.push_back(page_resources);
}

ShownCodes::~ShownCodes() {
  // Gives back the references slot_for took, so the context must outlive this object.
  for (const auto& slot : slots_) pdf_drop_obj(ctx_, slot->dict);
  pdf_drop_font(ctx_, stand_in_);
}

void ShownCodes::begin_form(pdf_obj* form) {
  pdf_obj* own = nullptr;
  fz_try(ctx_) { own = pdf_dict_get(ctx_, form, PDF_NAME(Resources)); }
  fz_catch(ctx_) { own = nullptr; }
  // A form without resources of its own uses those of the content that draws it.
  resources_.push_back(own != nullptr ? own : resources_.back());
  save();
  // The floor is taken after the save, so it covers the state the form began with. With 2 states
  // saved before, the form's floor is 3, and an unmatched restore inside it changes nothing.
  form_depths_.push_back(saved_.size());
}

void ShownCodes::end_form() {
  if (form_depths_.empty()) return;
  // Whatever the form left saved is dropped with it.
  saved_.resize(form_depths_.back());
  // The floor must go before the restore, which would otherwise refuse to take back the state
  // saved by begin_form.
  form_depths_.pop_back();
  restore();
  if (resources_.size() > 1) resources_.pop_back();
}

void ShownCodes::save() { saved_.push_back(current_); }

void ShownCodes::restore() {
  const std::size_t floor = form_depths_.empty() ? 0 : form_depths_.back();
  // More restores than saves are ignored, and a form cannot reach its caller's states.
  if (saved_.size() <= floor) return;
  current_ = saved_.back();
  saved_.pop_back();
}

pdf_obj* ShownCodes::font_dict(const char* name) {
  pdf_obj* font = nullptr;
  fz_try(ctx_) {
    font = pdf_dict_gets(ctx_, pdf_dict_get(ctx_, resources_.back(), PDF_NAME(Font)), name);
    // Resolved to the dictionary itself, because slot_for tells fonts apart by address.
    font = pdf_resolve_indirect(ctx_, font);
    if (!pdf_is_dict(ctx_, font)) font = nullptr;
  }
  fz_catch(ctx_) { font = nullptr; }
  return font;
}

ShownCodes::FontSlot* ShownCodes::slot_for(pdf_obj* font) {
  for (const auto& slot : slots_)
    if (slot->dict == font) return slot.get();
  auto slot = std::make_unique<FontSlot>();
  // The kept reference also stops the address from being reused for another dictionary, which
  // would then match this slot.
  slot->dict = pdf_keep_obj(ctx_, font);
  fz_try(ctx_) { slot->composite = pdf_name_eq(ctx_, pdf_dict_get(ctx_, font, PDF_NAME(Subtype)), PDF_NAME(Type0)) != 0; }
  fz_catch(ctx_) { slot->composite = false; }
  slots_.push_back(std::move(slot));
  return slots_.back().get();
}

void ShownCodes::select_font(const char* name, pdf_font_desc* font) {
  // Cleared first, so a selection that fails does not leave the earlier font in force.
  current_ = Selected{};
  if (font == nullptr || name == nullptr) return;
  current_.desc = font;
  pdf_obj* dict = font_dict(name);
  // Without a dictionary the descriptor still stands: codes are queued to match the glyphs but
  // have no slot, so text() gives none.
  if (dict == nullptr) return;
  current_.slot = slot_for(dict);
  // Only a composite font's codes split otherwise than the stand-in's.
  if (!current_.slot->composite) return;
  if (!stand_in_read_) {
    // Set before the load, so a failure is not repeated at each font change.
    stand_in_read_ = true;
    fz_try(ctx_) { stand_in_ = pdf_load_hail_mary_font(ctx_, doc_); }
    fz_catch(ctx_) { stand_in_ = nullptr; }
  }
  current_.stand_in = font == stand_in_;
}

void ShownCodes::push(const Code& code) {
  if (pending_.size() >= kMaxPendingCodes) pending_.pop_front();
  pending_.push_back(code);
}

void ShownCodes::show(const unsigned char* bytes, std::size_t size) {
  // With no usable font, nothing is queued.
  if (current_.desc == nullptr || current_.desc->encoding == nullptr || bytes == nullptr) return;
  // Type 3 glyphs read as the interpreter reads them.
  if (current_.desc->font == nullptr || current_.desc->font->t3procs != nullptr) return;
  if (current_.stand_in) {
    show_stand_in(bytes, size);
    return;
  }
  // A simple font's codes are its bytes, each drawn.
  if (current_.slot != nullptr && !current_.slot->composite) {
    for (std::size_t i = 0; i < size; ++i) push(Code{current_.desc->font, bytes[i], current_.slot, false, false});
    return;
  }
  auto* at = const_cast<unsigned char*>(bytes);
  unsigned char* end = at + size;
  while (at < end) {
    unsigned int code = 0;
    // The encoding decides how many bytes each code takes: under a two-byte encoding, 00 41 00 42
    // gives the codes 0x41 and 0x42. A code without a CID draws no glyph and must not be queued,
    // or each later glyph would take the code before its own.
    at += pdf_decode_cmap(current_.desc->encoding, at, end, &code);
    if (pdf_lookup_cmap(current_.desc->encoding, code) >= 0)
      push(Code{current_.desc->font, code, current_.slot, false, false});
  }
}

// The stand-in's glyphs, one per code of its own encoding, each holding
// the font's code that begins at its first byte or continuing the one
// before.
void ShownCodes::show_stand_in(const unsigned char* bytes, std::size_t size) {
  FontSlot* slot = current_.slot;
  if (!slot->read) {
    slot->read = true;
    slot->reading = read_font(ctx_, slot->dict);
  }
  std::vector<std::pair<std::size_t, std::uint32_t>> starts;  // byte offset, code
  if (slot->reading) {
    std::size_t offset = 0;
    for (const fonts::CodeUnit& unit : fonts::PdfFont::split_codes(*slot->reading, cos::BytesView(bytes, size))) {
      starts.emplace_back(offset, unit.code);
      // The codes follow each other without gaps, so the lengths add up to byte offsets.
      offset += unit.length;
    }
  }
  std::size_t next = 0;
  auto* at = const_cast<unsigned char*>(bytes);
  unsigned char* end = at + size;
  while (at < end) {
    const std::size_t offset = static_cast<std::size_t>(at - bytes);
    unsigned int code = 0;
    at += pdf_decode_cmap(current_.desc->encoding, at, end, &code);
    if (pdf_lookup_cmap(current_.desc->encoding, code) < 0) continue;
    while (next < starts.size() && starts[next].first < offset) ++next;
    const bool begins = next < starts.size() && starts[next].first == offset;
    push(Code{current_.desc->font, begins ? starts[next].second : 0, slot, true, !begins});
  }
}

void ShownCodes::show_array(pdf_obj* array) {
  int count = 0;
  fz_try(ctx_) { count = pdf_array_len(ctx_, array); }
  fz_catch(ctx_) { count = 0; }
  for (int i = 0; i < count; ++i) {
    pdf_obj* item = nullptr;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    fz_try(ctx_) {
      item = pdf_array_get(ctx_, array, i);
      // The numbers between the strings only move the text position and draw nothing.
      if (pdf_is_string(ctx_, item)) {
        bytes = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx_, item));
        size = pdf_to_str_len(ctx_, item);
      }
    }
    fz_catch(ctx_) { bytes = nullptr; }
    // Called outside fz_try, since show() creates C++ objects. An item that failed to read is
    // passed over and the rest still follow.
    if (bytes != nullptr) show(bytes, size);
  }
}

std::optional<ShownCodes::Code> ShownCodes::next(fz_font* font) {
  if (pending_.empty()) return std::nullopt;
  // Another font in front means the queue has lost step with the drawing. The remaining codes
  // could land on the wrong glyphs, so all are dropped and matching starts afresh with the next
  // string.
  if (pending_.front().font != font) {
    pending_.clear();
    return std::nullopt;
  }
  Code code = pending_.front();
  pending_.pop_front();
  return code;
}

bool ShownCodes::continues(fz_font* font) const {
  // Only looks; the caller takes the code with next().
  return !pending_.empty() && pending_.front().font == font && pending_.front().continuation;
}

std::optional<std::string> ShownCodes::text(const Code& code) {
  FontSlot* slot = code.slot;
  if (slot == nullptr || code.continuation) return std::nullopt;
  // Shares the flag with show_stand_in, so a font is read once, whichever needs it first.
  if (!slot->read) {
    slot->read = true;
    slot->reading = read_font(ctx_, slot->dict);
  }
  if (!slot->reading) return std::nullopt;
  std::optional<std::string> text = slot->reading->code_text(code.code);
  if (!text || !fonts::readable_text(*text)) return std::nullopt;
  return text;
}

}  // namespace vexa::render::mupdf
