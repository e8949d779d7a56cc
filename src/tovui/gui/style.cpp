// The theme's palette and metrics as Dear ImGui style values.
//
// Palette fields are matched to style colours by name, not by position: the
// palette keeps its own order (the modal dim colour early, the collapsed title
// before the active one), and a table keyed by ImGuiCol_ makes each pairing
// checkable at a glance. Colours not in the table keep whatever the style
// held, so ImGui's own choices for the tab overlines, the text cursor and the
// drag-and-drop target stay in force.
#include "gui/style.h"

#include <array>
#include <bit>

namespace tov::ui {
namespace {

struct ColourSlot {
  ImGuiCol colour;
  ImVec4 Palette::*field;
};

// ImGuiCol_Button is absent: it combines `accent` with `button_alpha`.
// ImGuiCol_ChildBg is absent: child windows are always see-through.
// The six reader-only colours (white_translucent, green, amber, red, sky_blue,
// dark_yellow) have no style colour of that name and are not listed.
constexpr ColourSlot kColourSlots[] = {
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
// With Button and ChildBg, 54 style colours are written.
static_assert(std::size(kColourSlots) + 2 == 54);

template <std::size_t N, typename T>
std::array<float, N> Floats(const T& record) noexcept {
  static_assert(sizeof(T) == N * sizeof(float));
  return std::bit_cast<std::array<float, N>>(record);
}

// Float by float, so that 0 and -0 count as equal and a NaN always counts as a
// change (re-applying is harmless; missing a change is not).
template <std::size_t N>
bool FloatsDiffer(const std::array<float, N>& a, const std::array<float, N>& b) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (a[i] != b[i]) return true;
  }
  return false;
}

}  // namespace

void ApplyDefaultStyle(ImGuiStyle& style, const Palette& palette, const Metrics& metrics) {
  style.WindowRounding = metrics.window_rounding;
  style.ScrollbarRounding = metrics.scrollbar_rounding;
  // Tabs share the scrollbar's corners so both follow one setting.
  style.TabRounding = metrics.scrollbar_rounding;
  style.FrameRounding = metrics.frame_rounding;
  style.ChildRounding = metrics.child_rounding;
  style.PopupRounding = metrics.popup_rounding;
  style.GrabRounding = metrics.grab_rounding;
  style.WindowBorderSize = metrics.window_border_size;
  style.WindowPadding = metrics.window_padding;
  style.ItemSpacing = metrics.item_spacing;
  style.FramePadding = metrics.frame_padding;

  ImVec4* colours = style.Colors;
  colours[ImGuiCol_Button] =
      ImVec4(palette.accent.x, palette.accent.y, palette.accent.z, palette.button_alpha);
  colours[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
  for (const ColourSlot& slot : kColourSlots) colours[slot.colour] = palette.*slot.field;
}

bool StyleDiffers(const UIStyle& a, const UIStyle& b) noexcept {
  return FloatsDiffer(Floats<kPaletteFloats>(a.palette), Floats<kPaletteFloats>(b.palette)) ||
         FloatsDiffer(Floats<kMetricsFloats>(a.metrics), Floats<kMetricsFloats>(b.metrics));
}

}  // namespace tov::ui
