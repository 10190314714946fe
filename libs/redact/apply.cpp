// Applying redaction marks to a document: the whole pipeline runs on a
// copy, which replaces the document only when every step succeeded.
#include "redact/apply.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "edit/marks/place.hpp"
#include "edit/page_content.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "redact/budgets.hpp"
#include "redact/content/images.hpp"
#include "redact/content/pattern_walk.hpp"
#include "redact/content/resources.hpp"
#include "redact/interp/rewrite.hpp"
#include "redact/marks.hpp"
#include "redact/overlay.hpp"
#include "redact/page_pass.hpp"
#include "redact/sanitize/structure.hpp"
#include "redact/utf8_text.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/removal.hpp"

namespace vexa::redact {

// The bundled face overlay text is drawn in.
constexpr std::string_view kOverlayFamily = "Inter";
constexpr std::string_view kOverlayStyle = "Regular";

namespace {

// No list selects every page, but an empty list selects none, so the two must not be swapped by a
// caller.
bool selected(std::optional<std::span<const std::size_t>> pages, std::size_t page) {
  return !pages || std::ranges::find(*pages, page) != pages->end();
}

// Gives nothing when the object is missing or is no dictionary; the callers here skip such a page.
std::optional<cos::Dictionary> page_dictionary(const cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr stored = document.get_object(page.number, page.generation);
  return stored ? deref_dict(document, *stored) : std::nullopt;
}

// The object ids of every reference entry of every page's /Annots.
IdSet annotation_ids(const cos::Document& document, const pages::PageIndex& index) {
  IdSet ids;
  for (const pages::IndexedPage& page : index.pages) {
    const std::optional<cos::Dictionary> dictionary = page_dictionary(document, page.id);
    if (!dictionary) continue;
    // Entries written directly into the array have no object id and so cannot be tracked here.
    for (const cos::Object& entry : annots_of(document, *dictionary))
      if (auto id = entry.as_reference()) ids.insert(*id);
  }
  return ids;
}

// Runs before anything is drawn or changed. A single character outside WinAnsi refuses the whole
// run, even if the embedded face could show it, because text may fall back to the standard fonts.
// The page in the message counts from 1.
Result<void> check_overlay_texts(std::span<const RedactionMark> marks) {
  for (const RedactionMark& mark : marks) {
    for (char32_t c : utf8::decode_lenient(mark.overlay_text)) {
      // Tabs and line breaks are layout and not glyphs, so they are let through without a WinAnsi
      // code.
      if (c == U'\t' || c == U'\n' || c == U'\r') continue;
      if (fonts::win_ansi_byte(c)) continue;
      return std::unexpected(
          RedactError::message(fonts::format_char_escaped(msg::overlay_text_context(mark.page + 1), c) +
                               std::string(msg::kOverlayTextAdvice)));
    }
  }
  return {};
}

// Looks at the Resources of the marked pages alone, not at those of forms nested inside them, and
// stops at the first Pattern entry. A page without usable Resources counts as having none.
bool has_pattern_resources(const cos::Document& document, const pages::PageIndex& index,
                           std::span<const PageGroup> groups) {
  for (const PageGroup& group : groups) {
    const pages::PageEntry entry = pages::index_entry(document, index, group.page);
    const cos::Object* resources = entry.dictionary.get("Resources");
    if (!resources) continue;
    const std::optional<cos::Dictionary> dictionary = deref_dict(document, *resources);
    if (dictionary && dictionary->contains("Pattern")) return true;
  }
  return false;
}

// Tells whether a page without marks may still show an appearance stream that was removed from a
// marked one. The marked list must be ascending because it is searched by bisection; apply_pages
// builds it from sorted groups.
bool unmarked_pages_use_appearances(const cos::Document& document, const pages::PageIndex& index,
                                    std::span<const std::size_t> marked, const IdSet& removed) {
  for (std::size_t i = 0; i < index.pages.size(); ++i) {
    if (std::ranges::binary_search(marked, i)) continue;
    const std::optional<cos::Dictionary> page = page_dictionary(document, index.pages[i].id);
    if (!page) continue;
    for (const cos::Object& entry : annots_of(document, *page)) {
      const std::optional<cos::Dictionary> annotation = deref_dict(document, entry);
      if (!annotation) continue;
      const auto refs = appearance_refs(document, *annotation);
      // Unknown references count as a use: a wrong yes costs only a wider check, while a wrong no
      // would leave pages unexamined.
      if (!refs) return true;
      if (std::ranges::any_of(*refs, [&](const cos::ObjectId& id) { return removed.contains(id); }))
        return true;
    }
  }
  return false;
}

// Counts what is still under the marks of one page, the overlays left out.
// Anything that cannot be looked at counts: the check never passes on
// content it could not read.
Result<std::uint64_t> items_left(cos::Document& document, const pages::PageIndex& index,
                                 const PageGroup& group, const IdSet& overlays,
                                 cos::DecodeBudget& image_budget, PruneBudget& prune, InkFonts& inks) {
  const pages::PageEntry entry = pages::index_entry(document, index, group.page);
  ContentBudget budget;
  auto contents = page_contents(document, entry.dictionary, group.page, budget);
  if (!contents) return std::unexpected(RedactError::unreadable_content(group.page + 1));
  std::vector<cos::Bytes> pieces;
  // The object list and the byte list run in step, one content stream per index; the second bound
  // keeps the loop inside the shorter one.
  for (std::size_t i = 0; i < contents->objects.size() && i < contents->bytes.size(); ++i) {
    const std::optional<cos::ObjectId> id = contents->objects[i].as_reference();
    // The overlays lie inside the marks by design, so counting them would make the check fail on
    // its own output.
    if (id && overlays.contains(*id)) continue;
    pieces.push_back(std::move(contents->bytes[i]));
  }
  const cos::Object* value = entry.dictionary.get("Resources");
  const cos::Dictionary resources =
      value ? deref_dict(document, *value).value_or(cos::Dictionary{}) : cos::Dictionary{};

  interp::RedactionStats stats;
  interp::RewriteContext context;
  // Rectangles and quads are added in the same order, one of each per area, so equal indexes in
  // the two lists describe the same area.
  for (const RedactionMark& mark : group.marks) {
    context.mark_rects.insert(context.mark_rects.end(), mark.areas.begin(), mark.areas.end());
    for (std::size_t i = 0; i < mark.areas.size(); ++i) context.mark_quads.push_back(mark_quad(mark, i));
  }
  context.stats = &stats;
  context.image_budget = &image_budget;
  context.prune = &prune;
  context.shared_inks = &inks;
  // This pass is for counting: its outcome is read for what it found and nothing is written back
  // to the page.
  context.inspect_only = true;
  const interp::RewriteOutcome outcome = interp::rewrite_page(document, context, pieces, resources);
  std::uint64_t found = outcome.found + context.hidden_found;
  // Raises a count of zero to one when part of the page could not be judged; a count of 5 stays 5.
  if (outcome.error || outcome.unreadable || outcome.vertical_text || outcome.unmeasured_text)
    found = std::max<std::uint64_t>(found, 1);
  return found;
}

// The order of steps matters: overlays are drawn first but placed last, content goes before
// annotations, shared resources are pruned once all marked pages are done, and the check reads the
// finished result. Steps change the document as they go, so after an error it is half done and
// must be thrown away, as apply_marks does with its copy.
Result<Applied> apply_pages(cos::Document& document, std::optional<std::span<const std::size_t>> pages,
                            cos::DecodeBudget& image_budget) {
  // A truncated index would hide pages from both the redaction and the check, so it is refused
  // here and again wherever the index is rebuilt.
  const auto index = pages::page_index(document);
  if (!index || index->truncated) return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));

