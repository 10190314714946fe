// JBIG2Decode decoding.
#include "filters/jbig2.hpp"

namespace vexa::filters::jbig2 {

std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data,
                                                       std::optional<std::span<const std::uint8_t>> globals,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint64_t limit, std::uint64_t& budget) {
  return std::unexpected(Error::unsupported(std::string(kFilterName)));
}

}  // namespace vexa::filters::jbig2
