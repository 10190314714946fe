// Form data files as text before their kind is told apart: UTF-8, UTF-16
// and ISO-8859-1 (and Windows-1252) accepted, the encoding an XML
// declaration names honoured, FDF files passed on undecoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vexa::engine::forms {

struct DataText {
  std::string text;  // UTF-8
};
struct DataFdf {};
struct DataFileError {
  std::string message;
};
using DataFileText = std::variant<DataText, DataFdf, DataFileError>;

DataFileText decode_data_file(std::string_view bytes);

// The lower-cased `encoding` of an XML declaration at the very start of
// the text (within its first 256 bytes), or none.
std::optional<std::string> declared_encoding(std::string_view text);

}  // namespace vexa::engine::forms
