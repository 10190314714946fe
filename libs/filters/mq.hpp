// The MQ arithmetic encoder of JBIG2 (ITU-T T.88 Annex E) with the integer
// coding procedure of Annex A.2, used by every JBIG2 writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexa::filters::mq {

// A context state is one byte: bits 0-6 index the probability table, bit 7
// is the more probable symbol. Every state starts at 0.
using State = std::uint8_t;

// The number of states of one integer coding context (IADH, IADW, ...).
inline constexpr std::size_t kIntegerStates = 512;

class Encoder {
 public:
  Encoder();

  // Codes one decision `bit` in `state`, adapting the state.
  void encode_bit(State& state, bool bit);
  // Codes a signed integer, or OOB when `value` is empty, in the 512 states
  // of one integer context.
  void encode_integer(std::span<State, kIntegerStates> states, std::optional<std::int32_t> value);
  // Flushes the coder and appends the 0xFF 0xAC marker; the coded bytes.
  std::vector<std::uint8_t> finish() &&;

 private:
  void byte_out();
  void renormalise();

  // out[0] stands for the byte just before the coded data; it is dropped.
  std::vector<std::uint8_t> out_;
  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  unsigned ct_ = 12;
};

}  // namespace vexa::filters::mq
