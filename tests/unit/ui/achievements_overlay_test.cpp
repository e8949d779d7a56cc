// The achievements overlay in real GUI frames: its summary, bar and rows as the
// provider reports them, its icons across attachments, and providers that misbehave.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "achievement_fixture.h"
#include "log_capture.h"
#include "overlays/achievements_overlay.h"
#include "tov/base/log.h"

namespace tov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ui::AchievementsOverlayDialog;

// Each test gets its own overlay, shown on the fixture's host for the whole test. A test sets up
// the provider, draws frames, then checks either the text from FrameText or the shapes in the draw
// lists. ListWindow, Highlights and BarFill read what the last drawn frame left behind, so they
// need a frame drawn after the state under test was set.
class OverlayTest : public AchievementGuiTest {
 protected:
  void SetUp() override {
    AchievementGuiTest::SetUp();
    overlay_ = std::make_unique<AchievementsOverlayDialog>(context_);
    host_->Show(overlay_.get());
  }
  void TearDown() override {
    // The host was handed a raw pointer, so it lets go of the overlay before the overlay is
    // destroyed. The base fixture is torn down last because the overlay was built from its
    // context_.
    host_->Clear();
    overlay_.reset();
    AchievementGuiTest::TearDown();
  }
  ImGuiWindow* ListWindow() {
    ImGuiWindow* window = Window("Achievements##overlay");
    if (window == nullptr) return nullptr;
    for (ImGuiWindow* child : window->DC.ChildWindows) {
      // ImGui builds a child's name from its parent's name, the label and an id, so the label is
      // searched for as a part of the name.
      if (std::string_view(child->Name).find("##achlist") != std::string_view::npos) return child;
    }
    return nullptr;
  }
  // The highlights behind unlocked rows: the vertical extents of the filled shapes in
  // the row colour. A shape is a set of vertices joined by triangles of that colour
  // (anti-aliased fills add a transparent fringe, which is left out).
  std::vector<std::pair<float, float>> Highlights() {
    const ImU32 colour = Packed(system_.GetTheme().overlay_style.achievement_row_bg);
    std::vector<std::pair<float, float>> rects;
    ImGuiWindow* list = ListWindow();
    if (list == nullptr) return rects;
    const ImDrawList& draw = *list->DrawList;
    // A union-find over vertex indices: each vertex starts as its own root, and triangles then
    // join their corners. Vertices with the same root at the end belong to one shape.
    std::vector<int> parent(static_cast<std::size_t>(draw.VtxBuffer.Size));
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    auto root = [&](int v) {
      while (parent[static_cast<std::size_t>(v)] != v) v = parent[static_cast<std::size_t>(v)];
      return v;
    };
    std::vector<bool> filled(parent.size(), false);
    for (const ImDrawCmd& cmd : draw.CmdBuffer) {
      // ElemCount counts indices, three to a triangle.
      for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
        int v[3];
        bool all = true;
        for (int k = 0; k < 3; ++k) {
          // Indices are relative to the command's own vertex offset. With VtxOffset 100, IdxOffset
          // 6, i = 3 and k = 1, the code reads IdxBuffer[10] and adds 100 to it.
          v[k] = static_cast<int>(cmd.VtxOffset) + draw.IdxBuffer[static_cast<int>(cmd.IdxOffset + i) + k];
          all = all && draw.VtxBuffer[v[k]].col == colour;
        }
        // One corner of another colour rules the triangle out, which drops the fringe: its outer
        // vertices have the colour with zero alpha.
        if (!all) continue;
        for (int k = 0; k < 3; ++k) filled[static_cast<std::size_t>(v[k])] = true;
        // The first corner's root becomes the root of the other two. A quad drawn as triangles
        // 0-1-2 and 0-2-3 ends with its four vertices under root 0, so it counts as one shape.
        parent[static_cast<std::size_t>(root(v[1]))] = root(v[0]);
        parent[static_cast<std::size_t>(root(v[2]))] = root(v[0]);
      }
    }
    std::map<int, std::pair<float, float>> shapes;
    for (std::size_t i = 0; i < parent.size(); ++i) {
      if (!filled[i]) continue;
      const float y = draw.VtxBuffer[static_cast<int>(i)].pos.y;
      // The first vertex of a shape sets both ends to its y. For later ones try_emplace leaves the
      // entry alone and the two lines below widen it.
      auto [it, added] = shapes.try_emplace(root(static_cast<int>(i)), y, y);
      it->second.first = std::min(it->second.first, y);
      it->second.second = std::max(it->second.second, y);
    }
    for (const auto& [id, extent] : shapes) rects.push_back(extent);
    // The map is ordered by root index, not by position. Sorting by the top edge lets tests take
    // highlights[0] as the uppermost row.
    std::sort(rects.begin(), rects.end());
    return rects;
  }
  // The horizontal extent of the progress bar's fill, or {0, 0} without one.
  std::pair<float, float> BarFill() {
    const ImU32 colour = Packed(system_.GetTheme().overlay_style.achievement_progress);
    ImGuiWindow* window = Window("Achievements##overlay");
    std::pair<float, float> extent{0.0f, 0.0f};
    bool any = false;
    for (const ImDrawVert& v : VerticesIn(window->DrawList, colour)) {
      // The first vertex replaces the initial zeros. Without that, a fill from x = 700 to 900
      // would be reported as 0 to 900.
      extent.first = any ? std::min(extent.first, v.pos.x) : v.pos.x;
      extent.second = any ? std::max(extent.second, v.pos.x) : v.pos.x;
      any = true;
    }
    return extent;
  }

  std::unique_ptr<AchievementsOverlayDialog> overlay_;
};

