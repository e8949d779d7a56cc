// Turns the ui settings into the window the driver is asked to open and
// into the video mode the title is told it runs in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tov/ui/ui_settings.h"
#include "tov/ui/window.h"

namespace tov::gpu {
class IGraphicsSystem;
}

namespace tov::ui {

/// The title a window gets when the `title` setting is empty.
inline constexpr std::string_view kDefaultWindowTitle = "Tolvane";

/// The largest window width or height: the maximum of the window size settings.
inline constexpr std::int32_t kMaxWindowSide = 16384;

/// The size the window should have (each side at most kMaxWindowSide); false when no rule gives a usable size
/// (the outputs then hold the video mode settings as they are).
bool WindowSize(const UISettings& settings, std::int32_t& width, std::int32_t& height);

/// The size the `resolution` setting names, or (0, 0) when it names none.
void ModeSize(const UISettings& settings, std::int32_t& width, std::int32_t& height);

/// The video mode the title sees: the configured mode, or the window's size
/// when neither video mode dimension was configured, clamped to sane limits.
/// "Configured" is judged by the layers the settings hold now.
VideoMode ComputeVideoMode(const UISettings& settings);

/// The same, with the caller's answer to whether the video mode was configured
/// on its own (`mode_configured`): the UI system judges it by the layer that
/// decided the running values, which a run-time write of these restart-only
/// settings does not change.
VideoMode ComputeVideoMode(const UISettings& settings, bool mode_configured);

/// The window title: the `title` setting, or "Tolvane" when it is empty.
std::string WindowTitleText(const UISettings& settings);

/// The request for opening the window, from the current setting values;
/// `graphics` (may be null) decides whether the window is made for Vulkan.
WindowDesc BuildWindowDesc(const UISettings& settings, const gpu::IGraphicsSystem* graphics);

}  // namespace tov::ui
