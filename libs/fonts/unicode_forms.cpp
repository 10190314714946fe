/*
 * Lower-cases and normalizes UTF-8 text by way of UTF-16, the form in which ICU's C functions
 * transform it. Each text function converts in, runs a transform and converts back, and every ICU
 * call that yields text is made twice, once to measure and once to fill a buffer of that size.
 * Pair composition needs no buffers and works on code points directly.
 */
#include "fonts/unicode_forms.hpp"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>

namespace vexa::fonts {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// ICU takes lengths as signed 32-bit numbers, so this check must come before utf16_of narrows the
// size. UTF-16 never needs more units than UTF-8 has bytes, so the converted text fits as well.
bool too_long(std::string_view text) { return text.size() > static_cast<std::size_t>(INT32_MAX); }

// UTF-8 as UTF-16, each ill-formed sequence as U+FFFD; none when ICU
// refuses it.
std::optional<std::u16string> utf16_of(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, kReplacement, nullptr, &status);
  // With no room given, an overflow status is the expected answer of the measuring call and still
  // sets the length. An empty text needs no room and reports no failure.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  // ICU functions return at once when handed a failed status, so the overflow must be cleared
  // before the second call.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &length, text.data(), size, kReplacement, nullptr, &status);
  // The buffer has no room for a terminating NUL; ICU reports that as a warning, which U_FAILURE
  // does not count.
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::string utf8_of(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  u_strToUTF8WithSub(nullptr, 0, &length, text.data(), size, kReplacement, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, &length, text.data(), size, kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

// Runs an ICU transform of UTF-16 (destination, capacity, status) in two
// passes: one to measure, one to fill.
template <typename Transform>
std::optional<std::u16string> transformed(Transform&& transform) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = transform(nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  // The transform runs a second time here, so it must give the same result for the same input.
  transform(out.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::u16string> normalized(const UNormalizer2* form, const std::u16string& source) {
  return transformed([&](UChar* to, std::int32_t capacity, UErrorCode* status) {
    return unorm2_normalize(form, source.data(), static_cast<std::int32_t>(source.size()), to, capacity, status);
  });
}

}  // namespace

std::string lower_case_text(std::string_view text) {
  if (too_long(text)) return std::string(text);
  const std::optional<std::u16string> source = utf16_of(text);
  // A refusal gives an empty string here, whereas the normalizing functions return the input at
  // this step.
  if (!source) return {};
  // Lower case can be longer than its source: U+0130 becomes "i" and U+0307, so the length has to
  // be measured.
  const auto lower = transformed([&](UChar* to, std::int32_t capacity, UErrorCode* status) {
    return u_strToLower(to, capacity, source->data(), static_cast<std::int32_t>(source->size()), "", status);
  });
  return lower ? utf8_of(*lower) : std::string();
}

std::string compatibility_text(std::string_view text) {
  if (too_long(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be closed.
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::string(text);
  const std::optional<std::u16string> source = utf16_of(text);
  if (!source) return std::string(text);
  const std::optional<std::u16string> folded = normalized(nfkc, *source);
  return folded ? utf8_of(*folded) : std::string(text);
}

std::string composed_text(std::string_view text) {
  if (too_long(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(text);
  const std::optional<std::u16string> source = utf16_of(text);
  if (!source) return std::string(text);
  const bool already =
      unorm2_isNormalized(nfc, source->data(), static_cast<std::int32_t>(source->size()), &status);
  // Returning the input skips a needless rewrite and keeps its bytes exactly, so an ill-formed
  // sequence in a text that counts as composed is not replaced by U+FFFD.
  if (already || U_FAILURE(status)) return std::string(text);
  const std::optional<std::u16string> composed = normalized(nfc, *source);
  return composed ? utf8_of(*composed) : std::string(text);
}

std::optional<char32_t> composed_pair(char32_t base, char32_t mark) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status) || nfc == nullptr) return std::nullopt;
  const UChar32 composed = unorm2_composePair(nfc, static_cast<UChar32>(base), static_cast<UChar32>(mark));
  // ICU signals a pair that does not compose with a negative value. U+0041 and U+030A give U+00C5.
  if (composed < 0) return std::nullopt;
  return static_cast<char32_t>(composed);
}

}  // namespace vexa::fonts
