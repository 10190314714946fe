// Reading one image XObject back as plain 8-bit grey or RGB samples, with
// the reason in words when it cannot be, and building a new image stream
// from edited samples with the old image's size and colour space. For other
// subsystems that edit pixels; neither operation changes the document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// An image's samples as read back, owned by the caller between reading and
// writing back.
struct ReadBackImage {
  // width × height × components bytes, 8 bits per component, rows top to
  // bottom without padding.
  cos::Bytes samples;
  std::uint8_t components = 1;  // 1 grey, 3 RGB
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool from_jpeg = false;  // the image was DCT-compressed
  bool one_bit = false;    // 1 bit per sample: the samples are 0 or 255
  bool inverted = false;   // the 1-bit image had /Decode [1 0]
  friend bool operator==(const ReadBackImage&, const ReadBackImage&) = default;
};

// Why an image cannot be read back; its text follows the caller's own words
// about the image.
class ReadBackRefusal {
 public:
  enum class Kind : std::uint8_t {
    StencilMask = 0,
    ColourSpace = 1,
    BitsPerSample = 2,
    DecodeArray = 3,
    Compression = 4,
    JpegTransform = 5,
    TooLarge = 6,
    Undecodable = 7,
  };

  ReadBackRefusal(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
  static ReadBackRefusal bits_per_sample(std::uint64_t bits) {
    ReadBackRefusal r(Kind::BitsPerSample);
    r.bits_ = bits;
    return r;
  }

  Kind kind() const { return kind_; }
  // The bits per sample of a BitsPerSample refusal (0 otherwise).
  std::uint64_t bits() const { return bits_; }
  std::string fmt() const;

  friend bool operator==(const ReadBackRefusal&, const ReadBackRefusal&) = default;

 private:
  Kind kind_;
  std::uint64_t bits_ = 0;
};

// The samples of an image XObject, drawing on the operation's decode budget
// (an image the budget cannot cover is Undecodable).
std::expected<ReadBackImage, ReadBackRefusal> read_back_image(const cos::Document& document,
                                                              const cos::Stream& image, WorkBudget& budget);

// A new image stream from the old image's dictionary and edited samples:
// JPEG at `quality` when the image came from JPEG, else Flate; a 1-bit
// image stays 1-bit. None when the record does not match its own size or
// the JPEG encoder refuses.
std::optional<cos::Stream> write_back_image(const cos::Dictionary& image, const ReadBackImage& samples,
                                            std::uint8_t quality);

// The 1-bit samples of a general-filter image as width × height bytes: 255
// where the bit differs from `inverted`, else 0.
std::optional<cos::Bytes> decode_one_bit(const cos::Document& document, const cos::Stream& image,
                                         std::uint32_t width, std::uint32_t height, bool inverted,
                                         WorkBudget& budget);

// True when the value resolves to [1 0].
bool is_inverted_decode(const cos::Document& document, const cos::Object& decode);

}  // namespace vexa::optimize
