// A form's field values in and out as <fields> XML, CSV and tab-separated
// text, and the records of one data file read for the merged table.
#include <algorithm>

#include "cos/utf8.hpp"
#include "xfdf/fdf_records.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {

namespace {

// The decode limit of every PDF and FDF file opened here.
constexpr std::uint64_t kDecodeLimit = 1ull << 30;
// "%PDF-" is looked for this far into a file (the offsets it may start at).
constexpr std::size_t kPdfHeaderWindow = 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view without_byte_order_marks(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// The first character that is not white space, or none.
std::optional<char32_t> first_visible(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    const std::size_t length = cos::decode_utf8(text, i, c, valid);
    if (!valid || !cos::is_white_space(c)) return c;
    i += length;
  }
  return std::nullopt;
}

bool is_pdf(std::string_view bytes) {
  if (bytes.starts_with("%PDF")) return true;
  if (bytes.size() <= 4) return false;
  const std::size_t found = bytes.substr(0, kPdfHeaderWindow + 4).find("%PDF-");
  return found != std::string_view::npos && found < kPdfHeaderWindow;
}

Result<cos::Document> open_pdf(std::string_view bytes) {
  auto opened = cos::Document::open(cos::ByteBuffer::make(bytes.begin(), bytes.end()), kDecodeLimit);
  if (!opened) return std::unexpected(ExchangeError::unreadable(opened.error().fmt()));
  return std::move(*opened);
}

Result<std::vector<DataField>> read_fdf_file(std::string_view bytes) {
  auto fdf = open_fdf(bytes);
  if (!fdf) return std::unexpected(std::move(fdf.error()));
  auto dictionary = read_fdf_dictionary(*fdf);
  if (!dictionary) return std::unexpected(std::move(dictionary.error()));
  ReadBudget budget;
  return read_fdf_records(*fdf, *dictionary, budget);
}

Result<std::vector<DataField>> read_xfdf_file(std::string_view bytes) {
  const std::string text = prepare_text(bytes, true);
  if (auto nesting = check_xml_nesting(text); !nesting) return std::unexpected(std::move(nesting.error()));
  // A text that does not parse is reported like any other file that is not
  // XFDF.
  const auto tree = read_xml(text);
  if (!tree) return std::unexpected(ExchangeError::not_form_data());
  const pugi::xml_node root = (*tree)->root();
  if (local_name(root.name()) != "xfdf") return std::unexpected(ExchangeError::not_form_data());
  std::vector<DataField> records;
  const pugi::xml_node fields = find_fields_element(root);
  if (!fields) return records;
  if (auto read = read_xfdf_fields(fields, 1, "", records); !read)
    return std::unexpected(std::move(read.error()));
  return records;
}

}  // namespace

std::string export_field_values(const cos::Document& document, DataFormat format) {
  const std::vector<DataField> records = form_field_values(document);
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(records.size());
  for (const DataField& record : records) {
    std::string joined;
    for (std::size_t i = 0; i < record.values.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += record.values[i];
    }
    pairs.emplace_back(record.name, std::move(joined));
  }
  switch (format) {
    case DataFormat::Csv:
      return write_csv(pairs);
    case DataFormat::Text:
      return write_tab_text(pairs);
    default:
      // Xml; the session writes the other formats through their own writers.
      return write_fields_xml(pairs);
  }
}

Result<ImportSummary> import_text_data(cos::Document& document, std::string_view given) {
  // Callers pass decoded text; whatever is not UTF-8 still never reaches a
  // field as anything but U+FFFD.
  std::string decoded;
  std::string_view text = given;
  if (!cos::is_valid_utf8(text)) {
    decoded = cos::utf8_lossy(text);
    text = decoded;
  }
  text = without_byte_order_marks(text);
  Result<std::vector<DataField>> records;
  if (first_visible(text) == U'<') {
    if (auto nesting = check_xml_nesting(text); !nesting) return std::unexpected(std::move(nesting.error()));
    const auto tree = read_xml(text);
    if (!tree) return std::unexpected(ExchangeError::unreadable(tree.error()));
    records = xml_field_records((*tree)->root());
  } else {
    records = read_delimited_text(text);
  }
  if (!records) return std::unexpected(std::move(records.error()));
  ImportSummary summary;
  set_imported_values(document, *records, summary);
  return summary;
}

Result<std::vector<DataField>> import_form_data(std::string_view bytes) {
  if (bytes.starts_with("%FDF")) return read_fdf_file(bytes);
  if (is_pdf(bytes)) {
    auto document = open_pdf(bytes);
    if (!document) return std::unexpected(std::move(document.error()));
    return form_field_values(*document);
  }
  return read_xfdf_file(bytes);
}

}  // namespace vexa::xfdf
