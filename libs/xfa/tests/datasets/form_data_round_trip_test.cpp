// A generated dynamic form end to end: its data bound to its fields, values
// changed and written back (only their bytes change), the saved file
// checked by qpdf when it is installed, and its data exported as XDP and as
// XML and imported into a copy of the form, with the typed password in
// neither the exports nor the saved file.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "testing/outside_tools.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/data/write/import.hpp"
#include "xfa/data/write/passwords.hpp"
#include "xfa/data/write/xdp_export.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::form_pdf;
using testing::open_pdf;

// The line breaks, the escaped ampersand and the second row show whether a write touches anything
// besides the changed values. There is one item slot, so pear is not bound. The pin text is
// distinctive so that a search for it cannot match by chance.
const char* const kRoundTripData =
    "<form1>\n  <name>Ann &amp; Co</name>\n  <row><item>apple</item><pin>s3cr3t-pin</pin></row>\n"
    "  <row><item>pear</item></row>\n  <agree>Yes</agree>\n  <when>20240305</when>\n  <choice>b</choice>\n"
    "</form1>";

// Tests use the indexes 0 for name, 3 for agree and 4 for when. Six of the seven slots get a value
// from the data; the button is skipped.
std::vector<FieldSlot> form_slots() {
  return {
      {"name", SlotKind::Text, false, std::nullopt, {7, 0}},
      {"item", SlotKind::Text, false, std::nullopt, {8, 0}},
      {"pin", SlotKind::Text, false, std::nullopt, {9, 0}},
      {"agree", SlotKind::Check, false, std::nullopt, {10, 0}},
      {"when", SlotKind::Text, false, std::nullopt, {11, 0}},
      {"choice", SlotKind::Radio, false, std::nullopt, {12, 0}},
      {"go", SlotKind::Skip, false, std::nullopt, {13, 0}},
  };
}

// The slots filled with the values bound to them.
std::vector<FieldSlot> filled(const std::vector<BoundValue>& bound) {
  // Starts from a fresh list each time, so the slots keep their order and a slot without a bound
  // value stays unset.
  std::vector<FieldSlot> slots = form_slots();
  for (const auto& value : bound)
    for (auto& slot : slots) {
      if (slot.name != value.name) continue;
      // A value holds one kind at a time, so at most one of the three lookups succeeds. A check
      // box sets checked, while text and radio slots both use value.
      if (const auto* t = std::get_if<DataValue::Text>(&value.value.value)) slot.value = t->text;
      if (const auto* c = std::get_if<DataValue::Check>(&value.value.value)) slot.checked = c->on;
      if (const auto* r = std::get_if<DataValue::Choice>(&value.value.value)) slot.value = r->option;
    }
  return slots;
}

// Every byte of the file and of every stream in it, decoded.
std::string all_decoded_bytes(const cos::Bytes& file) {
  // A search of the raw file alone would miss text inside compressed streams. Streams that do not
  // decode are passed over, though their raw bytes are still in the result.
  auto document = cos::Document::open(cos::ByteBuffer::make(file.begin(), file.end()));
  // An ASSERT cannot be used here, because it returns without a value and this function returns a
  // string.
  EXPECT_TRUE(document);
  std::string out(file.begin(), file.end());
  for (std::uint32_t number : document->object_numbers()) {
    const auto object = document->get_object(number, document->overlay_generation(number));
    if (const auto* stream = object->as_stream())
      if (auto bytes = stream->decode(kMaxPacketBytes)) out.append(bytes->begin(), bytes->end());
  }
  return out;
}

// qpdf's exit status and output for a file.
std::pair<int, std::string> qpdf_check(const cos::Bytes& file) {
  // The process id keeps test programs running at the same time from overwriting each other's
  // file.
  const auto path = std::filesystem::temp_directory_path() / fmt::format("vexa-xfa-data-{}.pdf", ::getpid());
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before qpdf opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  auto result = ::vexa::testing::run_command(fmt::format("qpdf --check '{}' 2>&1", path.string()));
  std::filesystem::remove(path);
  return result;
}

