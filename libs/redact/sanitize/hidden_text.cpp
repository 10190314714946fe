// Counting and removing hidden text and hidden layers.
#include <algorithm>

#include "fonts/pdf_font.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"
#include "redact/budgets.hpp"
#include "redact/interp/rewrite.hpp"
#include "redact/content/resources.hpp"
#include "redact/sanitize/sanitize.hpp"
#include "redact/sanitize/sanitize_internal.hpp"
#include "redact/sanitize/structure.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact::sanitize {

namespace {

// Hidden text and hidden layers are handled page by page: remove_hidden_text decodes a page, lets
// interp::rewrite_page work on it and adds up what was found. When applying, write_page stores the
// new streams, trims the page's resources against the content as stored, and has the structure
// tree cleaned where marked content changed. What the pages stopped using is gathered in
// DocumentLists and pruned once after the last page, from the same PruneBudget, since other pages
// may still use it.
cos::Bytes joined_bytes(std::span<const cos::Bytes> streams) { return join_streams(streams).bytes; }

// The page's /Resources as a copy; empty when it is no dictionary.
cos::Dictionary page_resources(const cos::Document& document, const cos::Dictionary& page) {
  const auto* value = page.get("Resources");
  if (value == nullptr) return {};
  auto resolved = document.resolve(*value);
  return dictionary_of(resolved.get()).value_or(cos::Dictionary{});
}

struct DocumentLists {
  std::vector<cos::ObjectId> removed_xobjects;
  std::vector<cos::Object> removed_properties;
};

// Stores the rewritten content of one page and cleans what it no longer
// uses: its own resources, the XObjects and property lists it stopped
// drawing, the Type 3 fonts it stopped showing, and its structure tree.
Result<void> write_page(cos::Document& document, std::size_t position, const pages::PageEntry& entry,
                        const PageContents& old_contents, const interp::RewriteOutcome& outcome,
                        PruneBudget& prune, structure::TreeCleaner& tags, DocumentLists& lists) {
  lists.removed_xobjects.insert(lists.removed_xobjects.end(), outcome.dropped_ids.begin(),
                                outcome.dropped_ids.end());
  lists.removed_properties.insert(lists.removed_properties.end(), outcome.property_records.begin(),
                                  outcome.property_records.end());

  cos::Array contents(old_contents.objects.begin(), old_contents.objects.end());
  bool stream_changed = false;
  for (std::size_t s = 0; s < outcome.new_contents.size() && s < contents.size(); ++s) {
    // No value means the stream at this position is unchanged and keeps its old object. Positions
    // match because page_contents gives one byte string for each element of `objects`.
    if (!outcome.new_contents[s]) continue;
    cos::Dictionary dict;
    if (auto resolved = document.resolve(contents[s]); resolved && resolved->as_stream())
      dict = resolved->as_stream()->dict;
    dict.remove("Length");
    dict.remove("SVAdded");
    // The new bytes go into a new object and do not overwrite the old one, so another page that
    // shares the old stream keeps its content.
    const std::uint32_t number = add_object(
        document, cos::Object::stream(cos::Stream::flate(std::move(dict), *outcome.new_contents[s])));
    contents[s] = cos::Object::reference(number, 0);
    stream_changed = true;
  }
  const bool forms_changed = !outcome.added_xobjects.empty() || !outcome.dropped_names.empty();
  if (stream_changed || forms_changed) {
    const std::size_t one[] = {position};
    // The resources are made the page's own before names are removed from them, since a dictionary
    // shared with other pages may still be needed there.
    if (auto owned = own_page_resources(document, one); !owned)
      return std::unexpected(RedactError::cos(owned.error()));
    // A working copy with the new /Contents, used to decode the streams just added; the page that
    // gets stored is built further down from the object as own_page_resources left it.
    cos::Dictionary page = entry.dictionary;
    page.set("Contents", cos::Object::array(contents));
    ContentBudget budget;
    auto fresh = page_contents(document, page, position, budget);
    if (!fresh) return std::unexpected(fresh.error());

    // The page's own resources, as own_page_resources left them.
    auto stored = document.get_object(entry.id.number, entry.id.generation);
    auto stored_dict = dictionary_of(stored.get());
    if (!stored_dict) return std::unexpected(RedactError::cos(cos::Error::not_dictionary(entry.id)));
    cos::Dictionary resources = page_resources(document, *stored_dict);
    if (forms_changed) {
      cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
      // Undrawn names go before the added ones come in, so a name that was dropped and then given
      // to a new XObject ends up with the new one.
      prune_undrawn_xobjects(xobjects, outcome.dropped_names, fresh->bytes);
      for (const auto& [name, id] : outcome.added_xobjects) xobjects.set(name, cos::Object::reference(id));
      resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
    }
    const std::string where = fmt::format("the content of page {}", position + 1);
    auto properties = inspect_properties(document, resources, fresh->bytes, prune, where);
    if (!properties) return std::unexpected(RedactError::cos(properties.error()));
    lists.removed_properties.insert(lists.removed_properties.end(), properties->begin(), properties->end());
    if (auto fonts = prune_unused_type3_fonts(document, resources, fresh->bytes, prune, where); !fonts)
      return std::unexpected(RedactError::cos(fonts.error()));

    cos::Object page_object = *stored;
    cos::Dictionary* target = page_object.as_dictionary();
    if (target == nullptr && page_object.as_stream() != nullptr) target = &page_object.as_stream()->dict;
    if (target == nullptr) return std::unexpected(RedactError::cos(cos::Error::not_dictionary(entry.id)));
    // Both keys are set on one copy and stored together, so the page does not get new content
    // without the resources trimmed for it, or the reverse.
    target->set("Contents", cos::Object::array(contents));
    target->set("Resources", cos::Object::dictionary(resources));
    if (auto replaced = replace_object(document, entry.id, std::move(page_object)); !replaced)
      return std::unexpected(RedactError::cos(replaced.error()));

    // Old and new content are compared to find the marked-content ids that changed or were
    // emptied; the tree is cleaned for just those.
    const auto changes = structure::changed_mcids(document, resources, joined_bytes(old_contents.bytes),
                                                  joined_bytes(fresh->bytes));
    if (!changes.changed.empty() || !changes.emptied.empty()) {
      if (auto cleaned =
              tags.clean(document, entry.id, structure::PageContent{}, changes.changed, changes.emptied);
          !cleaned)
        return std::unexpected(cleaned.error());
    }
  }
  // This stands outside the branch above because a replaced form can need its tags cleaned even
  // when the page's own streams stay as they were.
  for (const auto& form : outcome.replaced_forms) {
    if (form.changes.changed.empty() && form.changes.emptied.empty()) continue;
    if (auto cleaned = tags.clean(document, entry.id, structure::FormXObject{form.old_form, form.new_form},
                                  form.changes.changed, form.changes.emptied);
        !cleaned)
      return std::unexpected(cleaned.error());
  }
  return {};
}

}  // namespace

