#include "edit/fonts/fallback_pruning.hpp"

#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/content.hpp"
#include "cos/stream_data.hpp"
#include "edit/page_content.hpp"
#include "edit/text/text_interp.hpp"

namespace vexa::edit {
namespace {

// The dictionary a value resolves to (a stream's dictionary counts).
std::optional<cos::Dictionary> resolved_dictionary(const cos::Document& document, const cos::Object& value) {
  return document.resolve_dictionary(value);
}

bool is_program_fallback(const cos::Document& document, const cos::Object& value) {
  const auto dict = resolved_dictionary(document, value);
  return dict && text::interp::is_fallback_font(*dict);
}

// The content objects whose "Tf" operations may name the page's fonts, or
// none when there are too many XObjects to look through.
std::optional<std::vector<cos::Object>> content_to_scan(const cos::Document& document,
                                                        const cos::Dictionary& page,
                                                        const cos::Dictionary& resources,
                                                        const cos::Dictionary& fonts) {
  std::vector<cos::Object> contents;
  if (const auto* value = page.get("Contents")) {
    const auto resolved = document.resolve(*value);
    if (const auto* array = resolved->as_array()) {
      contents.assign(array->begin(), array->end());
    } else {
      contents.push_back(*value);
    }
  }

  // Forms that draw with the resources around them are scanned; a form with
  // resources of its own names its own fonts, so only its XObjects are
  // looked through.
  std::vector<cos::Dictionary> worklist{resources};
  std::set<cos::ObjectId> visited;
  while (!worklist.empty()) {
    const cos::Dictionary current = std::move(worklist.back());
    worklist.pop_back();
    const auto* xobjects_value = current.get("XObject");
    if (!xobjects_value) continue;
    const auto xobjects = resolved_dictionary(document, *xobjects_value);
    if (!xobjects) continue;
    for (const auto& entry : xobjects->entries()) {
      const auto id = entry.value.as_reference();
      if (!id) continue;
      if (!visited.insert(*id).second) continue;
      if (visited.size() > kMaxPruneXObjects) return std::nullopt;
      const auto object = document.get_object(id->number, id->generation);
      const auto* stream = object->as_stream();
      if (!stream) continue;
      const auto* subtype = stream->dict.get("Subtype");
      if (!subtype || !subtype->is_name("Form")) continue;
      std::optional<cos::Dictionary> own;
      if (const auto* form_resources = stream->dict.get("Resources")) {
        own = resolved_dictionary(document, *form_resources);
      }
      if (own) {
        worklist.push_back(std::move(*own));
      } else {
        contents.push_back(entry.value);
      }
    }
  }

  // Glyph procedures of the page's other Type 3 fonts without resources of
  // their own draw with the page's.
  for (const auto& entry : fonts.entries()) {
    const auto font = resolved_dictionary(document, entry.value);
    if (!font) continue;
    const auto* subtype = font->get("Subtype");
    if (!subtype || !subtype->is_name("Type3") || font->contains("Resources") ||
        text::interp::is_fallback_font(*font)) {
      continue;
    }
    const auto* procs_value = font->get("CharProcs");
    if (!procs_value) continue;
    const auto procs = resolved_dictionary(document, *procs_value);
    if (!procs) continue;
    for (const auto& proc : procs->entries()) contents.push_back(proc.value);
  }
  return contents;
}

}  // namespace

std::expected<void, Error> set_page_resources(cos::Document& document, cos::ObjectId page,
                                              cos::Dictionary resources) {
  if (!document.has_object(page.number, page.generation)) {
    return std::unexpected(Error(cos::Error::missing(page.number)));
  }
  cos::Object object = *document.get_object(page.number, page.generation);
  if (auto* dict = object.as_dictionary()) {
    dict->set("Resources", cos::Object::dictionary(std::move(resources)));
  } else if (auto* stream = object.as_stream()) {
    stream->dict.set("Resources", cos::Object::dictionary(std::move(resources)));
  } else {
    return std::unexpected(Error(cos::Error::not_dictionary(page)));
  }
  if (auto replaced = document.replace_object(page.number, page.generation, std::move(object)); !replaced) {
    return std::unexpected(Error(replaced.error()));
  }
  return {};
}

std::expected<void, Error> prune_fallback_fonts(cos::Document& document, std::size_t page) {
  const auto entry = page_entry(document, page);
  if (!entry) return {};
  return prune_fallback_fonts(document, *entry);
}

std::expected<void, Error> prune_fallback_fonts(cos::Document& document, const pages::PageEntry& entry) {
  const auto* resources_value = entry.dictionary.get("Resources");
  if (!resources_value || !resources_value->as_dictionary()) return {};
  cos::Dictionary resources = *resources_value->as_dictionary();
  const auto* fonts_value = resources.get("Font");
  if (!fonts_value) return {};
  auto fonts_copy = resolved_dictionary(document, *fonts_value);
  if (!fonts_copy) return {};
  cos::Dictionary fonts = std::move(*fonts_copy);

  std::vector<std::string> fallback_names;
  for (const auto& font : fonts.entries()) {
    if (is_program_fallback(document, font.value)) fallback_names.push_back(font.key);
  }
  if (fallback_names.empty()) return {};

  const auto contents = content_to_scan(document, entry.dictionary, resources, fonts);
  if (!contents) return {};

  // Every stream read here draws on one budget, so that a page whose
  // forms or glyph procedures decompress to huge sizes ends the tidying
  // early (keeping its fonts) instead of exhausting memory.
  cos::StreamBudget budget = content_budget();
  std::unordered_set<std::string> used;
  for (const auto& value : *contents) {
    const auto resolved = document.resolve(value);
    const auto* stream = resolved->as_stream();
    if (!stream) return {};
    const auto decoded = cos::stream_bytes(budget, document.resolve_stream_params(*stream), cos::kNoCap,
                                           &cos::Stream::decode_budgeted_strict);
    if (!decoded) return {};
    const auto parsed = content::parse(*decoded);
    for (const auto& op : parsed.operations) {
      if (op.op != "Tf" || op.operands.empty()) continue;
      if (const auto name = op.operands.front().as_name()) used.emplace(*name);
    }
  }

  bool removed = false;
  for (const auto& name : fallback_names) {
    if (used.contains(name)) continue;
    fonts.remove(name);
    removed = true;
  }
  if (!removed) return {};
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  // A page object that can't take the resources fails the edit that ran
  // before, which then leaves the document as it was.
  return set_page_resources(document, entry.id, std::move(resources));
}

}  // namespace vexa::edit
