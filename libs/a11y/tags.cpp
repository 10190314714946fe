// Reading structure tags: the listing of every reachable indirect tag, the
// figures with the boxes they are drawn in, and a tag's own marked content.
#include "a11y/tags.hpp"

#include <fmt/format.h>

#include "a11y/tree_walk.hpp"

namespace vexa::a11y {

namespace {

// The Table attribute object's entry under the key, from /A (a dictionary,
// or an array of them with revision numbers between).
const cos::Object* table_attribute(const cos::Document& document, const cos::Dictionary& element,
                                   std::string_view key, std::vector<cos::ObjectPtr>& held) {
  // The pointer returned points into an object kept alive by `held`, so the caller must keep that
  // vector for as long as it uses the result.
  const cos::Object* attributes = element.get("A");
  if (!attributes) return nullptr;
  held.push_back(document.resolve(*attributes));
  const cos::Object* value = held.back().get();
  std::vector<const cos::Object*> items;
  // A single attribute object is treated as a list of one, so both forms of /A go through the same
  // loop.
  if (const cos::Array* list = value->as_array()) {
    for (const cos::Object& item : *list) items.push_back(&item);
  } else {
    items.push_back(value);
  }
  for (const cos::Object* item : items) {
    held.push_back(document.resolve(*item));
    const cos::Dictionary* dict = held.back()->as_dictionary();
    // Revision numbers are not dictionaries and drop out here, as do attribute objects of other
    // owners. A Table object that lacks the key does not end the search; the first one that has it
    // wins.
    if (!dict || dict->get_name("O") != std::optional<std::string_view>("Table")) continue;
    if (const cos::Object* entry = dict->get(key)) {
      held.push_back(document.resolve(*entry));
      return held.back().get();
    }
  }
  return nullptr;
}

TagInfo tag_info(const detail::TreeContext& context, const detail::StructureWalk& walk, std::size_t position) {
  const detail::WalkedTag& tag = walk.tags[position];
  const cos::Document& document = context.document;
  TagInfo info;
  info.id = tag.id;
  info.type = tag.type;
  // The walk stores a parent as a position in its own list, which means nothing to callers, so it
  // is turned into an object id.
  if (tag.parent) info.parent = walk.tags[*tag.parent].id;
  info.depth = tag.depth;
  info.page = tag.page;
  info.title = detail::text_string_entry(document, *tag.dict, "T");
  info.actual_text = detail::text_string_entry(document, *tag.dict, "ActualText");
  info.alternate_text = detail::text_string_entry(document, *tag.dict, "Alt");
  info.language = detail::text_string_entry(document, *tag.dict, "Lang");
  // Shared by both lookups below and declared outside them, because `summary` and `scope` point
  // into what it holds.
  std::vector<cos::ObjectPtr> held;
  if (const cos::Object* summary = table_attribute(document, *tag.dict, "Summary", held)) {
    // The summary has to be a string and the scope a name. A value of another type leaves the
    // field empty instead of failing the listing.
    if (const cos::StringValue* text = summary->as_string()) info.summary = cos::decode_text_string(text->bytes);
  }
  if (const cos::Object* scope = table_attribute(document, *tag.dict, "Scope", held)) {
    if (auto name = scope->as_name()) info.scope = std::string(*name);
  }
  return info;
}

}  // namespace

std::optional<TagProperty> parse_tag_property(std::string_view text) {
  // The order must match the numbering of TagProperty, because the index is cast straight to the
  // enum: "language" is at index 4 and Language is 4. A word added or moved here needs the same
  // change there.
  constexpr std::string_view kWords[] = {"type",     "title",   "actual_text", "alternate_text",
                                         "language", "summary", "scope"};
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (kWords[i] == text) return static_cast<TagProperty>(i);
  }
  return std::nullopt;
}

std::vector<TagInfo> list_tags(const cos::Document& document) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  std::vector<TagInfo> tags;
  tags.reserve(walk.tags.size());
  for (std::size_t i = 0; i < walk.tags.size(); ++i) tags.push_back(tag_info(context, walk, i));
  return tags;
}

