// Creating many bookmarks in one step: importing trees of bookmark nodes
// (checked as a whole before anything is written) and generating a nested
// tree from a list of headings.
#include <algorithm>
#include <cmath>
#include <limits>

#include "organize/catalog.hpp"
#include "organize/outline/outline.hpp"
#include "organize/outline/outline_internal.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize::outline {

namespace {

// One node of a pre-order walk over given trees with its path (positions
// within the given list) and depth (1 for the top level).
struct Visit {
  // Points into the caller's tree, so that tree must stay alive and unmodified while a walk is
  // under way.
  const BookmarkNode* node;
  BookmarkPath path;
};

// Pushes the nodes so that popping takes them in order.
void push_children(std::vector<Visit>& stack, const std::vector<BookmarkNode>& nodes,
                   const BookmarkPath& base) {
  for (std::size_t i = nodes.size(); i-- > 0;) {
    BookmarkPath path = base;
    // With base {2}, the node at position 1 gets the path {2, 1}, whose length 2 serves as its
    // depth.
    path.push_back(i);
    stack.push_back({&nodes[i], std::move(path)});
  }
}

bool colour_in_range(const std::array<float, 3>& colour) {
  // NaN fails both comparisons, so a colour holding one is out of range just as 1.2 is.
  return std::ranges::all_of(colour, [](float c) { return c >= 0.0F && c <= 1.0F; });
}

bool view_is_known(const BookmarkNode& node) {
  if (!node.view) return true;
  const auto arity = view_arity(*node.view);
  // The number of values must match exactly: XYZ needs three entries, so a value left open is
  // passed as an empty optional, not dropped.
  if (!arity || node.values.size() != *arity) return false;
  for (const auto& value : node.values) {
    if (value && !std::isfinite(*value)) return false;
  }
  if (*node.view == "FitR") {
    return std::ranges::all_of(node.values, [](const auto& v) { return v.has_value(); });
  }
  return true;
}

// The first failure among the nodes (depth, colour, view, in that order for
// each node), unless there are too many nodes: the count is taken over the
// whole tree first.
std::optional<Error> check_nodes(const std::vector<BookmarkNode>& nodes, std::size_t parent_depth) {
  std::optional<Error> failure;
  std::size_t count = 0;
  std::vector<Visit> stack;
  push_children(stack, nodes, {});
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    if (count < std::numeric_limits<std::size_t>::max()) ++count;
    // Once a failure is held, later nodes are still counted but no longer checked, so the first
    // one in reading order is reported.
    if (!failure) {
      const BookmarkNode& node = *visit.node;
      // The parent's depth is added: under a parent whose path has length 2, a top node here (path
      // length 1) lands at depth 3.
      if (parent_depth + visit.path.size() > kMaxOutlineDepth) {
        failure = Error::too_deep();
      } else if (node.colour && !colour_in_range(*node.colour)) {
        failure = Error::bad_colour();
      } else if (!view_is_known(node)) {
        failure = Error::unknown_view(visit.path);
      }
    }
    // Children are pushed even below a failed node because the count has to cover the whole tree.
    push_children(stack, visit.node->children, visit.path);
  }
  if (count > kMaxImportedBookmarks) return Error::too_many();
  return failure;
}

cos::Object optional_real(std::optional<double> value) {
  // A missing value becomes null so that later ones keep their place: XYZ with just a second value
  // of 700 gives null, 700, null.
  return value ? cos::Object::real(*value) : cos::Object::null();
}

