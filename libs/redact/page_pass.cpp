// Redacting the content of one page: the content rewritten without what
// lies under the marks, the new streams stored as new objects, the page's
// resources brought in line with the new content, and its tags cleaned.
#include "redact/page_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "pages/page_tree.hpp"
#include "redact/content/resource_internal.hpp"
#include "redact/content/resources.hpp"
#include "redact/content/type3.hpp"
#include "redact/interp/rewrite.hpp"
#include "redact/page_pass_internal.hpp"
#include "redact/sanitize/structure.hpp"

namespace vexa::redact {

namespace {

// A form XObject's content is decoded at most this far for the drop test.
constexpr std::uint64_t kDropTestBytes = 1'073'741'824;

// Flattens the areas mark by mark, in the order the marks list them. mark_quads walks the marks
// the same way, so entry i of both lists describes the same area, and a change of order or
// filtering has to be made in both.
std::vector<Rect> mark_areas(const PageGroup& group) {
  std::vector<Rect> areas;
  for (const RedactionMark& mark : group.marks)
    areas.insert(areas.end(), mark.areas.begin(), mark.areas.end());
  return areas;
}

std::vector<Quad> mark_quads(const PageGroup& group) {
  std::vector<Quad> quads;
  for (const RedactionMark& mark : group.marks)
    for (std::size_t i = 0; i < mark.areas.size(); ++i) quads.push_back(mark_quad(mark, i));
  return quads;
}

// Returns a copy, so the pruning done later in redact_page_content stays local until
// set_page_contents writes it to the page. A /Resources that is absent or does not resolve to a
// dictionary yields an empty one and no error.
cos::Dictionary resources_of(const cos::Document& document, const cos::Dictionary& page) {
  const cos::Object* value = page.get("Resources");
  if (!value) return {};
  return deref_dict(document, *value).value_or(cos::Dictionary{});
}

// The decoded bytes of each element that is a stream; others and streams
// that do not decode count as empty content.
std::vector<cos::Bytes> decode_list(const cos::Document& document, std::span<const cos::Object> objects) {
  std::vector<cos::Bytes> bytes;
  bytes.reserve(objects.size());
  for (const cos::Object& object : objects) {
    const cos::ObjectPtr resolved = document.resolve(object);
    const cos::Stream* stream = resolved ? resolved->as_stream() : nullptr;
    if (!stream) {
      // The empty entry keeps the result as long as the input, with each position still matching
      // its object.
      bytes.emplace_back();
      continue;
    }
    auto decoded = stream->decode(kDropTestBytes);
    bytes.push_back(decoded ? std::move(*decoded) : cos::Bytes{});
  }
  return bytes;
}

Result<PageContents> decode_page(const cos::Document& document, const cos::Dictionary& page,
                                 std::size_t index) {
  // Every call starts with a fresh budget, so reading the page before the rewrite, after it and
  // once more after storing does not drain one shared allowance.
  ContentBudget budget;
  return page_contents(document, page, index, budget);
}

// Stores each stream of the page's content that changed as a new stream in
// the working list.
void store_changed_streams(cos::Document& document, cos::Array& working,
                           const std::vector<cos::Bytes>& streams, const std::vector<bool>& changed) {
  // streams[k] has to be the decoded content of working[k], and `changed` needs an entry for every
  // k visited. The loop stops at the shorter of the two lists.
  for (std::size_t k = 0; k < streams.size() && k < working.size(); ++k) {
    if (!changed[k]) continue;
    const cos::ObjectPtr old = document.resolve(working[k]);
    cos::Dictionary dictionary;
    if (const cos::Stream* stream = old ? old->as_stream() : nullptr) dictionary = stream->dict;
    // The rest of the old dictionary is carried over, but /Length counted the old encoded bytes
    // and would be wrong for the new data.
    dictionary.remove("Length");
    dictionary.remove("SVAdded");
    const std::uint32_t number =
        add_object(document, cos::Object::stream(cos::Stream::flate(std::move(dictionary), streams[k])));
    // Only the list entry moves to the new object. The old stream object is not overwritten, so
    // anything else that refers to it, such as another page sharing the content, still finds it as
    // it was.
    working[k] = cos::Object::reference(number, 0);
  }
}

// Removes from /Pattern the patterns of removed paintings that nothing
// left on the page paints with, recording the pattern objects they
// referred to, and takes their selections out of the content.
void prune_patterns(cos::Document& document, cos::Dictionary& resources,
                    const interp::RewriteOutcome& outcome, ApplyState& state, cos::Array& working,
                    std::vector<cos::Bytes>& pieces) {
  const RemovedPaintings removed_paintings{outcome.removed_pattern_names, outcome.removed_pattern_ids,
                                           outcome.type3_pattern_names, outcome.type3_resources_used};
  const auto removed = prune_removed_patterns(document, resources, removed_paintings, pieces, state.prune,
                                              state.removed_patterns);
  // With no pattern removed, the selections in the content still name existing resources, so no
  // stream is stored again.
  if (removed.empty()) return;
  // `pieces` is bound by reference, so the selections are already blanked in it when the body of
  // store_changed_streams runs. The caller's decoded bytes change with it, and the checks that
  // follow in redact_page_content see the same content that was stored.
  store_changed_streams(document, working, pieces, blank_pattern_selections(pieces, removed));
}

}  // namespace

// Edits a copy of the page object and puts it back in a single replacement, so a failure before
// that leaves the stored page as it was. A missing object becomes null here and ends in the
// not_dictionary error, unlike in drop_thumbnail, where it counts as nothing to do.
std::expected<void, cos::Error> set_page_contents(cos::Document& document, cos::ObjectId page,
                                                  cos::Array contents, const cos::Dictionary& resources) {
  const cos::ObjectPtr stored = document.get_object(page.number, page.generation);
  cos::Object copy = stored ? *stored : cos::Object::null();
  cos::Dictionary* dictionary = copy.as_dictionary();
  if (!dictionary) {
    if (cos::Stream* stream = copy.as_stream()) dictionary = &stream->dict;
  }
  if (!dictionary) return std::unexpected(cos::Error::not_dictionary(page));
  dictionary->set("Contents", cos::Object::array(std::move(contents)));
  // A /Resources entry on the page itself takes precedence over an inherited one, so pruning this
  // page leaves a dictionary that other pages inherit or share unchanged.
  dictionary->set("Resources", cos::Object::dictionary(resources));
  // A thumbnail would still show what the marks covered.
  dictionary->remove("Thumb");
  return replace_object(document, page, std::move(copy));
}

// Returns success without writing when the page object is missing, has no dictionary or has no
// /Thumb. The stored object is only inspected; the key is removed from a copy, which then replaces
// it.
std::expected<void, cos::Error> drop_thumbnail(cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr stored = document.get_object(page.number, page.generation);
  if (!stored) return {};
  const cos::Dictionary* dictionary = stored->as_dictionary();
  if (!dictionary && stored->as_stream()) dictionary = &stored->as_stream()->dict;
  if (!dictionary || !dictionary->contains("Thumb")) return {};
  cos::Object copy = *stored;
  if (cos::Dictionary* own = copy.as_dictionary())
    own->remove("Thumb");
  else
    copy.as_stream()->dict.remove("Thumb");
  return replace_object(document, page, std::move(copy));
}

// Runs in a fixed order: decode the page, rewrite it, swap changed streams into a local list,
// prune the local resources, store the page, read it back, and clean the tags from the difference.
// New stream objects and entries in `state` come before several steps that can still fail, so an
// error return does not mean that the document and `state` are as they were.
Result<void> redact_page_content(cos::Document& document, const PageGroup& group, ApplyState& state,
                                 cos::DecodeBudget& image_budget) {
  // Groups count pages from 0 while errors count from 1, so group.page 0 is reported as page 1.
  const std::uint64_t page1 = group.page + 1;
  const auto index = pages::page_index(document);
  // A truncated index is refused even when group.page lies inside the part that was read.
  if (!index || index->truncated) return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));
  if (group.page >= index->pages.size()) return std::unexpected(RedactError::unreadable_content(page1));
  const pages::PageEntry entry = pages::index_entry(document, *index, group.page);
  const std::vector<Rect> areas = mark_areas(group);

  auto before = decode_page(document, entry.dictionary, group.page);
  if (!before) return std::unexpected(before.error());
  cos::Dictionary resources = resources_of(document, entry.dictionary);

  interp::RedactionStats stats;
  interp::RewriteContext context;
  // These two lists are parallel, entry by entry. The context also holds pointers to `stats`, to
  // the caller's image budget and to parts of `state`: the statistics start anew with each page,
  // while the budget and the state carry over from page to page.
  context.mark_rects = areas;
  context.mark_quads = mark_quads(group);
  context.stats = &stats;
  context.image_budget = &image_budget;
  context.prune = &state.prune;
  context.shared_inks = &state.inks;
  interp::RewriteOutcome outcome = interp::rewrite_page(document, context, before->bytes, resources);
  // The refusals come before anything in the outcome is used. When several apply, the first in
  // this order is reported: the object error, vertical text, unmeasured text, then unreadable
  // content.
  if (outcome.error) return std::unexpected(RedactError::cos(std::move(*outcome.error)));
  if (outcome.vertical_text) return std::unexpected(RedactError::vertical_text(page1));
  if (outcome.unmeasured_text) return std::unexpected(RedactError::unmeasured_text(page1));
  if (outcome.unreadable) return std::unexpected(RedactError::unreadable_content(page1));
  // The two tests are independent, so a page with both blanked and removed pictures appears in
  // both lists, as a 0-based index.
  if (stats.images_redacted > 0) state.blanked_picture_pages.push_back(group.page);
  if (stats.images_removed > 0) state.removed_picture_pages.push_back(group.page);

  state.removed_xobjects.insert(state.removed_xobjects.end(), outcome.dropped_ids.begin(),
                                outcome.dropped_ids.end());
  // These identifiers have to be in `state` before prune_patterns runs, because it hands the same
  // list on to prune_removed_patterns.
  state.removed_patterns.insert(state.removed_patterns.end(), outcome.removed_pattern_ids.begin(),
                                outcome.removed_pattern_ids.end());
  state.removed_values.insert(state.removed_values.end(), outcome.property_records.begin(),
                              outcome.property_records.end());
  if (!outcome.marked_patterns.empty())
    state.marked_patterns.emplace_back(group.page, outcome.marked_patterns);

  // The list is edited in a copy, while before->bytes is kept untouched for the tag comparison at
  // the end.
  cos::Array working = before->objects;
  bool changed = false;
  for (std::size_t i = 0; i < outcome.new_contents.size() && i < working.size(); ++i) {
    // An unset entry means the stream keeps its old object. With contents 5, 6 and 7, where only
    // the second was rewritten and stored as object 90, the list becomes 5, 90, 7.
    if (!outcome.new_contents[i]) continue;
    const cos::ObjectPtr old = document.resolve(working[i]);
    cos::Dictionary dictionary;
    if (const cos::Stream* stream = old ? old->as_stream() : nullptr) dictionary = stream->dict;
    dictionary.remove("Length");
    dictionary.remove("SVAdded");
    const std::uint32_t number = add_object(
        document, cos::Object::stream(cos::Stream::flate(std::move(dictionary), *outcome.new_contents[i])));
    working[i] = cos::Object::reference(number, 0);
    changed = true;
  }

  // The page is also stored when no stream changed but a form or image name was added or dropped,
  // since its /Resources differ then.
  if (changed || !outcome.added_xobjects.empty() || !outcome.dropped_names.empty()) {
    if (!outcome.added_xobjects.empty() || !outcome.dropped_names.empty()) {
      const cos::Object* value = resources.get("XObject");
      cos::Dictionary xobjects =
          value ? deref_dict(document, *value).value_or(cos::Dictionary{}) : cos::Dictionary{};
      // Decoded from the working list, after the swap above, so the test for names still drawn
      // looks at the rewritten content and not at the old one.
      const std::vector<cos::Bytes> drawn = decode_list(document, working);
      prune_undrawn_xobjects(xobjects, outcome.dropped_names, drawn);
      // Added after the pruning, so that the pruning cannot take the new names out again.
      for (const auto& [name, id] : outcome.added_xobjects) xobjects.set(name, cos::Object::reference(id));
      resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
    }

    // Reads the new content through a changed copy of the page dictionary, because the page object
    // itself has not been stored yet.
    cos::Dictionary with_contents = entry.dictionary;
    with_contents.set("Contents", cos::Object::array(working));
    auto after = decode_page(document, with_contents, group.page);
    if (!after) return std::unexpected(after.error());

    // Has to run before the page is stored, as it may replace further entries of `working` and
    // edit `resources`, and before the two checks below, which read the bytes it blanks.
    prune_patterns(document, resources, outcome, state, working, after->bytes);
    const std::string where = fmt::format("the content of page {}", page1);
    auto properties = inspect_properties(document, resources, after->bytes, state.prune, where);
    if (!properties) return std::unexpected(RedactError::cos(std::move(properties.error())));
    state.removed_values.insert(state.removed_values.end(), properties->begin(), properties->end());
    if (auto fonts = prune_unused_type3_fonts(document, resources, after->bytes, state.prune, where); !fonts)
      return std::unexpected(RedactError::cos(std::move(fonts.error())));

    if (auto stored = set_page_contents(document, entry.id, working, resources); !stored)
      return std::unexpected(RedactError::cos(std::move(stored.error())));

    // The comparison uses the page as it was really stored, including the pattern selections
    // blanked above. A failure from here on is reported as an unreadable result, which tells it
    // apart from content that was unreadable at the start.
    const cos::ObjectPtr page_object = document.get_object(entry.id.number, entry.id.generation);
    std::optional<cos::Dictionary> read_back =
        page_object ? deref_dict(document, *page_object) : std::nullopt;
    if (!read_back) return std::unexpected(RedactError::unreadable_result());
    auto written = decode_page(document, *read_back, group.page);
    if (!written) return std::unexpected(RedactError::unreadable_result());

    // The streams are joined because marked content may begin in one stream of a page and end in
    // the next.
    const Joined old_joined = join_streams(before->bytes);
    const Joined new_joined = join_streams(written->bytes);
    const structure::McidChanges changes =
        structure::changed_mcids(document, resources, old_joined.bytes, new_joined.bytes);
    if (auto cleaned =
            state.tags.clean(document, entry.id, structure::PageContent{}, changes.changed, changes.emptied);
        !cleaned)
      return std::unexpected(cleaned.error());
  }

  // The exact opposite of the condition above: set_page_contents did not run, so the /Thumb is
  // still on the page and has to go separately.
  if (!changed && outcome.added_xobjects.empty() && outcome.dropped_names.empty()) {
    if (auto dropped = drop_thumbnail(document, entry.id); !dropped)
      return std::unexpected(RedactError::cos(std::move(dropped.error())));
  }

  // Marked-content identifiers are numbered per content stream, so each replaced form is cleaned
  // with its own changes and not with the page's. This also runs when the page object itself was
  // not stored again.
  for (const interp::ReplacedForm& form : outcome.replaced_forms) {
    if (auto cleaned =
            state.tags.clean(document, entry.id, structure::FormXObject{form.old_form, form.new_form},
                             form.changes.changed, form.changes.emptied);
        !cleaned)
      return std::unexpected(cleaned.error());
  }
  return {};
}

}  // namespace vexa::redact
