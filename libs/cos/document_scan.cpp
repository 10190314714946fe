#include "cos/document_scan.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "cos/document.hpp"
#include "cos/parser.hpp"

namespace vexa::cos {
namespace scan {
namespace {

using parser::is_digit;

}  // namespace

std::size_t HeaderScanner::line_end(std::size_t c) {
  // Searches are remembered as intervals [from, end) without a line break,
  // so each byte is searched by at most one long search.
  auto next = long_lines_.lower_bound(c);
  std::size_t bound = n_;
  if (next != long_lines_.end()) {
    if (next->second <= c) return next->first;
    bound = next->second;
  }
  std::size_t p = c;
  while (p < bound && d_[p] != '\r' && d_[p] != '\n') ++p;
  if (p == bound && next != long_lines_.end()) {
    next->second = c;
    return next->first;
  }
  if (p - c >= kMemoCost) long_lines_.emplace(p, c);
  return p;
}

std::size_t HeaderScanner::from_line_end(std::size_t e) {
  path_.clear();
  std::size_t p = e;
  std::size_t result = 0;
  for (;;) {
    if (auto it = after_line_end_.find(p); it != after_line_end_.end()) {
      result = it->second;
      break;
    }
    path_.push_back(p);
    while (p < n_ && parser::is_space(d_[p])) ++p;
    if (p < n_ && d_[p] == '%') {
      p = line_end(p + 1);
      continue;
    }
    result = p;
    break;
  }
  // Remember the walk at points spaced at least kMemoCost apart, so that a
  // later walk joining it reads little before it meets a remembered point.
  std::size_t last = result;
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    if (last - *it >= kMemoCost) {
      after_line_end_.emplace(*it, result);
      last = *it;
    }
  }
  return result;
}

std::size_t HeaderScanner::skip(std::size_t x) {
  std::size_t p = x;
  while (p < n_ && parser::is_space(d_[p])) ++p;
  if (p >= n_ || d_[p] != '%') return p;
  return from_line_end(line_end(p + 1));
}

HeaderTail HeaderScanner::tail(std::size_t q) {
  const std::size_t r = skip(q);
  if (auto it = tails_.find(r); it != tails_.end()) return it->second;

  HeaderTail t;
  std::size_t p = r;
  if (p < n_ && d_[p] == '+') {
    t.plus = true;
    ++p;
  }
  const std::size_t digits_start = p;
  std::uint64_t value = 0;
  t.fits = true;
  for (; p < n_ && is_digit(d_[p]); ++p) {
    const unsigned digit = d_[p] - '0';
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) t.fits = false;
    if (t.fits) value = value * 10 + digit;
  }
  t.digits = p > digits_start && (p >= n_ || !parser::is_regular(d_[p]));
  t.value = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 65536));
  if (!t.fits) t.value = 65536;
  std::size_t s = p;
  if (t.digits) {
    s = skip(p);
    constexpr std::string_view kObj = "obj";
    if (n_ - s >= kObj.size() && std::memcmp(d_ + s, kObj.data(), kObj.size()) == 0 &&
        (s + kObj.size() >= n_ || !parser::is_regular(d_[s + kObj.size()]))) {
      t.end = s + kObj.size();
    }
  }
  if (s - r >= kMemoCost) tails_.emplace(r, t);
  return t;
}