// Returns the number of findings and the groups kept. With `applying` false no page is written; an
// error from the rewrite ends the run in both modes.
Result<Hidden> remove_hidden_text(cos::Document& document, bool hidden_text, bool hidden_layers_on,
                                  bool applying) {
  Hidden result;
  if (!hidden_text && !hidden_layers_on) return result;
  const std::vector<cos::ObjectId> hidden =
      hidden_layers_on ? hidden_layers(document) : std::vector<cos::ObjectId>{};
  DocumentLists lists;
  PruneBudget prune;
  structure::TreeCleaner tags;
  const std::size_t count = pages::page_count(document);
  for (std::size_t position = 0; position < count; ++position) {
    // Found by index: earlier pages may have been stored again.
    const auto index = pages::page_index(document);
    if (!index || position >= index->pages.size()) break;
    const pages::PageEntry entry = pages::index_entry(document, *index, position);

    ContentBudget budget;
    auto contents = page_contents(document, entry.dictionary, position, budget);
    // A page that cannot be read ends an applying run, since hidden text might remain in it. An
    // inspection counts it as one finding: pages with 2, unreadable and 5 give 8.
    if (!contents) {
      if (applying) return std::unexpected(RedactError::unreadable_content(position + 1));
      result.count = saturating_add(result.count, 1);
      continue;
    }
    const cos::Dictionary resources = page_resources(document, entry.dictionary);

    interp::RedactionStats stats;
    // The decode budget starts afresh for each page, while `prune` is shared by the whole run.
    cos::DecodeBudget work = document.decode_budget();
    interp::RewriteContext context;
    if (hidden_text) {
      const auto box = pages::page_box(entry.dictionary, document);
      // The box's corners may come in either order, so they are sorted: x0 = 612 and x1 = 0 become
      // 0 to 612. Without hidden_text the area is left unset.
      context.visible_area = Rect{std::min(box.x0, box.x1), std::min(box.y0, box.y1),
                                  std::max(box.x0, box.x1), std::max(box.y0, box.y1)};
    }
    context.optional_content.off.insert(hidden.begin(), hidden.end());
    context.inspect_only = !applying;
    context.remove_hidden_layers = hidden_layers_on;
    context.stats = &stats;
    context.image_budget = &work;
    context.prune = &prune;
    interp::RewriteOutcome outcome = interp::rewrite_page(document, context, contents->bytes, resources);
    if (outcome.error) return std::unexpected(RedactError::cos(*outcome.error));

    // Applying counts the glyphs taken out, inspecting counts what the rewrite found; hidden_found
    // is added in both cases, and the sum stays at its maximum rather than wrapping round.
    const std::uint64_t removed = applying ? stats.glyphs_removed : outcome.found;
    result.count = saturating_add(result.count, saturating_add(removed, context.hidden_found));
    result.kept_groups.insert(context.optional_content.kept.begin(), context.optional_content.kept.end());
    if (!applying) continue;
    if (auto written = write_page(document, position, entry, *contents, outcome, prune, tags, lists);
        !written)
      return std::unexpected(written.error());
  }
  // This waits until the loop is over, so that the pages already have their new content when
  // shared resources are judged.
  if (applying && (!lists.removed_xobjects.empty() || !lists.removed_properties.empty())) {
    if (auto pruned =
            prune_shared_resources(document, lists.removed_xobjects, lists.removed_properties, prune);
        !pruned)
      return std::unexpected(pruned.error());
  }
  return result;
}

}  // namespace vexa::redact::sanitize
