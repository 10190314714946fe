// Builds PDF files for the document tests: objects written at recorded
// offsets, a cross-reference table and trailer, and whatever damage a test
// appends or writes in place of a part.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/parser.hpp"

namespace vexa::cos::fixture {

class Pdf {
 public:
  explicit Pdf(std::string_view start = "%PDF-1.7\n") : text(start) {}

  Pdf& raw(std::string_view s) {
    text += s;
    return *this;
  }

  // Appends "n g obj\n<body>\nendobj\n" and records where it begins.
  std::uint64_t object(std::uint32_t n, std::string_view body, std::uint16_t g = 0) {
    const std::uint64_t at = text.size();
    offsets[n] = at;
    generations[n] = g;
    text += fmt::format("{} {} obj\n{}\nendobj\n", n, g, body);
    return at;
  }

  // An object holding a stream with the given dictionary entries; /Length
  // is written as given in `entries` or, when absent there, as the true length.
  std::uint64_t stream(std::uint32_t n, std::string_view entries, std::string_view data,
                       std::uint16_t g = 0) {
    const std::string length =
        entries.find("/Length") == std::string_view::npos ? fmt::format(" /Length {}", data.size()) : "";
    return object(n, fmt::format("<<{}{}>>\nstream\n{}\nendstream", entries, length, data), g);
  }

  // An uncompressed object stream holding the given (number, value text)
  // pairs in order.
  std::uint64_t object_stream(std::uint32_t n,
                              const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                              std::string_view extra = "") {
    std::string head;
    std::string body;
    for (const auto& [number, value] : objects) {
      head += fmt::format("{} {} ", number, body.size());
      body += value + "\n";
    }
    return stream(n, fmt::format(" /Type /ObjStm /N {} /First {}{}", objects.size(), head.size(), extra),
                  head + body);
  }

  // A classic table covering 0..highest recorded number (unrecorded numbers
  // free), then the trailer with /Size and the given entries, startxref and
  // %%EOF. `offset_of` may change the offset written for a number, `shift`
  // is subtracted from every offset written, and `size` replaces the /Size
  // value when given.
  std::uint64_t table(std::string_view trailer_entries,
                      const std::map<std::uint32_t, std::uint64_t>& offset_of = {}, std::uint64_t shift = 0,
                      std::string_view size_text = {}) {
    const std::uint64_t at = text.size();
    const std::uint32_t size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    text += fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
    for (std::uint32_t n = 1; n < size; ++n) {
      if (auto it = offset_of.find(n); it != offset_of.end()) {
        text += fmt::format("{:010} {:05} n \n", it->second, generations[n]);
      } else if (offsets.contains(n)) {
        text += fmt::format("{:010} {:05} n \n", offsets[n] - shift, generations[n]);
      } else {
        text += "0000000000 00001 f \n";
      }
    }
    const std::string size_value = size_text.empty() ? std::to_string(size) : std::string(size_text);
    text += fmt::format("trailer\n<< /Size {}{} >>\nstartxref\n{}\n%%EOF\n", size_value, trailer_entries,
                        at - shift);
    return at;
  }

  SharedBuffer bytes() const { return ByteBuffer::make(text.begin(), text.end()); }

  // The Map-form index of the recorded objects (in the file, at their offsets).
  XrefMap entries() const {
    XrefMap map;
    for (const auto& [n, at] : offsets) map[n] = XrefEntry::in_file(at, generations.at(n));
    return map;
  }

  // A document over these bytes and the given index.
  Document document(XrefMap index, std::string_view trailer_text = "<< >>",
                    std::uint64_t header_offset = 0) const {
    Document::Parts parts;
    parts.source = bytes();
    parts.xref = Xref::from_map(std::move(index));
    parser::Lexer lx(as_bytes(trailer_text));
    auto trailer = parser::parse_object(lx, 0);
    if (trailer && trailer->as_dictionary()) parts.trailer = *trailer->as_dictionary();
    parts.header_offset = header_offset;
    return Document::assemble(std::move(parts));
  }
  Document document() const { return document(entries()); }

  std::string text;
  std::map<std::uint32_t, std::uint64_t> offsets;
  std::map<std::uint32_t, std::uint16_t> generations;
};

inline Object parse(std::string_view text) {
  parser::Lexer lx(as_bytes(text));
  auto value = parser::parse_object(lx, 0);
  return value ? *value : Object::null();
}

}  // namespace vexa::cos::fixture