HeaderIndex HeaderIndex::build(BytesView data) {
  // The candidates of a search for the text "n " at the start of the data or
  // after white space: a digit run spelling n (no leading zero) followed by
  // one space, where reading an indirect object would get past the header.
  constexpr std::size_t kMaxDigits = 10;  // 4294967295
  HeaderIndex index;
  HeaderScanner scanner(data);
  const std::uint8_t* d = data.data();
  const std::size_t n = data.size();
  for (std::size_t i = 0; i < n;) {
    if (!is_digit(d[i]) || (i > 0 && !parser::is_space(d[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t q = i;
    while (q < n && is_digit(d[q])) ++q;
    const std::size_t length = q - i;
    if (q < n && d[q] == ' ' && length <= kMaxDigits && (d[i] != '0' || length == 1)) {
      std::uint64_t number = 0;
      for (std::size_t k = i; k < q; ++k) number = number * 10 + (d[k] - '0');
      if (number <= std::numeric_limits<std::uint32_t>::max()) {
        const HeaderTail t = scanner.tail(q);
        if (t.digits && t.fits && t.end != 0) {
          index.headers_.push_back({static_cast<std::uint32_t>(number), i, t.end});
        }
      }
    }
    // The digits after the first are preceded by a digit: no candidates.
    i = q;
  }
  // Headers of one number that share their end read the same object: keep
  // the last of them (a long comment line of "1 % 1 % ..." is one header).
  auto& h = index.headers_;
  std::sort(h.begin(), h.end(), [](const Header& a, const Header& b) {
    return std::tie(a.number, a.end, b.offset) < std::tie(b.number, b.end, a.offset);
  });
  h.erase(
      std::unique(h.begin(), h.end(),
                  [](const Header& a, const Header& b) { return a.number == b.number && a.end == b.end; }),
      h.end());
  std::sort(h.begin(), h.end(), [](const Header& a, const Header& b) {
    return std::tie(a.number, a.offset) < std::tie(b.number, b.offset);
  });
  h.shrink_to_fit();
  index.starts_.reserve(h.size());
  for (const Header& header : h) index.starts_.push_back(header.offset);
  std::sort(index.starts_.begin(), index.starts_.end());
  index.starts_.erase(std::unique(index.starts_.begin(), index.starts_.end()), index.starts_.end());
  return index;
}

std::uint64_t HeaderIndex::next_start(std::uint64_t from) const {
  auto it = std::lower_bound(starts_.begin(), starts_.end(), from);
  return it == starts_.end() ? std::numeric_limits<std::uint64_t>::max() : *it;
}

std::vector<HeaderIndex::Header> HeaderIndex::headers(std::uint32_t number) const {
  auto lo = std::lower_bound(headers_.begin(), headers_.end(), number,
                             [](const Header& h, std::uint32_t v) { return h.number < v; });
  auto hi = lo;
  while (hi != headers_.end() && hi->number == number) ++hi;
  return {lo, hi};
}

}  // namespace scan

std::vector<ObjectHeader> scan_object_headers(BytesView data) {
  std::vector<ObjectHeader> headers;
  scan::HeaderScanner scanner(data);
  const std::uint8_t* d = data.data();
  const std::size_t n = data.size();
  for (std::size_t i = 0; i < n;) {
    const bool starts = parser::is_digit(d[i]) && (i == 0 || parser::is_space(d[i - 1]) || d[i - 1] == '>');
    if (!starts) {
      ++i;
      continue;
    }
    // The first token: all digits up to white space or a delimiter.
    std::size_t q = i;
    std::uint64_t number = 0;
    bool fits = true;
    while (q < n && parser::is_digit(d[q])) {
      number = number * 10 + (d[q] - '0');
      if (number > std::numeric_limits<std::uint32_t>::max()) {
        fits = false;
        number = std::numeric_limits<std::uint32_t>::max() + std::uint64_t{1};
      }
      ++q;
    }
    if (q < n && parser::is_regular(d[q])) {
      ++i;
      continue;
    }
    const scan::HeaderTail t = scanner.tail(q);
    if (!t.digits || t.plus || t.end == 0) {
      ++i;
      continue;
    }
    if (fits) {
      const auto generation = static_cast<std::uint16_t>(t.value > 65535 ? 0 : t.value);
      headers.push_back({i, static_cast<std::uint32_t>(number), generation, t.end});
    }
    i = t.end;
  }
  return headers;
}

}  // namespace vexa::cos
