#include "xfa/model/assigned.hpp"

#include <unicode/uchar.h>

namespace vexa::xfa {
namespace {

// Below this every code point is assigned; from it up to kLastTableCodePoint
// the character data decides.
constexpr char32_t kFirstTableCodePoint = 0x0378;
constexpr char32_t kLastTableCodePoint = 0x3FFFD;

}  // namespace

bool is_assigned(char32_t c) {
  if (c < kFirstTableCodePoint) return true;
  // ICU 72 carries the character data of Unicode 15.0: characters added by
  // later versions of Unicode read as unassigned here.
  if (c <= kLastTableCodePoint) return u_charType(static_cast<UChar32>(c)) != U_UNASSIGNED;
  return c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

}  // namespace vexa::xfa
