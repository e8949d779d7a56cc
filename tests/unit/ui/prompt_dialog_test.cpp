// PromptDialog before it is drawn: title defaulting, input buffer, labels, popup ids,
// and the callback's exactly-once rule.
#include "dialogs/prompt_dialog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tov::ui {
namespace {

// Rows fill this aggregate by position, request fields first and expectations after them, so a
// field added in the middle shifts each initialiser behind it.
struct BuildCase {
  const char* label;
  PromptKind kind;
  const char* title;
  const char* message;
  std::vector<std::string> buttons;
  std::string default_text;
  // Zero selects the default size: the input cases with 0 expect a buffer of 1025, one more than
  // 1024, just as a maximum of 8 expects 9.
  std::uint32_t max_length;
  // Expected:
  const char* shown_title;
  const char* shown_message;
  std::size_t buffer_size;   // 0 for a message box
  std::string buffer_text;   // the text the field starts with
  std::vector<std::string> labels;
};

// A failing case is named by its label, not dumped byte by byte.
void PrintTo(const BuildCase& c, std::ostream* out) { *out << c.label; }

class PromptBuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(PromptBuildTest, DefaultsTheTitleAndSizesTheField) {
  const BuildCase& c = GetParam();
  PromptRequest request;
  request.kind = c.kind;
  request.title = c.title;
  request.message = c.message;
  request.buttons = c.buttons;
  request.default_text = c.default_text;
  request.max_length = c.max_length;
  // The request is moved away, so the checks read the case instead. No callback is given, and the
  // dialog is destroyed unanswered at the end of the test, so both the constructor and the
  // destructor have to accept an empty one.
  PromptDialog dialog(std::move(request), nullptr);
  EXPECT_EQ(dialog.Title(), c.shown_title);
  EXPECT_EQ(dialog.Message(), c.shown_message);
  EXPECT_EQ(dialog.BufferSize(), c.buffer_size);
  // Compared whole, but reported by length: the long cases would flood the output.
  const std::string text = dialog.InputText();
  EXPECT_EQ(text.size(), c.buffer_text.size());
  EXPECT_TRUE(text == c.buffer_text);
  EXPECT_EQ(dialog.Labels(), c.labels);
  // ImGui takes the id from the "###" part alone, so the visible title does not affect it. The
  // object's address, printed in decimal, keeps two open dialogs with the same title apart.
  const std::string expected_id =
      std::string(c.shown_title) + "###prompt" + std::to_string(reinterpret_cast<std::uintptr_t>(&dialog));
  EXPECT_EQ(dialog.PopupId(), expected_id);
}

// Four characters longer than the maximum of 8 it is used with, so only "abcdefgh" may remain.
const std::string k12 = "abcdefghijkl";
// Longer than any field may be.
const std::string kHuge(70000, 'x');
// What must be left of kHuge after the cut. This holds only while kHuge is longer than the limit.
const std::string kLimited(kPromptMaxLengthLimit, 'x');
constexpr std::size_t kLimitBuffer = kPromptMaxLengthLimit + 1;

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptBuildTest,
    ::testing::Values(
        BuildCase{"InputMessageBecomesTitle", PromptKind::KeyboardInput, "", "Your name?", {}, "", 0, "Your name?", "",
                  1025, "", {}},
        BuildCase{"InputWithoutTitleOrMessage", PromptKind::KeyboardInput, "", "", {}, "", 0, "Keyboard Input", "",
                  1025, "", {}},
        BuildCase{"InputKeepsTitleAndMessage", PromptKind::KeyboardInput, "T", "M", {}, "", 8, "T", "M", 9, "", {}},
        BuildCase{"InputDefaultTextIsCut", PromptKind::KeyboardInput, "T", "", {}, k12, 8, "T", "", 9, "abcdefgh", {}},
        // A default text is cut before the character that does not fit whole, so the
        // field (and the answer) stays UTF-8: 2-, 3- and 4-byte characters across the cut.
        BuildCase{"InputCutBeforeATwoByteCharacter", PromptKind::KeyboardInput, "T", "", {}, "a\u00e9b", 2, "T", "", 3,
                  "a", {}},
        BuildCase{"InputCutBeforeAThreeByteCharacter", PromptKind::KeyboardInput, "T", "", {}, "ab\u20ac", 4, "T", "",
                  5, "ab", {}},
        BuildCase{"InputCutInsideTheLastOfSeveral", PromptKind::KeyboardInput, "T", "", {}, "\u20ac\u20ac\u20ac", 8,
                  "T", "", 9, "\u20ac\u20ac", {}},
        BuildCase{"InputCutBeforeAFourByteCharacter", PromptKind::KeyboardInput, "T", "", {}, "\U0001F600x", 3, "T",
                  "", 4, "", {}},
        BuildCase{"InputWholeCharactersThatFitStay", PromptKind::KeyboardInput, "T", "", {}, "a\u00e9\u20ac", 6, "T",
                  "", 7, "a\u00e9\u20ac", {}},
        // A maximum above the limit is cut to it: the field never takes more, and no
        // buffer is sized from what the caller asked (up to 4 GiB).
        BuildCase{"InputLimitItself", PromptKind::KeyboardInput, "T", "", {}, "", kPromptMaxLengthLimit, "T", "",
                  kLimitBuffer, "", {}},
        BuildCase{"InputJustAboveTheLimit", PromptKind::KeyboardInput, "T", "", {}, "", kPromptMaxLengthLimit + 1,
                  "T", "", kLimitBuffer, "", {}},
        BuildCase{"InputOfAMillion", PromptKind::KeyboardInput, "T", "", {}, kHuge, 1000000, "T", "", kLimitBuffer,
                  kLimited, {}},
        BuildCase{"InputOfIntMax", PromptKind::KeyboardInput, "T", "", {}, "", 0x7FFFFFFF, "T", "", kLimitBuffer, "",
                  {}},
        BuildCase{"InputOfTwoGiB", PromptKind::KeyboardInput, "T", "", {}, "", 0x80000000u, "T", "", kLimitBuffer, "",
                  {}},
        BuildCase{"InputOfFourGiB", PromptKind::KeyboardInput, "T", "", {}, kHuge, 0xFFFFFFFFu, "T", "",
                  kLimitBuffer, kLimited, {}},
        BuildCase{"BoxWithoutButtonsHasOk", PromptKind::MessageBox, "", "Saved", {}, "", 0, "Message Box", "Saved", 0,
                  "", {"OK"}},
        BuildCase{"BoxKeepsItsButtons", PromptKind::MessageBox, "Q", "", {"Yes", "Yes"}, "", 0, "Q", "", 0, "",
                  {"Yes", "Yes"}}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.label); });

