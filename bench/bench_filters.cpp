// Throughput of the stream filters on generated data: Flate decode and
// encode, LZW decode and ASCII85 decode. Rates are in decoded (or, for
// encoding, input) bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "filters/ascii85.hpp"
#include "filters/filter.hpp"
#include "filters/flate.hpp"
#include "filters/lzw.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = 4 << 20;  // 4 MiB of decoded data

// Compressible data resembling page content: short repeated phrases with
// varying numbers, plus a little noise.
const Bytes& sample() {
  // The static is built on the first call and then shared, so the decoders unpack the same 4 MiB
  // that the encoder packs and their rates can be compared.
  static const Bytes data = [] {
    Bytes out;
    out.reserve(kSize);
    // A fixed seed makes the bytes the same in every run; a changed seed or word list would shift
    // the compression ratio and with it the timings.
    std::uint32_t state = 12345;
    static constexpr char kWords[][8] = {"BT ", "ET ", "Tf ", "Td ", "Tj ", "re f ", "q ", "Q ", "cm "};
    while (out.size() < kSize) {
      // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. Its high bits vary
      // better than its low ones, so the word is picked from the top eight.
      state = state * 1664525u + 1013904223u;
      const char* word = kWords[(state >> 24) % 9];
      for (const char* c = word; *c != '\0'; ++c) out.push_back(static_cast<std::uint8_t>(*c));
      // The number is written as three digits with leading zeros, so 7 becomes 007 and each record
      // is its word plus four bytes.
      const unsigned number = (state >> 8) % 1000;
      out.push_back(static_cast<std::uint8_t>('0' + number / 100));
      out.push_back(static_cast<std::uint8_t>('0' + number / 10 % 10));
      out.push_back(static_cast<std::uint8_t>('0' + number % 10));
      // The low three bits of the state repeat every eight steps, so exactly one record in eight
      // ends in a newline, the first being the fifth.
      out.push_back((state & 7) == 0 ? '\n' : ' ');
    }
    // The last record can run past the end by up to eight bytes, as the longest one has nine; the
    // cut makes the size exactly kSize.
    out.resize(kSize);
    return out;
  }();
  return data;
}

void BM_FlateDecode(benchmark::State& state) {
  // Packing happens once before the loop, so only decoding is timed.
  const Bytes packed = vexa::filters::flate::encode(sample());
  for (auto _ : state) {
    auto out = vexa::filters::flate::decode(packed, vexa::filters::kMaxDecodedBytes);
    benchmark::DoNotOptimize(out.bytes.data());
    if (!out.ok()) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
  // Unpacked size over packed size: 4 MiB packed into 1 MiB would show as 4.
  state.counters["ratio"] = static_cast<double>(sample().size()) / static_cast<double>(packed.size());
}
BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);

void BM_FlateDecodeChain(benchmark::State& state) {
  // The same work through the chain entry point, in budget mode.
  const Bytes packed = vexa::filters::flate::encode(sample());
  const std::vector<vexa::filters::Filter> chain = {{vexa::filters::FilterKind::FlateDecode, {}}};
  for (auto _ : state) {
    // The 64 << 20 is 64 MiB, sixteen times the sample.
    auto out = vexa::filters::decode(chain, packed, vexa::filters::kMaxDecodedBytes, true, 64 << 20, true);
    benchmark::DoNotOptimize(out.result->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_FlateDecodeChain)->Unit(benchmark::kMillisecond);

void BM_FlateEncode(benchmark::State& state) {
  for (auto _ : state) {
    auto out = vexa::filters::flate::encode(sample());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_FlateEncode)->Unit(benchmark::kMillisecond);

void BM_LzwDecode(benchmark::State& state) {
  const Bytes packed = vexa::filters::lzw::encode(sample(), true);
  for (auto _ : state) {
    auto out = vexa::filters::lzw::decode(packed, vexa::filters::kMaxDecodedBytes, true);
    benchmark::DoNotOptimize(out.bytes.data());
    if (!out.ok()) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_LzwDecode)->Unit(benchmark::kMillisecond);

void BM_Ascii85Decode(benchmark::State& state) {
  // ASCII85 writes four bytes as five characters, so the text read is about a quarter longer than
  // the sample whose size gives the rate.
  const Bytes text = vexa::filters::ascii85::encode(sample());
  for (auto _ : state) {
    auto out = vexa::filters::ascii85::decode(text, vexa::filters::kMaxDecodedBytes);
    benchmark::DoNotOptimize(out.bytes.data());
    if (!out.ok()) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_Ascii85Decode)->Unit(benchmark::kMillisecond);

}  // namespace
