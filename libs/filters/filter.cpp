/*
 * Resolves filter names, decodes data through a chain of filters and encodes data with a single
 * one. check_chain refuses a chain before any work is done; decode then runs the stages in order
 * through run_stage, each reading the output of the one before, and adds up what they produce.
 * decode_strict and decode_with_budget are wrappers around decode, the second charging input and
 * output to a counter that the caller keeps across calls.
 */
#include "filters/filter.hpp"

#include <array>
#include <limits>
#include <utility>

#include "filters/ascii85.hpp"
#include "filters/asciihex.hpp"
#include "filters/flate.hpp"
#include "filters/lzw.hpp"
#include "filters/predictor.hpp"
#include "filters/runlength.hpp"

namespace vexa::filters {

namespace {

// name() indexes this by tag, so the order must be that of the tags. A string left out would still
// compile and give an empty name.
constexpr std::array<std::string_view, FilterKind::Other> kKindNames = {
    "FlateDecode", "LZWDecode", "ASCIIHexDecode", "ASCII85Decode",  "RunLengthDecode",
    "DCTDecode",   "JPXDecode", "JBIG2Decode",    "CCITTFaxDecode", "Crypt",
};

struct NameEntry {
  std::string_view name;
  FilterKind::Tag tag;
};

// Full names and the short forms of inline images.
constexpr std::array<NameEntry, 17> kNames = {{
    {"FlateDecode", FilterKind::FlateDecode},
    {"Fl", FilterKind::FlateDecode},
    {"LZWDecode", FilterKind::LZWDecode},
    {"LZW", FilterKind::LZWDecode},
    {"ASCIIHexDecode", FilterKind::ASCIIHexDecode},
    {"AHx", FilterKind::ASCIIHexDecode},
    {"ASCII85Decode", FilterKind::ASCII85Decode},
    {"A85", FilterKind::ASCII85Decode},
    {"RunLengthDecode", FilterKind::RunLengthDecode},
    {"RL", FilterKind::RunLengthDecode},
    {"DCTDecode", FilterKind::DCTDecode},
    {"DCT", FilterKind::DCTDecode},
    {"JPXDecode", FilterKind::JPXDecode},
    {"JBIG2Decode", FilterKind::JBIG2Decode},
    {"CCITTFaxDecode", FilterKind::CCITTFaxDecode},
    {"CCF", FilterKind::CCITTFaxDecode},
    {"Crypt", FilterKind::Crypt},
}};

// Reads bytes as UTF-8, replacing each maximal ill-formed subsequence with
// U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  // Only a starting size: a replaced byte can become three, and the string then grows.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // accepted range of the first continuation byte
    std::uint8_t high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms and bytes above 0xF4 lie beyond U+10FFFF; like
    // stray continuation bytes, they fall to the last branch and are replaced singly.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      // The narrowed ranges of the second byte shut out overlong forms (after 0xE0 and 0xF0),
      // surrogates (after 0xED) and values above U+10FFFF (after 0xF4).
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k, ++j) {
      const std::uint8_t lo = k == 1 ? low : 0x80;
      const std::uint8_t hi = k == 1 ? high : 0xBF;
      if (j >= s.size() || s[j] < lo || s[j] > hi) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(reinterpret_cast<const char*>(s.data() + i), length);
    } else {
      out.append(kReplacement);
    }
    // After a failure `j` stands on the offending byte, which is then read afresh: E2 82 41 gives
    // one U+FFFD followed by "A".
    i = j;
  }
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  // Unsigned addition wraps, and a wrapped sum is smaller than either operand.
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Runs one general filter, then undoes the record's predictor for the two
// filters that carry one. The predictor also runs on the partial output of a
// stage that failed on corrupt data; the stage's own error takes precedence.
StageOutcome run_stage(const Filter& filter, std::span<const std::uint8_t> input, std::uint64_t limit) {
  StageOutcome stage;
  std::string_view name;
  switch (filter.kind.tag) {
    case FilterKind::FlateDecode:
      stage = flate::decode(input, limit);
      name = msg::kFlate;
      break;
    case FilterKind::LZWDecode:
      stage = lzw::decode(input, limit, filter.params.early_change != 0);
      name = msg::kLzw;
      break;
    case FilterKind::ASCIIHexDecode:
      return asciihex::decode(input, limit);
    case FilterKind::ASCII85Decode:
      return ascii85::decode(input, limit);
    case FilterKind::RunLengthDecode:
      return runlength::decode(input, limit);
    default:
      // check_chain has refused every other kind before any stage runs.
      return {{}, Error::unsupported(std::string(filter.kind.name())), 0};
  }
  // decode drops the bytes of a stage that failed in any way but corruption, so undoing the
  // predictor would be wasted work.
  if (stage.error && stage.error->kind() != Error::Kind::Corrupt) {
    return stage;
  }
  predictor::Decoded undone = predictor::decode(filter.params, std::move(stage.bytes), name);
  // Only the bytes are replaced; stage.produced stays the count the filter itself reported, and
  // that is what gets charged.
  stage.bytes = std::move(undone.bytes);
  if (!stage.error && undone.error) {
    stage.error = std::move(undone.error);
  }
  return stage;
}

}  // namespace

