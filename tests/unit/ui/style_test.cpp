// The theme record's defaults and its translation into Dear ImGui style values.
#include "gui/style.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "imgui.h"
#include "gui_context_scope.h"

namespace tov::ui {
namespace {

// EXPECT_EQ can compare and print std::array element by element, so the checks below pass vectors
// through F. The comparison is exact, with no tolerance.
std::array<float, 4> F(const ImVec4& v) { return {v.x, v.y, v.z, v.w}; }
std::array<float, 2> F(const ImVec2& v) { return {v.x, v.y}; }

// A record whose every float is different from every other, so that a value
// that lands in the wrong place cannot pass for the right one.
template <typename T, std::size_t N>
T Distinct(float base) {
  // std::bit_cast compiles only when sizeof(T) equals N floats and T is trivially copyable, so a
  // count that falls out of step with its record stops the build instead of leaving a field
  // unfilled.
  std::array<float, N> floats{};
  // With base 0.1 the floats run 0.1, 0.101, 0.102 and so on. The step is far wider than float
  // rounding at these sizes, so neighbours never collapse into the same value.
  for (std::size_t i = 0; i < N; ++i) floats[i] = base + static_cast<float>(i) * 0.001f;
  return std::bit_cast<T>(floats);
}

// Every palette field that becomes a style colour of the same name.
struct ColourRow {
  ImGuiCol colour;
  // A pointer to member, so one row can read the field from whichever Palette it is applied to
  // with p.*field.
  ImVec4 Palette::*field;
};
// Button and ChildBg have no row because neither is a plain copy of one field: Button mixes two
// fields and ChildBg is a constant. Both are handled by hand wherever this table is used. A new
// one-to-one colour needs a row here, or the byte comparison below will report it as an unexpected
// write.
constexpr ColourRow kColourRows[] = {
    {ImGuiCol_ButtonHovered, &Palette::accent_hovered},
    {ImGuiCol_ButtonActive, &Palette::accent_active},
    {ImGuiCol_WindowBg, &Palette::window_bg},
    {ImGuiCol_PopupBg, &Palette::popup_bg},
    {ImGuiCol_Text, &Palette::text},
    {ImGuiCol_TextDisabled, &Palette::text_disabled},
    {ImGuiCol_Border, &Palette::border},
    {ImGuiCol_BorderShadow, &Palette::border_shadow},
    {ImGuiCol_ModalWindowDimBg, &Palette::modal_dim_bg},
    {ImGuiCol_FrameBg, &Palette::frame_bg},
    {ImGuiCol_FrameBgHovered, &Palette::frame_bg_hovered},
    {ImGuiCol_FrameBgActive, &Palette::frame_bg_active},
    {ImGuiCol_TitleBg, &Palette::title_bg},
    {ImGuiCol_TitleBgCollapsed, &Palette::title_bg_collapsed},
    {ImGuiCol_TitleBgActive, &Palette::title_bg_active},
    {ImGuiCol_MenuBarBg, &Palette::menu_bar_bg},
    {ImGuiCol_ScrollbarBg, &Palette::scrollbar_bg},
    {ImGuiCol_ScrollbarGrab, &Palette::scrollbar_grab},
    {ImGuiCol_ScrollbarGrabHovered, &Palette::scrollbar_grab_hovered},
    {ImGuiCol_ScrollbarGrabActive, &Palette::scrollbar_grab_active},
    {ImGuiCol_CheckMark, &Palette::check_mark},
    {ImGuiCol_SliderGrab, &Palette::slider_grab},
    {ImGuiCol_SliderGrabActive, &Palette::slider_grab_active},
    {ImGuiCol_Header, &Palette::header},
    {ImGuiCol_HeaderHovered, &Palette::header_hovered},
    {ImGuiCol_HeaderActive, &Palette::header_active},
    {ImGuiCol_Separator, &Palette::separator},
    {ImGuiCol_SeparatorHovered, &Palette::separator_hovered},
    {ImGuiCol_SeparatorActive, &Palette::separator_active},
    {ImGuiCol_ResizeGrip, &Palette::resize_grip},
    {ImGuiCol_ResizeGripHovered, &Palette::resize_grip_hovered},
    {ImGuiCol_ResizeGripActive, &Palette::resize_grip_active},
    {ImGuiCol_Tab, &Palette::tab},
    {ImGuiCol_TabHovered, &Palette::tab_hovered},
    {ImGuiCol_TabSelected, &Palette::tab_selected},
    {ImGuiCol_TabDimmed, &Palette::tab_dimmed},
    {ImGuiCol_TabDimmedSelected, &Palette::tab_dimmed_selected},
    {ImGuiCol_PlotLines, &Palette::plot_lines},
    {ImGuiCol_PlotLinesHovered, &Palette::plot_lines_hovered},
    {ImGuiCol_PlotHistogram, &Palette::plot_histogram},
    {ImGuiCol_PlotHistogramHovered, &Palette::plot_histogram_hovered},
    {ImGuiCol_TextSelectedBg, &Palette::text_selected_bg},
    {ImGuiCol_TableHeaderBg, &Palette::table_header_bg},
    {ImGuiCol_TableBorderStrong, &Palette::table_border_strong},
    {ImGuiCol_TableBorderLight, &Palette::table_border_light},
    {ImGuiCol_TableRowBg, &Palette::table_row_bg},
    {ImGuiCol_TableRowBgAlt, &Palette::table_row_bg_alt},
    {ImGuiCol_TextLink, &Palette::text_link},
    {ImGuiCol_TreeLines, &Palette::tree_lines},
    {ImGuiCol_NavCursor, &Palette::nav_cursor},
    {ImGuiCol_NavWindowingHighlight, &Palette::nav_windowing_highlight},
    {ImGuiCol_NavWindowingDimBg, &Palette::nav_windowing_dim_bg},
};

// The style fields the theme writes, set in `style` the way the theme should
// set them; used to build the expected style from a snapshot.
void WriteExpected(ImGuiStyle& style, const Palette& p, const Metrics& m) {
  style.WindowRounding = m.window_rounding;
  style.ScrollbarRounding = m.scrollbar_rounding;
  // Tabs have no rounding of their own in Metrics; they follow the scrollbar's.
  style.TabRounding = m.scrollbar_rounding;
  style.FrameRounding = m.frame_rounding;
  style.ChildRounding = m.child_rounding;
  style.PopupRounding = m.popup_rounding;
  style.GrabRounding = m.grab_rounding;
  style.WindowBorderSize = m.window_border_size;
  style.WindowPadding = m.window_padding;
  style.ItemSpacing = m.item_spacing;
  style.FramePadding = m.frame_padding;
  // The accent's own alpha is dropped and button_alpha takes its place. With the defaults, accent
  // {0.15, 0.56, 0.11, 1.0} and button_alpha 0.6 give {0.15, 0.56, 0.11, 0.6}.
  style.Colors[ImGuiCol_Button] = ImVec4(p.accent.x, p.accent.y, p.accent.z, p.button_alpha);
  // Fully transparent whatever the palette says, so a child window shows the background of its
  // parent.
  style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  for (const ColourRow& row : kColourRows) style.Colors[row.colour] = p.*row.field;
}

// Runs with a Dear ImGui context of its own, as the GUI host does.
class StyleTest : public test::ImGuiContextTest {};

// A plain TEST, since reading the record needs no Dear ImGui context. It has a suite name of its
// own because GoogleTest does not let TEST and TEST_F share one.
TEST(UIStyleTest, StartsWithTheThemeDefaults) {
  const UIStyle theme;
  using C = std::array<float, 4>;
  using V = std::array<float, 2>;
  // The literal must round to the very same float as the stored default, so even a tiny change to
  // a default has to be repeated here.
  EXPECT_EQ(F(theme.palette.accent), (C{0.15f, 0.56f, 0.11f, 1.0f}));
  EXPECT_EQ(theme.palette.button_alpha, 0.6f);
  EXPECT_EQ(F(theme.palette.title_bg_collapsed), (C{0.0f, 0.33f, 0.0f, 1.0f}));
  EXPECT_EQ(F(theme.palette.green), (C{0.4f, 1.0f, 0.4f, 1.0f}));
  EXPECT_EQ(F(theme.palette.nav_windowing_dim_bg), (C{0.8f, 0.8f, 0.8f, 0.2f}));

  EXPECT_EQ(theme.metrics.window_rounding, 0.0f);
  EXPECT_EQ(theme.metrics.window_border_size, 1.0f);
  EXPECT_EQ(F(theme.metrics.item_spacing), (V{8.0f, 4.0f}));
  EXPECT_EQ(F(theme.metrics.frame_padding), (V{4.0f, 3.0f}));
  EXPECT_EQ(theme.metrics.icon_size, 44.0f);
  EXPECT_EQ(theme.metrics.toast_offset, 80.0f);
  EXPECT_EQ(theme.metrics.debug_alpha, 0.5f);

  const OverlayStyle& o = theme.overlay_style;
  EXPECT_EQ(F(o.achievement_title_unlocked), (C{0.45f, 1.0f, 0.55f, 1.0f}));
  EXPECT_EQ(F(o.achievements_window_padding), (V{14.0f, 12.0f}));
  EXPECT_EQ(F(o.achievements_item_spacing), (V{8.0f, 6.0f}));
  EXPECT_EQ(F(o.level_colors[1]), (C{0.8f, 0.5f, 0.9f, 1.0f}));   // dev
  EXPECT_EQ(F(o.level_colors[6]), (C{1.0f, 0.0f, 0.0f, 1.0f}));   // critical
  EXPECT_EQ(F(o.completion_selected), (C{0.235f, 0.353f, 0.549f, 0.784f}));
  EXPECT_EQ(F(o.conflict_marker), (C{1.0f, 0.8f, 0.2f, 1.0f}));
  EXPECT_EQ(F(o.apply_mode_colors[2]), (C{1.0f, 0.4f, 0.4f, 1.0f}));
  EXPECT_EQ(F(o.apply_mode_colors[3]), (C{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(StyleTest, DefaultThemeGivesTheSquareDarkGreenLook) {
  // A reference into the current context, so it shows what ApplyDefaultStyle writes without being
  // fetched again.
  ImGuiStyle& style = ImGui::GetStyle();
  // This must be a copy, taken before the theme is applied; a reference would see the new values
  // and make the last loop compare the style with itself.
  const ImGuiStyle imgui_default = style;
  const UIStyle theme;
  ApplyDefaultStyle(style, theme.palette, theme.metrics);

  EXPECT_EQ(style.WindowRounding, 0.0f);
  EXPECT_EQ(style.WindowBorderSize, 1.0f);
  // std::array deduces its length from the braces, so two floats here match the type that F
  // returns for an ImVec2.
  EXPECT_EQ(F(style.WindowPadding), (std::array{8.0f, 8.0f}));
  EXPECT_EQ(F(style.ItemSpacing), (std::array{8.0f, 4.0f}));
  EXPECT_EQ(F(style.FramePadding), (std::array{4.0f, 3.0f}));
  EXPECT_EQ(F(style.Colors[ImGuiCol_Button]), (std::array{0.15f, 0.56f, 0.11f, 0.6f}));
  EXPECT_EQ(F(style.Colors[ImGuiCol_WindowBg]), (std::array{0.0f, 0.06f, 0.0f, 1.0f}));
  EXPECT_EQ(F(style.Colors[ImGuiCol_ChildBg]), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
  // Colours the theme has no say in keep ImGui's own.
  for (ImGuiCol kept : {ImGuiCol_TabSelectedOverline, ImGuiCol_TabDimmedSelectedOverline,
                        ImGuiCol_InputTextCursor, ImGuiCol_DragDropTarget}) {
    EXPECT_EQ(F(style.Colors[kept]), F(imgui_default.Colors[kept])) << "colour " << kept;
  }
}

TEST_F(StyleTest, EveryNamedColourAndSizeComesFromItsOwnField) {
  // Palette values start at 0.1 and metrics at 1.0. The two ranges stay apart as long as the
  // palette has fewer than 900 floats, so a metric cannot pass for a colour component either.
  const auto palette = Distinct<Palette, kPaletteFloats>(0.1f);
  const auto metrics = Distinct<Metrics, kMetricsFloats>(1.0f);
  ImGuiStyle& style = ImGui::GetStyle();
  ApplyDefaultStyle(style, palette, metrics);

  for (const ColourRow& row : kColourRows) {
    EXPECT_EQ(F(style.Colors[row.colour]), F(palette.*row.field)) << "colour " << row.colour;
  }
  // In this palette accent.w and button_alpha differ, so a button that kept the accent's alpha
  // would fail here.
  EXPECT_EQ(F(style.Colors[ImGuiCol_Button]),
            (std::array{palette.accent.x, palette.accent.y, palette.accent.z,
                        palette.button_alpha}));
  // No float in this palette is zero, so four zeros can only come from a constant and not from a
  // field.
  EXPECT_EQ(F(style.Colors[ImGuiCol_ChildBg]), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));

  EXPECT_EQ(style.WindowRounding, metrics.window_rounding);
  EXPECT_EQ(style.ScrollbarRounding, metrics.scrollbar_rounding);
  // With distinct metrics this proves the sharing itself: a tab rounding read from another metric
  // would not match.
  EXPECT_EQ(style.TabRounding, metrics.scrollbar_rounding);
  EXPECT_EQ(style.FrameRounding, metrics.frame_rounding);
  EXPECT_EQ(style.ChildRounding, metrics.child_rounding);
  EXPECT_EQ(style.PopupRounding, metrics.popup_rounding);
  EXPECT_EQ(style.GrabRounding, metrics.grab_rounding);
  EXPECT_EQ(style.WindowBorderSize, metrics.window_border_size);
  EXPECT_EQ(F(style.WindowPadding), F(metrics.window_padding));
  EXPECT_EQ(F(style.ItemSpacing), F(metrics.item_spacing));
  EXPECT_EQ(F(style.FramePadding), F(metrics.frame_padding));
}

TEST_F(StyleTest, WritesNothingBeyondTheNamedFields) {
  // Every byte starts as a marker; after applying a theme whose every float is
  // distinct, only the named fields may differ from the marker. This also shows
  // that the reader-only colours (green, amber, ...) and the overlay-only
  // metrics reach no style field.
  ImGuiStyle style;
  // The fill covers padding bytes as well as fields. The cast to void* keeps compilers from
  // warning about raw writes to a class with a constructor.
  std::memset(static_cast<void*>(&style), 0x5B, sizeof style);
  ImGuiStyle expected;
  // Copying the marked bytes, padding included, makes both objects identical before either is
  // written, so a later difference comes only from the two writers.
  std::memcpy(static_cast<void*>(&expected), &style, sizeof style);

  const auto palette = Distinct<Palette, kPaletteFloats>(0.2f);
  const auto metrics = Distinct<Metrics, kMetricsFloats>(2.0f);
  ApplyDefaultStyle(style, palette, metrics);
  // The same writes by an independent route. A field the theme forgets still holds the marker in
  // style but a value in expected, so missing writes are caught as well as extra ones.
  WriteExpected(expected, palette, metrics);

  // Compared as bytes: the marker is no valid bool, so no field is read.
  const auto* got = reinterpret_cast<const unsigned char*>(&style);
  const auto* want = reinterpret_cast<const unsigned char*>(&expected);
  for (std::size_t i = 0; i < sizeof style; ++i) {
    // ASSERT stops at the first wrong byte instead of reporting each of them. To find a colour,
    // subtract the offset of Colors and divide by 16, the size of an ImVec4: 40 bytes past it is
    // colour 2, component z.
    ASSERT_EQ(got[i], want[i]) << "byte " << i << " of ImGuiStyle (colours start at "
                                       << offsetof(ImGuiStyle, Colors) << ")";
  }
}

TEST(StyleDiffersTest, SeesAChangeInAnyPaletteOrMetricsFloatOnly) {
  const UIStyle base;
  // The baseline must compare equal to itself, or the checks for a difference below would prove
  // nothing.
  EXPECT_FALSE(StyleDiffers(base, base));

  for (std::size_t i = 0; i < kPaletteFloats; ++i) {
    // Starts from a fresh copy each round, so exactly one float differs and a field left out of
    // the comparison cannot hide behind an earlier change.
    UIStyle changed = base;
    // bit_cast returns a copy, so the edited array has to be cast back into the record before the
    // change counts.
    auto floats = std::bit_cast<std::array<float, kPaletteFloats>>(changed.palette);
    floats[i] += 0.25f;
    changed.palette = std::bit_cast<Palette>(floats);
    EXPECT_TRUE(StyleDiffers(base, changed)) << "palette float " << i;
  }
  for (std::size_t i = 0; i < kMetricsFloats; ++i) {
    UIStyle changed = base;
    auto floats = std::bit_cast<std::array<float, kMetricsFloats>>(changed.metrics);
    // A step of 0.25 is large enough to survive rounding even on the bigger metrics: 80 becomes
    // 80.25.
    floats[i] += 0.25f;
    changed.metrics = std::bit_cast<Metrics>(floats);
    EXPECT_TRUE(StyleDiffers(base, changed)) << "metrics float " << i;
  }
  // Overlays read their own part every frame; it needs no re-apply.
  UIStyle overlay_only = base;
  overlay_only.overlay_style.toast_title.x = 0.0f;
  overlay_only.overlay_style.level_colors[3].w = 0.0f;
  // A true result here would mean that overlay edits trigger a needless rewrite of the ImGui
  // style.
  EXPECT_FALSE(StyleDiffers(base, overlay_only));
}

}  // namespace
}  // namespace tov::ui
