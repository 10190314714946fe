#include "cos/writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "content/content.hpp"

namespace vexa::content {
namespace {

void append(cos::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes the image; with length_key, the entry under that key (added last
// when missing) is written as the data's length.
void write_inline_image(const cos::Dictionary& dict, const cos::Bytes& data, cos::Bytes& out,
                        std::string_view length_key = {}) {
  const auto write_length = [&] { fmt::format_to(std::back_inserter(out), "{}", data.size()); };
  append(out, "BI");
  bool length_written = false;
  for (const auto& entry : dict.entries()) {
    const bool is_length = !length_key.empty() && entry.key == length_key;
    length_written = length_written || is_length;
    out.push_back(' ');
    cos::writer::write_name(entry.key, out);
    out.push_back(' ');
    if (is_length) {
      write_length();
    } else {
      cos::writer::write_object(entry.value, out);
    }
  }
  if (!length_key.empty() && !length_written) {
    out.push_back(' ');
    cos::writer::write_name(length_key, out);
    out.push_back(' ');
    write_length();
  }
  // The space after ID is the separator the reader skips; the LF before EI
  // is white space the exact extents step over.
  append(out, " ID ");
  out.insert(out.end(), data.begin(), data.end());
  append(out, "\nEI\n");
}

// Whether the image written at [start, out.size()) reads back as exactly
// this data, by an exact extent: a search for "EI" could stop inside data
// holding it, and depends on what follows. Reading ends before the final LF.
bool reads_back_exactly(const cos::Bytes& out, std::size_t start, const cos::Bytes& data) {
  const cos::BytesView written = cos::BytesView(out).subspan(start);
  const InlineImageRead read = read_inline_image(written, 0, 2);
  return read.image && !read.fallback && read.resume + 1 == written.size() && read.image->data == data;
}

}  // namespace

Operation Operation::create(std::string_view op, std::vector<cos::Object> operands) {
  Operation result;
  result.op = std::string(op);
  result.operands = std::move(operands);
  return result;
}

void Operation::write(cos::Bytes& out) const {
  if (!inline_image) {
    for (const auto& operand : operands) {
      cos::writer::write_object(operand, out);
      out.push_back(' ');
    }
    append(out, op);
    out.push_back('\n');
    return;
  }

  const std::size_t start = out.size();
  write_inline_image(inline_image->dict, inline_image->data, out);
  if (reads_back_exactly(out, start, inline_image->data)) return;

  // Declare the length: /L in place when present, else /Length in place,
  // else a new /L at the end.
  out.resize(start);
  const cos::Dictionary& dict = inline_image->dict;
  write_inline_image(dict, inline_image->data, out,
                     dict.contains("L") || !dict.contains("Length") ? "L" : "Length");
}

cos::Bytes encode(std::span<const Operation> operations) {
  cos::Bytes out;
  for (const auto& op : operations) op.write(out);
  return out;
}

std::expected<cos::Bytes, cos::Error> encode(const Content& content) {
  if (content.skipped > 0) {
    return std::unexpected(cos::Error::syntax(
        fmt::format("content has unreadable parts ({} skipped) that rewriting would drop", content.skipped),
        content.first_skipped));
  }
  return encode(std::span<const Operation>(content.operations));
}

std::string format_number(double value) {
  if (!std::isfinite(value) || std::fabs(value) < 0.0005) return "0";
  value = std::clamp(value, -kMaxContentNumber, kMaxContentNumber);
  std::string text = fmt::format("{:.3f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") return "0";
  return text;
}

}  // namespace vexa::content
