#include "fonts/embedded_program.hpp"

#include <utility>

#include "cos/stream_data.hpp"
#include "fonts/program.hpp"

namespace vexa::fonts {
namespace {

// The descriptor of a simple font, or of a Type 0 font's descendant.
std::optional<cos::Dictionary> descriptor_of(const cos::Document& doc, const cos::Dictionary& font) {
  if (font.get_name("Subtype") == "Type0") {
    const auto* list = font.get("DescendantFonts");
    if (!list) return std::nullopt;
    auto resolved = doc.resolve(*list);
    const auto* array = resolved->as_array();
    if (!array || array->empty()) return std::nullopt;
    auto descendant = doc.resolve_dictionary(array->front());
    if (!descendant) return std::nullopt;
    if (const auto* d = descendant->get("FontDescriptor")) return doc.resolve_dictionary(*d);
    return std::nullopt;
  }
  if (const auto* d = font.get("FontDescriptor")) return doc.resolve_dictionary(*d);
  return std::nullopt;
}

// The entry holding a whole sfnt program: /FontFile2, or /FontFile3 whose
// /Subtype is OpenType (bare CFF programs are no complete face).
const cos::Object* program_entry(const cos::Document& doc, const cos::Dictionary& descriptor) {
  if (const auto* f2 = descriptor.get("FontFile2")) return f2;
  if (const auto* f3 = descriptor.get("FontFile3")) {
    auto stream = doc.resolve(*f3);
    if (const auto* s = stream->as_stream(); s && s->dict.get_name("Subtype") == "OpenType") return f3;
  }
  return nullptr;
}

}  // namespace

std::optional<cos::Bytes> embed_page_font(const cos::Document& document, const cos::Dictionary& font,
                                          FontDecodeBudget& budget) {
  auto descriptor = descriptor_of(document, font);
  if (!descriptor) return std::nullopt;
  const cos::Object* entry = program_entry(document, *descriptor);
  if (!entry) return std::nullopt;
  const auto id = entry->as_reference();
  if (id) {
    if (auto it = budget.cache.find(*id); it != budget.cache.end()) {
      if (!it->second) return std::nullopt;
      return *it->second;
    }
  }
  auto value = document.resolve(*entry);
  const auto* stream = value->as_stream();
  std::optional<cos::Bytes> program;
  // A stream with /F keeps its data in an outside file: the bytes in this
  // file are not the program, and the file it names is never opened, so
  // new text can't be set in that face.
  if (stream && !stream->dict.contains("F")) {
    auto bytes = cos::stream_bytes(budget.total, document.resolve_stream_params(*stream),
                                   budget.program_limit, &cos::Stream::decode_budgeted);
    if (bytes && is_sfnt_program(*bytes)) program = std::move(*bytes);
  }
  if (id) budget.cache[*id] = program ? std::make_shared<const cos::Bytes>(*program) : nullptr;
  return program;
}

std::optional<cos::Bytes> embed_page_font_bounded(const cos::Document& document,
                                                  const cos::Dictionary& font) {
  FontDecodeBudget budget(kBoundedDecodeLimit, kBoundedProgramLimit);
  return embed_page_font(document, font, budget);
}

}  // namespace vexa::fonts