cos::Dictionary node_dictionary(const BookmarkNode& node, const std::vector<cos::ObjectId>& page_ids) {
  cos::Dictionary dict;
  dict.set("Title", cos::Object::string(cos::encode_text_string(node.title)));
  // A node without a page, or with an index past the last page, becomes an item without a
  // destination; measure_bookmark_tree lists the latter kind.
  if (node.page && *node.page < page_ids.size()) {
    cos::Array destination{cos::Object::reference(page_ids[*node.page])};
    if (node.view) {
      destination.push_back(cos::Object::name(*node.view));
      for (const auto& value : node.values) destination.push_back(optional_real(value));
    } else {
      destination.push_back(cos::Object::name("XYZ"));
      destination.resize(5);
    }
    dict.set("Dest", cos::Object::array(std::move(destination)));
  }
  // Black is left out; read_colour likewise reports it as no colour, so writing and reading agree.
  if (node.colour && std::ranges::any_of(*node.colour, [](float c) { return c != 0.0F; })) {
    dict.set("C",
             cos::Object::array({cos::Object::real((*node.colour)[0]), cos::Object::real((*node.colour)[1]),
                                 cos::Object::real((*node.colour)[2])}));
  }
  const std::int64_t flags = (node.italic ? detail::kItalicFlag : 0) | (node.bold ? detail::kBoldFlag : 0);
  if (flags != 0) dict.set("F", cos::Object::integer(flags));
  // Only the sign matters at this point, since build_entry reads a positive count as open.
  // import_bookmarks calls recount_outline once the items are linked.
  if (!node.children.empty()) dict.set("Count", cos::Object::integer(node.open ? 1 : -1));
  return dict;
}

}  // namespace

// Adds the items first and links them afterwards, because linking takes the ids of an item's whole
// child list. The returned top-level ids are not yet linked to a parent or to each other; the
// caller passes them to link_bookmark.
std::expected<std::vector<cos::ObjectId>, Error> create_bookmark_items(
    cos::Document& document, const std::vector<cos::ObjectId>& page_ids,
    const std::vector<BookmarkNode>& nodes) {
  struct Created {
    cos::ObjectId id;
    std::vector<cos::ObjectId> children;
  };
  constexpr std::size_t kTop = std::numeric_limits<std::size_t>::max();
  struct Pending {
    const BookmarkNode* node;
    std::size_t parent;  // index into `created`, or kTop
  };
  std::vector<Created> created;
  std::vector<cos::ObjectId> top;
  std::vector<Pending> stack;
  const auto push = [&stack](const std::vector<BookmarkNode>& list, std::size_t parent) {
    for (std::size_t i = list.size(); i-- > 0;) stack.push_back({&list[i], parent});
  };
  push(nodes, kTop);
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    const cos::ObjectId id = document.add_dictionary(node_dictionary(*pending.node, page_ids));
    (pending.parent == kTop ? top : created[pending.parent].children).push_back(id);
    created.push_back({id, {}});
    // The new item is the last in `created`; its index stays valid as that vector grows, where a
    // pointer would not.
    push(pending.node->children, created.size() - 1);
  }
  for (const Created& item : created) {
    if (item.children.empty()) continue;
    if (auto linked = link_bookmark(document, item.id, item.children); !linked) {
      return std::unexpected(linked.error());
    }
  }
  return top;
}

std::expected<BookmarkPath, Error> import_bookmarks(cos::Document& document, const BookmarkPath& parent,
                                                    std::size_t index, const std::vector<BookmarkNode>& nodes,
                                                    bool replace) {
  if (nodes.empty()) return std::unexpected(Error::nothing_to_add());
  if (replace && !parent.empty()) {
    return std::unexpected(Error::organize(
        organize::Error::other("replace applies to the whole outline: leave the parent out")));
  }
  if (auto failure = check_nodes(nodes, parent.size())) return std::unexpected(*failure);

  auto list = pages(document);
  if (!list) return std::unexpected(Error::organize(list.error()));
  std::vector<cos::ObjectId> page_ids;
  page_ids.reserve(list->size());
  for (const PageRef& page : *list) page_ids.push_back(page.id);

  // Resolved before the items are created, so a parent path that fails returns before an item
  // dictionary is added.
  auto parent_id = resolve_parent(document, parent);
  if (!parent_id) return std::unexpected(parent_id.error());
  auto top = create_bookmark_items(document, page_ids, nodes);
  if (!top) return std::unexpected(top.error());

  std::vector<cos::ObjectId> children;
  // With replace the list stays empty, so linking below gives the root just the new items and
  // position becomes 0.
  if (!replace) children = children_of(document, *parent_id);
  // An index past the end appends: 10 with three children becomes 3.
  const std::size_t position = std::min(index, children.size());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), top->begin(), top->end());
  if (auto linked = link_bookmark(document, *parent_id, children); !linked)
    return std::unexpected(linked.error());
  if (auto opened = open_item(document, *parent_id, !parent.empty()); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  // The bookmarks replaced stay readable in the file's earlier revisions.
  if (replace) document.needs_full_save = true;
  BookmarkPath path = parent;
  path.push_back(position);
  return path;
}

