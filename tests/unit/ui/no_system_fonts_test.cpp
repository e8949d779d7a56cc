// The GUI host on a machine without system fonts: this binary runs with a font configuration
// that lists no font folder (FONTCONFIG_FILE, set by the build), so fontconfig finds nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/font_lookup.h"
#include "gui/gui_host.h"
#include "imgui.h"
#include "log_capture.h"
#include "texture_sink.h"
#include "tov/base/font_match.h"
#include "tov/ui/dialog.h"

namespace {

using tov::ui::GuiHost;

// Text in every script the host looks fonts up for.
constexpr const char* kEveryScript =
    "\u0141\u0416\u03A9 \u65E5\u672C \u4EEC\u8FD9 \uD55C\uAE00 \u0E20\u0E32 \u0928\u092E \u05E9\u05DC "
    "\u0645\u0631";

class TextDialog final : public tov::ui::DialogBase {
 public:
  bool Draw(ImGuiIO&) override {
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_Always);
    if (ImGui::Begin("Text##no-fonts")) ImGui::TextUnformatted(kEveryScript);
    ImGui::End();
    return true;
  }
};

TEST(GuiHostWithoutSystemFontsTest, OneWarningNamesEachScriptAndItsPackageAndTextStillDraws) {
  // Otherwise this would test the machine's fonts, not their absence.
  ASSERT_FALSE(tov::fonts::MatchFont({.family = "sans-serif"}).has_value())
      << "FONTCONFIG_FILE must name a configuration without fonts";

  tov::test::LogCapture log;
  auto made = GuiHost::Create({}, {}, {}, {});
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<GuiHost> host = std::move(*made);

  std::string expected = "no font for Latin Extended, Greek and Cyrillic (fonts-dejavu-core)";
  for (const tov::ui::ScriptFace& script : tov::ui::Scripts()) {
    expected += std::string(", ") + script.name + " (" + script.package + ")";
  }
  expected += "; those characters show as boxes";
  EXPECT_EQ(log.Texts("ui", tov::log::Level::Warn),
            (std::vector<std::string>{"Unable to load Japanese font, JP characters will be boxes", expected}));
  EXPECT_EQ(host->GetFontAtlas()->Sources.Size, 1) << "the base font alone";

  host->SetDisplay(640, 480, 1.0f);
  TextDialog dialog;
  host->Show(&dialog);
  for (int i = 0; i < 3; ++i) tov::test::AnswerTextureRequests(host->Frame());
  ImFont* font = host->GetFontAtlas()->Fonts[0];
  ImFontBaked* baked = nullptr;
  {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(host->context);
    baked = font->GetFontBaked(font->LegacySize);
    ASSERT_NE(baked, nullptr);
    EXPECT_EQ(baked->FindGlyphNoFallback(ImWchar(0x05E9)), nullptr) << "no font has Hebrew";
    EXPECT_NE(baked->FindGlyph(ImWchar(0x05E9)), nullptr) << "it is drawn as the fallback glyph";
    EXPECT_NE(baked->FindGlyphNoFallback(ImWchar('H')), nullptr);
    ImGui::SetCurrentContext(previous);
  }
  host->Remove(&dialog);
}

}  // namespace