TEST_F(OverlayTest, WithoutATitleSaysSoAndNothingElse) {
  current_ = nullptr;
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("No title is running."));
  EXPECT_THAT(text, Not(HasSubstr("unlocked")));
  EXPECT_EQ(ListWindow(), nullptr);
  EXPECT_FALSE(overlay_->HasIcons());
  ImGuiWindow* window = Window("Achievements##overlay");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Size.x, 640.0f);
  EXPECT_EQ(window->Size.y, 560.0f);
  // Beside the column of the debug read-out (right edge 350, margin 10) and below the
  // console's first area (45 % of the height).
  EXPECT_EQ(window->Pos.x, 360.0f + (1920.0f - 10.0f - 360.0f - 640.0f) * 0.5f);
  EXPECT_EQ(window->Pos.y, 1080.0f * 0.45f + 10.0f);
}

TEST_F(OverlayTest, SummaryBarAndRowsFollowTheUnlockedState) {
  provider_.SetList({MakeAchievement(1, "One", 10, true), MakeAchievement(2, "Two", 20, true),
                     MakeAchievement(3, "Three", 30), MakeAchievement(4, "Four", 40)});
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("2 / 4 unlocked"));
  EXPECT_THAT(text, HasSubstr("30G / 100G"));
  EXPECT_THAT(text, HasSubstr("Unlock progress is saved automatically"));
  // Unlocked rows show their marker and description, locked rows theirs.
  for (const char* row : {"[*] 10G One", "One done", "[*] 20G Two", "Two done", "[ ] 30G Three", "Three to do",
                          "[ ] 40G Four", "Four to do"}) {
    EXPECT_THAT(text, HasSubstr(row));
  }
  // The opposite description must be absent too, so a row that printed both texts would fail here.
  for (const char* hidden : {"One to do", "Two to do", "Three done", "Four done"}) EXPECT_THAT(text, Not(HasSubstr(hidden)));

  // Half the bar is filled.
  Frame();
  ImGuiWindow* window = Window("Achievements##overlay");
  const std::pair<float, float> fill = BarFill();
  const float bar_width = window->WorkRect.Max.x - window->WorkRect.Min.x;
  // The fill follows the number of achievements, 2 of 4, and not the score, where 30 of 100 would
  // fill only 0.3 of the width. The tolerance of two pixels leaves room for rounding.
  EXPECT_NEAR(fill.second - fill.first, bar_width * 0.5f, 2.0f);

  // The two unlocked rows, and only they, have a highlight; all rows are equally tall.
  const std::vector<std::pair<float, float>> highlights = Highlights();
  ASSERT_EQ(highlights.size(), 2u);
  // Neighbouring highlights may touch or overlap by less than one pixel.
  EXPECT_LT(highlights[0].second, highlights[1].first + 1.0f);
  EXPECT_FLOAT_EQ(highlights[0].second - highlights[0].first, highlights[1].second - highlights[1].first);
}

TEST_F(OverlayTest, EmptyListGivesAnEmptySummaryAndBar) {
  provider_.SetList({});
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("0 / 0 unlocked"));
  EXPECT_THAT(text, HasSubstr("0G / 0G"));
  Frame();
  const std::pair<float, float> fill = BarFill();
  // BarFill gives {0, 0} when nothing has the fill colour, so a bar without a fill passes as well
  // as one of zero width.
  EXPECT_EQ(fill.second - fill.first, 0.0f);
}