// Gathers, in reading order, the paths of nodes whose page index is at or past page_count: with 5
// pages, index 5 is listed and 4 is not. Nodes without a page are passed over.
std::vector<BookmarkPath> measure_bookmark_tree(const std::vector<BookmarkNode>& nodes,
                                                std::uint64_t page_count) {
  std::vector<BookmarkPath> out;
  std::vector<Visit> stack;
  push_children(stack, nodes, {});
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    if (visit.node->page && *visit.node->page >= page_count) out.push_back(visit.path);
    push_children(stack, visit.node->children, visit.path);
  }
  return out;
}

std::expected<BookmarkPath, Error> generate_bookmarks(cos::Document& document, std::string_view title,
                                                      const std::vector<Heading>& headings) {
  if (headings.empty()) return std::unexpected(Error::no_tagged_headings());
  auto list = pages(document);
  if (!list) return std::unexpected(Error::organize(list.error()));
  // The page indexes are checked before the first dictionary is added; the lookup
  // (*list)[heading.page] below relies on it.
  for (const Heading& heading : headings) {
    if (heading.page >= list->size()) {
      return std::unexpected(Error::organize(organize::Error::page_does_not_exist(heading.page)));
    }
  }

  struct Entry {
    cos::ObjectId id;
    std::uint8_t level = 0;
    std::vector<cos::ObjectId> children;
  };
  cos::Dictionary gathering;
  gathering.set("Title", cos::Object::string(cos::encode_text_string(title)));
  // The gathering item sits at the bottom with level 0 and takes the headings that have no
  // shallower heading open before them.
  std::vector<Entry> stack{{document.add_dictionary(std::move(gathering)), 0, {}}};
  std::vector<Entry> finished;

  for (const Heading& heading : headings) {
    cos::Dictionary item;
    item.set("Title", cos::Object::string(cos::encode_text_string(heading.title)));
    item.set("Dest", xyz_destination((*list)[heading.page].id, std::nullopt, heading.top));
    if (heading.structure_element) item.set("SE", cos::Object::reference(*heading.structure_element));
    const cos::ObjectId id = document.add_dictionary(std::move(item));
    // Entries at the same or a deeper level are closed first, so the new heading hangs under the
    // nearest shallower one. With levels 1, 3, 2, the 3 goes under the 1, then the 2 closes the 3
    // and also goes under the 1. The size test keeps the gathering item on the stack even for a
    // heading of level 0.
    while (stack.size() > 1 && stack.back().level >= heading.level) {
      finished.push_back(std::move(stack.back()));
      stack.pop_back();
    }
    stack.back().children.push_back(id);
    stack.push_back({id, heading.level, {}});
  }
  const cos::ObjectId gathering_id = stack.front().id;
  for (Entry& entry : stack) finished.push_back(std::move(entry));

  for (const Entry& entry : finished) {
    if (auto linked = link_bookmark(document, entry.id, entry.children); !linked) {
      return std::unexpected(linked.error());
    }
    if (!entry.children.empty() && entry.id != gathering_id) {
      if (auto opened = set_item_key(document, entry.id, "Count", cos::Object::integer(1)); !opened) {
        return std::unexpected(opened.error());
      }
    }
  }

  auto root = resolve_parent(document, {});
  if (!root) return std::unexpected(root.error());
  std::vector<cos::ObjectId> children = children_of(document, *root);
  // Placed before the existing bookmarks, which is why the returned path is {0}.
  children.insert(children.begin(), gathering_id);
  if (auto linked = link_bookmark(document, *root, children); !linked) return std::unexpected(linked.error());
  if (auto opened = set_item_key(document, gathering_id, "Count", cos::Object::integer(1)); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  return BookmarkPath{0};
}

}  // namespace vexa::organize::outline
