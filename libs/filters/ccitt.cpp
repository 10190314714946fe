#include "filters/ccitt.hpp"

namespace vexa::filters::ccitt {

std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t>, const Params&,
                                                       std::uint32_t, std::uint64_t&) {
  return std::unexpected(Error::unsupported("CCITTFaxDecode"));
}

std::expected<std::vector<std::uint8_t>, Error> encode_g4(std::span<const std::uint8_t>, std::uint32_t,
                                                          std::uint32_t) {
  return std::unexpected(Error::unsupported("encoding with CCITTFaxDecode"));
}

}  // namespace vexa::filters::ccitt