  MarkScan scan = read_marks(document);
  // Only marks on selected pages matter: with unusable marks on pages 2 and 5 and just page 5
  // selected, the count is 1, and that one already refuses the run.
  const auto unusable =
      std::ranges::count_if(scan.unusable_pages, [&](std::size_t p) { return selected(pages, p); });
  if (unusable > 0)
    return std::unexpected(RedactError::marks_without_area(static_cast<std::uint64_t>(unusable)));

  // Marks that point past the last page are dropped here. The others are moved out, so scan.marks
  // must not be used afterwards.
  std::vector<RedactionMark> chosen;
  for (RedactionMark& mark : scan.marks)
    if (selected(pages, mark.page) && mark.page < index->pages.size()) chosen.push_back(std::move(mark));
  // From here on there is at least one mark, hence at least one group, which the call to
  // marked.front() near the end depends on.
  if (chosen.empty()) return std::unexpected(RedactError::no_marks());
  if (auto checked = check_overlay_texts(chosen); !checked) return std::unexpected(checked.error());

  // One group per marked page, ascending.
  std::ranges::stable_sort(chosen, {}, &RedactionMark::page);
  // Grouping compares with the last group only, so it needs the sorted list: marks on pages 0, 0
  // and 3 give one group of two and one of one. The stable sort keeps the marks of a page in the
  // order they were read.
  std::vector<PageGroup> groups;
  for (RedactionMark& mark : chosen) {
    if (groups.empty() || groups.back().page != mark.page) groups.push_back(PageGroup{mark.page, {}});
    groups.back().marks.push_back(std::move(mark));
  }
  std::vector<std::size_t> marked;
  for (const PageGroup& group : groups) marked.push_back(group.page);

