// Inserting the pages of another document, with one gathering bookmark for
// the source's bookmarks placed where the pages went.
#include "organize/import/insert_pages.hpp"

#include <algorithm>
#include <limits>

#include "organize/outline/carry_outline.hpp"
#include "organize/import/dedupe.hpp"
#include "organize/outline/outline.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

namespace {

// The position among the top-level bookmarks of the first one that leads to
// a page at or after `index`; the end when there is none. Bookmarks without
// a page are passed over.
std::size_t gathering_position(const cos::Document& target, std::uint64_t index) {
  const outline::FlatOutline top =
      outline::flatten_outline(target, 0, 0, std::numeric_limits<std::size_t>::max());
  for (std::size_t i = 0; i < top.bookmarks.size(); ++i) {
    const auto& page = top.bookmarks[i].page;
    // The scan follows outline order, not page order: with bookmarks on pages 2, 9 and 5 and an
    // index of 5, it answers 1, the place of the bookmark for page 9.
    if (page && *page >= index) return i;
  }
  return top.bookmarks.size();
}

// Turns an outline error into this namespace's error through its text, so callers here return one
// error type. A void result has no value to move out, hence the separate branch.
template <class T>
std::expected<T, Error> lifted(std::expected<T, outline::Error> result) {
  if (!result) return std::unexpected(result.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

std::expected<ImportResult, Error> insert_pages_from(cos::Document& target, const cos::Document& source,
                                                     std::string_view name,
                                                     std::span<const std::uint64_t> indexes,
                                                     std::uint64_t position, bool keep_field_names) {
  // Taken before the import, because the new objects are found afterwards as the numbers this set
  // lacks.
  const auto before = import::object_number_snapshot(target);
  auto imported = import::import_page(target, source, indexes, position, keep_field_names);
  if (!imported) return std::unexpected(imported.error());
  dedupe::dedupe_resources(target, import::objects_added_since(target, before), true);

  // Only these two members are moved out; the page map stays in `imported` for reading the
  // bookmarks below.
  ImportResult result{std::move(imported->pages), std::move(imported->field_renames)};
  const std::vector<OutlineItem> carried = read_outline_items(source, imported->page_map);
  if (result.pages.empty() || carried.empty()) return result;

  auto count = page_count(target);
  if (!count) return std::unexpected(count.error());
  const std::uint64_t inserted = result.pages.size();
  // The count already includes the new pages, so they are subtracted to get the old length, which
  // caps the position as the import did. With 10 old pages, 3 new ones and position 99, the count
  // is 13, `start` is 10 and `after` is 13; position 4 gives 4 and 7.
  const std::uint64_t start = std::min<std::uint64_t>(position, *count > inserted ? *count - inserted : 0);
  const std::uint64_t after = start > std::numeric_limits<std::uint64_t>::max() - inserted
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : start + inserted;
  const std::size_t at = gathering_position(target, after);

  auto root = lifted(outline::resolve_parent(target, {}));
  if (!root) return std::unexpected(root.error());
  // The number is reserved first because the carried items are written beneath it; the dictionary
  // replaces the null once their first, last and count are known.
  const cos::ObjectId gathering = target.add_object(cos::Object::null());
  cos::Dictionary item;
  item.set("Title", cos::Object::string(cos::encode_text_string(name)));
  item.set("Dest",
           cos::Object::array({cos::Object::reference(result.pages.front()), cos::Object::name("Fit")}));
  auto written = write_outline_items(target, gathering, carried);
  if (!written) return std::unexpected(written.error());
  if (*written) {
    item.set("First", cos::Object::reference((*written)->first));
    item.set("Last", cos::Object::reference((*written)->last));
    // A negative count marks the bookmark as closed: 5 is stored as -5.
    item.set("Count", cos::Object::integer(-static_cast<std::int64_t>((*written)->count)));
  }
  target.set_object(gathering.number, gathering.generation, cos::Object::dictionary(std::move(item)));

  std::vector<cos::ObjectId> children = outline::children_of(target, *root);
  // `at` was found before the new bookmark joined the list, so it needs no shift; the clamp keeps
  // the iterator within the children.
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(at, children.size())), gathering);
  if (auto linked = lifted(outline::link_bookmark(target, *root, children)); !linked)
    return std::unexpected(linked.error());
  // Runs after linking, so that the recount meets the new bookmark in its place.
  if (auto recounted = lifted(outline::recount_outline(target)); !recounted)
    return std::unexpected(recounted.error());
  return result;
}

}  // namespace vexa::organize
