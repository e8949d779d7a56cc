// One GUI frame of a window of 200 rows (a checkbox and a button each) while a game
// controller drives Dear ImGui's navigation, against the same frame without it: the pad's
// D-pad moving the focus ten rows down and up (its stick leaning) against the arrow keys
// making the same moves, and a pad connected but at rest against no pad at all. Both
// figures of each pair, their ratio and the goal: the pad may cost at most 5 % more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "gui/gui_host.h"
#include "imgui.h"
#include "texture_sink.h"
#include "tov/hid/input.h"

namespace {

using namespace tov;

constexpr int kRows = 200;

class RowsDialog final : public ui::DialogBase {
 public:
  bool Draw(ImGuiIO&) override {
    ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(600.0f, 600.0f), ImGuiCond_Always);
    ImGui::Begin("Rows##bench");
    for (int i = 0; i < kRows; ++i) {
      ImGui::PushID(i);
      ImGui::Checkbox("##flag", &flags_[i]);
      ImGui::SameLine();
      ImGui::Button("Press");
      ImGui::PopID();
    }
    ImGui::End();
    return true;
  }

 private:
  bool flags_[kRows] = {};
};

std::unique_ptr<ui::GuiHost> MakeHost() {
  auto made = ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
  if (!made) {
    std::fprintf(stderr, "pad_navigation_bench: no GUI host, %s\n", made.error().message.c_str());
    std::abort();
  }
  (*made)->SetDisplay(1280, 720, 1.0f);
  return std::move(*made);
}

hid::InputEvent Pad(hid::InputEventType type, std::uint8_t button, float value = 0.0f) {
  hid::InputEvent event{};
  event.type = type;
  event.pad = 1;
  event.button = button;
  event.x = value;
  return event;
}

enum class Driver { None, PadAtRest, Pad, Keys };

void Run(benchmark::State& state, Driver driver) {
  std::unique_ptr<ui::GuiHost> gui = MakeHost();
  RowsDialog rows;
  gui->Show(&rows);
  gui->SetGamepadConnected(driver == Driver::Pad || driver == Driver::PadAtRest);
  for (int i = 0; i < 3; ++i) test::AnswerTextureRequests(gui->Frame());
  int frame = 0;
  for (auto _ : state) {
    // Ten rows down, ten up: a press or a release every frame.
    const bool down = (frame / 20) % 2 == 0;
    const bool press = frame % 2 == 0;
    if (driver == Driver::Pad) {
      hid::InputEvent event = Pad(press ? hid::InputEventType::PadButtonDown : hid::InputEventType::PadButtonUp,
                                  down ? hid::kPadDpadDown : hid::kPadDpadUp);
      gui->OnInput(event);
      hid::InputEvent lean = Pad(hid::InputEventType::PadAxis, hid::kPadLeftX, press ? 0.3f : 0.2f);
      gui->OnInput(lean);
    } else if (driver == Driver::Keys) {
      hid::InputEvent event{};
      event.type = press ? hid::InputEventType::KeyDown : hid::InputEventType::KeyUp;
      event.key = down ? 0x28 : 0x26;  // the arrows
      gui->OnInput(event);
    }
    test::AnswerTextureRequests(gui->Frame());
    ++frame;
  }
  gui->Remove(&rows);
}

void BM_PadMovesFrame(benchmark::State& state) { Run(state, Driver::Pad); }
void BM_KeysMoveFrame(benchmark::State& state) { Run(state, Driver::Keys); }
void BM_PadAtRestFrame(benchmark::State& state) { Run(state, Driver::PadAtRest); }
void BM_NoPadFrame(benchmark::State& state) { Run(state, Driver::None); }

}  // namespace

int main(int argc, char** argv) {
  const auto micro = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_PadMovesFrame", BM_PadMovesFrame, "BM_KeysMoveFrame", BM_KeysMoveFrame, 15, micro);
  tov::bench::RegisterPairs("BM_PadAtRestFrame", BM_PadAtRestFrame, "BM_NoPadFrame", BM_NoPadFrame, 15, micro);
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<tov::bench::Row> rows;
  const auto row = [&](const char* metric, const char* ours, const char* baseline, const char* against) {
    rows.push_back({metric, reporter.Time(ours), reporter.Time(baseline), "us", reporter.Ratio(ours, baseline),
                    tov::bench::Goal::RatioAtMost(1.05, against)});
  };
  row("GUI frame, pad moving the focus (vs the arrows)", "BM_PadMovesFrame", "BM_KeysMoveFrame",
      "the arrow keys making the same moves");
  row("GUI frame, pad connected at rest (vs no pad)", "BM_PadAtRestFrame", "BM_NoPadFrame", "no pad");
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
