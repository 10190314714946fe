#include "edit/fonts/fallback_pruning.hpp"

#include <optional>
#include <span>
#include <string_view>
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

// The content objects whose "Tf" operations may name the page's fonts
// beside the page's own content: the forms that draw with the page's
// resources and the glyph procedures of its other Type 3 fonts; none when
// there are too many XObjects to look through.
std::optional<std::vector<cos::Object>> content_to_scan(const cos::Document& document,
                                                        const cos::Dictionary& resources,
                                                        const cos::Dictionary& fonts) {
  std::vector<cos::Object> contents;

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


bool shows_text(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// Whether the font that the "Tf" at `at` selects is read before another
// "Tf" replaces it or a "Q" brings back the one before: by an operator that
// shows text, or by a form drawn (which shows its text in the font it is
// given). `depth` is the q nesting at `at`; a "Q" without its "q" is
// ignored, as readers ignore it.
bool font_read_after(std::span<const content::Operation> operations, std::size_t at, std::size_t depth) {
  std::vector<bool> replaced{false};  // per q level opened after `at`
  for (std::size_t i = at + 1; i < operations.size(); ++i) {
    const std::string& op = operations[i].op;
    if (op == "q") {
      replaced.push_back(replaced.back());
    } else if (op == "Q") {
      if (replaced.size() > 1) {
        replaced.pop_back();
      } else if (depth > 0) {
        return false;
      }
    } else if (op == "Tf") {
      if (replaced.size() == 1) return false;
      replaced.back() = true;
    } else if ((shows_text(op) || op == "Do") && !replaced.back()) {
      return true;
    }
  }
  return false;
}

// The page's own content parsed as one sequence, the state running on from
// one stream into the next; none when an entry is no stream or cannot be
// decoded in full.
struct PageOperations {
  PageContent pieces;
  JoinedContent joined;
  std::vector<content::Operation> operations;
};

std::optional<PageOperations> page_operations(const cos::Document& document, const cos::Dictionary& page,
                                              cos::StreamBudget& budget) {
  auto pieces = read_page_content(document, page, budget);
  if (!pieces) return std::nullopt;
  for (const ContentPiece& piece : *pieces) {
    if (!piece.whole || !document.resolve(piece.source)->as_stream()) return std::nullopt;
  }
  PageOperations out;
  out.joined = join_pieces(*pieces);
  out.pieces = std::move(*pieces);
  out.operations = content::parse(out.joined.bytes, out.joined.ends).operations;
  return out;
}

// The fallback fonts that the page's content selects, each "Tf" of them
// that no drawing reads put into `dead` by its index.
std::unordered_set<std::string> live_fallback_fonts(std::span<const content::Operation> operations,
                                                    const std::unordered_set<std::string>& fallback,
                                                    std::vector<std::size_t>& dead) {
  std::unordered_set<std::string> live;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const content::Operation& op = operations[i];
    if (op.op == "q") ++depth;
    if (op.op == "Q" && depth > 0) --depth;
    if (op.op != "Tf" || op.operands.empty()) continue;
    const auto name = op.operands.front().as_name();
    if (!name || !fallback.contains(std::string(*name))) continue;
    if (font_read_after(operations, i, depth)) {
      live.emplace(*name);
    } else {
      dead.push_back(i);
    }
  }
  return live;
}

// The byte ranges that go with the dead switches of the fonts removed: the
// switches, and a text object that holds nothing else.
std::vector<ContentReplacement> dead_switch_ranges(std::span<const content::Operation> operations,
                                                   std::span<const std::size_t> dead,
                                                   const std::unordered_set<std::string>& used) {
  std::vector<bool> drop(operations.size(), false);
  bool any = false;
  for (std::size_t i : dead) {
    const auto name = operations[i].operands.front().as_name();
    if (used.contains(std::string(*name))) continue;
    drop[i] = true;
    any = true;
  }
  std::vector<ContentReplacement> ranges;
  if (!any) return ranges;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].op != "BT") continue;
    std::size_t next = i + 1;
    while (next < operations.size() && drop[next]) ++next;
    if (next > i + 1 && next < operations.size() && operations[next].op == "ET") drop[i] = drop[next] = true;
  }
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (drop[i]) ranges.push_back({operations[i].start, operations[i].end, {}});
  }
  return ranges;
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

  const auto contents = content_to_scan(document, resources, fonts);
  if (!contents) return {};

  // Every stream read here draws on one budget, so that a page whose
  // forms or glyph procedures decompress to huge sizes ends the tidying
  // early (keeping its fonts) instead of exhausting memory.
  cos::StreamBudget budget = content_budget();
  const auto page = page_operations(document, entry.dictionary, budget);
  if (!page) return {};
  // A switch to a fallback font that nothing drawn after it reads (an edit
  // that replaced the font's text leaves its "Tf" behind) is no use of it.
  const std::unordered_set<std::string> fallback(fallback_names.begin(), fallback_names.end());
  std::vector<std::size_t> dead;
  std::unordered_set<std::string> used = live_fallback_fonts(page->operations, fallback, dead);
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
  const std::vector<ContentReplacement> ranges = dead_switch_ranges(page->operations, dead, used);
  if (!ranges.empty()) {
    const std::vector<cos::Bytes> streams =
        replace_content_ranges(page->joined.bytes, page->joined.ends, ranges);
    if (!check_rewritable(page->pieces, streams)) return {};
    cos::Object contents_value = store_page_content(document, entry.id, page->pieces, streams);
    if (auto stored = set_page_contents(document, entry.id, std::move(contents_value)); !stored) return stored;
  }
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  // A page object that can't take the resources fails the edit that ran
  // before, which then leaves the document as it was.
  return set_page_resources(document, entry.id, std::move(resources));
}

}  // namespace vexa::edit
