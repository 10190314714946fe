// The edit command: page and document-information changes applied to one
// file in the order written, saved as an incremental update (or, with
// --full, as a full rewrite) to a new file.
#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "args.hpp"
#include "commands.hpp"
#include "engine/edit_op.hpp"
#include "open.hpp"

namespace vexa::cli::commands {
namespace {

// The size of a page --insert-blank adds: US Letter.
constexpr double kBlankWidth = 612;
// In PDF units of 1/72 inch, 612 by 792 is 8.5 by 11 inches.
constexpr double kBlankHeight = 792;

// Shown only in the message for an unknown option. Parsing does not use it, so an option added to
// read_plan() has to be added here by hand.
constexpr std::string_view kEditOptions =
    "--out, --password, --full, --rotate, --delete, --move, --insert-blank, --title, --author";

Error fail(std::string text) { return Error::message(std::move(text)); }

// A signed decimal of up to 64 bits with an optional "+" or "-".
std::optional<std::int64_t> parse_signed(std::string_view text) {
  // The sign is taken off by hand because std::from_chars accepts no "+", and no "-" for an
  // unsigned type. Only one sign is removed, so "+-90" fails below.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Refuses text without digits, a magnitude beyond 64 bits, and anything left after the digits,
  // such as "90x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negative side reaches one further than the positive: 9223372036854775808 is refused as it
  // stands but accepted after "-". That one value is returned as the minimum directly, since its
  // magnitude does not fit the signed type and could not be cast and then negated.
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > limit) return std::nullopt;
  if (negative && magnitude > limit + 1) return std::nullopt;
  if (negative)
    return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// One planned operation, with what its checks against the page count need.
struct Planned {
  engine::EditOp op;
  std::string option;  // the option word, for messages
  // The page list as written, when a range in it runs to the last page
  // ("3-"): read again against the page count the step meets.
  std::string open_pages = {};
};

// Whether a page list holds a range without an end.
bool has_open_range(std::string_view text) {
  // Looks at each piece between commas, trimmed: "1,3-" holds an open range through its second
  // piece. A lone "-" is not counted, because a range needs a start before the dash.
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        trim_white_space(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (piece.size() > 1 && piece.back() == '-') return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// The step with its open page list read against `count` pages.
std::expected<void, Error> resolve_pages(Planned& step, std::uint64_t count) {
  // A list without an open range keeps the pages read_plan() parsed. Otherwise the text is parsed
  // again: "3-" means pages 3 to 5 in a five-page document, but only 3 and 4 once an earlier step
  // has deleted a page.
  if (step.open_pages.empty()) return {};
  auto pages = parse_page_list(step.open_pages, count);
  if (!pages) return std::unexpected(fail(fmt::format("edit: {}", pages.error())));
  using E = engine::EditOp;
  // The operation is replaced as a whole, with its degrees or target carried over. The new value
  // is built completely before the assignment, so reading through the pointer into the old one is
  // sound.
  if (const auto* rotate = step.op.as<E::RotatePages>()) {
    step.op = E::RotatePages{std::move(*pages), rotate->degrees};
  } else if (step.op.as<E::DeletePages>()) {
    step.op = E::DeletePages{std::move(*pages)};
  } else if (const auto* move = step.op.as<E::MovePages>()) {
    step.op = E::MovePages{std::move(*pages), move->target};
  }
  return {};
}

// What the command line asks for. The paths are optional only while words are being read: a plan
// that read_plan() returns has both set, and edit() dereferences them without a further test. The
// order of `steps` is the order in which they are applied.
struct Plan {
  std::optional<std::string> input;
  std::optional<std::string> out;
  bool full = false;
  std::vector<Planned> steps;
};

// Checks everything that can be judged from the words alone, before the input is read. Page
// numbers are held against the real page count later, in check_step(), because earlier steps can
// change that count.
std::expected<Plan, Error> read_plan(Words words) {
  Plan plan;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Handled before the lookup of a value, because this is the one option here that takes none.
    if (word == "--full") {
      plan.full = true;
      continue;
    }
    if (word == "-") return std::unexpected(fail(fmt::format("edit: {}", kNoStandardStreams)));
    // Any word not starting with two dashes is the input path, so "-x" names a file.
    if (word.size() < 2 || !word.starts_with("--")) {
      if (plan.input) {
        return std::unexpected(
            fail(fmt::format("edit: unexpected argument {} (one input file, then options)", word)));
      }
      plan.input = word;
      continue;
    }
    if (i + 1 >= words.size()) return std::unexpected(fail(fmt::format("edit: {} needs a value", word)));
    // Every option from here on consumes the next word, known or not. An unknown option at the end
    // of the line is therefore reported as needing a value.
    const std::string& value = words[++i];
    if (!path_value_ok(word, value)) {
      if (value.empty()) return std::unexpected(fail(fmt::format("edit: {} needs a value", word)));
      return std::unexpected(fail(fmt::format(
          "edit: {} needs a value and `{}` is another option; write `./{}` for a file of that name", word,
          value, value)));
    }
    if (word == "--out") {
      // Only the output is limited to one. The options that add steps may be repeated, and each
      // use becomes a step of its own.
      if (plan.out) return std::unexpected(fail("edit: --out may only be supplied once"));
      if (value == "-") return std::unexpected(fail(fmt::format("edit: --out -: {}", kNoStandardStreams)));
      plan.out = value;
    } else if (word == "--password") {
      // Accepted for symmetry with the other commands; never read or shown.
    } else if (word == "--title" || word == "--author") {
      plan.steps.push_back({engine::EditOp::SetInfo{word == "--title" ? "Title" : "Author", value}, word});
    } else if (word == "--delete") {
      auto pages = parse_page_list(value);
      if (!pages) return std::unexpected(fail(fmt::format("edit: {}", pages.error())));
      plan.steps.push_back({engine::EditOp::DeletePages{std::move(*pages)}, word});
      // The text is kept beside the parsed pages so that resolve_pages() can read it again once
      // the page count is known.
      if (has_open_range(value)) plan.steps.back().open_pages = value;
    } else if (word == "--rotate") {
      const auto colon = value.find(':');
      if (colon == std::string::npos) return std::unexpected(fail("edit: --rotate PAGES:DEGREES"));
      const std::string degrees_text = value.substr(colon + 1);
      const auto degrees = parse_signed(degrees_text);
      if (!degrees) {
        return std::unexpected(fail(
            fmt::format("edit: bad --rotate degrees: expected a whole number of degrees, got {}", degrees_text)));
      }
      // The remainder of a negative number is zero for multiples too, so -90 passes, as do 0 and
      // 450, while 45 and -45 are refused.
      if (*degrees % 90 != 0) {
        return std::unexpected(fail(
            fmt::format("edit: bad --rotate degrees: expected a multiple of 90 (such as 90, -90 or 180), got {}",
                        degrees_text)));
      }
      auto pages = parse_page_list(std::string_view(value).substr(0, colon));
      if (!pages) return std::unexpected(fail(fmt::format("edit: {}", pages.error())));
      plan.steps.push_back({engine::EditOp::RotatePages{std::move(*pages), *degrees}, word});
      if (has_open_range(value.substr(0, colon))) plan.steps.back().open_pages = value.substr(0, colon);
    } else if (word == "--move") {
      const auto colon = value.find(':');
      if (colon == std::string::npos) return std::unexpected(fail("edit: --move PAGES:TO"));
      const std::string target_text = value.substr(colon + 1);
      const auto target = parse_unsigned(target_text);
      // Zero is refused here, so the subtraction below cannot wrap around. The target is stored
      // counted from 0: `--move 2:5` keeps 4.
      if (!target || *target == 0) {
        return std::unexpected(fail(
            fmt::format("edit: bad --move target: expected a page number of at least 1, got {}", target_text)));
      }
      auto pages = parse_page_list(std::string_view(value).substr(0, colon));
      if (!pages) return std::unexpected(fail(fmt::format("edit: {}", pages.error())));
      plan.steps.push_back({engine::EditOp::MovePages{std::move(*pages), *target - 1}, word});
      if (has_open_range(value.substr(0, colon))) plan.steps.back().open_pages = value.substr(0, colon);
    } else if (word == "--insert-blank") {
      // Counted from 1 on the command line and from 0 in the operation, so `--insert-blank 1`
      // becomes position 0, before the first page.
      const auto position = parse_unsigned(value);
      if (!position || *position == 0) {
        return std::unexpected(fail(fmt::format(
            "edit: bad --insert-blank position: expected a page position of at least 1, got {}", value)));
      }
      plan.steps.push_back({engine::EditOp::InsertBlankPage{*position - 1, kBlankWidth, kBlankHeight}, word});
    } else {
      return std::unexpected(
          fail(fmt::format("edit: unknown option {} (expected one of: {})", word, kEditOptions)));
    }
  }
  // Tested after the loop, since the input and --out may stand anywhere among the options.
  if (!plan.input) return std::unexpected(fail("edit: missing file"));
  if (!plan.out) return std::unexpected(fail("edit: missing --out"));
  return plan;
}

// Every listed page must exist in a document of `count` pages.
Outcome check_pages(const std::string& option, const engine::PageList& pages, std::uint64_t count) {
  // Pages are counted from 0 here and from 1 in the message: with five pages, index 4 passes and
  // index 5 is reported as page 6.
  for (std::uint64_t page : pages) {
    if (page >= count)
      return std::unexpected(missing_page("edit", option, page + 1, count, "after the earlier options "));
  }
  return {};
}

// Expects a step whose open ranges resolve_pages() has already settled. Steps that name no page or
// position, such as a title, pass unchecked.
Outcome check_step(const Planned& step, std::uint64_t count) {
  using E = engine::EditOp;
  if (const auto* rotate = step.op.as<E::RotatePages>())
    return check_pages(step.option, rotate->pages, count);
  if (const auto* remove = step.op.as<E::DeletePages>())
    return check_pages(step.option, remove->pages, count);
  if (const auto* move = step.op.as<E::MovePages>()) {
    // A target equal to the count is allowed and means the place after the last page. With five
    // pages, `--move 1:6` is stored as 5 and passes; `--move 1:7` is stored as 6 and is refused.
    if (move->target > count) {
      return std::unexpected(fail(fmt::format(
          "edit: --move target {} is past the end: it must be between 1 and {} (the document has {} pages)",
          move->target + 1, count + 1, count)));
    }
    return check_pages(step.option, move->pages, count);
  }
  if (const auto* insert = step.op.as<E::InsertBlankPage>()) {
    // As with a move, the position may equal the count, which adds the blank page at the end.
    if (insert->position > count) {
      return std::unexpected(fail(fmt::format(
          "edit: --insert-blank {} is past the end: it must be between 1 and {} (the document has {} pages)",
          insert->position + 1, count + 1, count)));
    }
  }
  return {};
}

}  // namespace

// Nothing is written until the last line, so a bad option, a refused step or a result that does
// not read back ends the command without touching the output path.
Outcome edit(Words words, Console& console) {
  auto plan = read_plan(words);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The input is passed as a span of one, because the check takes a list of input paths.
  if (auto refused = refuse_output_over_input("edit", *plan->out, std::span(&*plan->input, 1)); !refused)
    return refused;

  if (auto refused = refuse_unwritable_output("edit", "--out", *plan->out); !refused) return refused;

  auto bytes = read_input_file("edit", *plan->input);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  engine::Session session;
  auto id = open_document(session, *plan->input, std::filesystem::path(*plan->input), *bytes);
  if (!id) return std::unexpected(session_open_error("edit", *plan->input, *bytes, id.error()));
  report_warnings(console, "edit", *plan->input, session.find(*id)->warnings());

  for (Planned& step : plan->steps) {
    // Read again for each step, since deletions and insertions change it. With five pages,
    // `--delete 1 --rotate 5:90` fails at the second step, which meets only four.
    const std::uint64_t count = session.find(*id)->page_count();
    // Has to come before check_step(), which looks at the pages stored in the operation and not at
    // the text.
    if (auto resolved = resolve_pages(step, count); !resolved) return std::unexpected(resolved.error());
    if (auto checked = check_step(step, count); !checked) return checked;
    // The operation is moved away here, so the step must not be used afterwards.
    if (auto applied = session.apply_edit(*id, std::move(step.op)); !applied) {
      return std::unexpected(fail(fmt::format("edit: {}", engine_error_text(applied.error()))));
    }
  }

  auto out = plan->full ? session.document_bytes(*id) : session.save_incremental(*id);
  if (!out) return std::unexpected(fail(fmt::format("edit: {}", engine_error_text(out.error()))));
  // The result is opened again as a test before it replaces or creates anything at the output
  // path.
  if (auto checked = session.verify_reopens(*id, *out); !checked) {
    // An update that does not read back on the file it extends (a file the
    // object layer read past damage in) is written as a full rewrite
    // instead, which reads back as the edits left the document; a signed
    // document is never rewritten.
    if (plan->full || session.find(*id)->is_signed()) {
      return std::unexpected(fail(fmt::format("edit: {}", engine_error_text(checked.error()))));
    }
    auto whole = session.document_bytes(*id);
    // The full rewrite has to pass the same test. If it cannot be made or does not read back
    // either, the error reported is the one from the first attempt.
    if (!whole || !session.verify_reopens(*id, *whole)) {
      return std::unexpected(fail(fmt::format("edit: {}", engine_error_text(checked.error()))));
    }
    // The fallback is announced, because the user did not ask for --full and gets a file that is
    // no longer an incremental update.
    report_warnings(console, "edit", *plan->input,
                    std::vector<std::string>{"the update does not read back on this file; it was written in full"});
    out = std::move(whole);
  }
  return write_output(*plan->out, (*out)->view());
}

}  // namespace vexa::cli::commands
