/*
 * Picks the part of a data file that counts as form data, copies it out of the parsed XML and
 * passes it to write_datasets as a single ReplaceData change. The name and namespace of the root
 * element decide what is copied: the children of a data element, or a plain root as a whole. One
 * ImportBudget runs through the recursive copying of a file, so its siblings and descendants draw
 * on the same limits. The document is first touched in import_elements, after import_file has
 * succeeded in full.
 */
#include "xfa/data/write/import.hpp"

#include "cos/utf8.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa::data {
namespace {

constexpr std::uint64_t kMegabyte = 1'048'576;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

XfaError expands_too_much() {
  return XfaError::message(msg::file_expands_too_much(kMaxImportCopyBytes / kMegabyte));
}

// An element without a namespace passes too, so hand-written files need not declare the XFA data
// namespace.
bool in_data_namespace(xml::Node element) {
  return element.namespace_uri().empty() || element.namespace_uri() == kXfaDataNamespace;
}

// The first child element with this local name in the data namespace.
xml::Node data_child(xml::Node parent, std::string_view name) {
  // Looks at direct children only. The empty node returned when none matches tests false, which
  // import_file relies on.
  for (auto child = parent.first_element(); child; child = child.next_element())
    if (child.local_name() == name && in_data_namespace(child)) return child;
  return {};
}

// Takes `cost` bytes from the budget.
bool spend(ImportBudget& budget, std::uint64_t cost) {
  // Compared before subtracting because the counter is unsigned: a cost of 10 with 4 left is
  // refused and leaves 4, where subtracting first would wrap to a huge budget.
  if (cost > budget.bytes_left) return false;
  budget.bytes_left -= cost;
  return true;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  // A sum that wrapped round would look cheap to spend, so it stays at the maximum, which exceeds
  // the whole budget and is refused.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

std::expected<XmlElement, XfaError> copy_element(xml::Node element, std::size_t depth, ImportBudget& budget) {
  // Also bounds the recursion: an element at depth 64 is copied, one at 65 fails the whole import.
  if (depth > kMaxImportDepth)
    return std::unexpected(XfaError::message(msg::file_nests_too_deep(kMaxImportDepth)));
  if (budget.elements_left == 0) return std::unexpected(XfaError::message(std::string(msg::kTooManyNodes)));
  --budget.elements_left;

  XmlElement copy;
  const std::string_view uri = element.namespace_uri();
  // Bytes are paid for before the strings are made, so a refused element costs no allocation. A
  // four-letter name without a namespace costs 4.
  if (!spend(budget, add_saturating(element.local_name().size(), uri.size())))
    return std::unexpected(expands_too_much());
  copy.name = element.local_name();
  if (!uri.empty()) copy.namespace_uri = std::string(uri);

  for (const auto& attribute : element.attributes()) {
    // Namespace declarations are not copied: the writer declares what it needs.
    if (attribute.local_name == "xmlns" || attribute.namespace_uri == kXmlnsNamespace) continue;
    const std::uint64_t cost = add_saturating(
        add_saturating(attribute.local_name.size(), attribute.namespace_uri.size()), attribute.value.size());
    if (!spend(budget, cost)) return std::unexpected(expands_too_much());
    copy.attributes.push_back(XmlAttribute{
        std::string(attribute.local_name),
        attribute.namespace_uri.empty() ? std::nullopt : std::optional<std::string>(attribute.namespace_uri),
        std::string(attribute.value)});
  }

  for (auto child = element.first_child(); child; child = child.next_sibling()) {
    if (child.is_element()) {
      // The budget goes down by reference, so what a child spends is gone for its later siblings
      // as well. An error anywhere below discards the copies made so far.
      auto inner = copy_element(child, depth + 1, budget);
      if (!inner) return std::unexpected(std::move(inner.error()));
      copy.children.push_back(std::move(*inner));
    } else if (child.is_text()) {
      if (!spend(budget, child.text().size())) return std::unexpected(expands_too_much());
      // Text before, between and after child elements is joined into one string: "a", a child,
      // then "c" gives "ac", and the place of the child within the text is not kept.
      copy.text += child.text();
    }
  }
  // White space around child elements is taken as indentation and dropped. An element without
  // children keeps its white space, since there it may be the value, and mixed text with other
  // characters stays untrimmed.
  if (!copy.children.empty() && cos::trim_white_space(copy.text).empty()) copy.text.clear();
  return copy;
}

// Every refusal of a file names the file (or the data it lacks) in its own
// words: none of them is the template's.
std::expected<std::vector<XmlElement>, XfaError> import_file(std::string_view text,
                                                             std::optional<std::string_view> data_root) {
  // Measured before byte order marks are stripped, so they count towards the limit.
  if (text.size() > kMaxImportBytes)
    return std::unexpected(XfaError::message(msg::file_too_large(kMaxImportBytes / kMegabyte)));
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Measured on the raw text, ahead of the parser, so a file that is too deep gets this message
  // and not a parse error.
  if (xml_depth(text) > kMaxImportDepth)
    return std::unexpected(XfaError::message(msg::file_nests_too_deep(kMaxImportDepth)));
  auto doc = xml::parse(text, xml::Limits{xml::kDataNodeLimit, xml::kMaxNesting});
  if (!doc) return std::unexpected(XfaError::message(msg::file_not_xml(doc.error().text)));
  const xml::Node root = doc->root_element();

  ImportBudget budget;
  std::vector<XmlElement> elements;
  xml::Node data;
  // The order of these cases matters: wrapper roots are recognized before the test that refuses a
  // root with a namespace. A root named data in a foreign namespace fails the first test and ends
  // at that refusal.
  if (root.local_name() == "data" && in_data_namespace(root)) {
    data = root;
  } else if (root.local_name() == "datasets" && in_data_namespace(root)) {
    data = data_child(root, "data");
    if (!data) return std::unexpected(XfaError::message(std::string(msg::kDatasetsHoldNoData)));
  } else if (root.local_name() == "xdp") {
    const xml::Node datasets = data_child(root, "datasets");
    if (!datasets) return std::unexpected(XfaError::message(std::string(msg::kXdpHoldsNoDatasets)));
    data = data_child(datasets, "data");
    if (!data) return std::unexpected(XfaError::message(std::string(msg::kDatasetsHoldNoData)));
  } else if (!root.namespace_uri().empty()) {
    return std::unexpected(XfaError::message(msg::not_form_data(root.local_name())));
  } else if (data_root && *data_root != root.local_name()) {
    // A form without a known data root accepts a plain root of any name.
    return std::unexpected(XfaError::message(msg::wrong_data_root(root.local_name(), *data_root)));
  } else {
    // A plain root is itself the data root, so it is imported whole as the only element. With the
    // wrappers, the data element is left out and its children are imported.
    auto copy = copy_element(root, 0, budget);
    if (!copy) return std::unexpected(std::move(copy.error()));
    elements.push_back(std::move(*copy));
    return elements;
  }
  // Copies start at depth 1 because the data element stands at depth 0. An empty data element
  // gives an empty list, not an error; text directly inside it is not copied.
  for (auto child = data.first_element(); child; child = child.next_element()) {
    auto copy = copy_element(child, 1, budget);
    if (!copy) return std::unexpected(std::move(copy.error()));
    elements.push_back(std::move(*copy));
  }
  return elements;
}

namespace {

std::uint64_t count_elements(const std::vector<XmlElement>& elements) {
  std::uint64_t count = 0;
  // One for the element itself plus its descendants: an element with two childless children counts
  // 3.
  for (const auto& element : elements) count += 1 + count_elements(element.children);
  return count;
}

}  // namespace

std::expected<ImportOutcome, XfaError> import_datasets(cos::Document& document, std::string_view text,
                                                       std::optional<std::string_view> data_root,
                                                       std::optional<cos::ObjectId> datasets_object) {
  auto elements = import_file(text, data_root);
  if (!elements) return std::unexpected(std::move(elements.error()));
  return import_elements(document, std::move(*elements), datasets_object);
}

std::expected<ImportOutcome, XfaError> import_elements(cos::Document& document, std::vector<XmlElement> elements,
                                                       std::optional<cos::ObjectId> datasets_object) {
  const std::uint64_t count = count_elements(elements);
  const DataChange changes[] = {ReplaceData{elements}};
  auto written = write_datasets(document, changes, datasets_object);
  if (!written) return std::unexpected(std::move(written.error()));
  // write_datasets can return without an error and still not have changed the document. That
  // counts as a failed import here, explained by the writer's first notice when there is one.
  if (!written->written)
    return std::unexpected(
        XfaError::message(written->notices.empty() ? std::string(msg::kDataNotWritten) : written->notices.front()));
  return ImportOutcome{std::move(*written), count};
}

}  // namespace vexa::xfa::data
