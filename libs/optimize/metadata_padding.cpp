// XMP packets without their padding. A packet may end in blank space left
// for editing it in place ("padding"); a file written anew has no use for
// it, and no reader gives it a meaning.
#include <algorithm>
#include <string_view>

#include "optimize/passes.hpp"

namespace vexa::optimize {
namespace {

constexpr std::string_view kPacketBegin = "<?xpacket begin=";
constexpr std::string_view kPacketEnd = "<?xpacket end=";

bool xml_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool type_is(const cos::Dictionary& dict, std::string_view name) {
  const cos::Object* value = dict.get("Type");
  return value != nullptr && value->is_name(name);
}

}  // namespace

std::optional<cos::Bytes> without_packet_padding(cos::BytesView packet) {
  const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
  const std::size_t begin = text.find(kPacketBegin);
  const std::size_t end = text.rfind(kPacketEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end <= begin) return std::nullopt;
  // The blank run before the end marker, down to one line feed.
  std::size_t first = end;
  while (first > begin && xml_space(packet[first - 1])) --first;
  if (end - first <= 1) return std::nullopt;
  cos::Bytes out(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(first));
  out.push_back('\n');
  out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(end), packet.end());
  return out;
}

std::uint64_t trim_metadata_padding(cos::Document& document) {
  if (document.trailer.contains("Encrypt")) return 0;
  std::uint64_t trimmed = 0;
  static constexpr std::string_view kTypeKey[] = {"Type"};
  for (const std::uint32_t number : document.object_numbers()) {
    const std::uint16_t generation = document.overlay_generation(number);
    // The type first, so that other objects are not built whole.
    const cos::Object head = document.read_object_once(number, generation, kTypeKey);
    const cos::Dictionary* head_dict = head.as_stream() ? &head.as_stream()->dict : nullptr;
    if (head_dict == nullptr || !type_is(*head_dict, "Metadata")) continue;
    const cos::Object object = document.read_object_once(number, generation);
    const cos::Stream* stream = object.as_stream();
    // Only packets stored as they are: in a compressed one the padding
    // costs next to nothing.
    if (stream == nullptr || !type_is(stream->dict, "Metadata") || stream->dict.contains("Filter") ||
        stream->dict.contains("F"))
      continue;
    auto shorter = without_packet_padding(stream->data.bytes());
    if (!shorter) continue;
    cos::Dictionary dict = stream->dict;
    dict.remove("Length");
    document.set_object(number, generation, cos::Object::stream(cos::Stream::create(std::move(dict), std::move(*shorter))));
    ++trimmed;
  }
  return trimmed;
}

}  // namespace vexa::optimize
