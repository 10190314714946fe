// Decoded images stored as image XObjects. Strictly black-and-white images
// become 1-bit images, compressed with Flate or CCITT Group 4, whichever
// makes the smaller object; ICC profiles become ICCBased colour spaces,
// each distinct profile written once per cache; alpha becomes a soft mask;
// raw samples are Flate compressed and encoded data stored unchanged.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "cos/writer.hpp"
#include "create/image_pdf.hpp"
#include "filters/ccitt.hpp"

namespace vexa::create {

namespace {

// The components of a device colour space given by name; nothing for any
// other colour space.
std::optional<int> device_components(const cos::Dictionary& dictionary) {
  const auto name = dictionary.get_name("ColorSpace");
  if (!name) return std::nullopt;
  if (*name == "DeviceGray") return 1;
  if (*name == "DeviceRGB") return 3;
  if (*name == "DeviceCMYK") return 4;
  return std::nullopt;
}

// The image as packed 1-bit rows (a 1 bit white), when it is a grey or RGB
// image whose every pixel is black or white, or already a 1-bit grey image.
// The scan stops at the first pixel that is neither.
std::optional<cos::Bytes> black_and_white_rows(const cos::Dictionary& dictionary, const DecodedImage& image,
                                               int components) {
  const cos::Object* bits_value = dictionary.get("BitsPerComponent");
  const std::optional<std::int64_t> bits = bits_value ? bits_value->as_integral() : std::nullopt;
  if (!bits || image.width == 0 || image.height == 0) return std::nullopt;
  const std::uint64_t width = image.width;
  const std::uint64_t height = image.height;
  const std::uint64_t row_bytes = (width + 7) / 8;
  const std::uint64_t packed_size = row_bytes * height;

  if (components == 1 && *bits == 1) {
    if (image.data.size() < packed_size) return std::nullopt;
    return cos::Bytes(image.data.begin(), image.data.begin() + static_cast<std::ptrdiff_t>(packed_size));
  }
  if ((components != 1 && components != 3) || *bits != 8) return std::nullopt;
  const std::uint64_t stride = width * static_cast<std::uint64_t>(components);
  if (image.data.size() / stride < height) return std::nullopt;

  cos::Bytes packed(packed_size, 0);
  const std::uint8_t* sample = image.data.data();
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint8_t* row = packed.data() + y * row_bytes;
    for (std::uint64_t x = 0; x < width; ++x, sample += components) {
      const std::uint8_t first = sample[0];
      if (first != 0 && first != 255) return std::nullopt;
      if (components == 3 && (sample[1] != first || sample[2] != first)) return std::nullopt;
      if (first == 255) row[x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
    }
  }
  return packed;
}

// The smaller of the Flate and Group 4 objects of packed 1-bit rows; a
// tie, or a Group 4 encoder that refuses the image, keeps Flate.
cos::Stream one_bit_stream(cos::Dictionary dictionary, const cos::Bytes& packed, std::uint32_t width,
                           std::uint32_t height) {
  cos::Stream flate = cos::Stream::flate(dictionary, packed);
  auto g4 = filters::ccitt::encode_g4(packed, width, height);
  if (!g4) return flate;
  cos::Dictionary parameters;
  parameters.set("K", cos::Object::integer(-1));
  parameters.set("Columns", cos::Object::integer(width));
  parameters.set("Rows", cos::Object::integer(height));
  dictionary.set("Filter", cos::Object::name("CCITTFaxDecode"));
  dictionary.set("DecodeParms", cos::Object::dictionary(std::move(parameters)));
  if (encoded_size(dictionary, g4->size()) < encoded_size(flate.dict, flate.data.size())) {
    return cos::Stream::create(std::move(dictionary), std::move(*g4));
  }
  return flate;
}

// The ICC colour-space signature (header bytes 16 to 19) that matches a
// component count.
std::optional<std::string_view> icc_signature(int components) {
  switch (components) {
    case 1:
      return "GRAY";
    case 3:
      return "RGB ";
    case 4:
      return "CMYK";
    default:
      return std::nullopt;
  }
}

// Smallest ICC profile: its 128-byte header.
constexpr std::size_t kIccHeaderSize = 128;

bool usable_profile(const cos::Bytes& profile, int components) {
  const auto signature = icc_signature(components);
  if (!signature || profile.size() < kIccHeaderSize) return false;
  const std::string_view bytes = cos::as_chars(profile);
  return bytes.substr(36, 4) == "acsp" && bytes.substr(16, 4) == *signature;
}

// The profile stream for these bytes: the cache's, or a new one.
cos::ObjectId profile_stream(cos::Document& document, cos::Bytes profile, int components,
                             std::string_view device_space, ProfileCache& cache) {
  for (const CachedProfile& entry : cache) {
    if (entry.profile.size() == profile.size() && entry.profile == profile) return entry.stream;
  }
  cos::Dictionary dictionary;
  dictionary.set("N", cos::Object::integer(components));
  dictionary.set("Alternate", cos::Object::name(device_space));
  const cos::ObjectId id =
      document.add_object(cos::Object::stream(cos::Stream::flate(std::move(dictionary), profile)));
  cache.push_back({std::move(profile), id});
  return id;
}

}  // namespace

std::uint64_t encoded_size(const cos::Dictionary& dictionary, std::uint64_t data_length) {
  cos::Bytes written;
  cos::writer::write_object(cos::Object::dictionary(dictionary), written);
  return written.size() + data_length;
}

cos::ObjectId image_xobject_with_icc(cos::Document& document, DecodedImage image, ProfileCache& cache) {
  cos::Dictionary dictionary = std::move(image.dictionary);
  dictionary.set("Type", cos::Object::name("XObject"));
  dictionary.set("Subtype", cos::Object::name("Image"));
  dictionary.set("Width", cos::Object::integer(image.width));
  dictionary.set("Height", cos::Object::integer(image.height));

  std::optional<int> components = device_components(dictionary);
  std::optional<cos::Stream> one_bit;
  if (components && !image.encoded && (*components == 1 || (*components == 3 && !image.icc_profile))) {
    if (auto packed = black_and_white_rows(dictionary, image, *components)) {
      image.data = {};
      components = 1;
      dictionary.set("ColorSpace", cos::Object::name("DeviceGray"));
      dictionary.set("BitsPerComponent", cos::Object::integer(1));
      one_bit = one_bit_stream(dictionary, *packed, image.width, image.height);
    }
  }

  cos::Dictionary* final_dictionary = one_bit ? &one_bit->dict : &dictionary;
  if (image.icc_profile && components && usable_profile(*image.icc_profile, *components)) {
    const std::string device_space(*final_dictionary->get_name("ColorSpace"));
    const cos::ObjectId profile =
        profile_stream(document, std::move(*image.icc_profile), *components, device_space, cache);
    final_dictionary->set(
        "ColorSpace", cos::Object::array({cos::Object::name("ICCBased"), cos::Object::reference(profile)}));
  }

  if (image.soft_mask) {
    auto& [mask_dictionary, alpha] = *image.soft_mask;
    const cos::ObjectId mask =
        document.add_object(cos::Object::stream(cos::Stream::flate(std::move(mask_dictionary), alpha)));
    image.soft_mask.reset();
    final_dictionary->set("SMask", cos::Object::reference(mask));
  }

  if (one_bit) return document.add_object(cos::Object::stream(std::move(*one_bit)));
  if (image.encoded) {
    return document.add_object(
        cos::Object::stream(cos::Stream::create(std::move(dictionary), std::move(image.data))));
  }
  cos::Stream stream = cos::Stream::flate(std::move(dictionary), image.data);
  image.data = {};
  return document.add_object(cos::Object::stream(std::move(stream)));
}

}  // namespace vexa::create