TEST_F(OverlayTest, UnlockingShowsInTheNextFrame) {
  provider_.SetList({MakeAchievement(1, "One", 10), MakeAchievement(2, "Two", 20)});
  EXPECT_THAT(FrameText(), HasSubstr("0 / 2 unlocked"));
  // The argument is the achievement's id. The state changes between two frames with the overlay
  // still open, so a summary kept from the first frame would fail the checks below.
  provider_.Unlock(2);
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("1 / 2 unlocked"));
  EXPECT_THAT(text, HasSubstr("20G / 30G"));
  EXPECT_THAT(text, HasSubstr("[*] 20G Two"));
}

// A description longer than a row's two lines is wrapped in full: its row is as tall
// as the text needs, the rows after it follow below, and scrolling reaches its end.
TEST_F(OverlayTest, ALongDescriptionIsWrappedInFullAndItsRowGrows) {
  std::string long_text;
  for (int i = 0; i < 50; ++i) long_text += "a long description ";
  long_text += "THE END";
  ui::Achievement talkative = MakeAchievement(1, "Talkative", 10, true);
  talkative.description = long_text;
  provider_.SetList({MakeAchievement(2, "Terse", 10, true), talkative, MakeAchievement(3, "Third", 10, true)});
  Frame();
  Frame();
  const std::vector<std::pair<float, float>> highlights = Highlights();
  ASSERT_EQ(highlights.size(), 3u);
  const float terse = highlights[0].second - highlights[0].first;
  const float tall = highlights[1].second - highlights[1].first;
  EXPECT_FLOAT_EQ(highlights[2].second - highlights[2].first, terse);
  EXPECT_GE(highlights[1].first, highlights[0].second - 1.0f) << "rows overlap";
  EXPECT_GE(highlights[2].first, highlights[1].second - 1.0f) << "the long row runs into the next one";

  // As tall as the text wrapped at the row's width, which Dear ImGui measures itself.
  ImGuiWindow* list = ListWindow();
  ASSERT_NE(list, nullptr);
  const float wrapped = InHost([&] {
    const float text_x = list->DC.CursorStartPos.x + system_.GetTheme().metrics.icon_size + ImGui::GetStyle().ItemSpacing.x;
    return ImGui::CalcTextSize(long_text.c_str(), nullptr, false, list->WorkRect.Max.x - text_x).y;
  });
  EXPECT_GT(wrapped, 10.0f * InHost([] { return ImGui::GetTextLineHeight(); })) << "the text is not long here";
  EXPECT_GE(tall, wrapped) << "the row cuts its description";
  EXPECT_LT(tall, wrapped + terse) << "the row is taller than its text";

  // Scrolled to the end, the end of the text is drawn, and the row after it.
  InHost([&] { ImGui::SetScrollY(list, list->ScrollMax.y); });
  Frame();
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("THE END"));
  EXPECT_THAT(text, HasSubstr("Third done"));
}

// The line breaks are Dear ImGui's own: for texts of every kind, the lines laid out
// cover the text, and they are as many as Dear ImGui's wrapped text takes.
TEST_F(OverlayTest, LinesBreakAsDearImGuiWrapsText) {
  const std::string texts[] = {
      "",
      "one line",
      "a line\nand another\n\nafter an empty one",
      "ends with a line break\n",
      std::string(3000, 'w'),  // one word wider than any line
      "words words words words words words words words words words words words words words words words",
      "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E spaced   out\ttabs",
  };
  for (float width : {40.0f, 200.0f, 600.0f}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", text of " << text.size() << " bytes");
      std::vector<AchievementsOverlayDialog::Line> lines;
      float expected = -1.0f;
      InFrame in_frame;
      in_frame.run = [&] {
        AchievementsOverlayDialog::BreakLines(text, width, lines);
        expected = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y / ImGui::GetTextLineHeight();
      };
      host_->Show(&in_frame);
      Frame();
      host_->Remove(&in_frame);
      EXPECT_EQ(static_cast<float>(lines.size()), std::round(expected));
      std::uint32_t at = 0;
      for (const AchievementsOverlayDialog::Line& line : lines) {
        EXPECT_GE(line.begin, at);
        EXPECT_LE(line.begin, line.end);
        EXPECT_LE(line.end - line.begin, AchievementsOverlayDialog::kMaxLineBytes);
        for (std::uint32_t skipped = at; skipped < line.begin; ++skipped) {
          EXPECT_TRUE(text[skipped] == ' ' || text[skipped] == '\t' || text[skipped] == '\n') << "a byte lost at " << skipped;
        }
        at = line.end;
      }
      EXPECT_LE(at, text.size());
    }
  }
}

