/*
 * Writes the form's data as text, either as an XDP with the datasets and a reference to a PDF, or
 * as the bare data element. write_xdp has exported_text restore password defaults and remove
 * NoExport nodes before it parses anything, so each excerpt is cut from the edited text. Excerpts
 * are slices of the source, not a new serialization, and element_with_namespaces adds the
 * declarations a slice would lose. The edits are made in a copy of the text; the document itself
 * stays unchanged.
 */
#include "xfa/data/write/xdp_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "xfa/data/merge/merge.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/data/write/passwords.hpp"
#include "xfa/data/write/xml_text.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/password_fields.hpp"

namespace vexa::xfa::data {
namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

XfaError unreadable() { return XfaError::template_error(std::string(msg::kDataUnreadable)); }

std::string empty_datasets() {
  return fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data>{}</xfa:data></xfa:datasets>",
                     kXfaDataNamespace, "");
}

// The first '>' of an element's start tag that is outside quotes.
std::optional<std::size_t> start_tag_end(std::string_view text) {
  // A > inside an attribute value does not end the tag: with b="x>y", the one after x is passed
  // over. Only the same kind of quote closes a value, so an apostrophe within double quotes
  // changes nothing.
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::nullopt;
}

// The first element in document order whose local name is `name`.
xml::Node first_named(const xml::Document& doc, std::string_view name) {
  // An explicit stack keeps deep data off the call stack. Children are pushed last to first, so
  // the first child is popped next, which gives document order.
  std::vector<xml::Node> stack;
  for (auto child = doc.root().last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  while (!stack.empty()) {
    const xml::Node node = stack.back();
    stack.pop_back();
    if (!node.is_element()) continue;
    if (node.local_name() == name) return node;
    for (auto child = node.last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  }
  return {};
}

// The data paths of the AcroForm fields marked NoExport that lead to a
// node of the data, each once, later siblings before earlier ones so that
// removing one leaves the paths of the others as they were.
std::vector<som::Path> no_export_paths(const cos::Document& document, std::string_view text) {
  std::vector<som::Path> paths;
  const auto acroform = find_acroform(document);
  const cos::Object* fields_value = acroform ? acroform->dictionary.get("Fields") : nullptr;
  const cos::ObjectPtr fields = fields_value ? document.resolve(*fields_value) : nullptr;
  const cos::Array* array = fields ? fields->as_array() : nullptr;
  if (array == nullptr) return paths;
  PasswordWalk walk{document, {}, {}, kNoExportFlag, false};
  password_fields(walk, *array, "", std::nullopt, 0, std::nullopt, 0);
  // Most of the cost lies in parsing the data and reading the template, so both wait until a
  // marked field is known to exist.
  if (walk.entries.empty()) return paths;
  const auto data = parse_datasets(text);
  if (!data) return paths;
  const auto read = read_template(document);
  for (const PasswordField& entry : walk.entries) {
    som::Path path = read ? som::data_path(read->root, entry.som_path) : som::split_path(entry.som_path);
    if (path.empty() || find_node(*data, path) == nullptr) continue;
    // Several fields can share one data path. Removing row[1] twice would also take the sibling
    // that moved into its place.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end(), [](const som::Path& a, const som::Path& b) {
    // The swapped arguments sort in descending order: row[0], row[1], row[2] become row[2],
    // row[1], row[0]. A longer path also comes before its own prefix, so a node is removed before
    // its parent.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                        [](const som::Segment& x, const som::Segment& y) {
                                          return std::tie(x.name, x.index) < std::tie(y.name, y.index);
                                        });
  });
  return paths;
}

// The datasets text with the form's password values given back their
// defaults and the nodes of the fields marked NoExport left out. The export
// is refused when the passwords cannot be cleared, rather than written with
// a password in it.
std::expected<std::string, XfaError> exported_text(const cos::Document& document, std::string text) {
  const std::vector<FieldValue> values = password_values(document);
  const std::vector<som::Path> left_out = no_export_paths(document, text);
  if (values.empty() && left_out.empty()) return text;
  std::vector<std::string> notices;
  std::vector<DataChange> changes;
  // Values go in before the removals, while the indexes in their paths still match the data; a
  // removal shifts the siblings after it.
  if (!values.empty()) changes.push_back(FieldValues{values});
  for (const som::Path& path : left_out) changes.push_back(RemoveNode{path});
  auto merged = merge_all(text, false, changes, notices);
  // Any notice refuses the export, even one about a removal. Without a notice, a missing result is
  // an error only when there were passwords to clear.
  if (!notices.empty() || (!merged && !values.empty()))
    return std::unexpected(
        XfaError::template_error(notices.empty() ? std::string(msg::kPasswordsNotCleared) : notices.front()));
  // Reached only when there were no password values: the removals gave neither a new text nor a
  // notice, so the text stands as it was.
  if (!merged) return text;
  return std::move(*merged);
}

}  // namespace

