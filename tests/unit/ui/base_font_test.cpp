// The embedded base font, read back the way the GUI host loads it.
#include "gui/base_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "imgui.h"
#include "gui_context_scope.h"

#ifndef TOV_BASE_FONT_SOURCE_FILE
#error "TOV_BASE_FONT_SOURCE_FILE (the font the embedded text was made from) is not defined"
#endif

namespace tov::ui {
namespace {

constexpr ImWchar kBaseRanges[] = {0x0020, 0x00FF, 0};

std::vector<unsigned char> SourceFont() {
  std::ifstream in(TOV_BASE_FONT_SOURCE_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BaseFontTest : public test::ImGuiContextTest {
 protected:
  // The base font as the GUI host adds it.
  ImFont* AddBaseFont() {
    ImFontConfig config;
    config.PixelSnapH = true;
    config.OversampleH = 1;
    config.OversampleV = 1;
    return ImGui::GetIO().Fonts->AddFontFromMemoryCompressedBase85TTF(
        BaseFontCompressedBase85(), 10.0f, &config, kBaseRanges);
  }
};

TEST(BaseFontTextTest, IsWholeBase85Groups) {
  const char* text = BaseFontCompressedBase85();
  ASSERT_NE(text, nullptr);
  const std::size_t size = BaseFontCompressedBase85Size();
  EXPECT_EQ(std::strlen(text), size);
  // The atlas reads five characters at a time until the terminating zero.
  EXPECT_EQ(size % 5, 0u);
  EXPECT_GT(size, 0u);
  RecordProperty("base85_characters", static_cast<int>(size));
}

TEST_F(BaseFontTest, AtlasExpandsTheTextToTheFontFileByteForByte) {
  const std::vector<unsigned char> file = SourceFont();
  ASSERT_EQ(file.size(), 35656u) << TOV_BASE_FONT_SOURCE_FILE;

  ASSERT_NE(AddBaseFont(), nullptr);
  // The atlas keeps the expanded font for rasterising glyphs on demand.
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Sources.Size, 1);
  const ImFontConfig& source = atlas->Sources[0];
  ASSERT_EQ(source.FontDataSize, static_cast<int>(file.size()));
  EXPECT_EQ(std::memcmp(source.FontData, file.data(), file.size()), 0);
}

TEST_F(BaseFontTest, HasGlyphsForTheBaseRange) {
  ImFont* font = AddBaseFont();
  ASSERT_NE(font, nullptr);
  ImFontBaked* baked = font->GetFontBaked(10.0f);
  ASSERT_NE(baked, nullptr);
  for (ImWchar c = 0x20; c <= 0xFF; ++c) {
    const ImFontGlyph* glyph = baked->FindGlyphNoFallback(c);
    // The one code of the range the font itself has no shape for.
    if (c == 0x80) {
      EXPECT_EQ(glyph, nullptr);
      continue;
    }
    ASSERT_NE(glyph, nullptr) << "U+" << std::hex << c;
    EXPECT_EQ(glyph->Codepoint, c);
  }
  // Outside the loaded ranges there is nothing, whatever the file holds.
  EXPECT_EQ(baked->FindGlyphNoFallback(0x0100), nullptr);
  // The glyph advance of a 10 pixel monospaced font: every printable ASCII
  // character is as wide as 'M'.
  const float width = baked->FindGlyphNoFallback('M')->AdvanceX;
  EXPECT_GT(width, 0.0f);
  for (ImWchar c = 0x21; c < 0x7F; ++c) {
    EXPECT_EQ(baked->FindGlyphNoFallback(c)->AdvanceX, width) << "U+" << std::hex << c;
  }
}

}  // namespace
}  // namespace tov::ui