TEST(PromptDialogTest, CallbackRunsOnceAndTheDestructorCancelsOnlyWithoutAnAnswer) {
  int calls = 0;
  PromptResult last;
  {
    // The callback captures calls and last by reference; both are declared outside the block and
    // so outlive the dialog, whose destructor may still call it.
    PromptDialog dialog(PromptRequest{}, [&](PromptResult result) {
      ++calls;
      last = std::move(result);
    });
    // The first answer wins: button 2 with text "x" is delivered, and the cancelling result after
    // it must be dropped.
    dialog.Finish(PromptResult{false, 2, "x"});
    dialog.Finish(PromptResult{true, 0, ""});
  }
  // Checked after the block closes, so the count covers the second Finish and the destructor as
  // well.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(last.cancelled);
  EXPECT_EQ(last.button, 2);
  EXPECT_EQ(last.text, "x");

  // Only the counter is reset. last still holds the answer {false, 2, "x"}, so the checks below
  // pass only if the destructor delivers a result that replaces all three fields.
  calls = 0;
  { PromptDialog dialog(PromptRequest{}, [&](PromptResult result) { ++calls; last = std::move(result); }); }
  EXPECT_EQ(calls, 1) << "destroyed unanswered: cancelled";
  EXPECT_TRUE(last.cancelled);
  EXPECT_EQ(last.button, 0);
  EXPECT_EQ(last.text, "");
}

}  // namespace
}  // namespace tov::ui
