// The module's look, as the host sees it through IUISystem::GetTheme: one plain
// record of colours and sizes, and the exported function that turns its palette
// and metrics into Dear ImGui style values.
//
// The record crosses the module boundary (the host reads and edits it through
// GetTheme on the UI thread, and every edit shows from the next GUI frame on:
// palette and metrics through ApplyDefaultStyle, the overlay style as overlays
// read it), so its layout is fixed: every member is a 32-bit float or a group
// of them, and the static_asserts below pin sizes and offsets.
#pragma once

#include <array>
#include <cstddef>

// Dear ImGui's header takes X11's Status macro away (#undef Status); a host that included
// X11 first keeps it.
#pragma push_macro("Status")
#include "imgui.h"
#pragma pop_macro("Status")
#include "tov/base/export.h"

namespace tov::ui {

/// Colours of the dark green theme; most of them become ImGui style colours.
struct Palette {
  ImVec4 accent{0.15f, 0.56f, 0.11f, 1.0f};                    ///< RGB of the button colour.
  float button_alpha = 0.6f;                                   ///< Alpha of the button colour.
  ImVec4 accent_hovered{0.19f, 0.72f, 0.09f, 1.0f};            ///< Hovered button.
  ImVec4 accent_active{0.19f, 0.6f, 0.09f, 1.0f};              ///< Pressed button.
  ImVec4 window_bg{0.0f, 0.06f, 0.0f, 1.0f};                   ///< Window background.
  ImVec4 popup_bg{0.2f, 0.2f, 0.2f, 0.99f};                    ///< Popup, menu and tooltip background.
  ImVec4 text{0.89f, 0.9f, 0.9f, 1.0f};                        ///< Text.
  ImVec4 white_translucent{1.0f, 1.0f, 1.0f, 0.5f};            ///< For readers only; no style colour.
  ImVec4 text_disabled{0.6f, 0.6f, 0.6f, 1.0f};                ///< Disabled text.
  ImVec4 border{0.0f, 0.35f, 0.0f, 1.0f};                      ///< Window and frame borders.
  ImVec4 green{0.4f, 1.0f, 0.4f, 1.0f};                        ///< For readers only; no style colour.
  ImVec4 amber{1.0f, 0.8f, 0.2f, 1.0f};                        ///< For readers only; no style colour.
  ImVec4 red{1.0f, 0.4f, 0.4f, 1.0f};                          ///< For readers only; no style colour.
  ImVec4 sky_blue{0.6f, 0.85f, 1.0f, 1.0f};                    ///< For readers only; no style colour.
  ImVec4 dark_yellow{0.9f, 0.7f, 0.0f, 1.0f};                  ///< For readers only; no style colour.
  ImVec4 border_shadow{0.0f, 0.0f, 0.0f, 0.0f};                ///< Border shadow.
  ImVec4 modal_dim_bg{0.2f, 0.2f, 0.2f, 0.35f};                ///< Screen dimming behind a modal window.
  ImVec4 frame_bg{0.8f, 0.8f, 0.8f, 0.3f};                     ///< Frame (checkbox, input, slider) background.
  ImVec4 frame_bg_hovered{0.9f, 0.8f, 0.8f, 0.4f};             ///< Hovered frame.
  ImVec4 frame_bg_active{0.9f, 0.65f, 0.65f, 0.45f};           ///< Active frame.
  ImVec4 title_bg{0.0f, 0.4f, 0.0f, 1.0f};                     ///< Title bar.
  ImVec4 title_bg_collapsed{0.0f, 0.33f, 0.0f, 1.0f};          ///< Title bar of a collapsed window.
  ImVec4 title_bg_active{0.16f, 0.65f, 0.0f, 1.0f};            ///< Title bar of the focused window.
  ImVec4 menu_bar_bg{0.0f, 0.35f, 0.0f, 1.0f};                 ///< Menu bar.
  ImVec4 scrollbar_bg{0.0f, 0.4f, 0.11f, 0.59f};               ///< Scrollbar track.
  ImVec4 scrollbar_grab{0.0f, 0.68f, 0.0f, 0.68f};             ///< Scrollbar grab.
  ImVec4 scrollbar_grab_hovered{0.0f, 1.0f, 0.15f, 0.62f};     ///< Hovered scrollbar grab.
  ImVec4 scrollbar_grab_active{0.0f, 0.91f, 0.09f, 0.4f};      ///< Dragged scrollbar grab.
  ImVec4 check_mark{0.74f, 0.9f, 0.72f, 0.5f};                 ///< Checkbox tick and radio dot.
  ImVec4 slider_grab{1.0f, 1.0f, 1.0f, 0.3f};                  ///< Slider grab.
  ImVec4 slider_grab_active{0.34f, 0.75f, 0.11f, 1.0f};        ///< Dragged slider grab.
  ImVec4 header{0.0f, 0.4f, 0.0f, 0.71f};                      ///< Header, tree node and selectable.
  ImVec4 header_hovered{0.0f, 0.6f, 0.26f, 0.8f};              ///< Hovered header.
  ImVec4 header_active{0.0f, 0.75f, 0.0f, 0.8f};               ///< Active header.
  ImVec4 separator{0.0f, 0.35f, 0.0f, 1.0f};                   ///< Separator.
  ImVec4 separator_hovered{0.36f, 0.89f, 0.38f, 1.0f};         ///< Hovered separator.
  ImVec4 separator_active{0.13f, 0.5f, 0.11f, 1.0f};           ///< Dragged separator.
  ImVec4 resize_grip{1.0f, 1.0f, 1.0f, 0.3f};                  ///< Window resize grip.
  ImVec4 resize_grip_hovered{1.0f, 1.0f, 1.0f, 0.6f};          ///< Hovered resize grip.
  ImVec4 resize_grip_active{1.0f, 1.0f, 1.0f, 0.9f};           ///< Dragged resize grip.
  ImVec4 tab{0.15f, 0.56f, 0.11f, 0.6f};                       ///< Unselected tab.
  ImVec4 tab_hovered{0.19f, 0.72f, 0.09f, 1.0f};               ///< Hovered tab.
  ImVec4 tab_selected{0.19f, 0.6f, 0.09f, 1.0f};               ///< Selected tab.
  ImVec4 tab_dimmed{0.8f, 0.8f, 0.8f, 0.3f};                   ///< Unselected tab of an unfocused bar.
  ImVec4 tab_dimmed_selected{0.9f, 0.8f, 0.8f, 0.4f};          ///< Selected tab of an unfocused bar.
  ImVec4 plot_lines{1.0f, 1.0f, 1.0f, 1.0f};                   ///< Line plot.
  ImVec4 plot_lines_hovered{0.9f, 0.7f, 0.0f, 1.0f};           ///< Hovered line plot.
  ImVec4 plot_histogram{0.9f, 0.7f, 0.0f, 1.0f};               ///< Histogram and progress bar.
  ImVec4 plot_histogram_hovered{1.0f, 0.6f, 0.0f, 1.0f};       ///< Hovered histogram.
  ImVec4 text_selected_bg{0.0f, 1.0f, 0.0f, 0.21f};            ///< Selected text in an input field.
  ImVec4 table_header_bg{0.19f, 0.19f, 0.2f, 1.0f};            ///< Table header.
  ImVec4 table_border_strong{0.31f, 0.31f, 0.35f, 1.0f};       ///< Outer and header table borders.
  ImVec4 table_border_light{0.23f, 0.23f, 0.25f, 1.0f};        ///< Inner table borders.
  ImVec4 table_row_bg{0.0f, 0.0f, 0.0f, 0.0f};                 ///< Even table rows.
  ImVec4 table_row_bg_alt{1.0f, 1.0f, 1.0f, 0.06f};            ///< Odd table rows.
  ImVec4 text_link{0.26f, 0.59f, 0.98f, 1.0f};                 ///< Hyperlink text.
  ImVec4 tree_lines{0.43f, 0.43f, 0.5f, 0.5f};                 ///< Tree hierarchy lines.
  ImVec4 nav_cursor{0.26f, 0.59f, 0.98f, 1.0f};                ///< Keyboard navigation cursor.
  ImVec4 nav_windowing_highlight{1.0f, 1.0f, 1.0f, 0.7f};      ///< Window highlight while switching windows.
  ImVec4 nav_windowing_dim_bg{0.8f, 0.8f, 0.8f, 0.2f};         ///< Screen dimming while switching windows.
};

/// Sizes: the first ten become ImGui style values, the rest are read by overlays.
struct Metrics {
  float window_rounding = 0.0f;       ///< Style WindowRounding.
  float scrollbar_rounding = 0.0f;    ///< Style ScrollbarRounding and TabRounding.
  float frame_rounding = 0.0f;        ///< Style FrameRounding.
  float child_rounding = 0.0f;        ///< Style ChildRounding.
  float popup_rounding = 0.0f;        ///< Style PopupRounding.
  float grab_rounding = 0.0f;         ///< Style GrabRounding.
  float window_border_size = 1.0f;    ///< Style WindowBorderSize.
  ImVec2 window_padding{8.0f, 8.0f};  ///< Style WindowPadding.
  ImVec2 item_spacing{8.0f, 4.0f};    ///< Style ItemSpacing.
  ImVec2 frame_padding{4.0f, 3.0f};   ///< Style FramePadding.
  float icon_size = 44.0f;            ///< Side of an achievement icon (toast and list).
  float row_rounding = 3.0f;          ///< Corner radius of an unlocked achievement's row highlight.
  float toast_rounding = 6.0f;        ///< Window rounding of the unlock notification.
  float toast_margin = 16.0f;         ///< Notification distance from the right and bottom edges.
  float toast_width = 320.0f;         ///< Notification width.
  float toast_height = 70.0f;         ///< Notification height.
  float toast_offset = 80.0f;         ///< Notification top above the bottom edge, before the margin.
  float footer_height = 30.0f;        ///< Space below the settings overlay's two panes.
  float category_width = 160.0f;      ///< Width of the settings overlay's category pane.
  float bind_button_width = 140.0f;   ///< Width of the settings overlay's key-capture button.
  float editor_width = 160.0f;        ///< Width of a value editor in the settings overlay.
  float achievements_alpha = 0.92f;   ///< Background alpha of the achievements overlay.
  float overlay_alpha = 0.85f;        ///< Background alpha of the console and settings overlay.
  float toast_alpha = 0.88f;          ///< Notification background alpha before it fades.
  float debug_alpha = 0.5f;           ///< Background alpha of the debug overlay.
};

/// Colours and sizes that single overlays read directly while they draw.
struct OverlayStyle {
  ImVec4 achievement_title_unlocked{0.45f, 1.0f, 0.55f, 1.0f};   ///< Marker and name, unlocked.
  ImVec4 achievement_text_unlocked{0.7f, 0.85f, 0.72f, 1.0f};    ///< Description, unlocked.
  ImVec4 achievement_title_locked{0.78f, 0.8f, 0.84f, 1.0f};     ///< Marker and name, locked.
  ImVec4 achievement_text_locked{0.5f, 0.52f, 0.56f, 1.0f};      ///< Description, locked.
  ImVec4 achievement_score{1.0f, 0.82f, 0.3f, 1.0f};             ///< Score totals and per-item score.
  ImVec4 achievement_row_bg{0.16f, 0.3f, 0.18f, 0.55f};          ///< Row highlight, unlocked.
  ImVec4 achievement_summary{0.6f, 0.85f, 1.0f, 1.0f};           ///< The unlocked-count line.
  ImVec4 achievement_progress{0.3f, 0.8f, 0.4f, 1.0f};           ///< The progress bar.
  ImVec4 achievement_icon_unlocked{1.0f, 1.0f, 1.0f, 1.0f};      ///< Icon tint, unlocked.
  ImVec4 achievement_icon_locked{0.45f, 0.45f, 0.45f, 0.8f};     ///< Icon tint, locked.
  ImVec2 achievements_window_padding{14.0f, 12.0f};              ///< Achievements overlay padding.
  ImVec2 achievements_item_spacing{8.0f, 6.0f};                  ///< Achievements overlay spacing.
  ImVec4 toast_text{1.0f, 1.0f, 1.0f, 1.0f};                     ///< Notification text.
  ImVec4 toast_title{1.0f, 0.85f, 0.2f, 1.0f};                   ///< Notification heading.
  /// Console line colour by log level: trace, dev, debug, info, warn, error, critical.
  std::array<ImVec4, 7> level_colors{{
      {0.5f, 0.5f, 0.5f, 1.0f},
      {0.8f, 0.5f, 0.9f, 1.0f},
      {0.4f, 0.9f, 0.9f, 1.0f},
      {1.0f, 1.0f, 1.0f, 1.0f},
      {1.0f, 1.0f, 0.0f, 1.0f},
      {1.0f, 0.4f, 0.4f, 1.0f},
      {1.0f, 0.0f, 0.0f, 1.0f},
  }};
  ImVec4 completion_bg{0.1f, 0.1f, 0.1f, 0.95f};                 ///< Console completion list.
  ImVec4 completion_selected{0.235f, 0.353f, 0.549f, 0.784f};    ///< Selected completion row.
  ImVec4 watermark_text{1.0f, 1.0f, 1.0f, 0.5f};                 ///< Debug overlay watermark.
  ImVec4 conflict_marker{1.0f, 0.8f, 0.2f, 1.0f};                ///< Key bound to several actions.
  /// Setting name colour by apply mode: mode 0, mode 1, modes 2 and 3, any other.
  std::array<ImVec4, 4> apply_mode_colors{{
      {0.4f, 1.0f, 0.4f, 1.0f},
      {1.0f, 1.0f, 0.4f, 1.0f},
      {1.0f, 0.4f, 0.4f, 1.0f},
      {1.0f, 1.0f, 1.0f, 1.0f},
  }};
};

/// Every colour and size the overlays use; owned by the UI system as its theme.
struct UIStyle {
  Palette palette;              ///< Turned into ImGui style colours.
  Metrics metrics;              ///< Partly turned into ImGui style sizes.
  OverlayStyle overlay_style;   ///< Read by the overlays directly.
};

/// Number of floats in a Palette.
inline constexpr std::size_t kPaletteFloats = 237;
/// Number of floats in a Metrics.
inline constexpr std::size_t kMetricsFloats = 28;
/// Number of floats in an OverlayStyle.
inline constexpr std::size_t kOverlayStyleFloats = 112;

static_assert(sizeof(ImVec2) == 2 * sizeof(float) && sizeof(ImVec4) == 4 * sizeof(float));
static_assert(sizeof(Palette) == 948 && sizeof(Palette) == kPaletteFloats * sizeof(float));
static_assert(sizeof(Metrics) == 112 && sizeof(Metrics) == kMetricsFloats * sizeof(float));
static_assert(sizeof(OverlayStyle) == 448 &&
              sizeof(OverlayStyle) == kOverlayStyleFloats * sizeof(float));
static_assert(sizeof(UIStyle) == 1508);
static_assert(offsetof(UIStyle, palette) == 0);
static_assert(offsetof(UIStyle, metrics) == 948);
static_assert(offsetof(UIStyle, overlay_style) == 1060);
// Fields around the one lone float and the last of each part: a misplaced or
// missing field moves one of these.
static_assert(offsetof(Palette, button_alpha) == 16);
static_assert(offsetof(Palette, accent_hovered) == 20);
static_assert(offsetof(Palette, nav_windowing_dim_bg) == 932);
static_assert(offsetof(Metrics, window_padding) == 28);
static_assert(offsetof(Metrics, icon_size) == 52);
static_assert(offsetof(Metrics, debug_alpha) == 108);
static_assert(offsetof(OverlayStyle, achievements_window_padding) == 160);
static_assert(offsetof(OverlayStyle, toast_text) == 176);
static_assert(offsetof(OverlayStyle, level_colors) == 208);
static_assert(offsetof(OverlayStyle, completion_bg) == 320);
static_assert(offsetof(OverlayStyle, apply_mode_colors) == 384);

/// Writes the theme's colours and the first ten metrics into `style`; every
/// other style field keeps its value. Exported by the module library.
/// Threads: any, for a style no other thread uses meanwhile.
TOV_VISIBLE void ApplyDefaultStyle(ImGuiStyle& style, const Palette& palette,
                                   const Metrics& metrics);

}  // namespace tov::ui
