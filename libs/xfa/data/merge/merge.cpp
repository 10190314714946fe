/*
 * Turns a change request into byte-range edits on the XML text and splices them in. merge parses
 * the text, finds the data element and lets the kind of request pick the branch that pushes edits;
 * apply_edits then sorts, checks and applies them in one pass. Node offsets hold just for the text
 * that was parsed, so branches must cut from `source`, and merge_all parses again for each
 * request. Field values go through ValueWriter, whose finish has to run after the last write.
 * Problems are gathered in one notices list that the requests share.
 */
#include "xfa/data/merge/merge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "cos/utf8.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa {

std::optional<std::size_t> last_close_tag(std::string_view text) {
  const auto at = text.rfind("</");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

}  // namespace vexa::xfa

namespace vexa::xfa::data {
namespace {

using Kind = MergeOutcome::Kind;

MergeOutcome unchanged() { return {Kind::Unchanged, {}}; }
MergeOutcome failed() { return {Kind::Failed, {}}; }

// The same list runs through a whole merge_all, so a general notice met by several requests is
// still listed once.
void push_once(std::vector<std::string>& notices, std::string_view notice) {
  if (std::find(notices.begin(), notices.end(), notice) == notices.end()) notices.emplace_back(notice);
}

MergeOutcome fail_with(std::vector<std::string>& notices, std::string_view notice) {
  push_once(notices, notice);
  return failed();
}

// UTF-8 continuation bytes have the form 10xxxxxx; an offset that lands on one would split a
// character. In a text holding just the two bytes C3 A9, offsets 0 and 2 are boundaries and 1 is
// not. An offset past the end is not one either.
bool at_boundary(std::string_view text, std::size_t i) {
  return i == text.size() || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
}

// The first '>' at or after `start` and before `end` that is not inside a
// quoted attribute value.
std::optional<std::size_t> start_tag_end(std::string_view text, std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  char quote = 0;
  for (std::size_t i = start; i < end; ++i) {
    const char c = text[i];
    if (quote != 0) {
      // A quote is closed by the same character that opened it, so an apostrophe inside a
      // double-quoted value changes nothing and a '>' after it is still skipped.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::nullopt;
}

// The edit that puts `content` in place of an element's content: an
// empty-element tag is opened into a start and an end tag.
std::optional<TextEdit> content_edit(std::string_view text, std::size_t start, std::size_t end,
                                     std::string_view content) {
  const auto close = start_tag_end(text, start, end);
  if (!close) return std::nullopt;
  // An empty-element tag is one whose '>' is the element's last byte and follows a '/'. For "<a/>"
  // at 0 to 4, close is 3 and the edit replaces [2, 4) with ">x</a>", which gives "<a>x</a>" and
  // leaves attributes alone.
  if (*close + 1 == end && *close > start && text[*close - 1] == '/') {
    const auto tag = tag_name(text, start, end);
    if (!tag) return std::nullopt;
    return TextEdit{fmt::format(">{}</{}>", content, *tag), *close - 1, end};
  }
  // The element's text ends with its own end tag, so the last "</" before `end` belongs to it. In
  // "<a>old</a>" close is 2 and last is 6, so [3, 6) is replaced. A hit at or before the start
  // tag's '>' lies outside the content and is refused.
  const auto last = last_close_tag(text.substr(0, end));
  if (!last || *last <= *close) return std::nullopt;
  return TextEdit{std::string(content), *close + 1, *last};
}

// The text of the node's own text children, in order.
std::string own_text(xml::Node node) {
  std::string out;
  for (auto child = node.first_child(); child; child = child.next_sibling())
    if (child.is_text()) out += child.text();
  return out;
}

// The text of every text node below the node, in document order.
std::string subtree_text(xml::Node node) {
  std::string out;
  std::vector<xml::Node> stack;
  // Children are pushed last to first so that the first is popped first, which keeps document
  // order. The explicit stack keeps deep nesting off the call stack.
  for (auto child = node.last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  while (!stack.empty()) {
    const xml::Node n = stack.back();
    stack.pop_back();
    if (n.is_text()) {
      out += n.text();
    } else if (n.is_element()) {
      for (auto child = n.last_child(); child; child = child.prev_sibling()) stack.push_back(child);
    }
  }
  return out;
}

// The element child at `index` among those whose local name is `name`.
xml::Node nth_child_named(xml::Node node, std::string_view name, std::uint64_t index) {
  // `seen` moves on only when the name matches. Among the children a, b, a, index 1 of "a" is
  // therefore the third child. An empty node, which tests as false, means there is no such child.
  std::uint64_t seen = 0;
  for (auto child = node.first_element(); child; child = child.next_element())
    if (child.local_name() == name && seen++ == index) return child;
  return {};
}

// The datasets element: the first of the XFA data namespace, else the first
// of any namespace or none.
xml::Node find_datasets(const xml::Document& doc) {
  xml::Node any;
  std::vector<xml::Node> stack;
  for (auto child = doc.root().last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  while (!stack.empty()) {
    const xml::Node node = stack.back();
    stack.pop_back();
    if (!node.is_element()) continue;
    if (node.local_name() == "datasets") {
      if (node.namespace_uri() == kXfaDataNamespace) return node;
      // The first datasets element of a foreign namespace is just remembered; the walk goes on,
      // since one in the XFA data namespace may still follow and takes precedence.
      if (!any) any = node;
    }
    for (auto child = node.last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  }
  return any;
}

std::string replacement_xml(std::span<const XmlElement> elements, std::string_view prefix) {
  std::string out;
  for (const auto& element : elements) write_element(element, prefix, out, 0);
  return out;
}

// The content of a new data element for the request.
std::string new_content(const DataChange& change, std::vector<std::string>& notices) {
  // The requests that remove or set content do not get here: merge returns Unchanged for them
  // before it builds a new data element.
  if (const auto* values = std::get_if<FieldValues>(&change)) return new_data_xml(values->values, notices);
  if (const auto* replace = std::get_if<ReplaceData>(&change))
    return replacement_xml(replace->elements, "xfa");
  return {};
}

// The start offsets of the White_Space run that ends at `end`.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0) {
    // Steps back over continuation bytes to the start of the previous character, because white
    // space outside ASCII takes several bytes.
    std::size_t lead = start - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    char32_t cp = 0;
    bool valid = true;
    const std::size_t n = cos::decode_utf8(text, lead, cp, valid);
    // The decoded character must end exactly where the run begins so far; malformed bytes end the
    // run instead of being swallowed.
    if (!valid || lead + n != start || !cos::is_white_space(cp)) break;
    start = lead;
  }
  return start;
}

// The edits of a FieldValues request into an existing data element.
class ValueWriter {
 public:
  // Keeps a view of the text and a reference to the notices, so both must outlive the writer. The
  // text must be the one the nodes were parsed from.
  ValueWriter(std::string_view text, std::vector<std::string>& notices) : text_(text), notices_(notices) {}

  void write(xml::Node data, const FieldValue& field, std::vector<TextEdit>& edits) {
    const Escaped escaped = escape_xml(field.value);
    xml::Node node = data;
    std::size_t matched = 0;
    std::size_t existing = 0;
    // Follows the path for as long as its nodes exist. For a[0].b[2] where a has one b, the walk
    // stops with matched 1 and existing 1. An empty path matches at once and addresses the data
    // element itself.
    for (const auto& segment : field.path) {
      const auto& children = index_of(node);
      const auto found = children.find(segment.name);
      const std::size_t count = found == children.end() ? 0 : found->second.size();
      if (count <= segment.index) {
        existing = count;
        break;
      }
      node = found->second[segment.index];
      ++matched;
    }
    const bool written = matched == field.path.size() ? write_existing(node, field, escaped, edits)
                                                      : write_new(node, field, matched, existing);
    // Dropped characters are reported only if the value was really written; a skipped field has
    // lost nothing.
    if (written && escaped.dropped) note_field(notices_, msg::kCharactersLeftOut, field.name);
  }

  // Appends each group of new nodes to the node it belongs to.
  void finish(std::vector<TextEdit>& edits) {
    // One edit per parent is needed: two separate additions to an empty-element parent would both
    // replace its "/>", overlap, and lose one of them in apply_edits. A parent that cannot be
    // extended costs its own group and not the others.
    for (auto& group : groups_) {
      auto edit = append_to_element(text_, group.parent.start(), group.parent.end(), write_nodes(group.root));
      if (edit) {
        edits.push_back(std::move(*edit));
      } else {
        push_once(notices_, msg::kNodesNotAdded);
      }
    }
  }

 private:
  using ChildIndex = std::unordered_map<std::string_view, std::vector<xml::Node>>;
  // `root` stands for the parent itself; the new nodes hang below it.
  struct Group {
    xml::Node parent;
    NewNode root;
  };

  // The element children of a node by local name, built on the first visit.
  const ChildIndex& index_of(xml::Node node) {
    // Many fields tend to share parents, so each child list is scanned once. The returned
    // reference outlives later insertions, as an unordered_map does not move its elements when it
    // grows.
    auto [it, fresh] = children_.try_emplace(node.id());
    if (fresh)
      for (auto child = node.first_element(); child; child = child.next_element())
        it->second[child.local_name()].push_back(child);
    return it->second;
  }

  // Whether the value went into the existing node's content.
  bool write_existing(xml::Node node, const FieldValue& field, const Escaped& escaped,
                      std::vector<TextEdit>& edits) {
    // An empty value with ensure_node asks merely that the node exist, and it does. Without
    // ensure_node an empty value goes on and clears the content.
    if (field.value.empty() && field.ensure_node) return false;
    // Content with child elements is not overwritten, since that would delete them. The notice is
    // left out when the text below the node, trimmed, already equals the value.
    if (node.first_element()) {
      if (cos::trim_white_space(subtree_text(node)) != field.value)
        note_field(notices_, msg::kStructuredContent, field.name);
      return false;
    }
    // The unescaped value is compared with the parsed text, so an equal value makes no edit and
    // the way it was written in the source survives.
    if (own_text(node) == field.value) return false;
    auto edit = content_edit(text_, node.start(), node.end(), escaped.text);
    if (!edit) {
      note_field(notices_, msg::kStructuredContent, field.name);
      return false;
    }
    edits.push_back(std::move(*edit));
    return true;
  }

  // Whether the value went into a new node below `parent`.
  bool write_new(xml::Node parent, const FieldValue& field, std::size_t matched, std::size_t existing) {
    // A missing node already stands for an empty value, so nothing is created unless the request
    // insists on the node.
    if (field.value.empty() && !field.ensure_node) return false;
    som::Path rest(field.path.begin() + static_cast<std::ptrdiff_t>(matched), field.path.end());
    // Indexes in the new tree count from the first new node: b[2] with one b present becomes b[1].
    // The path is not empty here, as write comes this way only with segments left over, and
    // existing is at most the index, so the subtraction cannot wrap.
    rest.front().index -= existing;
    // The size before the push is the index the new group will have. Indexes are stored, not
    // pointers, because groups_ may move its elements when it grows.
    auto [it, fresh] = group_of_.try_emplace(parent.id(), groups_.size());
    if (fresh) groups_.push_back(Group{parent, {}});
    NewNode* node = insert_path(groups_[it->second].root, rest, budget_);
    if (node == nullptr) {
      note_field(notices_, msg::kPathTooDeep, field.name);
      return false;
    }
    node->value = field.value;
    return true;
  }

  std::string_view text_;
  std::vector<std::string>& notices_;
  std::unordered_map<std::uint32_t, ChildIndex> children_;
  // The groups of new nodes in order of creation, and each parent's group.
  std::vector<Group> groups_;
  std::unordered_map<std::uint32_t, std::size_t> group_of_;
  NodeBudget budget_;
};

// Sorts the edits, drops overlapping ones and splices the rest into a copy.
std::optional<std::string> apply_edits(std::string_view text, std::vector<TextEdit>& edits,
                                       std::vector<std::string>& notices) {
  // At equal starts the shorter range comes first, so an insertion at 5 precedes a replacement of
  // [5, 8) and both are kept. The stable sort leaves edits with the same range in request order,
  // so the earlier one wins.
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  // These point into `edits`, which must not change from here on.
  std::vector<const TextEdit*> kept;
  for (const auto& edit : edits) {
    if (kept.empty() || edit.start >= kept.back()->end) {
      // Two edits of [3, 9) cannot both apply. The later one is dropped, without a notice if its
      // text is the same.
      kept.push_back(&edit);
    } else if (edit.text != kept.back()->text) {
      push_once(notices, msg::kSameDataNode);
    }
  }
  std::size_t size = text.size();
  for (const TextEdit* edit : kept) {
    // One bad range rejects the whole set before anything is spliced, so the caller gets either
    // every kept edit or none. The substr calls below rely on these checks.
    if (edit->start > edit->end || edit->end > text.size() || !at_boundary(text, edit->start) ||
        !at_boundary(text, edit->end)) {
      push_once(notices, msg::kNotUpdated);
      return std::nullopt;
    }
    // When an edit shortens the text the difference wraps around, but unsigned addition wraps
    // back, so the sum is still right.
    size += edit->text.size() - (edit->end - edit->start);
  }
  // The kept edits are sorted and do not overlap: one pass from the front
  // gives what applying them from the last to the first gives.
  std::string out;
  out.reserve(size);
  std::size_t at = 0;
  for (const TextEdit* edit : kept) {
    out.append(text.substr(at, edit->start - at));
    out += edit->text;
    at = edit->end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::optional<std::string_view> tag_name(std::string_view text, std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  // The result is a view into `text` and keeps the prefix as written: "<xfa:data a='1'>" gives
  // "xfa:data". An end tag or "<>" has no name before the stop character and gives none.
  if (start >= end || text[start] != '<') return std::nullopt;
  std::size_t i = start + 1;
  while (i < end) {
    char32_t cp = 0;
    bool valid = true;
    const std::size_t n = cos::decode_utf8(text, i, cp, valid);
    if (cp == '/' || cp == '>' || (valid && cos::is_white_space(cp))) {
      if (i == start + 1) return std::nullopt;
      return text.substr(start + 1, i - start - 1);
    }
    i += n;
  }
  return std::nullopt;
}

std::optional<std::string_view> data_prefix(xml::Node element) {
  if (!element.is_element()) return std::nullopt;
  for (const auto& decl : element.namespaces_in_scope()) {
    if (decl.uri != kXfaDataNamespace) continue;
    if (decl.prefix && !decl.prefix->empty()) return decl.prefix;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<TextEdit> append_to_element(std::string_view text, std::size_t start, std::size_t end,
                                          std::string_view content) {
  const auto close = start_tag_end(text, start, end);
  if (!close) return std::nullopt;
  if (*close + 1 == end && *close > 0 && text[*close - 1] == '/') {
    const auto tag = tag_name(text, start, end);
    if (!tag) return std::nullopt;
    return TextEdit{fmt::format(">{}</{}>", content, *tag), *close - 1, end};
  }
  if (end > text.size() || !at_boundary(text, start) || !at_boundary(text, end)) return std::nullopt;
  // The search is confined to the element's own bytes. In "<a><b/></a>" it finds 7, and the
  // content goes in there, after the existing children and before the end tag.
  const auto at = text.substr(start, end - start).rfind("</");
  if (at == std::string_view::npos) return std::nullopt;
  return TextEdit{std::string(content), start + at, start + at};
}

MergeOutcome merge(std::string_view text, bool whole_document, const DataChange& change,
                   std::vector<std::string>& notices) {
  // Checked on the raw text first, so that a text nested too deeply is not parsed at all.
  if (xml_depth(text) > kMaxDatasetsNesting) return fail_with(notices, msg::kNestsTooDeep);
  const xml::Limits limits{xml::kDataNodeLimit, xml::kMaxNesting};
  std::string wrapped;
  std::string_view source = text;
  auto doc = xml::parse(text, limits);
  if (!doc) {
    // Copied because `doc` is assigned again below. The notice quotes this error, which is about
    // the caller's text and not about the wrapped one.
    const std::string first_error = doc.error().text;
    if (!whole_document) {
      wrapped = fmt::format("{}{}{}", kWrapStart, text, kWrapEnd);
      doc = xml::parse(wrapped, limits);
      // From here offsets refer to the wrapped text, so edits must be made against `source` and
      // not `text`.
      source = wrapped;
    }
    if (!doc) return fail_with(notices, msg::data_unreadable(first_error));
  }
  const bool is_wrapped = !wrapped.empty();
  const bool removes =
      std::holds_alternative<RemoveNode>(change) || std::holds_alternative<SetContent>(change);

  std::vector<TextEdit> edits;
  const xml::Node datasets = find_datasets(*doc);
  xml::Node data;
  if (datasets)
    for (auto child = datasets.first_element(); child && !data; child = child.next_element())
      if (child.local_name() == "data") data = child;

  if (!datasets) {
    // Removing or setting a node that cannot exist is no failure; there is just nothing to do.
    if (removes) return unchanged();
    if (!whole_document) return fail_with(notices, msg::kNoDatasetsElement);
    // The packet declares the xfa prefix itself, so it does not depend on what the document's root
    // declares.
    const std::string packet =
        fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data>{}</xfa:data></xfa:datasets>",
                    kXfaDataNamespace, new_content(change, notices));
    const xml::Node root = doc->root_element();
    auto edit = root ? append_to_element(source, root.start(), root.end(), packet) : std::nullopt;
    if (!edit) return fail_with(notices, msg::kPacketsNotExtended);
    edits.push_back(std::move(*edit));
  } else if (!data) {
    if (removes) return unchanged();
    std::string prefix;
    // Borrows the prefix from the datasets tag as written, so that the new element lands in the
    // same namespace: "xfa:datasets" leads to "xfa:data", a bare "datasets" to "data".
    if (auto tag = tag_name(source, datasets.start(), datasets.end());
        tag && tag->find(':') != std::string_view::npos)
      prefix = fmt::format("{}:", tag->substr(0, tag->find(':')));
    const std::string element = fmt::format("<{0}data>{1}</{0}data>", prefix, new_content(change, notices));
    auto edit = append_to_element(source, datasets.start(), datasets.end(), element);
    if (!edit) return fail_with(notices, msg::kDatasetsNotExtended);
    edits.push_back(std::move(*edit));
  } else if (const auto* values = std::get_if<FieldValues>(&change)) {
    ValueWriter writer(source, notices);
    for (const auto& field : values->values) writer.write(data, field, edits);
    writer.finish(edits);
  } else if (const auto* removal = std::get_if<RemoveNode>(&change)) {
    xml::Node node = data;
    for (const auto& segment : removal->path)
      if (!(node = nth_child_named(node, segment.name, segment.index))) return unchanged();
    // The white space before the node goes with it, so no blank line stays behind. In "<a/>", line
    // feed, two spaces, "<b/>", removing b cuts from 4 rather than 7.
    edits.push_back(TextEdit{{}, white_space_before(source, node.start()), node.end()});
  } else if (const auto* replace = std::get_if<ReplaceData>(&change)) {
    const std::string content = replacement_xml(replace->elements, data_prefix(data).value_or("xfa"));
    const auto close = start_tag_end(source, data.start(), data.end());
    const auto tag = tag_name(source, data.start(), data.end());
    if (close && *close + 1 == data.end() && *close > data.start() && source[*close - 1] == '/' && tag) {
      edits.push_back(TextEdit{fmt::format("<{0}>{1}</{0}>", *tag, content), data.start(), data.end()});
    } else if (auto edit = content_edit(source, data.start(), data.end(), content)) {
      edits.push_back(std::move(*edit));
    } else {
      return fail_with(notices, msg::kDataNotRewritten);
    }
  } else if (const auto* set = std::get_if<SetContent>(&change)) {
    xml::Node node = data;
    for (const auto& segment : set->path)
      if (!(node = nth_child_named(node, element_name(segment.name), segment.index))) return unchanged();
    if (node.first_element()) {
      std::string dotted;
      for (const auto& segment : set->path) dotted += (dotted.empty() ? "" : ".") + segment.name;
      note_field(notices, msg::kStructuredContent, dotted);
      return failed();
    }
    const std::string_view name = tag_name(source, node.start(), node.end()).value_or("value");
    const std::string type = escape_xml(set->content_type).text;
    // In XML an attribute without a prefix is in no namespace, even under a default declaration.
    // Where data_prefix finds none, the element therefore declares xfa itself.
    const auto prefix = data_prefix(node);
    const std::string attributes =
        prefix ? fmt::format("{}:contentType=\"{}\"", *prefix, type)
               : fmt::format("xmlns:xfa=\"{}\" xfa:contentType=\"{}\"", kXfaDataNamespace, type);
    edits.push_back(
        TextEdit{fmt::format("<{0} {1}>{2}</{0}>", name, attributes, set->text), node.start(), node.end()});
  }

  // Notices may have been added all the same, for example for a field whose node has child
  // elements.
  if (edits.empty()) return unchanged();
  auto result = apply_edits(source, edits, notices);
  if (!result) return failed();
  if (is_wrapped) {
    // The size check keeps the subtraction below from wrapping. With 100 bytes of wrapper in front
    // and 12 behind, a result of 162 bytes gives back a packet of 50.
    if (result->size() < kWrapStart.size() + kWrapEnd.size() || !at_boundary(*result, kWrapStart.size()) ||
        !at_boundary(*result, result->size() - kWrapEnd.size()))
      return failed();
    *result = result->substr(kWrapStart.size(), result->size() - kWrapStart.size() - kWrapEnd.size());
  }
  // Changed means that edits were applied, not that the bytes differ: replacing the data with
  // equal content also ends here.
  return {Kind::Changed, std::move(*result)};
}

std::optional<std::string> merge_all(std::string_view text, bool whole_document,
                                     std::span<const DataChange> changes, std::vector<std::string>& notices) {
  std::optional<std::string> current;
  for (const auto& change : changes) {
    // Each request sees the result of those before it. A failed one leaves `current` as it was and
    // the rest still run, so the caller has to read the notices to learn of it.
    auto outcome = merge(current ? std::string_view(*current) : text, whole_document, change, notices);
    if (outcome.kind == Kind::Changed) current = std::move(outcome.text);
  }
  return current;
}

}  // namespace vexa::xfa::data
