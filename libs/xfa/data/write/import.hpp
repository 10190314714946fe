// Importing XFA data files: an XDP file, a datasets document or plain XML
// whose root is the form's data root. The file is checked, parsed and copied
// into owned elements under a budget before the datasets writer puts them in
// place of the document's data, so that a bad file leaves the document as it
// was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/data/write/xml_text.hpp"
#include "xfa/errors.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::data {

// The largest data file, its deepest element nesting, and what its copy
// may hold in elements and in bytes of names, values and text.
inline constexpr std::uint64_t kMaxImportBytes = 16'777'216;
inline constexpr std::size_t kMaxImportDepth = 64;
inline constexpr std::uint64_t kMaxImportElements = 1'000'000;
inline constexpr std::uint64_t kMaxImportCopyBytes = 67'108'864;

struct ImportBudget {
  std::uint64_t elements_left = kMaxImportElements;
  std::uint64_t bytes_left = kMaxImportCopyBytes;
};

struct ImportOutcome {
  WriteOutcome write;
  // The elements imported, at any depth.
  std::uint64_t elements = 0;
};

// The elements of a data file that become the new content of the data
// element. `data_root` is the form's data root name, when it has one.
std::expected<std::vector<XmlElement>, XfaError> import_file(std::string_view text,
                                                             std::optional<std::string_view> data_root);

// An owned copy of a parsed element at a depth, within the budget.
std::expected<XmlElement, XfaError> copy_element(xml::Node element, std::size_t depth, ImportBudget& budget);

// Imports a data file into the document's datasets in place of its data:
// import_file, then import_elements.
std::expected<ImportOutcome, XfaError> import_datasets(cos::Document& document, std::string_view text,
                                                       std::optional<std::string_view> data_root,
                                                       std::optional<cos::ObjectId> datasets_object);
// Puts the elements read from a data file into the document's datasets in
// place of its data.
std::expected<ImportOutcome, XfaError> import_elements(cos::Document& document, std::vector<XmlElement> elements,
                                                       std::optional<cos::ObjectId> datasets_object);

}  // namespace vexa::xfa::data
