// What content leaves open at its end. Readers join a page's content
// streams and read on from one into the next, so content that stops inside
// a string, an array, a dictionary or an inline image takes in whatever is
// drawn after it. The scan below follows the tokens as those readers do
// (greedily: an array takes in operators, a string runs to its balancing
// parenthesis) and says what closes them again.
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"

namespace vexa::content {
namespace {

using cos::parser::is_regular;
using cos::parser::is_space;

enum class FrameKind : std::uint8_t { Array, Dictionary, ImageDictionary };

struct Frame {
  FrameKind kind = FrameKind::Array;
  // Complete values inside it so far.
  std::uint64_t items = 0;
  std::size_t start = 0;
};

// How the bytes end, besides the open frames.
enum class Inside : std::uint8_t { Nothing, String, HexString, ImageData };

struct Scan {
  cos::BytesView b;
  std::vector<Frame> frames;
  Inside inside = Inside::Nothing;
  // Inside a string: its open parentheses.
  std::uint64_t depth = 0;
  // Inside image data: the image's dictionary and the data bytes present.
  cos::Dictionary image_dict;
  std::uint64_t image_bytes = 0;

  void item() {
    if (!frames.empty()) ++frames.back().items;
  }
};

// Past the token of regular bytes at i.
std::size_t token_end(cos::BytesView b, std::size_t i) {
  while (i < b.size() && is_regular(b[i])) ++i;
  return i;
}

// The closing of inline-image data of which `present` bytes were read.
void close_image_data(const cos::Dictionary& dict, std::uint64_t present, std::string& out, bool& uncertain) {
  if (const std::string_view terminator = image_data_terminator(dict); !terminator.empty()) {
    out += terminator;
  } else if (const std::optional<std::uint64_t> size = unfiltered_image_size(dict)) {
    const std::uint64_t missing = *size > present ? *size - present : 0;
    if (missing > kMaxImagePadding) {
      uncertain = true;
    } else {
      out.append(static_cast<std::size_t>(missing), '\0');
    }
  } else {
    uncertain = true;
  }
  out += "\nEI";
}

// The dictionary of an inline image whose "BI" is at `start`, when the
// bytes end inside it: read from the bytes with `closing` (which closes
// what is open inside it) and " ID" after them.
cos::Dictionary unfinished_image_dictionary(cos::BytesView b, std::size_t start, std::string_view closing) {
  cos::Bytes text(b.begin() + static_cast<std::ptrdiff_t>(start), b.end());
  text.push_back('\n');
  text.insert(text.end(), closing.begin(), closing.end());
  for (char c : std::string_view(" ID\n")) text.push_back(static_cast<std::uint8_t>(c));
  InlineImageRead read = read_inline_image(text, 0, 2);
  return read.image ? std::move(read.image->dict) : cos::Dictionary{};
}

void scan(Scan& s) {
  const cos::BytesView b = s.b;
  const std::size_t n = b.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = b[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && b[i] != '\r' && b[i] != '\n') ++i;
    } else if (c == '(') {
      std::uint64_t depth = 1;
      ++i;
      while (i < n && depth > 0) {
        if (b[i] == '\\') {
          i += 2;
          continue;
        }
        if (b[i] == '(') ++depth;
        if (b[i] == ')') --depth;
        ++i;
      }
      if (depth > 0) {
        s.inside = Inside::String;
        s.depth = depth;
        return;
      }
      s.item();
    } else if (c == '<' && i + 1 < n && b[i + 1] == '<') {
      s.frames.push_back({FrameKind::Dictionary, 0, i});
      i += 2;
    } else if (c == '<') {
      while (i < n && b[i] != '>') ++i;
      if (i >= n) {
        s.inside = Inside::HexString;
        return;
      }
      ++i;
      s.item();
    } else if (c == '>') {
      // ">>" ends the innermost dictionary; anything else is a stray byte.
      if (i + 1 < n && b[i + 1] == '>' && !s.frames.empty() &&
          s.frames.back().kind == FrameKind::Dictionary) {
        s.frames.pop_back();
        s.item();
        i += 2;
      } else {
        ++i;
      }
    } else if (c == '[') {
      s.frames.push_back({FrameKind::Array, 0, i});
      ++i;
    } else if (c == ']') {
      if (!s.frames.empty() && s.frames.back().kind == FrameKind::Array) {
        s.frames.pop_back();
        s.item();
      }
      ++i;
    } else if (c == '/') {
      i = token_end(b, i + 1);
      s.item();
    } else if (!is_regular(c)) {
      // ) { } outside anything they close.
      ++i;
    } else {
      const std::size_t start = i;
      i = token_end(b, i);
      const std::string_view token(reinterpret_cast<const char*>(b.data() + start), i - start);
      if (token == "BI" && s.frames.empty()) {
        s.frames.push_back({FrameKind::ImageDictionary, 0, start});
      } else if (token == "ID" && !s.frames.empty() && s.frames.back().kind == FrameKind::ImageDictionary) {
        const std::size_t bi = s.frames.back().start;
        s.frames.pop_back();
        // One separator byte follows "ID" before the data.
        const std::size_t data = std::min(i + 1, n);
        InlineImageRead read = read_inline_image(b, bi, bi + 2);
        const bool unterminated = read.resume >= n && (!read.image || data + read.image->data.size() >= n);
        if (unterminated) {
          s.inside = Inside::ImageData;
          if (read.image) s.image_dict = std::move(read.image->dict);
          s.image_bytes = n - data;
          return;
        }
        i = std::max(i, std::min(read.resume, n));
      } else {
        s.item();
      }
    }
  }
}

}  // namespace

OpenTail open_tail(cos::BytesView bytes) {
  Scan s;
  s.b = bytes;
  scan(s);

  OpenTail tail;
  std::string out;
  auto token = [&out](std::string_view text) {
    if (!out.empty() && out.back() != '\n') out += ' ';
    out += text;
  };
  switch (s.inside) {
    case Inside::Nothing:
      break;
    case Inside::String:
      token(std::string(static_cast<std::size_t>(s.depth), ')'));
      s.item();
      break;
    case Inside::HexString:
      token(">");
      s.item();
      break;
    case Inside::ImageData:
      close_image_data(s.image_dict, s.image_bytes, out, tail.uncertain);
      break;
  }
  while (!s.frames.empty()) {
    const Frame frame = s.frames.back();
    s.frames.pop_back();
    const bool waiting_for_value = frame.items % 2 == 1;
    switch (frame.kind) {
      case FrameKind::Array:
        token("]");
        break;
      case FrameKind::Dictionary:
        if (waiting_for_value) token("null");
        token(">>");
        break;
      case FrameKind::ImageDictionary: {
        if (waiting_for_value) token("null");
        const cos::Dictionary dict = unfinished_image_dictionary(bytes, frame.start, out);
        token("ID\n");
        close_image_data(dict, 0, out, tail.uncertain);
        break;
      }
    }
    s.item();
  }
  tail.closing.assign(out.begin(), out.end());
  return tail;
}

}  // namespace vexa::content
