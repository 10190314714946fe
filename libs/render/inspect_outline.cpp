// The outline (bookmarks): /Outlines /First, each item's /Next siblings and
// /First children, each item once, within the item and depth limits.
#include <fmt/format.h>

#include "render/inspect.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect::detail {

namespace {

// /F bits of an outline item.
constexpr std::int64_t kItalicFlag = 1;
constexpr std::int64_t kBoldFlag = 2;

std::string item_limit_warning() {
  return fmt::format("the outline has more than {} items; only the first {} are listed", kMaxOutlineItems,
                     kMaxOutlineItems);
}
std::string depth_limit_warning() {
  return fmt::format("the outline is nested deeper than {} levels; deeper items are not listed",
                     kMaxOutlineDepth);
}
std::string cycle_warning() { return "the outline refers to an item more than once; repeats are not listed"; }

class OutlineReader {
 public:
  OutlineReader(Context& context, StructureReport& report) : context_(context), report_(report) {}

  // Reads the chain of siblings that starts at `first` into `out`.
  void level(Held first, std::size_t depth, const std::vector<std::size_t>& parent_path,
             std::vector<BookmarkNode>& out) {
    Held item = std::move(first);
    // A missing or non-dictionary item ends the chain. The stop_ test matters after a nested call
    // has hit the item limit: the levels above it then end too instead of going on with their own
    // siblings.
    while (item.dict() != nullptr && !stop_) {
      // visited_ is shared by every level, so a /First or /Next that points back to an ancestor
      // ends here. An item without an id is written in place and cannot be recognised this way,
      // but the depth and item limits still bound it.
      if (item.id && !visited_.insert(id_key(*item.id)).second) {
        context_.warnings.add(cycle_warning());
        return;
      }
      if (depth >= kMaxOutlineDepth) {
        context_.warnings.add(depth_limit_warning());
        report_.outline_truncated = true;
        return;
      }
      // count_ covers the whole outline, not one level. The test comes before the item is read, so
      // an outline of exactly kMaxOutlineItems items gives no warning.
      if (count_ >= kMaxOutlineItems) {
        context_.warnings.add(item_limit_warning());
        report_.outline_truncated = true;
        stop_ = true;
        return;
      }
      ++count_;
      BookmarkNode node = read_item(item);
      node.path = parent_path;
      // The node is appended after its children are read, so out.size() is already its index. The
      // third child of the first top item gets the path {0, 2}.
      node.path.push_back(out.size());
      level(child(context_.doc, item, "First"), depth + 1, node.path, node.children);
      out.push_back(std::move(node));
      item = child(context_.doc, item, "Next");
    }
  }

 private:
  BookmarkNode read_item(const Held& item) {
    const cos::Document& doc = context_.doc;
    const cos::Dictionary* dict = item.dict();
    BookmarkNode node;
    node.title = context_.text(dict, "Title").value_or(std::string());

    Held dest = hold(doc, dict, "Dest");
    // /Dest wins; the action is looked at only without one, and only a GoTo action names a page
    // here.
    if (!dest) {
      Held action = hold(doc, dict, "A");
      Held type = hold(doc, action.dict(), "S");
      if (type && type->is_name("GoTo")) dest = child(doc, action, "D");
    }
    if (dest) {
      if (auto target = context_.resolve_destination(dest.value)) {
        node.page = target->page;
        node.view = target->view;
      }
    }

    Held color = hold(doc, dict, "C");
    if (const cos::Array* c = color ? color->as_array() : nullptr; c != nullptr && c->size() == 3) {
      auto r = finite_float(&(*c)[0]), g = finite_float(&(*c)[1]), b = finite_float(&(*c)[2]);
      if (r && g && b) node.color = std::array<float, 3>{*r, *g, *b};
    }
    Held flags = hold(doc, dict, "F");
    if (auto f = flags ? flags->as_integral() : std::nullopt) {
      node.italic = (*f & kItalicFlag) != 0;
      node.bold = (*f & kBoldFlag) != 0;
    }
    Held count = hold(doc, dict, "Count");
    // A positive /Count means open, so -3 gives a closed item. Without a whole number the node
    // keeps its default.
    if (auto n = count ? count->as_integral() : std::nullopt) node.open = *n > 0;
    return node;
  }

  Context& context_;
  StructureReport& report_;
  std::unordered_set<std::uint64_t> visited_;
  std::size_t count_ = 0;
  bool stop_ = false;
};

}  // namespace

void read_outline(Context& context, StructureReport& report) {
  Held outlines = hold(context.doc, context.catalog.dict(), "Outlines");
  if (outlines.dict() == nullptr) return;
  // A dictionary written directly in the catalog lives inside the catalog's object, so that owner
  // is passed on for child() to hand to the items.
  if (!outlines.id) outlines.owner = context.catalog.owner;
  OutlineReader reader(context, report);
  reader.level(child(context.doc, outlines, "First"), 0, {}, report.outline);
}

}  // namespace vexa::render::inspect::detail
