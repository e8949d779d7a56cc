// What the achievement unit tests share: a GUI host with real frames on a manual clock,
// the overlay context the achievement dialogs read, a scripted provider, and ways to
// read back what a frame showed (its texts, windows and draw lists).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "achievement_provider.h"
#include "dialogs/overlay_registry.h"
#include "error_matchers.h"
#include "gui/gui_host.h"
#include "gui/style.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "system/ui_system.h"
#include "texture_sink.h"
#include "tov/base/clock.h"
#include "tov/ui/dialog.h"

namespace tov::test {

/// Starts capturing the text every later dialog of the frame renders.
struct TextCaptureStart final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    ImGui::LogToBuffer();
    return true;
  }
};

/// Ends the capture and keeps what it got.
struct TextCaptureEnd final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    text = g.LogBuffer.empty() ? std::string() : std::string(g.LogBuffer.c_str());
    ImGui::LogFinish();
    return true;
  }
  std::string text;
};

/// Runs a test's code inside a frame, where the font and its size are set.
struct InFrame final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    if (run) run();
    run = nullptr;
    return true;
  }
  std::function<void()> run;
};

/// The colour `colour` as a draw list stores it.
inline ImU32 Packed(const ImVec4& colour) { return ImGui::ColorConvertFloat4ToU32(colour); }

/// A GUI host on a 1920 x 1080 display, with the context and provider the dialogs read.
class AchievementGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
    ASSERT_THAT(made, test::Succeeds());
    host_ = std::move(*made);
    host_->SetDisplay(1920, 1080, 1.0f);
    context_.ui_system = &system_;
    context_.achievements = &current_;
    context_.title_attachment = &attachment_;
  }
  void TearDown() override {
    // Dialogs that hold icons go before the host's context does.
    host_->Clear();
    host_.reset();
  }

  /// One frame, textures answered.
  ImDrawData* Frame() {
    ImDrawData* data = host_->Frame();
    AnswerTextureRequests(data);
    return data;
  }
  /// Runs frames until `done()` holds, for at most `limit` of real time (icons are
  /// fetched on another thread); whether it came to hold.
  template <class Done>
  bool FramesUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  /// One frame with `dialog` drawn between a text capture start and end; the text it rendered.
  std::string FrameText() {
    host_->Remove(&capture_start_);
    host_->Remove(&capture_end_);
    // The capture starts before every dialog on screen and ends after them.
    std::vector<ui::GuiHost::Entry> entries = host_->entries;
    host_->entries.clear();
    host_->entries.push_back({&capture_start_, 1'000'000});
    host_->entries.insert(host_->entries.end(), entries.begin(), entries.end());
    host_->entries.push_back({&capture_end_, 1'000'001});
    Frame();
    host_->Remove(&capture_start_);
    host_->Remove(&capture_end_);
    return capture_end_.text;
  }

  /// Runs `read` with the host's context current.
  template <class Read>
  auto InHost(Read&& read) {
    ui::ScopedGuiContext scope(host_->context);
    return read();
  }
  /// The window of that name, or null.
  ImGuiWindow* Window(const char* name) {
    return InHost([&] { return ImGui::FindWindowByName(name); });
  }
  /// The user textures registered with the host's context.
  int UserTextureCount() {
    return InHost([] { return ImGui::GetCurrentContext()->UserTextures.Size; });
  }
  /// Vertices of `list` drawn in `colour`.
  static std::vector<ImDrawVert> VerticesIn(const ImDrawList* list, ImU32 colour) {
    std::vector<ImDrawVert> found;
    if (list == nullptr) return found;
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col == colour) found.push_back(v);
    }
    return found;
  }

  ManualClock clock_;  // before the host: it reads the clock when created
  ui::UISystem system_;
  FakeAchievementProvider provider_;
  ui::IAchievementProvider* current_ = &provider_;
  std::uint64_t attachment_ = 1;
  ui::OverlayContext context_;
  TextCaptureStart capture_start_;
  TextCaptureEnd capture_end_;
  std::unique_ptr<ui::GuiHost> host_;
};

}  // namespace tov::test
