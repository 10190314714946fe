// What native functions are made of: throwing errors with fixed messages,
// moving texts between UTF-8 and engine strings, and defining functions,
// accessors and values.
#include <js/CharacterEncoding.h>
#include <js/ErrorReport.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>

#include <algorithm>

#include "js/engine_api.hpp"

namespace vexa::js::engine {

namespace {

// Errors of the host: the message is the one argument, as given.
enum ErrorNumber : unsigned { kTypeError = 0, kRangeError = 1 };
// Each entry stands at the index of its ErrorNumber, so the enum and this table must change
// together. The last column decides whether the script sees a TypeError or a RangeError.
constexpr JSErrorFormatString kErrorFormats[] = {
    {"HostTypeError", "{0}", 1, JSEXN_TYPEERR},
    {"HostRangeError", "{0}", 1, JSEXN_RANGEERR},
};

const JSErrorFormatString* error_format(void*, const unsigned number) {
  return number < std::size(kErrorFormats) ? &kErrorFormats[number] : nullptr;
}

// The result is false every time, so a native can throw and leave in one return statement. The
// copy is needed because the engine wants a terminated string and a view may have no terminator.
bool throw_error(JSContext* cx, ErrorNumber number, std::string_view message) {
  const std::string text(message);
  JS_ReportErrorNumberUTF8(cx, error_format, nullptr, number, text.c_str());
  return false;
}

// Decodes UTF-8; a byte that starts no valid sequence (also an overlong
// form, a surrogate or a value past U+10FFFF) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes, and a bad byte
  // yields one.
  out.reserve(utf8.size());
  const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char b = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out += char16_t(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      // `min` is the smallest value that needs this length, which is how overlong forms are
      // caught: C0 80 decodes to 0, below 0x80. A stray continuation byte or one from F8 up
      // matches no branch and keeps length 0.
      length = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, c = b & 0x07, min = 0x10000;
    }
    // The length test comes first, so the loop never reads past the end when a sequence is cut
    // off.
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    valid = valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      out += char16_t(0xFFFD);
      // Only the first byte is skipped, so a good character right after a broken sequence
      // survives: E2 82 41 gives U+FFFD twice, then "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // Values past U+FFFF need a surrogate pair. U+1F600 leaves 0xF600 after the subtraction,
      // whose upper bits give D83D and lower ten bits DE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += length;
  }
  return out;
}

bool property_key(JSContext* cx, std::string_view name, JS::MutableHandleId id) {
  JS::RootedString str(cx, new_string(cx, name));
  return str && JS_StringToId(cx, str, id);
}

}  // namespace

bool throw_type_error(JSContext* cx, std::string_view message) {
  return throw_error(cx, kTypeError, message);
}

bool throw_range_error(JSContext* cx, std::string_view message) {
  return throw_error(cx, kRangeError, message);
}

JSString* new_string(JSContext* cx, std::string_view utf8) {
  // JS_NewStringCopyN turns each byte into one character, which is right only for ASCII. The two
  // bytes of "é" would become two characters, so other texts are decoded first.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return JS_NewStringCopyN(cx, utf8.data(), utf8.size());
  const std::u16string units = utf8_to_utf16(utf8);
  return JS_NewUCStringCopyN(cx, units.data(), units.size());
}

// `out` is written only on success; on failure it keeps its old value.
bool set_string(JSContext* cx, JS::MutableHandleValue out, std::string_view utf8) {
  JSString* str = new_string(cx, utf8);
  if (str == nullptr) return false;
  out.setString(str);
  return true;
}

Result<std::string> string_utf8(JSContext* cx, JS::HandleString str) {
  // A string may be a rope of pieces, and the two calls below need its characters in one block.
  // `linear` is not rooted, so add no engine call that can collect garbage before its last use.
  JSLinearString* linear = JS_EnsureLinearString(cx, str);
  if (linear == nullptr) return std::unexpected(Pending{});
  std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
  const std::size_t written = JS::DeflateStringToUTF8Buffer(linear, mozilla::Span(out.data(), out.size()));
  out.resize(written);
  return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  // Writes one code point in one to four bytes, the lead byte telling the length: U+20AC becomes
  // E2 82 AC.
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Joins a pair into one code point and skips its second half: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = U+1F600.
      put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so it is replaced; the unit after it is
      // still read on its own.
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

bool define_value(JSContext* cx, JS::HandleObject obj, std::string_view name, JS::HandleValue value,
                  unsigned attrs) {
  JS::RootedId id(cx);
  return property_key(cx, name, &id) && JS_DefinePropertyById(cx, obj, id, value, attrs);
}

bool define_function(JSContext* cx, JS::HandleObject obj, std::string_view name, JSNative native,
                     unsigned length, unsigned attrs) {
  // Rooted because define_value makes a new key string, which can start a collection and would
  // leave a bare pointer stale.
  JS::RootedObject fn(cx, JS_GetFunctionObject(new_function(cx, name, native, length)));
  if (!fn) return false;
  JS::RootedValue value(cx, JS::ObjectValue(*fn));
  return define_value(cx, obj, name, value, attrs);
}

bool define_accessor(JSContext* cx, JS::HandleObject obj, std::string_view name, JSNative getter,
                     JSNative setter, unsigned attrs) {
  JS::RootedId id(cx);
  return property_key(cx, name, &id) && JS_DefinePropertyById(cx, obj, id, getter, setter, attrs);
}

// Making the key can start a collection, so the caller must keep the captured values rooted. The
// returned function is not rooted either. Captures past kMaxCaptures are not stored.
JSFunction* new_function(JSContext* cx, std::string_view name, JSNative native, unsigned length,
                         std::span<const JS::Value> captures) {
  JS::RootedId id(cx);
  if (!property_key(cx, name, &id)) return nullptr;
  JSFunction* fn = ::js::NewFunctionByIdWithReserved(cx, native, length, 0, id);
  if (fn == nullptr) return nullptr;
  JSObject* obj = JS_GetFunctionObject(fn);
  for (std::size_t i = 0; i < captures.size() && i < kMaxCaptures; ++i)
    ::js::SetFunctionNativeReserved(obj, i, captures[i]);
  return fn;
}

// `slot` is the position in the `captures` given to new_function, and the callee must come from
// there. Read captures before setting the return value, since CallArgs keeps both in the same
// place.
JS::Value captured(const JS::CallArgs& args, std::size_t slot) {
  return ::js::GetFunctionNativeReserved(&args.callee(), slot);
}

}  // namespace vexa::js::engine
