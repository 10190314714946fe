// Shared pieces of the script host's tests: runs with default inputs, and
// an engine context for testing helpers on script values directly.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "js/engine_api.hpp"
#include "js/run.hpp"

namespace vexa::js::testing {

inline constexpr std::uint64_t kLoops = 1'000'000;
inline constexpr std::uint64_t kRecursion = 256;

inline ScriptEvent console_event() {
  ScriptEvent event;
  event.name = "Console";
  event.type = "Doc";
  return event;
}

inline DocumentInfo two_pages() {
  DocumentInfo info;
  info.file_name = "form.pdf";
  info.page_count = 2;
  return info;
}

inline FieldSnapshot text_field(std::string name, std::string value) {
  FieldSnapshot field;
  field.name = std::move(name);
  field.value = {std::move(value)};
  return field;
}

inline SharedFields fields_of(std::vector<FieldSnapshot> fields) {
  return std::make_shared<const std::vector<FieldSnapshot>>(std::move(fields));
}

// A run through the public entry, on its own thread.
inline ScriptOutcome run(std::string_view script, const std::vector<std::string>& document_scripts = {},
                         const run::RunOptions& options = {}, const ScriptEvent& event = console_event(),
                         SharedFields fields = nullptr) {
  return run::start_session(script, event, two_pages(), std::move(fields), document_scripts, kLoops,
                            kRecursion, options);
}

// An engine context of its own, with the host state of `fields` in place, for
// calling helpers on values that a script expression gives.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override { make(engine::CodeFromStrings::Refuse, nullptr); }

  void make(engine::CodeFromStrings code, SharedFields fields) {
    value_.reset();
    context_.reset();
    engine::Settings settings;
    settings.code = code;
    // These tests are about values, not the guards: a loaded machine must
    // not stop them at the wall-clock deadline.
    settings.options.deadline = std::chrono::seconds(60);
    auto made = engine::Context::create(settings);
    ASSERT_TRUE(made.has_value()) << made.error();
    context_ = std::move(*made);
    cell_ =
        std::make_unique<host::StateCell>(host::StateCell{host::HostState(two_pages(), std::move(fields))});
    engine::set_data<host::StateCell>(cx(), cell_.get());
    value_.emplace(cx());
  }

  JSContext* cx() const { return context_->cx(); }

  // The completion value of `source`, which must not fail.
  JS::HandleValue eval(std::string_view source) {
    const bool ok = context_->evaluate(source, "test", &*value_);
    EXPECT_TRUE(ok) << source << ": " << context_->take_error();
    return *value_;
  }

  // The failure text of `source`, which must fail.
  std::string failure(std::string_view source) {
    if (context_->evaluate(source, "test", &*value_)) return "<completed>";
    return context_->take_error();
  }

  std::string pending_error() { return context_->take_error(); }

  std::unique_ptr<engine::Context> context_;
  std::unique_ptr<host::StateCell> cell_;
  std::optional<JS::PersistentRootedValue> value_;

  void TearDown() override {
    value_.reset();
    if (context_) engine::set_data<host::StateCell>(cx(), nullptr);
    context_.reset();
  }
};

}  // namespace vexa::js::testing
