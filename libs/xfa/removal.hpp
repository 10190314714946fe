// Taking the XFA out of a document: the packets, the private records the
// layout left in the AcroForm and the private keys on the field
// dictionaries go; the pages and fields already in the document stay as
// they are, so the form becomes a plain AcroForm. What was lost on the way
// is counted, and worded as notices for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"

namespace vexa::xfa {

// The most field objects the walk of the field tree takes.
inline constexpr std::size_t kMaxRemovalFieldIds = 1'000'000;
// The deepest element nesting of a single XFA stream read for its packet
// names.
inline constexpr std::size_t kMaxXdpNesting = 1'024;

// The private keys of the layout taken off every field object.
inline constexpr std::string_view kPrivateFieldKeys[] = {"SVSom", "SVXfaClick", "SVXfaImage", "SVXfaNode",
                                                         "SVItems"};

// What taking the XFA out did and lost. Everything empty, zero or false for
// a document without XFA, which is left unchanged.
struct XfaRemoval {
  // The non-blank data values that no field of the AcroForm showed; none
  // when the data or the template could not be read.
  std::optional<std::uint64_t> unshown_values;
  // The names of the packets removed, in order.
  std::vector<std::string> packets;
  // The warnings of the earlier layout's record.
  std::vector<std::string> layout_warnings;
  // Field objects that ran XFA click scripts (SVXfaClick) and image fields
  // (SVXfaImage).
  std::uint64_t click_fields = 0;
  std::uint64_t image_fields = 0;
  // Private keys taken off field objects, in all.
  std::uint64_t removed_keys = 0;
  bool usage_rights_removed = false;
  // The form's XFA data was read, so that a missing count means the
  // template could not be read (a form without data loses none).
  bool data_read = false;
  friend bool operator==(const XfaRemoval&, const XfaRemoval&) = default;
};

// Takes the XFA out of the document and marks it for a full save, so that
// no earlier revision holding the packets survives in the saved file. Fails
// with the object layer's error when a field object cannot be stored; what
// was changed before stays changed (callers work on a copy).
std::expected<XfaRemoval, cos::Error> remove_xfa(cos::Document& document);

// What the user is told about a removal.
struct RemovalReport {
  bool template_read = true;
  // Values of the XFA data that no field showed.
  std::uint64_t lost_values = 0;
  std::vector<std::string> packets;
  // Things kept as laid out (the earlier layout's warnings).
  std::vector<std::string> kept;
  std::uint64_t script_buttons = 0;
  std::uint64_t image_fields = 0;
  bool usage_rights_removed = false;
  friend bool operator==(const RemovalReport&, const RemovalReport&) = default;
};

RemovalReport removal_report(const XfaRemoval& removal);

// The notices of a removal, capitalised sentences in a fixed order: the
// packets gone, the values lost (or that the template could not be read),
// the buttons and image fields that do nothing now, each thing kept as laid
// out, and the usage rights removed.
std::vector<std::string> removal_notices(const RemovalReport& report);
std::vector<std::string> removal_notices(const XfaRemoval& removal);

}  // namespace vexa::xfa