  // Read before the pages are rewritten, because afterwards their resources may no longer show the
  // patterns they had; the check at the end uses it.
  const bool pattern_flag = has_pattern_resources(document, *index, groups);

  AppearanceBudget appearance;
  // Overlay text is drawn in the bundled sans face, embedded with the
  // glyphs it uses, so that every reader shows and reads it alike; a text
  // the face cannot show falls back to the standard fonts.
  const std::optional<fonts::BuiltinFace> sans = fonts::builtin_face(kOverlayFamily, kOverlayStyle);
  const std::optional<OverlayFace> face =
      embed_overlay_face(document, groups, sans ? sans->program : std::span<const std::uint8_t>{});
  // Drawing now brings out a text or budget error before any page content is touched. The drawn
  // streams wait in overlays until redaction is over, so that it cannot remove them again.
  auto overlays = draw_overlay(groups, appearance, face ? &*face : nullptr);
  if (!overlays) return std::unexpected(overlays.error());

  if (auto owned = own_page_resources(document, marked); !owned)
    return std::unexpected(RedactError::cos(std::move(owned.error())));

  // Collects what the page passes remove or cannot follow, for the pruning and the checks below.
  // The links from widgets to fields are noted now, while no annotation has been removed yet.
  ApplyState state;
  for (const forms::Field& field : forms::read_form(document).fields)
    for (const forms::Widget& widget : field.widgets)
      state.widget_fields.emplace_back(widget.object.id(), field.object.id());

  const IdSet before = annotation_ids(document, *pages::page_index(document));

  // One state and one image budget serve all the groups, so a document with many pictures can run
  // out on a late page although each page alone would fit.
  for (const PageGroup& group : groups) {
    if (auto done = redact_page_content(document, group, state, image_budget); !done)
      return std::unexpected(done.error());
    if (auto done = redact_page_annotations(document, group, state); !done)
      return std::unexpected(done.error());
  }
  // A skipped picture was never decoded, so what lies under a mark in it is unknown; the whole run
  // is refused.
  if (image_budget.skipped > 0) return std::unexpected(RedactError::images_over_budget());

  if (auto done = remove_orphaned_annotations(document, state); !done) return std::unexpected(done.error());
  if (auto done = delete_covered_fields(document, state); !done) return std::unexpected(done.error());

