// Decoding of image XObjects under an operation-wide work budget.
#include "cos/document.hpp"

namespace vexa::cos {

DecodeBudget Document::decode_budget() const { return {}; }

std::expected<Bytes, Error> Document::decode_image_stream(DecodeBudget&, const Stream&, std::uint64_t) const {
  return std::unexpected(Error::decode("unsupported filter: image decoding"));
}

std::expected<Bytes, Error> Document::decode_stream_partial(DecodeBudget&, const Stream&,
                                                            std::uint64_t) const {
  return std::unexpected(Error::decode("unsupported filter: image decoding"));
}

Dictionary Document::last_decode_parms(const Dictionary&) const { return {}; }

std::expected<std::shared_ptr<const Bytes>, Error> Document::load_jbig2_globals(const Dictionary&,
                                                                                DecodeBudget&) const {
  return nullptr;
}

std::optional<ObjectId> Document::jbig2_globals(const Stream&) const { return std::nullopt; }

std::vector<std::uint32_t> Document::overlay_numbers() const {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(overlay_.size());
  for (const auto& [number, slot] : overlay_) numbers.push_back(number);
  return numbers;
}

std::optional<filters::ccitt::Params> ccitt_params(const Document&, const Stream&) { return std::nullopt; }

std::expected<Bytes, Error> charge_image_decode(DecodeBudget&, const Stream&, Bytes bytes) { return bytes; }

std::expected<Bytes, Error> Stream::decode_leading_filters(std::uint64_t, std::span<const filters::Filter>,
                                                           std::size_t, std::uint64_t&) const {
  return std::unexpected(Error::decode("unsupported filter: image decoding"));
}

}  // namespace vexa::cos
