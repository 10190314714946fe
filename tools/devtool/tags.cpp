// vexa-devtool tags FILE [--check] [--edits]: the file's structure tags and
// figures as JSON, for the corpus check that compares them with another
// reader's walk of the tree. --check adds the checker's outcomes of the
// rules it checks; --edits tries, each on a copy of the document, marking
// every tag as an artifact and moving it after its next sibling, and adds
// what happened (an edit that succeeds must leave a tree that lists one
// tag fewer, or the same tags in the new order, and an artifact edit
// may not leave untagged content where there was none).
#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "a11y/tags.hpp"
#include "cos/document.hpp"
#include "process.hpp"

namespace vexa::devtool {

namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json check_json(const cos::Document& document) {
  a11y::CheckOptions options;
  for (a11y::Rule rule : {a11y::Rule::TaggedContent, a11y::Rule::TaggedAnnotations, a11y::Rule::TaggedFormFields}) {
    options.rules.insert(rule.index());
  }
  auto results = a11y::check_document(document, options);
  if (!results) return nullptr;
  nlohmann::json out = nlohmann::json::object();
  for (const a11y::RuleResult& result : *results) {
    out[std::string(result.rule.id())] = {{"outcome", std::string(a11y::outcome_word(result.outcome))},
                                          {"findings", result.findings.size()}};
  }
  return out;
}

// The tagged-content outcome: an artifact edit may never make it fail.
bool content_passes(const cos::Document& document) {
  a11y::CheckOptions options;
  options.rules.insert(a11y::Rule(a11y::Rule::TaggedContent).index());
  auto results = a11y::check_document(document, options);
  return results && !results->empty() && results->front().outcome == a11y::Outcome::Passed;
}

nlohmann::json edits_json(const cos::Document& document, const std::vector<a11y::TagInfo>& tags) {
  const bool passes = content_passes(document);
  std::map<std::string, std::size_t> refused;
  std::size_t artifacts = 0, moves = 0;
  nlohmann::json broken = nlohmann::json::array();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    cos::Document work = document;
    const cos::Snapshot before = work.snapshot();
    if (auto done = a11y::mark_tag_artifact(work, tags[i].id)) {
      ++artifacts;
      if (a11y::list_tags(work).size() + 1 != tags.size()) {
        broken.push_back(fmt::format("artifact {}: the listing did not lose exactly one tag", tags[i].id.number));
      }
      if (passes && !content_passes(work)) {
        broken.push_back(fmt::format("artifact {}: page content is no longer all tagged or artifact",
                                     tags[i].id.number));
      }
    } else {
      ++refused[done.error().text()];
      if (!work.matches_snapshot(before)) {
        broken.push_back(fmt::format("artifact {}: refused but changed the document", tags[i].id.number));
      }
    }
    // The next tag with the same parent, if any.
    for (std::size_t j = i + 1; j < tags.size(); ++j) {
      if (tags[j].parent != tags[i].parent || tags[j].depth != tags[i].depth) continue;
      cos::Document moved = document;
      if (auto done = a11y::move_tag(moved, tags[i].id, tags[j].id, a11y::Placement::After)) {
        ++moves;
        if (a11y::list_tags(moved).size() != tags.size()) {
          broken.push_back(fmt::format("move {}: the listing changed its size", tags[i].id.number));
        }
      } else {
        ++refused[done.error().text()];
      }
      break;
    }
  }
  return {{"artifacts", artifacts}, {"moves", moves}, {"refused", refused}, {"broken", broken}};
}

}  // namespace

int tags_command(const std::vector<std::string>& args) {
  bool check = false, edits = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg == "--check") check = true;
    else if (arg == "--edits") edits = true;
    else files.push_back(arg);
  }
  if (files.size() != 1) {
    fmt::print(stderr, "usage: vexa-devtool tags FILE [--check] [--edits]\n");
    return 2;
  }
  auto bytes = read_file_or_say(files[0]);
  if (!bytes) return 1;
  auto document = cos::Document::open(std::move(*bytes));
  if (!document) {
    fmt::print(stderr, "{}: {}\n", files[0], document.error().fmt());
    return 1;
  }
  nlohmann::json tags = nlohmann::json::array();
  const std::vector<a11y::TagInfo> listed = a11y::list_tags(*document);
  for (const a11y::TagInfo& tag : listed) {
    nlohmann::json parent = nullptr;
    if (tag.parent) parent = {{"object", tag.parent->number}, {"generation", tag.parent->generation}};
    tags.push_back({{"object", tag.id.number},
                    {"generation", tag.id.generation},
                    {"type", tag.type},
                    {"parent", parent},
                    {"depth", tag.depth},
                    {"page", tag.page ? nlohmann::json(*tag.page) : nlohmann::json(nullptr)},
                    {"title", optional_text(tag.title)},
                    {"actual_text", optional_text(tag.actual_text)},
                    {"alternate_text", optional_text(tag.alternate_text)},
                    {"language", optional_text(tag.language)},
                    {"summary", optional_text(tag.summary)},
                    {"scope", optional_text(tag.scope)}});
  }
  nlohmann::json figures = nlohmann::json::array();
  for (const a11y::FigureInfo& figure : a11y::list_figures(*document)) {
    nlohmann::json box = nullptr;
    if (figure.box) box = {figure.box->x0, figure.box->y0, figure.box->x1, figure.box->y1};
    figures.push_back({{"figure", figure.figure},
                       {"page", figure.page ? nlohmann::json(*figure.page) : nlohmann::json(nullptr)},
                       {"box", box},
                       {"alt", optional_text(figure.alternate_text)}});
  }
  nlohmann::json out = {{"tags", tags}, {"figures", figures}};
  if (check) out["check"] = check_json(*document);
  if (edits) out["edits"] = edits_json(*document, listed);
  fmt::print("{}\n", out.dump());
  return 0;
}

}  // namespace vexa::devtool
