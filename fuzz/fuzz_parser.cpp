// Feeds arbitrary bytes to the object parser and the indirect-object reader:
// as a bare value, and as an object at offset 0 with and without an
// endstream index and a /Length resolver. Besides memory errors it checks
// that stream data lie inside the input and that the index and the forward
// scan agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "cos/parser.hpp"

using namespace vexa::cos;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_stream(const parser::IndirectObject& object, BytesView data) {
  const Stream* stream = object.value.as_stream();
  if (!stream) return;
  const auto bytes = stream->data.bytes();
  check(bytes.size() <= data.size());
  check(stream->dict.get_integer("Length") == static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const BytesView data(bytes, size);

  parser::Lexer lx(data);
  (void)parser::parse_object(lx);
  check(lx.position <= size);

  // Any integer answer, derived from the id so that runs are repeatable.
  const parser::LengthResolver resolver = [](ObjectId id) -> std::optional<std::int64_t> {
    if (id.number % 3 == 0) return std::nullopt;
    return static_cast<std::int64_t>(id.number) - 2;
  };

  const auto plain = parser::read_indirect_object(data, nullptr, 0);
  if (plain) check_stream(*plain, data);

  const auto index = parser::build_endstream_index(data);
  const auto indexed = parser::read_indirect_object(data, nullptr, 0, {}, &index);
  // The index only replaces the forward scan: same outcome, same data.
  check(plain.has_value() == indexed.has_value());
  if (plain && indexed) {
    check(plain->value.kind() == indexed->value.kind());
    if (const Stream* s = plain->value.as_stream())
      check(std::ranges::equal(s->data.bytes(), indexed->value.as_stream()->data.bytes()));
  }

  const auto buffer = ByteBuffer::make(data.begin(), data.end());
  const auto shared = parser::read_indirect_object(BytesView(*buffer), &buffer, 0, resolver, &index);
  if (shared) check_stream(*shared, data);

  (void)parser::read_object_header(data, 0, 1);
  return 0;
}