std::optional<std::string> element_with_namespaces(std::string_view source, xml::Node element) {
  // The offsets of the element count from the text that was parsed, so source must be exactly that
  // text.
  const std::string_view text = source.substr(element.start(), element.end() - element.start());
  const auto close = start_tag_end(text);
  if (!close) return std::nullopt;
  const std::string_view start_tag = text.substr(0, *close);
  std::string additions;
  // Prefixes declared on ancestors would be unbound once the element is cut out, so the
  // declarations in scope move onto its own start tag.
  for (const auto& decl : element.namespaces_in_scope()) {
    const std::string attribute =
        decl.prefix ? fmt::format("xmlns:{}=", *decl.prefix) : std::string("xmlns=");
    // A declaration already in the start tag is not added again, because a repeated attribute
    // makes XML ill-formed.
    if (start_tag.find(attribute) != std::string_view::npos) continue;
    additions += fmt::format(" {}\"{}\"", attribute, escape_xml(decl.uri).text);
  }
  if (additions.empty()) return std::string(text);
  const auto tag = tag_name(text, 0, text.size());
  if (!tag) return std::nullopt;
  // The 1 is for the opening bracket. For a tag named item, at is 5, so the declarations land
  // right behind the name and before its existing attributes.
  const std::size_t at = 1 + tag->size();
  return fmt::format("{}{}{}", text.substr(0, at), additions, text.substr(at));
}

std::expected<std::string, XfaError> write_xdp(const cos::Document& document, bool pdf_reference,
                                               std::string_view file_reference) {
  const auto packets = collect_packets(document);
  if (!packets) return std::unexpected(packets.error());
  // An error while collecting packets is passed on as it is; finding none means that the document
  // holds no XFA form.
  if (!*packets) return std::unexpected(XfaError::not_xfa());
  auto read = read_datasets_text(document);
  if (!read) return std::unexpected(std::move(read.error()));

  // Stays in use when there is no datasets text or no datasets element in it, so such a form still
  // exports a well-formed, empty data element.
  std::string datasets_excerpt = empty_datasets();
  std::optional<std::string> data_excerpt;
  if (*read) {
    auto cleared = exported_text(document, std::move(**read));
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    const std::string text = std::move(*cleared);
    if (xml_depth(text) > kMaxDatasetsNesting) return std::unexpected(unreadable());
    const xml::Limits limits{xml::kDataNodeLimit, xml::kMaxNesting};
    std::string wrapped;
    std::string_view source = text;
    auto doc = xml::parse(text, limits);
    if (!doc) {
      // Text that does not parse by itself gets a second try inside the wrapper. The source must
      // then change along with the document, since node offsets now include the wrapper's start;
      // wrapped is declared outside this block to keep that view valid.
      wrapped = fmt::format("{}{}{}", kWrapStart, text, kWrapEnd);
      doc = xml::parse(wrapped, limits);
      source = wrapped;
      if (!doc) return std::unexpected(unreadable());
    }
    // Searched by local name at any depth, so it is found as the root, inside the wrapper or
    // within a whole XDP document.
    if (const xml::Node datasets = first_named(*doc, "datasets")) {
      for (auto child = datasets.first_element(); child; child = child.next_element()) {
        if (child.local_name() != "data") continue;
        const xml::Node only = child.first_element();
        // A single child is the form's data root and is exported alone. With none or several, the
        // data element itself is taken, because the output needs exactly one root. import_file
        // accepts both shapes.
        const xml::Node copied = only && !only.next_element() ? only : child;
        data_excerpt = element_with_namespaces(source, copied);
        if (!data_excerpt) return std::unexpected(unreadable());
        // Only the first data element counts; later ones still appear in the datasets excerpt.
        break;
      }
      auto whole = element_with_namespaces(source, datasets);
      if (!whole) return std::unexpected(unreadable());
      datasets_excerpt = std::move(*whole);
    }
  }

  std::string out(kXmlDeclaration);
  if (pdf_reference) {
    out += fmt::format("<xdp:xdp xmlns:xdp=\"{}\">\n", kXdpNamespace);
    out += datasets_excerpt;
    // The file reference becomes an attribute value, so it is escaped; a quote or ampersand in a
    // file name would otherwise break the XML.
    out += fmt::format("\n<pdf href=\"{}\" xmlns=\"{}\"/>\n</xdp:xdp>\n", escape_xml(file_reference).text,
                       kXdpPdfNamespace);
  } else {
    // Falls back to the whole datasets element when no data element was found.
    out += data_excerpt && !data_excerpt->empty() ? *data_excerpt : datasets_excerpt;
    out += '\n';
  }
  return out;
}

}  // namespace vexa::xfa::data
