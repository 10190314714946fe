/*
 * Decodes and encodes byte runs behind a length byte: 0 to 127 announces 1 to 128 literal bytes,
 * 129 to 255 one byte to repeat 128 to 2 times. The decoder returns its partial output when the
 * input breaks off inside a run, but none when the limit would be passed. The encoder takes its
 * runs greedily, in one pass.
 */
#include "filters/runlength.hpp"

#include "filters/detail/output.hpp"

namespace vexa::filters::runlength {

namespace {

constexpr std::uint8_t kEndOfData = 128;
constexpr std::size_t kMaxRun = 128;

}  // namespace

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit) {
  limit = cap_limit(limit);
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < input.size()) {
    const std::uint8_t length = input[i++];
    if (length == kEndOfData) {
      break;
    }
    if (length < kEndOfData) {
      const std::size_t wanted = std::size_t{length} + 1;
      // Takes what is left of a cut-off literal, so those bytes are in the output before the error
      // is reported. With length 4 and 3 bytes left, wanted is 5 and available 3.
      const std::size_t available = std::min(wanted, input.size() - i);
      if (out.size() + available > limit) {
        return {{}, Error::limit_exceeded(limit), 0};
      }
      detail::reserve_within(out, available, limit);
      out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                 input.begin() + static_cast<std::ptrdiff_t>(i + available));
      i += available;
      if (available < wanted) {
        const std::uint64_t produced = out.size();
        return {std::move(out), Error::corrupt(msg::kRunLength, std::string(msg::kRunLengthTruncatedLiteral)),
                produced};
      }
      continue;
    }
    if (i >= input.size()) {
      const std::uint64_t produced = out.size();
      return {std::move(out), Error::corrupt(msg::kRunLength, std::string(msg::kRunLengthTruncatedRepeat)),
              produced};
    }
    const std::size_t count = 257 - std::size_t{length};
    if (out.size() + count > limit) {
      return {{}, Error::limit_exceeded(limit), 0};
    }
    detail::reserve_within(out, count, limit);
    out.insert(out.end(), count, input[i++]);
  }
  // Input that ends between runs without the end-of-data byte also arrives here and counts as
  // success.
  const std::uint64_t produced = out.size();
  return {std::move(out), std::nullopt, produced};
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + bytes.size() / kMaxRun + 2);
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < kMaxRun && bytes[i + run] == bytes[i]) {
      ++run;
    }
    if (run >= 2) {
      // The inverse of the decoder's count: 3 equal bytes give 254, and 257 - 254 is 3.
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(bytes[i]);
      i += run;
      continue;
    }
    // A literal stops before the first pair of equal adjacent bytes.
    std::size_t literal = 1;
    // For the bytes 1 2 3 3 the literal ends after 1 2, and the pair becomes a repeat run.
    while (i + literal < n && literal < kMaxRun &&
           !(i + literal + 1 < n && bytes[i + literal] == bytes[i + literal + 1])) {
      ++literal;
    }
    out.push_back(static_cast<std::uint8_t>(literal - 1));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
               bytes.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
  out.push_back(kEndOfData);
  return out;
}

}  // namespace vexa::filters::runlength
