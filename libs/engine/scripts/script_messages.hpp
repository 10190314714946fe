// The texts the engine's JavaScript runs show: refusals of requests that a
// field script may not make, the switch that turns scripts off, the
// phrases of what scripts changed on opening, and the notices of XFA script
// batches.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::engine::scripts::msg {

// Console lines for requests only a button's script may make.
inline constexpr std::string_view kFieldScriptSaveAs =
    "A field script asked to save the document as a new file; only a button may open Save As";
inline constexpr std::string_view kFieldScriptSidePanel =
    "A field script asked to show a side panel; only a button may show a side panel";

// The undo label of the step that applies what a JavaScript run changed.
inline constexpr std::string_view kRunJavaScript = "Run JavaScript";

// A run on a field that is not a push button (its quoted name).
inline constexpr std::string_view kNotAButton =
    "{} is not a push button: only a button's Mouse Up script can be run on a field";

// The refusal of every JavaScript run while the session's switch is off.
inline constexpr std::string_view kJavaScriptOff = "JavaScript is turned off (Preferences \u25b8 JavaScript)";

// The notice of a script's message or error: the node path, the event
// name and the text.
inline constexpr std::string_view kScriptNotice = "{} ({}): {}";
// The notice of a script one of its limits stopped: what it did was undone.
inline constexpr std::string_view kScriptUndone = "{} ({}): {}; its changes were undone";
// A host action asked for outside a click: the node path, the event name
// and the action's words.
inline constexpr std::string_view kClickOnly =
    "{} ({}): a script may only {} when a button is clicked; ignored";
inline constexpr std::string_view kActionSidePanel = "show a side panel";
inline constexpr std::string_view kActionPrint = "print";
inline constexpr std::string_view kActionSave = "save";
inline constexpr std::string_view kActionOpenLink = "open a link";
inline constexpr std::string_view kActionMoveFocus = "move the focus";
inline constexpr std::string_view kActionMenuItem = "run a menu item";

// The end of a batch of XFA scripts.
inline constexpr std::string_view kLayoutLimit =
    "The form's scripts asked to lay it out again more than {} times; "
    "the form is laid out once more when they finish";
inline constexpr std::string_view kScriptsStopped =
    "The form's scripts were stopped: {}; {} more were skipped";
inline constexpr std::string_view kStopRanTooLong = "one ran too long";
inline constexpr std::string_view kStopTooMany = "more than {} scripts ran";
inline constexpr std::string_view kStopTooSlow = "the scripts took more than {} seconds";
inline constexpr std::string_view kTooMuchOutput =
    "The form's scripts produced too much output; {} more messages were left out";

// A field's scripts run as an edit: a form without a script session, a
// field without a script for the event (the field path and the event), and
// a script the session abandoned without telling why (the same two).
inline constexpr std::string_view kNoScriptSession = "this is not a laid-out XFA form, or JavaScript is off";
inline constexpr std::string_view kNoFieldScript = "{} has no {} script";
inline constexpr std::string_view kScriptAbandoned = "{} ({}): the script was stopped";
// A value a change or validate script refused: the field's name and the
// validate script's own message, or kValueNotValid.
inline constexpr std::string_view kValueRefused = "{}: {}";
inline constexpr std::string_view kValueNotValid = "the value is not valid";
// A value refused because the script that judged it failed: the field's
// name, the reason as above, then the failing script's notice.
inline constexpr std::string_view kValueRefusedByFailure = "{}: {} (its script failed: {})";
// A change script that emptied the event's change text.
inline constexpr std::string_view kChangeRejected = "the change script rejected the typed text";

// The nouns of the opening's change summary, singular and plural.
inline constexpr std::string_view kFieldValue = "field value";
inline constexpr std::string_view kFieldValues = "field values";
inline constexpr std::string_view kChangedRow = "added or removed row";
inline constexpr std::string_view kChangedRows = "added or removed rows";
inline constexpr std::string_view kChangedObject = "shown, hidden or locked object";
inline constexpr std::string_view kChangedObjects = "shown, hidden or locked objects";

// The notice of a script batch whose script model left nodes or scripts
// out; `objects` is the builder's node limit.
inline std::string model_truncated(std::uint64_t objects) {
  return fmt::format(
      "The form has more than {} objects or 20000 scripted events; its scripts see only the first ones",
      objects);
}

}  // namespace vexa::engine::scripts::msg