TEST_F(OverlayTest, IconsAreDrawnTintedByStateAndMadeOncePerId) {
  provider_.SetIcon(1, SolidPng(8, 8, {255, 0, 0, 255}));
  provider_.SetList({MakeAchievement(1, "Unlocked", 10, true, 1), MakeAchievement(2, "Locked", 10, false, 1),
                     MakeAchievement(3, "No icon", 10, false, 0)});
  Frame();
  ASSERT_TRUE(overlay_->HasIcons());
  ASSERT_TRUE(FramesUntil([&] { return overlay_->icons->TextureCount() == 1; }));
  Frame();
  EXPECT_EQ(provider_.IconRequests(1), 1);
  EXPECT_EQ(provider_.TotalIconRequests(), 1);
  ImTextureData* icon = overlay_->icons->textures.at("1").texture.get();
  ASSERT_NE(icon, nullptr);
  // The two rows with the icon draw it, one in each tint.
  ImGuiWindow* list = ListWindow();
  ASSERT_NE(list, nullptr);
  int images = 0;
  for (const ImDrawCmd& cmd : list->DrawList->CmdBuffer) images += cmd.TexRef._TexData == icon ? 1 : 0;
  EXPECT_GE(images, 1);
  const ui::OverlayStyle& look = system_.GetTheme().overlay_style;
  EXPECT_FALSE(VerticesIn(list->DrawList, Packed(look.achievement_icon_unlocked)).empty());
  EXPECT_FALSE(VerticesIn(list->DrawList, Packed(look.achievement_icon_locked)).empty());
}

TEST_F(OverlayTest, DetachingWhileOpenShowsNoTitleAndReleasesTheTextures) {
  provider_.SetIcon(1, SolidPng(8, 8, {255, 0, 0, 255}));
  provider_.SetList({MakeAchievement(1, "One", 10, true, 1)});
  ASSERT_TRUE(FramesUntil([&] { return UserTextureCount() == 1; }));
  current_ = nullptr;
  ++attachment_;
  EXPECT_THAT(FrameText(), HasSubstr("No title is running."));
  EXPECT_FALSE(overlay_->HasIcons());
  EXPECT_EQ(UserTextureCount(), 0);
}

