// Telling PDF, image and text files apart: by their first bytes, and only
// when those say nothing, by the file name.
#include <algorithm>
#include <array>
#include <cstdint>

#include "create/create.hpp"

namespace vexa::create {

namespace {

// "%PDF-" counts anywhere within this many leading bytes, as readers allow
// some bytes before the header.
constexpr std::size_t kPdfHeaderWindow = 1024;

// The length is compared first because std::equal reads as many bytes as the prefix has.
bool starts_with(cos::BytesView bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The whole marker must fit in the window, so it may start at offset 1019 at the latest.
bool is_pdf(cos::BytesView bytes) {
  if (bytes.size() <= 4) return false;
  const std::string_view head = cos::as_chars(bytes.first(std::min(bytes.size(), kPdfHeaderWindow)));
  return head.find("%PDF-") != std::string_view::npos;
}

// The first byte is also a line feed, which a text file may start with, so version, encoding and
// bit depth must fit too. Version 1 is not accepted.
bool is_pcx(cos::BytesView bytes) {
  if (bytes.size() < 4 || bytes[0] != 0x0A) return false;
  const std::uint8_t version = bytes[1];
  const bool known_version = version == 0 || (version >= 2 && version <= 5);
  return known_version && bytes[2] == 1 && (bytes[3] == 1 || bytes[3] == 8);
}

// Two letters alone could begin ordinary text, so the size of the header that follows must also be
// a known one. It is little-endian at offset 14: bytes 28 00 00 00 give 40.
bool is_bmp(cos::BytesView bytes) {
  if (bytes.size() <= 17 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t header = std::uint32_t{bytes[14]} | std::uint32_t{bytes[15]} << 8 |
                               std::uint32_t{bytes[16]} << 16 | std::uint32_t{bytes[17]} << 24;
  constexpr std::array<std::uint32_t, 6> kHeaderSizes = {12, 40, 52, 56, 108, 124};
  return std::find(kHeaderSizes.begin(), kHeaderSizes.end(), header) != kHeaderSizes.end();
}

bool is_image(cos::BytesView bytes) {
  if (bytes.size() < 2) return false;
  // The signatures with 0x2A and 0x2B are TIFF and BigTIFF, each in both byte orders.
  return starts_with(bytes, {0xFF, 0xD8}) ||                                      // JPEG
         starts_with(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) ||  // PNG
         starts_with(bytes, {0x49, 0x49, 0x2A, 0x00}) || starts_with(bytes, {0x4D, 0x4D, 0x00, 0x2A}) ||
         starts_with(bytes, {0x49, 0x49, 0x2B, 0x00}) || starts_with(bytes, {0x4D, 0x4D, 0x00, 0x2B}) ||
         starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) ||
         starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'}) || is_pcx(bytes) ||
         starts_with(bytes,
                     {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}) ||  // JP2
         starts_with(bytes, {0xFF, 0x4F, 0xFF, 0x51}) ||  // JPEG 2000 code stream
         is_bmp(bytes);
}

// Only ASCII letters are lowered, independent of the locale, so "NOTES.TXT" matches.
bool has_text_extension(std::string_view name) {
  std::string lowered(name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const std::string_view n = lowered;
  return n.ends_with(".txt") || n.ends_with(".text");
}

}  // namespace

// The order decides mixed cases: a PDF marker in the window wins over an image signature, and an
// image named "a.txt" is still an image. An empty file can only be Text or None.
InputKind sniff_input_kind(std::string_view name, cos::BytesView bytes) {
  if (is_pdf(bytes)) return InputKind::Pdf;
  if (is_image(bytes)) return InputKind::Image;
  if (has_text_extension(name)) return InputKind::Text;
  return InputKind::None;
}

}  // namespace vexa::create
