// Link annotations over linked runs of form text: only web addresses with a
// host and e-mail addresses become links; neighbouring runs of one line with
// the same target share one annotation.
#include <algorithm>
#include <cmath>

#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/text.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/write/page_content.hpp"
#include "xfa/write/pdf_objects.hpp"

namespace vexa::xfa {

namespace {

namespace msg = layout::msg;

// The longest link target taken, in characters.
constexpr std::size_t kMaxLinkTarget = 2'048;
// How close the baselines of two runs must be for them to share a link.
constexpr double kSameBaseline = 0.01;
// The gap two runs of one link may leave: a little overlap up to a font size.
constexpr double kLinkOverlap = 0.01;
// A run's box reaches this far (times the font size) above its baseline;
// its height is the font size.
constexpr double kAscent = 0.8;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

cos::Object real_array(const std::array<double, 4>& values) {
  cos::Array out;
  for (double v : values) out.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(out));
}

}  // namespace

bool is_link_target(std::string_view target) {
  if (target.empty()) return false;
  std::size_t characters = 0;
  bool control = false;
  cos::for_each_code_point(target, [&](char32_t c) {
    ++characters;
    control = control || c < 0x20 || (c >= 0x7F && c <= 0x9F);
  });
  if (control || characters > kMaxLinkTarget) return false;
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = target.substr(0, colon);
  const std::string_view rest = target.substr(colon + 1);
  if (equals_ignoring_case(scheme, "mailto")) return !rest.empty();
  if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https")) return false;
  return rest.starts_with("//") && link_has_host(rest.substr(2));
}

std::expected<void, cos::Error> write_run_link(PageWriteContext& context, PageContent& page,
                                               const layout::TextRun& run) {
  const std::string_view text = cos::trim_white_space(run.text);
  if (!run.link || text.empty()) {
    page.pending_link.reset();
    return {};
  }
  const std::string_view target = cos::trim_white_space(*run.link);
  if (!is_link_target(target)) {
    note_once(context, context.noted_plain_text_link, msg::kPlainTextLink, msg::plain_text_link());
    page.pending_link.reset();
    return {};
  }

  const double size = run.size, scale = run.horizontal_scale, baseline = run.y;
  const fonts::Standard14 font = standard_font(run.family, run.bold, run.italic).font;
  const std::string_view leading(run.text.data(), static_cast<std::size_t>(text.data() - run.text.data()));
  const double x0 = run.x + fonts::standard_text_width(font, leading, size) * scale;
  const double x1 = x0 + fonts::standard_text_width(font, text, size) * scale;
  const double top = baseline - kAscent * size;
  const double y0 = page.height - (top + std::max(size, 0.0));
  const double y1 = page.height - top;
  if (!(x1 - x0 > 0) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) ||
      !std::isfinite(y1)) {
    page.pending_link.reset();
    return {};
  }
  std::array<double, 4> rect{x0, y0, x1, y1};

  if (page.transform) {
    // Inside a rotated group the box turns with the text; such runs are
    // never joined.
    const Transform& m = *page.transform;
    const auto map_x = [&](double x, double y) { return m[0] * x + m[2] * y + m[4]; };
    const auto map_y = [&](double x, double y) { return m[1] * x + m[3] * y + m[5]; };
    const double ax = map_x(x0, y0), ay = map_y(x0, y0), bx = map_x(x1, y1), by = map_y(x1, y1);
    rect = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    page.pending_link.reset();
  } else if (page.pending_link) {
    PendingLink& pending = *page.pending_link;
    const double gap = x0 - pending.rect[2];
    if (pending.target == target && std::fabs(pending.baseline - baseline) < kSameBaseline &&
        gap >= -kLinkOverlap && gap <= size) {
      pending.rect = {std::min(pending.rect[0], rect[0]), std::min(pending.rect[1], rect[1]),
                      std::max(pending.rect[2], rect[2]), std::max(pending.rect[3], rect[3])};
      return set_rect(context.document, pending.number, pending.rect);
    }
  }

  cos::Dictionary action;
  action.set("S", cos::Object::name("URI"));
  action.set("URI", cos::Object::string(std::string(target)));
  cos::Dictionary link;
  link.set("Type", cos::Object::name("Annot"));
  link.set("Subtype", cos::Object::name("Link"));
  link.set("Rect", real_array(rect));
  link.set("P", cos::Object::reference(page.page));
  link.set("F", cos::Object::integer(4));
  link.set("Border",
           cos::Object::array({cos::Object::integer(0), cos::Object::integer(0), cos::Object::integer(0)}));
  link.set("A", cos::Object::dictionary(std::move(action)));
  const std::uint32_t number = add_object(context.document, cos::Object::dictionary(std::move(link)));
  page.annotations.push_back(cos::Object::reference(number, 0));
  page.pending_link = PendingLink{std::string(target), baseline, rect, number};
  return {};
}

}  // namespace vexa::xfa