TEST(FormDataRoundTripTest, ChangesOnlyTheBytesOfChangedValuesAndSavesAFileQpdfAccepts) {
  cos::Document document = open_pdf(form_pdf(kRoundTripData));
  const std::string before = read_datasets_text(document).value().value();
  const auto bound = apply_to_form(document, nullptr, form_slots());
  ASSERT_EQ(bound.size(), 6u);

  // Writing the bound values back changes nothing.
  auto same = refresh_from_document(document, nullptr, filled(bound), std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->written);

  std::vector<FieldSlot> slots = filled(bound);
  slots[0].value = "Bo <b>";
  slots[3].checked = false;
  slots[4].value = "12/31/2025";
  auto outcome = refresh_from_document(document, nullptr, slots, std::nullopt);
  ASSERT_TRUE(outcome && outcome->written);
  EXPECT_TRUE(outcome->notices.empty());
  std::string expected = before;
  // Markup characters in a value are escaped on writing, and the binding below must return them as
  // "Bo <b>". "Ann &amp; Co" is 12 bytes long in the data.
  expected.replace(expected.find("Ann &amp; Co"), 12, "Bo &lt;b&gt;");
  // The search includes the angle brackets to find the element's whole content; the + 1 steps over
  // the first bracket so that only the 3 bytes of "Yes" are replaced.
  expected.replace(expected.find(">Yes<") + 1, 3, "No");
  expected.replace(expected.find("20240305"), 8, "20251231");
  EXPECT_EQ(read_datasets_text(document).value(), expected);
  const auto rebound = apply_to_form(document, nullptr, form_slots());
  EXPECT_EQ(std::get<DataValue::Text>(rebound[0].value.value).text, "Bo <b>");
  EXPECT_EQ(std::get<DataValue::Text>(rebound[4].value.value).text, "12/31/2025");

  // The saved file is opened again and read, which shows that the new packet is reachable from the
  // file and not just from the document in memory.
  auto saved = cos::writer::save_full(document, cos::SaveOptions{});
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_datasets_text(open_pdf(testing::text_of(*saved))).value(), expected);
  // The checks above have already run at this point, so without the tool only the qpdf part is
  // skipped.
  if (!::vexa::testing::have_tool("qpdf")) GTEST_SKIP() << "qpdf not on PATH";
  const auto [status, output] = qpdf_check(*saved);
  EXPECT_EQ(status, 0) << output;
}

// Runs once for XDP and once for plain XML. Each export goes into a copy of the form with empty
// data, so any value bound afterwards came from the import or from the form's own defaults.
TEST(FormDataRoundTripTest, ExportsAndImportsTheDataWithoutThePassword) {
  const cos::Document source = open_pdf(form_pdf(kRoundTripData));
  const auto bound = apply_to_form(source, nullptr, form_slots());
  ASSERT_EQ(bound.size(), 6u);
  for (bool xdp : {true, false}) {
    auto file = write_xdp(source, xdp, "form.pdf");
    ASSERT_TRUE(file) << file.error().fmt();
    EXPECT_EQ(file->find("s3cr3t"), std::string::npos) << *file;

    cos::Document copy = open_pdf(form_pdf("<form1/>"));
    // Passing the copy's own datasets stream allows the import to overwrite that object in place.
    auto imported = import_datasets(copy, *file, "form1", datasets_stream_id(copy));
    ASSERT_TRUE(imported) << imported.error().fmt();
    auto values = apply_to_form(copy, nullptr, form_slots());
    // The password comes back as the field's default; everything else as it was.
    ASSERT_EQ(values.size(), bound.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i].name == "pin") {
        EXPECT_EQ(values[i].value, DataValue{DataValue::Text{"0000"}});
      } else {
        EXPECT_EQ(values[i], bound[i]) << values[i].name << (xdp ? " (XDP)" : " (XML)");
      }
    }
  }
}

TEST(FormDataRoundTripTest, KeepsThePasswordOutOfTheSavedFile) {
  cos::Document document = open_pdf(form_pdf(kRoundTripData));
  // Shows that there is a password to clear; without this the search at the end could succeed for
  // the wrong reason.
  ASSERT_TRUE(has_password_values(document));
  ASSERT_TRUE(clear_passwords(document));
  auto saved = cos::writer::save_full(document, cos::SaveOptions{});
  ASSERT_TRUE(saved);
  const std::string everything = all_decoded_bytes(*saved);
  // Finding ordinary data shows that the datasets stream was decoded and searched, so the missing
  // password is a real result and not the effect of an unread stream.
  EXPECT_NE(everything.find("<item>apple</item>"), std::string::npos);
  EXPECT_EQ(everything.find("s3cr3t"), std::string::npos);
  if (!::vexa::testing::have_tool("qpdf")) GTEST_SKIP() << "qpdf not on PATH";
  const auto [status, output] = qpdf_check(*saved);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace vexa::xfa::data
