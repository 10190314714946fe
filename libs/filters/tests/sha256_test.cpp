/*
 * Checks sha256 against fixed digests, and checks that a Sha256 object fed in pieces finishes with
 * the digest of the whole input.
 */
#include "filters/sha256.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_util.hpp"

namespace vexa::filters {
namespace {

using testing::bytes;

std::string hex(const Sha256Digest& digest) {
  std::string out;
  for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

TEST(Sha256, KnownValues) {
  EXPECT_EQ(hex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256(bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding goes into a block of its own.
  EXPECT_EQ(hex(sha256(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string text(1000, 'a');
  Sha256 pieces;
  // The 37-byte pieces do not line up with the 64-byte blocks of SHA-256, so blocks are filled
  // across updates. 27 pieces make 999 bytes, and substr cuts the last one to a single byte.
  for (std::size_t at = 0; at < text.size(); at += 37) {
    pieces.update(bytes(std::string_view(text).substr(at, 37)));
  }
  EXPECT_EQ(pieces.finish(), sha256(bytes(text)));
  EXPECT_EQ(hex(sha256(bytes(text))), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}  // namespace
}  // namespace vexa::filters
