// PDFs that carry XFA forms, written as text for the tests of the data side:
// an AcroForm whose XFA array holds the given packets (or one XFA stream),
// and fields after it.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::xfa::testing {

inline constexpr std::string_view kDataNs = "http://www.xfa.org/schema/xfa-data/1.0/";

// A datasets packet around the given data content.
inline std::string datasets_packet(std::string_view content) {
  return fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\n<xfa:data>{}</xfa:data>\n"
      "</xfa:datasets>\n",
      content);
}

struct Packet {
  std::string name;
  std::string data;
  // Stream dictionary entries, such as a /Filter of encoded data.
  std::string entries;
};

// Objects: 1 catalog, 2 AcroForm (XFA array of the packets, Fields of
// `fields`), 3 to 2+n the packets' streams, then `extra` objects.
inline std::string xfa_pdf(const std::vector<Packet>& packets, const std::string& fields = "",
                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /AcroForm 2 0 R >>", ""};
  std::string array;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    array += fmt::format("({}) {} 0 R ", packets[i].name, i + 3);
    objects.push_back(::vexa::testing::stream(packets[i].data, packets[i].entries));
  }
  objects[1] = fmt::format("<< /Fields [{}] /XFA [{}] >>", fields, array);
  objects.insert(objects.end(), extra.begin(), extra.end());
  return ::vexa::testing::make_pdf(objects);
}

inline cos::Document open_pdf(const std::string& text) {
  auto document = cos::Document::open(::vexa::testing::shared(text));
  if (!document) throw std::runtime_error(document.error().fmt());
  return std::move(*document);
}

inline std::string text_of(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace vexa::xfa::testing
