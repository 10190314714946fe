// What every form data reader and writer shares: the data formats, one
// field as a data file gives it, the exchange error with its texts, the
// escaping of everything written as XML, the preparation of a data file's
// text, the nesting check made before any XML is parsed, and the count an
// import answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cos/error.hpp"

namespace vexa::xfdf {

inline constexpr std::size_t XML_NESTING_LIMIT = 1024;
inline constexpr std::size_t XML_NODE_LIMIT = 2'000'000;

enum class DataFormat : std::uint8_t { Xfdf, Fdf, Xml, Csv, Text, Xdp };

// The format an extension (without its dot) names, ASCII case ignored.
std::optional<DataFormat> parse_data_format(std::string_view name);

struct DataField {
  std::string name;                 // fully qualified, parts joined by "."
  std::vector<std::string> values;  // in file order; may be empty
  friend bool operator==(const DataField&, const DataField&) = default;
};

class ExchangeError {
 public:
  enum class Kind : std::uint8_t { NotFormData, Unreadable, NoMatch, ExportLimit, Cos };

  static ExchangeError not_form_data() { return ExchangeError(Kind::NotFormData, {}); }
  static ExchangeError unreadable(std::string text) { return ExchangeError(Kind::Unreadable, std::move(text)); }
  static ExchangeError no_match() { return ExchangeError(Kind::NoMatch, {}); }
  // `limit` is one of the FDF writer's limit names ("64 MiB data", ...).
  static ExchangeError export_limit(std::string limit) {
    return ExchangeError(Kind::ExportLimit, std::move(limit));
  }
  static ExchangeError from_cos(const cos::Error& error);

  Kind kind() const { return kind_; }
  // The detail: the Unreadable text, the limit name, or the object layer's
  // own text.
  const std::string& detail() const { return detail_; }
  // "this file isn't XFDF, FDF, XML or text form data", "the file can't be
  // read: {}", "nothing in the file matches this document", "FDF export
  // exceeds the {} limit; no data was exported", or the object layer's text.
  std::string message() const;
  friend bool operator==(const ExchangeError&, const ExchangeError&) = default;

 private:
  ExchangeError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using Result = std::expected<T, ExchangeError>;

// Tab, line feed and carriage return as numeric references; the double
// quote, ampersand, less-than and greater-than signs as entities; other
// characters below U+0020, U+FFFE and U+FFFF dropped; invalid UTF-8 as
// U+FFFD.
std::string escape_xml(std::string_view text);

// A data file's bytes as text: lossy UTF-8, leading U+FEFF dropped, and
// leading Unicode white space trimmed when `trim` is set.
std::string prepare_text(std::string_view bytes, bool trim);

// Unreadable when elements nest deeper than XML_NESTING_LIMIT.
Result<void> check_xml_nesting(std::string_view text);

// What an import did.
struct ImportSummary {
  std::vector<std::string> not_set;  // matched fields whose value could not be set, in order met
  std::uint64_t comments = 0;        // comments added
  std::uint64_t fields = 0;          // field values set
  friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

}  // namespace vexa::xfdf