// A title detached and another attached while the overlay was hidden: the next frame
// shows the second title's icons, made from the second provider. Also when the second
// title's provider lives at the first one's address.
TEST_F(OverlayTest, AnotherAttachmentGetsItsOwnIcons) {
  provider_.SetIcon(1, SolidPng(8, 8, {255, 0, 0, 255}));
  provider_.SetList({MakeAchievement(1, "Red", 10, true, 1)});
  ASSERT_TRUE(FramesUntil([&] { return overlay_->icons && overlay_->icons->TextureCount() == 1; }));
  ImTextureData* red = overlay_->icons->textures.at("1").texture.get();
  EXPECT_EQ(static_cast<const std::uint8_t*>(red->GetPixels())[0], 255);

  FakeAchievementProvider second;
  second.SetIcon(1, SolidPng(8, 8, {0, 0, 255, 255}));
  second.SetList({MakeAchievement(1, "Blue", 10, true, 1)});
  host_->Remove(overlay_.get());
  current_ = nullptr;  // detached ...
  ++attachment_;
  current_ = &second;  // ... and attached again while hidden
  ++attachment_;
  host_->Show(overlay_.get());
  EXPECT_THAT(FrameText(), HasSubstr("Blue"));
  ASSERT_TRUE(FramesUntil([&] { return overlay_->icons->TextureCount() == 1; }));
  ImTextureData* blue = overlay_->icons->textures.at("1").texture.get();
  const auto* pixel = static_cast<const std::uint8_t*>(blue->GetPixels());
  EXPECT_EQ(std::vector<int>(pixel, pixel + 3), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(provider_.IconRequests(1), 1) << "the first provider is not asked again";
  EXPECT_EQ(second.IconRequests(1), 1);
  EXPECT_EQ(UserTextureCount(), 1);

  // The same provider object, run again with other icons, is a new attachment too.
  second.SetIcon(1, SolidPng(8, 8, {0, 255, 0, 255}));
  attachment_ += 2;
  Frame();
  ASSERT_TRUE(FramesUntil([&] { return overlay_->icons->TextureCount() == 1; }));
  pixel = static_cast<const std::uint8_t*>(overlay_->icons->textures.at("1").texture->GetPixels());
  EXPECT_EQ(std::vector<int>(pixel, pixel + 3), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(second.IconRequests(1), 2);
  EXPECT_EQ(UserTextureCount(), 1);
}

// ---------------------------------------------------------------------------
// Providers that misbehave: the overlay stays usable.

TEST_F(OverlayTest, TenThousandAchievementsDrawOnlyTheVisibleRows) {
  std::vector<ui::Achievement> list;
  for (std::uint32_t i = 1; i <= 10'000; ++i) {
    // Each row its own icon id; the provider answers NotFound, and counts the request.
    list.push_back(MakeAchievement(i, "Achievement " + std::to_string(i), 1, i % 2 == 0, i));
  }
  provider_.SetList(list);
  Frame();
  ASSERT_TRUE(FramesUntil([&] { return overlay_->icons->FetchesInFlight() == 0 && provider_.TotalIconRequests() > 0; }));
  Frame();
  const int first_requests = provider_.TotalIconRequests();
  EXPECT_GT(first_requests, 0);
  EXPECT_LT(first_requests, 40) << "icons are asked for only for rows in view";
  EXPECT_EQ(provider_.IconRequests(10'000), 0);

  // Scrolled to the end, the last rows are drawn.
  ImGuiWindow* list_window = ListWindow();
  ASSERT_NE(list_window, nullptr);
  EXPECT_GT(list_window->ScrollMax.y, 10'000.0f * 40.0f) << "the scroll range holds every row";
  InHost([&] { ImGui::SetScrollY(list_window, list_window->ScrollMax.y); });
  Frame();
  ASSERT_TRUE(FramesUntil([&] { return provider_.IconRequests(10'000) == 1; }));
  EXPECT_LT(provider_.TotalIconRequests(), 2 * first_requests + 4);
  EXPECT_THAT(FrameText(), HasSubstr("5000 / 10000 unlocked"));
}

TEST_F(OverlayTest, OddTextsAndScoresAreShownAsTheyAre) {
  const std::string huge_name(10 * 1024, 'N');
  const std::string bad_utf8 = "Bad \xC3\x28 \xF0\x28\x8C\x28 \xFF end";
  // The huge name last: wrapped in full, its row is taller than the view.
  provider_.SetList({MakeAchievement(2, bad_utf8, INT_MAX, true), MakeAchievement(3, "Max", INT_MAX, true),
                     MakeAchievement(4, "Min", INT_MIN), MakeAchievement(1, huge_name, -5, true)});
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("3 / 4 unlocked"));
  // Sums in 64 bits: 2 * INT_MAX - 5 earned, plus INT_MIN in the total.
  EXPECT_THAT(text, HasSubstr("4294967289G / 2147483641G"));
  EXPECT_THAT(text, HasSubstr("-5G"));
  EXPECT_THAT(text, HasSubstr(" end"));
}

TEST_F(OverlayTest, ThrowingProviderLeavesTheOverlayUsable) {
  LogCapture capture(64);
  provider_.SetIcon(1, SolidPng(8, 8, {1, 2, 3, 255}));
  provider_.throw_on_icon = true;
  provider_.throw_on_list = true;
  for (int i = 0; i < 3; ++i) {
    const std::string text = FrameText();
    EXPECT_THAT(text, HasSubstr("0 / 0 unlocked"));
    EXPECT_THAT(text, HasSubstr("The title's achievements could not be read."));
  }
  provider_.throw_on_list = false;
  provider_.SetList({MakeAchievement(1, "Back", 10, true, 1)});
  ASSERT_TRUE(FramesUntil([&] { return provider_.IconRequests(1) == 1 && overlay_->icons->FetchesInFlight() == 0; }));
  const std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("1 / 1 unlocked"));
  EXPECT_THAT(text, Not(HasSubstr("could not be read")));
  EXPECT_EQ(provider_.IconRequests(1), 1);
  EXPECT_EQ(UserTextureCount(), 0) << "an icon whose request threw is left out";

  EXPECT_EQ(capture.Texts("ui", log::Level::Warn),
            std::vector<std::string>{"the title's achievements could not be read, the list is broken"})
      << "one warning for a run of failing frames";
}

}  // namespace
}  // namespace tov::test