  {
    // The index is read anew, since the passes above have changed the document.
    const auto after_index = pages::page_index(document);
    if (!after_index || after_index->truncated)
      return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));
    const IdSet after = annotation_ids(document, *after_index);
    // With annotations 10, 11 and 12 before and 10 and 12 now, this holds 11. The parent tree of
    // the structure is then cleaned of the ids that no longer appear on a page.
    IdSet vanished;
    for (const cos::ObjectId& id : before)
      if (!after.contains(id)) vanished.insert(id);
    if (auto cleaned = structure::clean_parent_tree(document, vanished); !cleaned)
      return std::unexpected(cleaned.error());
  }

  Applied applied;
  // XFA packets can hold a second copy of the form's data, so values deleted from the fields could
  // live on there; the whole XFA part is removed and the result reports it through notices.
  if (xfa::has_xfa(document)) {
    auto removal = xfa::remove_xfa(document);
    if (!removal) return std::unexpected(RedactError::edit(edit::Error::message(removal.error().message)));
    applied.notices = xfa::removal_notices(*removal);
  }

  for (const auto& [page, content] : *overlays) {
    if (content.empty()) continue;
    std::string text = content;
    // The slash and the trailing space make this match a whole name: looking for F1 does not hit
    // F10. Overlays drawn without the embedded face need no font resource.
    if (face && text.find(fmt::format("/{} ", face->resource)) != std::string::npos) {
      auto entry = edit::page_entry(document, page);
      if (!entry) return std::unexpected(RedactError::edit(std::move(entry.error())));
      auto name = edit::place::add_page_resource(document, *entry, "Font", face->resource,
                                                 cos::Object::reference(face->font));
      if (!name) return std::unexpected(RedactError::edit(std::move(name.error())));
      // The page's own resource of that name keeps it; the overlay takes
      // the free name its face was bound under.
      if (*name != face->resource) {
        // Only this page's copy of the text is renamed, because another page may bind the face
        // under a different name.
        edit::place::ResourceNames names;
        names.names[face->resource] = *name;
        const cos::Bytes renamed = edit::place::rename_resources(
            cos::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), names);
        text.assign(renamed.begin(), renamed.end());
      }
    }
    auto placed = edit::place::place_fallback_text(
        document, page, edit::place::kRedaction,
        cos::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!placed) return std::unexpected(RedactError::edit(std::move(placed.error())));
    // Remembered so that the check can leave this stream out of its count.
    state.placed_overlays.push_back(*placed);
  }

  // The sets in state are complete only after the last group, so pruning inside the page loop
  // would work from a partial list.
  if (auto pruned =
          prune_shared_resources(document, state.removed_xobjects, state.removed_values, state.prune);
      !pruned)
    return std::unexpected(pruned.error());
  if (auto pruned = prune_tree_patterns(document, state.removed_patterns); !pruned)
    return std::unexpected(pruned.error());
  if (auto unshared = unshare_jbig2_globals(document, state.removed_xobjects, image_budget); !unshared)
    return std::unexpected(unshared.error());

  {
    const auto check_index = pages::page_index(document);
    if (!check_index || check_index->truncated)
      return std::unexpected(RedactError::cos(refusal(msg::kPageTreeTooLarge)));
    // From here the result is read back from the changed document; nothing the rewrite reported
    // about itself is taken as proof.
    const IdSet placed(state.placed_overlays.begin(), state.placed_overlays.end());
    // The check reads with a budget of its own: running short of it must
    // not be mistaken for a clean page.
    cos::DecodeBudget check_budget = document.decode_budget();
    PruneBudget check_prune;
    std::uint64_t total = 0;
    for (const PageGroup& group : groups) {
      auto found = items_left(document, *check_index, group, placed, check_budget, check_prune, state.inks);
      if (!found) return std::unexpected(found.error());
      total += *found;
    }
    // Pictures the check had to skip count as findings: with nothing found and two skipped, the
    // total is 2 and the run is refused.
    if (check_budget.skipped > 0) total = std::max<std::uint64_t>(total, check_budget.skipped);
    if (total > 0) return std::unexpected(RedactError::not_verified(total));

    // Patterns are refused only where a painting with them met a mark; the
    // walk of the pages looks only for the patterns the rewrite could not
    // follow to their paintings.
    for (const auto& [page, patterns] : state.marked_patterns) {
      if (auto safe = inspect_marked_patterns(document, patterns, page + 1); !safe)
        return std::unexpected(safe.error());
    }
    // A removed appearance that an unmarked page may still show, or a list of them that
    // overflowed, extends the pattern check to every page; otherwise the marked pages are enough.
    // The costly search of unmarked pages runs only if an appearance was removed and the list did
    // not overflow.
    const bool whole_tree =
        state.appearance_overflow ||
        (!state.removed_appearances.empty() &&
         unmarked_pages_use_appearances(document, *check_index, marked, state.removed_appearances));
    std::vector<std::size_t> to_check;
    if (whole_tree) {
      to_check.resize(check_index->pages.size());
      for (std::size_t i = 0; i < to_check.size(); ++i) to_check[i] = i;
    } else {
      to_check = marked;
    }
    // The flag covers patterns present before the rewrite and the set covers those the rewrite
    // removed, so the check is told about either.
    if (auto safe = inspect_page_patterns(document, to_check, pattern_flag || !state.removed_patterns.empty(),
                                          PatternScope::Unfollowed);
        !safe)
      return std::unexpected(safe.error());
    if (auto safe = inspect_object_patterns(document, state.removed_patterns, marked.front() + 1); !safe)
      return std::unexpected(safe.error());
  }

  // An incremental save appends changes behind the old bytes, and the redacted content would stay
  // readable in the file, so the document has to be written out anew.
  document.needs_full_save = true;
  document.fresh_id = true;
  // The lists are moved out of state, which is possible only now because the check above still
  // needed placed_overlays.
  applied.overlays = std::move(state.placed_overlays);
  applied.blanked_picture_pages = std::move(state.blanked_picture_pages);
  applied.removed_picture_pages = std::move(state.removed_picture_pages);
  return applied;
}

}  // namespace

Result<Applied> apply_marks(cos::Document& document, std::optional<std::span<const std::size_t>> pages) {
  cos::Document copy = document;
  // This budget pays for the redaction's own decoding; the check inside apply_pages takes a fresh
  // one.
  cos::DecodeBudget budget = copy.decode_budget();
  auto applied = apply_pages(copy, pages, budget);
  if (!applied) return std::unexpected(applied.error());
  // Reached only on success, so an error in apply_pages discards the copy with its partial
  // changes.
  document = std::move(copy);
  return applied;
}

}  // namespace vexa::redact
