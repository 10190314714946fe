// Encoding a blanked image: Flate, CCITT G4 or JBIG2, whichever is stored in
// the fewest bytes.
#include <limits>

#include "cos/writer.hpp"
#include "filters/ccitt.hpp"
#include "filters/jbig2.hpp"
#include "redact/content/images.hpp"

namespace vexa::redact::images {

namespace {

// Sides must stay below this for the casts to 32 bits: a width of 4294967296 would turn into 0.
constexpr std::uint64_t kMaxEncodedSide = std::uint64_t{1} << 32;

// Replaces `best` when the candidate is stored in strictly fewer bytes.
void keep_smaller(cos::Stream& best, std::uint64_t& best_size, cos::Stream candidate) {
  const std::uint64_t size = encoded_size(candidate);
  if (size < best_size) {
    best = std::move(candidate);
    best_size = size;
  }
}

}  // namespace

// Flate is the starting point and needs no condition, so there is a result even when the other
// coders do not apply or fail. On equal sizes the earlier candidate stays.
cos::Stream encode_image(cos::Dictionary dictionary, cos::BytesView samples, std::uint64_t width,
                         std::uint64_t height, bool one_bit, bool from_jbig2) {
  cos::Stream best = cos::Stream::flate(dictionary, samples);
  std::uint64_t best_size = encoded_size(best);
  const bool fits = width < kMaxEncodedSide && height < kMaxEncodedSide;
  if (one_bit && fits) {
    auto coded = filters::ccitt::encode_g4(samples, static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height));
    if (coded) {
      cos::Dictionary dict = dictionary;
      dict.set("Filter", cos::Object::name("CCITTFaxDecode"));
      cos::Dictionary parms;
      // A negative K marks pure two-dimensional Group 4 data. Columns has to be stated, since a
      // reader would otherwise assume rows of 1728 pixels.
      parms.set("K", cos::Object::integer(-1));
      parms.set("Columns", cos::Object::integer(static_cast<std::int64_t>(width)));
      parms.set("Rows", cos::Object::integer(static_cast<std::int64_t>(height)));
      dict.set("DecodeParms", cos::Object::dictionary(std::move(parms)));
      keep_smaller(best, best_size, cos::Stream::create(std::move(dict), std::move(*coded)));
    }
  }
  // Only the source's coding is tested here, not one_bit: decode_for_redaction accepts JBIG2 data
  // only as one component of one bit.
  if (from_jbig2 && fits) {
    auto coded = filters::jbig2::encode(samples, static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height));
    if (coded) {
      cos::Dictionary dict = std::move(dictionary);
      dict.set("Filter", cos::Object::name("JBIG2Decode"));
      // The data stand alone: parameters naming shared symbol data would
      // make a reader decode them wrongly.
      dict.remove("DecodeParms");
      keep_smaller(best, best_size, cos::Stream::create(std::move(dict), std::move(*coded)));
    }
  }
  return best;
}

// The dictionary is counted as well as the data, because the codings need different entries: 150
// bytes of dictionary with 900 of data (1050) beat 120 with 940 (1060).
std::uint64_t encoded_size(const cos::Stream& stream) {
  cos::Bytes written;
  cos::writer::write_object(cos::Object::dictionary(stream.dict), written);
  std::uint64_t size = written.size();
  const std::size_t start = stream.data.start();
  const std::size_t end = stream.data.end();
  // A stream without a buffer has nothing available, and a range that reaches past the buffer adds
  // nothing, so only the dictionary is counted then.
  const std::size_t available = stream.data.buffer() ? stream.data.buffer()->size() : 0;
  if (start <= end && end <= available) {
    const std::uint64_t data = end - start;
    // The sum stops at the largest value instead of wrapping round to a small size that would win
    // the comparison.
    size = data > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                   : size + data;
  }
  return size;
}

}  // namespace vexa::redact::images