FilterKind FilterKind::make_other(std::string text) {
  FilterKind kind(Other);
  kind.other = std::move(text);
  return kind;
}

// For Other the view points into this object and must not outlive it.
std::string_view FilterKind::name() const {
  if (tag == Other) {
    return other;
  }
  return kKindNames[tag];
}

FilterKind Filter::from_name(std::span<const std::uint8_t> name) {
  // One slash is dropped, so "/Fl" and "Fl" are the same filter. The match is exact and on raw
  // bytes; only a name not found in the table is converted to valid UTF-8.
  if (!name.empty() && name.front() == '/') {
    name = name.subspan(1);
  }
  const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
  for (const NameEntry& entry : kNames) {
    if (entry.name == text) {
      return FilterKind(entry.tag);
    }
  }
  return FilterKind::make_other(utf8_lossy(name));
}

FilterKind Filter::from_name(std::string_view name) {
  return from_name(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

std::expected<void, Error> check_chain(std::span<const Filter> chain) {
  if (chain.size() > kMaxChainLength) {
    return std::unexpected(Error::unsupported(msg::chain_too_long(chain.size())));
  }
  // The whole chain is looked at first, so an unsupported last filter costs no decoding. The error
  // names the first filter refused.
  for (const Filter& filter : chain) {
    if (!filter.kind.is_general()) {
      return std::unexpected(Error::unsupported(std::string(filter.kind.name())));
    }
  }
  return {};
}

// `limit` bounds each stage by itself, while `budget_limit`, used only when `budget` is set,
// bounds all stages together. With 100 and 150, a first stage that produces 90 leaves the second
// 60. Unless `strict` is set, a corrupt stage only marks the outcome as damaged and its partial
// output feeds the next stage.
DecodeOutcome decode(std::span<const Filter> chain, std::span<const std::uint8_t> data, std::uint64_t limit,
                     bool budget, std::uint64_t budget_limit, bool strict) {
  if (auto checked = check_chain(chain); !checked) {
    return {std::unexpected(std::move(checked.error())), false, 0};
  }
  // Nothing counts as produced here. decode_with_budget handles the empty chain itself, because it
  // also holds the copy to its limit.
  if (chain.empty()) {
    return {std::vector<std::uint8_t>(data.begin(), data.end()), false, 0};
  }
  limit = cap_limit(limit);

  DecodeOutcome outcome{std::vector<std::uint8_t>{}, false, 0};
  // The first stage reads the caller's data; later stages read the previous
  // stage's output, which is released once the next output exists.
  std::vector<std::uint8_t> current;
  std::span<const std::uint8_t> input = data;
  for (const Filter& filter : chain) {
    std::uint64_t stage_limit = limit;
    if (budget) {
      stage_limit = std::min(stage_limit, saturating_sub(budget_limit, outcome.produced));
    }
    StageOutcome stage = run_stage(filter, input, stage_limit);
    outcome.produced = saturating_add(outcome.produced, stage.produced);
    if (stage.error) {
      switch (stage.error->kind()) {
        case Error::Kind::LimitExceeded:
          // Reports the general limit even when the budget had made the stage's own limit smaller;
          // decode_with_budget works out afterwards which bound was hit.
          outcome.result = std::unexpected(Error::limit_exceeded(limit));
          return outcome;
        case Error::Kind::Corrupt:
          if (strict) {
            outcome.result = std::unexpected(std::move(*stage.error));
            return outcome;
          }
          outcome.damaged = true;
          break;
        default:
          outcome.result = std::unexpected(std::move(*stage.error));
          return outcome;
      }
    }
    current = std::move(stage.bytes);
    // From the second stage on, the old view pointed into the buffer just replaced, so it has to
    // be set again before the next stage reads it.
    input = current;
  }
  outcome.result = std::move(current);
  return outcome;
}

std::expected<std::vector<std::uint8_t>, Error> decode_strict(std::span<const Filter> chain,
                                                              std::span<const std::uint8_t> data,
                                                              std::uint64_t limit) {
  // The damaged flag can be dropped, since strict decoding turns damage into an error.
  return decode(chain, data, limit, false, 0, true).result;
}

std::expected<std::vector<std::uint8_t>, Error> decode_with_budget(std::span<const Filter> chain,
                                                                   std::span<const std::uint8_t> data,
                                                                   std::uint64_t limit,
                                                                   std::uint64_t& counter, bool strict) {
  // Comes before any charge, so a refused chain leaves the counter as it was.
  if (auto checked = check_chain(chain); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  limit = cap_limit(limit);
  // Input that the allowance cannot cover uses it up entirely, so later calls cannot draw on the
  // rest.
  if (counter < data.size()) {
    counter = 0;
    return std::unexpected(Error::image_budget());
  }
  // The input is paid for first and the output of every stage after it: with a counter of 1000,
  // 200 bytes of input and 300 produced, 500 remain.
  const std::uint64_t remaining = counter - data.size();
  counter = remaining;
  if (chain.empty()) {
    if (data.size() > limit) {
      return std::unexpected(Error::limit_exceeded(limit));
    }
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }

  DecodeOutcome outcome = decode(chain, data, limit, true, remaining, strict);
  const std::uint64_t produced = outcome.produced;
  if (outcome.result) {
    if (remaining >= produced) {
      counter = remaining - produced;
      // A member is not moved implicitly on return; without std::move the decoded bytes would be
      // copied.
      return std::move(outcome.result);
    }
    counter = 0;
    return std::unexpected(Error::image_budget());
  }
  if (outcome.result.error().kind() == Error::Kind::LimitExceeded) {
    // The stage limits were the smaller of the limit and what was left of
    // the budget; when the budget was the tighter bound it is exhausted.
    if (saturating_sub(remaining, produced) <= limit) {
      counter = 0;
      return std::unexpected(Error::image_budget());
    }
    // The refused stage is charged as if it had filled its limit: with 1000 remaining, 200
    // produced and a limit of 300, the charge is 500 and 500 remain.
    const std::uint64_t charge = saturating_add(produced, limit);
    if (remaining < charge) {
      counter = 0;
      return std::unexpected(Error::image_budget());
    }
    counter = remaining - charge;
    return std::unexpected(Error::limit_exceeded(limit));
  }
  // Failed decoding is still paid for. If it produced more than remained, the budget error
  // replaces the stage's own.
  counter = saturating_sub(remaining, produced);
  if (remaining >= produced) {
    return std::unexpected(std::move(outcome.result.error()));
  }
  return std::unexpected(Error::image_budget());
}

std::expected<std::vector<std::uint8_t>, Error> encode(const FilterKind& kind, const DecodeParams& params,
                                                       std::span<const std::uint8_t> data) {
  switch (kind.tag) {
    case FilterKind::FlateDecode: {
      // The predictor runs before compression, the reverse of run_stage, which undoes it after
      // decompression. The other encodings ignore `params`.
      auto predicted = predictor::encode(params, data);
      if (!predicted) {
        return std::unexpected(std::move(predicted.error()));
      }
      return flate::encode(*predicted);
    }
    case FilterKind::LZWDecode: {
      auto predicted = predictor::encode(params, data);
      if (!predicted) {
        return std::unexpected(std::move(predicted.error()));
      }
      // Decoding needs the same early_change value, because it shifts the point where codes grow
      // wider.
      return lzw::encode(*predicted, params.early_change != 0);
    }
    case FilterKind::ASCIIHexDecode:
      return asciihex::encode(data);
    case FilterKind::ASCII85Decode:
      return ascii85::encode(data);
    case FilterKind::RunLengthDecode:
      return runlength::encode(data);
    default:
      return std::unexpected(Error::unsupported(msg::encoding_with(kind.name())));
  }
}

}  // namespace vexa::filters