// Works in three steps: content is grouped by owning tag, a page's drawing is scanned for one box
// per MCID when a figure first needs it, and each figure joins the boxes of its whole subtree.
std::vector<FigureInfo> list_figures(const cos::Document& document) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  // The marked content of each tag's subtree, by the tag that owns it.
  std::vector<std::vector<const detail::WalkedContent*>> owned(walk.tags.size());
  for (const detail::WalkedContent& item : walk.content) {
    // An MCID is unique only within one content stream. Content inside an XObject is left out
    // because its numbers could match unrelated marks of the page.
    if (item.owner && !item.in_xobject) owned[*item.owner].push_back(&item);
  }
  std::map<std::uint64_t, std::map<std::int64_t, UserBox>> page_boxes;
  // One budget serves the whole call, so all page scans draw on the same allowance.
  cos::StreamBudget budget(kMaxContentBytes);
  // Scans a page once and keeps the result. The returned reference stays valid while further pages
  // are added, since inserting into a std::map does not move its elements.
  auto boxes_of = [&](std::uint64_t page) -> const std::map<std::int64_t, UserBox>& {
    auto found = page_boxes.find(page);
    if (found != page_boxes.end()) return found->second;
    std::map<std::int64_t, UserBox> boxes;
    detail::scan_page_drawing(document, context.pages[page].dictionary, budget,
                              [&](const UserBox& box, std::span<const detail::OpenMark> marks) {
                                // Marks can nest, so a drawn box counts for each open mark that
                                // has an MCID, not just the innermost.
                                for (const detail::OpenMark& mark : marks) {
                                  if (!mark.mcid) continue;
                                  auto [it, added] = boxes.emplace(*mark.mcid, box);
                                  if (!added) it->second = detail::union_box(it->second, box);
                                }
                              });
    return page_boxes.emplace(page, std::move(boxes)).first->second;
  };
  std::vector<FigureInfo> figures;
  for (std::size_t i = 0; i < walk.tags.size(); ++i) {
    const detail::WalkedTag& tag = walk.tags[i];
    if (tag.type != "Figure") continue;
    FigureInfo figure;
    figure.figure = tag.id.number;
    figure.page = tag.page;
    figure.alternate_text = detail::text_string_entry(document, *tag.dict, "Alt");
    // The page index is checked before `context.pages` is indexed with it; a figure without a
    // usable page is still listed, but has no box.
    if (tag.page && *tag.page < context.pages.size()) {
      // A tag's descendants directly follow it in the walk, so its subtree is one range of
      // positions: a figure at 3 with `subtree_end` 6 takes the content of tags 3, 4 and 5.
      for (std::size_t j = i; j < tag.subtree_end && j < owned.size(); ++j) {
        for (const detail::WalkedContent* item : owned[j]) {
          // Boxes of different pages share no coordinates, so only content on the figure's own
          // page is joined.
          if (item->page != tag.page) continue;
          const auto& boxes = boxes_of(*tag.page);
          auto found = boxes.find(item->mcid);
          if (found == boxes.end()) continue;
          figure.box = figure.box ? detail::union_box(*figure.box, found->second) : found->second;
        }
      }
    }
    figures.push_back(std::move(figure));
  }
  return figures;
}

TagResult<std::vector<ContentItem>> tag_content_items(const cos::Document& document, cos::ObjectId tag) {
  const detail::TreeContext context(document);
  const detail::StructureWalk walk(context);
  if (!walk.has_tree) return std::unexpected(detail::tag_error(TagEditError::Kind::NoTags));
  const auto position = walk.find(tag);
  if (!position) {
    return std::unexpected(
        detail::tag_error(TagEditError::Kind::NotATag, fmt::format("{} {}", tag.number, tag.generation)));
  }
  std::map<std::uint64_t, std::map<std::int64_t, std::string>> texts;
  cos::StreamBudget budget(kMaxContentBytes);
  std::vector<ContentItem> items;
  for (const detail::WalkedContent& item : walk.content) {
    // Both sides are optionals and `position` has a value here, so content without an owner never
    // matches.
    if (item.owner != position || !item.direct) continue;
    ContentItem out;
    out.page = item.page;
    out.mcid = item.mcid;
    // A reference whose text can't be looked up is still returned, with its page and MCID and an
    // empty text.
    if (item.page && *item.page < context.pages.size() && !item.in_xobject) {
      // Each page's text is extracted once and then shared by the tag's other references on that
      // page.
      auto cached = texts.find(*item.page);
      if (cached == texts.end()) {
        cached = texts.emplace(*item.page,
                               detail::page_marked_text(document, context.pages[*item.page].dictionary, budget))
                     .first;
      }
      auto found = cached->second.find(item.mcid);
      if (found != cached->second.end()) out.text = detail::normalised_text(found->second);
    }
    items.push_back(std::move(out));
  }
  return items;
}

}  // namespace vexa::a11y
