// GuiHost: real ImGui frames over scripted dialogs and input, read back
// from the host's ImGui context.
#include "gui/gui_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "error_matchers.h"
#include "gui/key_map.h"
#include "gui_context_scope.h"
#include "imgui_internal.h"
#include "input_events.h"
#include "log_capture.h"
#include "texture_sink.h"
#include "tov/base/clock.h"
#include "tov/base/log.h"
#include "tov/hid/keys.h"

namespace {

using tov::test::AnswerTextureRequests;
using tov::test::Char;
using tov::test::FailsWith;
using tov::test::Key;
using tov::test::Mouse;
using tov::test::Touch;
using tov::ui::DialogBase;
using tov::ui::GuiHost;
using tov::ui::IDialog;
using tov::ui::InputEvent;
using tov::ui::InputEventType;
using tov::ui::ScopedGuiContext;
using tov::ui::WindowEvent;
using tov::ui::WindowEventKind;

// Everything the dialogs of a test did, in order.
using Journal = std::vector<std::string>;

// A dialog whose Draw runs a script and which records its calls and its destruction.
class ScriptedDialog : public DialogBase {
 public:
  using Script = std::function<bool(ScriptedDialog&)>;
  // Name and script are moved in, but the journal is held by reference and the destructor writes
  // to it, so the journal has to outlive the dialog. An overlay created without a script draws
  // nothing and stays open.
  ScriptedDialog(std::string name, Journal& journal, Script script = {})
      : name(std::move(name)), journal(journal), script(std::move(script)) {}
  // Leaves the moment of destruction in the journal, so a test can compare it with the draws
  // around it. Entries keep their order, which is how the tests prove that nothing is destroyed
  // before the last dialog of a frame has drawn.
  ~ScriptedDialog() override { journal.push_back(name + " destroyed"); }
  bool Draw(ImGuiIO&) override {
    journal.push_back(name + " draw");
    // The result is what the host acts on: true keeps the dialog open, false asks the host to
    // close it. It is kept in a local so that the second journal entry can be written before
    // returning.
    bool keep = script ? script(*this) : true;
    // Touches the object after the script: a dialog destroyed by its own
    // script would show up here under AddressSanitizer.
    journal.push_back(name + " drawn");
    return keep;
  }
  // The expected journals hold a "close" entry where Draw returned false and none after Remove,
  // CloseOwned or Clear. Together with the "destroyed" entry this tells a dialog that closed
  // itself from one that was taken away.
  void OnClose() override { journal.push_back(name + " close"); }

  std::string name;
  Journal& journal;
  Script script;
};

// Records what the host tells the driver.
struct DriverCalls {
  // Each call is appended rather than overwriting a flag, so a test sees repeated or superfluous
  // notices too. For example {true, false} means on once and off once, while {true, true} would be
  // a notice told twice.
  std::vector<bool> text_input;
  std::vector<bool> mouse_capture;
  std::string clipboard;
  std::vector<std::string> clipboard_writes;
  int clipboard_reads = 0;
};

// The four callables hold a reference to calls and the host may use them until it is destroyed, as
// its teardown can switch the capture or text input off. The DriverCalls must therefore outlive
// the host; the fixture declares calls_ before host_ for this.
tov::Result<std::unique_ptr<GuiHost>> MakeHost(DriverCalls& calls) {
  return GuiHost::Create([&calls](bool on) { calls.text_input.push_back(on); },
                         [&calls](bool on) { calls.mouse_capture.push_back(on); },
                         [&calls] {
                           ++calls.clipboard_reads;
                           return calls.clipboard;
                         },
                         [&calls](std::string_view text) {
                           // Behaves like a real clipboard: what is written becomes what the next
                           // read returns, while the list beside it keeps every write in order.
                           calls.clipboard = std::string(text);
                           calls.clipboard_writes.emplace_back(text);
                         });
}

// A host beside an "outer" context that is current throughout, as another
// ImGui user of the same thread would have it.
class GuiHostTest : public tov::test::ImGuiContextTest {
 protected:
  // Keeps a second ImGui context current from here to the end of the test. Creating the host must
  // leave that context current and must have made a separate one of its own, which is checked
  // before any test body runs.
  void SetUp() override {
    outer_ = OwnContext();
    auto made = MakeHost(calls_);
    ASSERT_THAT(made, ::tov::test::Succeeds());
    host_ = std::move(*made);
    EXPECT_EQ(ImGui::GetCurrentContext(), outer_);
    ASSERT_NE(host_->context, nullptr);
    ASSERT_NE(host_->context, outer_);
    // At scale 1 a window pixel equals an ImGui unit, so tests that leave the display alone can
    // compare the coordinates they send with ImGui's positions directly. Tests of the scaling call
    // SetDisplay again.
    host_->SetDisplay(800, 600, 1.0f);
    // count_ starts at -1, a value no number of open dialogs can have, so a counter that was never
    // written is not mistaken for zero dialogs.
    host_->SetCountOut(&count_);
  }

  // Destroys the host while the journal, the driver record and the overlays still exist, and
  // checks that destruction leaves the outer context current. Tests that change the current
  // context must put outer_ back before they end, or this check fails.
  void TearDown() override {
    host_.reset();
    EXPECT_EQ(ImGui::GetCurrentContext(), outer_);
  }

  // One frame as the presenter runs it; the outer context stays current.
  ImDrawData* RunFrame() {
    // Plays the presenter's part: draw, check the caller's context, then answer the texture
    // requests as a renderer would. Without the answer the font atlas would still be waiting for
    // its texture in the next frame. The result is null when no dialog is open.
    ImDrawData* draw_data = host_->Frame();
    EXPECT_EQ(ImGui::GetCurrentContext(), outer_);
    AnswerTextureRequests(draw_data);
    return draw_data;
  }

  // Runs `read` with the host's context current.
  template <class Read>
  auto InHost(Read&& read) {
    // The scope makes the host's context current for the duration of the call and puts the former
    // one back on return, so a test can use ImGui functions that work on the current context. The
    // auto return type hands the result out as a copy, even where the callable returns a
    // reference.
    ScopedGuiContext scope(host_->context);
    return read();
  }

  // Reads the IO straight from the host's context, so no context switch is needed. It shows what
  // the frames have processed so far; input that is still queued is not in it until a frame or
  // Settle has run.
  ImGuiIO& HostIO() { return host_->context->IO; }

  // Runs frames until ImGui has taken every queued input event (it hands them to its
  // frames a few at a time), so that its IO shows where the input left it.
  void Settle() {
    // Runs no frame at all when the queue is already empty. The bound of 16 turns a queue that
    // does not drain into a failed expectation instead of an endless loop.
    for (int i = 0; i < 16 && !host_->context->InputEventsQueue.empty(); ++i) RunFrame();
    EXPECT_TRUE(host_->context->InputEventsQueue.empty());
  }
  // The queued input events of one type, oldest first.
  std::vector<ImGuiInputEvent> Queued(ImGuiInputEventType type) const {
    // Returns copies, so the events can still be compared after later frames have emptied the
    // queue. It must be called before Settle, which consumes what it looks for.
    std::vector<ImGuiInputEvent> events;
    for (const ImGuiInputEvent& event : host_->context->InputEventsQueue) {
      if (event.Type == type) events.push_back(event);
    }
    return events;
  }

  // A dialog owned by the test, shown as overlays are.
  ScriptedDialog& Overlay(std::string name, ScriptedDialog::Script script = {}) {
    // The dialogs are held by pointer, so the reference returned here stays valid when the vector
    // grows for further overlays. The overlay is not shown yet; the test passes it to Show itself.
    overlays_.push_back(std::make_unique<ScriptedDialog>(std::move(name), journal_, std::move(script)));
    return *overlays_.back();
  }
  // A dialog handed to the host.
  ScriptedDialog* Adopted(std::string name, ScriptedDialog::Script script = {}) {
    auto dialog = std::make_unique<ScriptedDialog>(std::move(name), journal_, std::move(script));
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. It is
    // valid until the host destroys the dialog, so after a removal outside a frame it may not be
    // used any more.
    ScriptedDialog* raw = dialog.get();
    host_->Adopt(std::move(dialog));
    return raw;
  }

  tov::ManualClock clock_;  // before the host: the host reads it when created
  ImGuiContext* outer_ = nullptr;
  DriverCalls calls_;
  Journal journal_;
  std::atomic<std::int32_t> count_{-1};
  std::vector<std::unique_ptr<ScriptedDialog>> overlays_;  // outlive the host (declared before it)
  std::unique_ptr<GuiHost> host_;
};

// ---------------------------------------------------------------------------
// Contexts

TEST_F(GuiHostTest, EveryOperationRestoresTheCallersContext) {
  // The operations run in the order listed, and several need what an earlier one set up: Show and
  // Adopt give Frame and the input calls an open dialog, and the final Clear leaves the host empty
  // for the second pass.
  ScriptedDialog& overlay = Overlay("overlay");
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"GetStyle", [&] { EXPECT_EQ(&host_->GetStyle(), &host_->context->Style); }},
      {"GetIO", [&] { EXPECT_EQ(&host_->GetIO(), &host_->context->IO); }},
      {"GetFontAtlas", [&] { EXPECT_EQ(host_->GetFontAtlas(), host_->context->IO.Fonts); }},
      {"Show", [&] { host_->Show(&overlay); }},
      {"Adopt", [&] { Adopted("adopted"); }},
      {"Frame", [&] { AnswerTextureRequests(host_->Frame()); }},
      {"OnInput key", [&] {
         InputEvent event = Key(InputEventType::KeyDown, 'A');
         host_->OnInput(event);
       }},
      {"OnInput mouse", [&] {
         InputEvent event = Mouse(InputEventType::MouseDown, 5, 5);
         host_->OnInput(event);
       }},
      {"OnTouch", [&] { host_->OnTouch(Touch(3, tov::ui::kTouchDown, 1, 1)); }},
      {"ResetInput", [&] { host_->ResetInput(); }},
      {"Remove", [&] { host_->Remove(&overlay); }},
      {"CloseOwned", [&] { host_->CloseOwned(); }},
      {"Show again", [&] { host_->Show(&overlay); }},
      {"Clear", [&] { host_->Clear(); }},
  };
  // Once with an outer context current and once with none.
  for (ImGuiContext* current : {outer_, static_cast<ImGuiContext*>(nullptr)}) {
    for (const auto& [name, operation] : operations) {
      // Set again before each operation, so one that leaves the wrong context behind fails under
      // its own name and does not make the following ones fail as well.
      ImGui::SetCurrentContext(current);
      operation();
      EXPECT_EQ(ImGui::GetCurrentContext(), current) << name;
    }
  }
  ImGui::SetCurrentContext(nullptr);
  host_.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "destructor";
  // TearDown compares the current context with outer_, so it has to be current again although the
  // host is already gone.
  ImGui::SetCurrentContext(outer_);
}

// Here the context to be destroyed is also the one to restore. Putting it back would leave ImGui
// pointing at freed memory, so the destructor must end with no current context.
TEST_F(GuiHostTest, DestroyingTheHostWhileItsContextIsCurrentLeavesNone) {
  ImGui::SetCurrentContext(host_->context);
  host_.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  ImGui::SetCurrentContext(outer_);
}

TEST_F(GuiHostTest, EachDialogDrawsWithTheHostsContextEvenIfAnotherSwitchedAway) {
  std::vector<ImGuiContext*> seen;
  Overlay("switcher", [&](ScriptedDialog&) {
    seen.push_back(ImGui::GetCurrentContext());
    // Leaves the wrong context current on purpose and does not undo it. The next dialog still has
    // to find the host's context, so selecting it once at the start of the frame is not enough.
    ImGui::SetCurrentContext(outer_);
    return true;
  });
  Overlay("next", [&](ScriptedDialog&) {
    seen.push_back(ImGui::GetCurrentContext());
    return true;
  });
  for (auto& dialog : overlays_) host_->Show(dialog.get());
  ASSERT_NE(RunFrame(), nullptr);
  EXPECT_EQ(seen, (std::vector<ImGuiContext*>{host_->context, host_->context}));
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(GuiHostTest, CreationConfiguresIOAndTheBaseFont) {
  ImGuiIO& io = HostIO();
  // With no file name ImGui neither loads nor saves its window settings, so the host leaves no ini
  // file in the working folder.
  EXPECT_EQ(io.IniFilename, nullptr);
  // The flag makes ImGui ask for texture creation and updates through the draw data, and those are
  // the requests AnswerTextureRequests answers after each frame.
  EXPECT_NE(io.BackendFlags & ImGuiBackendFlags_RendererHasTextures, 0);
  ImGuiPlatformIO& platform = host_->context->PlatformIO;
  // The platform callbacks are plain functions and reach the host through these pointers. They
  // hold its address, so the host has to stay where it was created; handing it around in a
  // unique_ptr keeps that true.
  EXPECT_EQ(platform.Platform_ClipboardUserData, host_.get());
  EXPECT_EQ(platform.Platform_ImeUserData, host_.get());

  ImFontAtlas* atlas = host_->GetFontAtlas();
  ASSERT_EQ(atlas->Fonts.Size, 1);
  ASSERT_GE(atlas->Sources.Size, 1);  // the system's fonts are merged after it
  const ImFontConfig& base = atlas->Sources[0];
  EXPECT_TRUE(base.PixelSnapH);
  EXPECT_EQ(base.OversampleH, 1);
  EXPECT_EQ(base.OversampleV, 1);
  EXPECT_FLOAT_EQ(base.SizePixels, 10.0f);
  ASSERT_NE(base.GlyphRanges, nullptr);
  // Glyph ranges are pairs of first and last character, both included, ended by a zero. This one
  // covers the single range 0x20 to 0xFF, that is ASCII from the space on and Latin-1.
  EXPECT_EQ(base.GlyphRanges[0], 0x0020);
  EXPECT_EQ(base.GlyphRanges[1], 0x00FF);
  EXPECT_EQ(base.GlyphRanges[2], 0);
  EXPECT_DOUBLE_EQ(host_->tick_frequency, static_cast<double>(tov::Clock::GetHostTickFrequency()));
  // The manual clock does not move by itself, so the tick taken at creation still equals the
  // present time here. This is the point from which the first frame's DeltaTime is measured.
  EXPECT_EQ(host_->last_tick, static_cast<std::uint64_t>(clock_.Now()));
  EXPECT_EQ(host_->next_id, 1u);
  EXPECT_EQ(host_->draw_index, -1);
  EXPECT_EQ(host_->touch_pointer, -1);
}

TEST_F(GuiHostTest, BaseFontRendersInAFrame) {
  Overlay("text", [](ScriptedDialog&) {
    ImGui::Begin("Text##test");
    ImGui::TextUnformatted("Hello");
    ImGui::End();
    return true;
  });
  host_->Show(overlays_.back().get());
  RunFrame();  // a new window stays hidden on its first frame while ImGui measures it
  ImDrawData* draw_data = RunFrame();
  ASSERT_NE(draw_data, nullptr);
  EXPECT_GT(draw_data->TotalVtxCount, 0);
  ImFont* font = host_->GetFontAtlas()->Fonts[0];
  ImFontBaked* baked = InHost([&] { return font->GetFontBaked(10.0f); });
  ASSERT_NE(baked, nullptr);
  // Glyphs are loaded as they are drawn, so H is present because the text above contains it. A
  // font that was merely registered but not used in the frame would fail here.
  EXPECT_TRUE(InHost([&] { return baked->IsGlyphLoaded('H'); }));
  // A second frame finds the atlas answered and asks for nothing new.
  draw_data = RunFrame();
  ASSERT_NE(draw_data, nullptr);
  for (ImTextureData* texture : *draw_data->Textures) EXPECT_EQ(texture->Status, ImTextureStatus_OK);
}

// ---------------------------------------------------------------------------
// Frames

TEST_F(GuiHostTest, FrameWithoutDialogsReturnsNothingAndKeepsTheTick) {
  const std::uint64_t tick = host_->last_tick;
  clock_.Advance(1'000'000);
  // Calls the host directly, because there is no draw data to answer. An idle call must neither
  // start an ImGui frame nor move last_tick, although the clock has gone on in the meantime.
  EXPECT_EQ(host_->Frame(), nullptr);
  EXPECT_EQ(host_->last_tick, tick);
  EXPECT_EQ(ImGui::GetCurrentContext(), outer_);
}

TEST_F(GuiHostTest, DeltaTimeFollowsTheHostClock) {
  host_->Show(&Overlay("overlay"));
  // The clock counts nanoseconds: 20,000,000 of them are 0.02 s, the value expected after the
  // frame, and the 5,000,000 further down give 0.005 s.
  clock_.Advance(20'000'000);
  RunFrame();
  EXPECT_FLOAT_EQ(HostIO().DeltaTime, 0.02f);
  RunFrame();  // same tick
  // Two frames on the same tick would give a difference of zero, and ImGui requires a DeltaTime
  // above zero. The host uses a sixtieth of a second in that case.
  EXPECT_FLOAT_EQ(HostIO().DeltaTime, static_cast<float>(1.0 / 60.0));
  clock_.Advance(5'000'000);
  RunFrame();
  EXPECT_FLOAT_EQ(HostIO().DeltaTime, 0.005f);
  EXPECT_EQ(host_->last_tick, static_cast<std::uint64_t>(clock_.Now()));
  // A tick below the last one (a clock that was replaced) counts as one frame at 60 Hz.
  host_->last_tick = static_cast<std::uint64_t>(clock_.Now()) + 1000;
  // last_tick is unsigned and now 1000 ahead of the clock, so a plain subtraction would wrap
  // around to an enormous time. The expected sixtieth shows that the order is checked before
  // subtracting.
  RunFrame();
  EXPECT_FLOAT_EQ(HostIO().DeltaTime, static_cast<float>(1.0 / 60.0));
}

TEST_F(GuiHostTest, DisplaySizeIsTheWindowInScaledUnits) {
  host_->Show(&Overlay("overlay"));
  host_->SetDisplay(1600, 900, 2.0f);
  RunFrame();
  EXPECT_FLOAT_EQ(HostIO().DisplaySize.x, 800.0f);
  EXPECT_FLOAT_EQ(HostIO().DisplaySize.y, 450.0f);
}

TEST_F(GuiHostTest, ScalesNotAboveZeroCountAsOne) {
  // NaN compares false with everything, so a test for scale <= 0 would let it through and the
  // divisions by the scale would spread it. Width and height must be taken over even when the
  // scale is replaced by 1.
  for (float scale : {0.0f, -1.5f, std::numeric_limits<float>::quiet_NaN()}) {
    host_->SetDisplay(640, 480, scale);
    EXPECT_EQ(host_->display_scale, 1.0f) << scale;
    EXPECT_EQ(host_->display_width, 640u);
    EXPECT_EQ(host_->display_height, 480u);
  }
  host_->SetDisplay(640, 480, 1.25f);
  EXPECT_EQ(host_->display_scale, 1.25f);
}

TEST_F(GuiHostTest, DialogClosingOnItsFirstFrameGoesAfterTheOthersDrew) {
  host_->Show(&Overlay("a"));
  Adopted("b", [](ScriptedDialog&) { return false; });
  host_->Show(&Overlay("c"));
  EXPECT_EQ(count_.load(), 3);

  ASSERT_NE(RunFrame(), nullptr);
  // OnClose comes right after b's own draw, but its destruction waits until c has drawn. The list
  // shrinks while the frame runs over it, and c must neither be skipped nor drawn twice because of
  // that.
  EXPECT_EQ(journal_, (Journal{"a draw", "a drawn", "b draw", "b drawn", "b close", "c draw", "c drawn",
                               "b destroyed"}));
  EXPECT_EQ(count_.load(), 2);
  EXPECT_EQ(host_->draw_index, -1);
  EXPECT_TRUE(host_->retired.empty());
  EXPECT_TRUE(host_->owned.empty());

  journal_.clear();
  RunFrame();
  EXPECT_EQ(journal_, (Journal{"a draw", "a drawn", "c draw", "c drawn"}));
}

TEST_F(GuiHostTest, OverlayClosingItselfIsRemovedButNotDestroyed) {
  bool keep = true;
  ScriptedDialog& overlay = Overlay("overlay", [&](ScriptedDialog&) { return keep; });
  host_->Show(&overlay);
  keep = false;
  RunFrame();
  // There is no "destroyed" entry: an overlay belongs to whoever showed it, here the fixture, and
  // the host merely forgets its pointer.
  EXPECT_EQ(journal_, (Journal{"overlay draw", "overlay drawn", "overlay close"}));
  EXPECT_FALSE(host_->Contains(&overlay));
  EXPECT_EQ(count_.load(), 0);
}

TEST_F(GuiHostTest, RemovalsDuringAFrameKeepTheNextDialogsTurn) {
  // Which dialog the middle one removes while it draws, and what the frame must draw.
  struct Case {
    const char* name;
    int victim;  // 0 first (already drawn), 1 itself, 2 last (not yet drawn)
    Journal drawn;
  };
  const Case cases[] = {
      {"already drawn", 0, {"a", "b", "c"}},
      {"itself", 1, {"a", "b", "c"}},
      {"not yet drawn", 2, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clear comes first because it destroys the two dialogs left by the previous case, and their
    // "destroyed" entries would otherwise end up in this case's journal.
    host_->Clear();
    journal_.clear();
    std::vector<ScriptedDialog*> dialogs;
    const std::string names[] = {"a", "b", "c"};
    const std::string victim_gone = names[c.victim] + " destroyed";
    dialogs.push_back(Adopted("a"));
    // Captures dialogs by reference since c is added to it only after this script is made. The
    // script refers to locals of this iteration, and b survives it in two of the cases, so no
    // frame may run after the iteration until Clear or the teardown has removed b.
    dialogs.push_back(Adopted("b", [&, victim = c.victim](ScriptedDialog&) {
      host_->Remove(dialogs[victim]);
      // Nothing is destroyed while the frame runs.
      EXPECT_EQ(std::count(journal_.begin(), journal_.end(), victim_gone), 0);
      // In the case "itself" b has already been taken out of the list at this point, yet its code
      // goes on and returns true. The host must neither put it back nor touch a destroyed object.
      return true;
    }));
    dialogs.push_back(Adopted("c"));
    RunFrame();
    Journal drawn;
    for (const std::string& line : journal_) {
      // Cuts the six characters of " drawn", so "a drawn" becomes "a". Entries ending in " draw"
      // or " destroyed" do not match, which leaves one name per completed draw.
      if (line.ends_with(" drawn")) drawn.push_back(line.substr(0, line.size() - 6));
    }
    EXPECT_EQ(drawn, c.drawn);
    // The removed dialog went last, after every dialog had drawn.
    ASSERT_FALSE(journal_.empty());
    EXPECT_EQ(journal_.back(), victim_gone);
    EXPECT_EQ(count_.load(), 2);
  }
}

TEST_F(GuiHostTest, RemoveWithTheIdOfAnEarlierShowingDoesNothing) {
  ScriptedDialog& overlay = Overlay("overlay");
  // Each showing gets an id, and showing an open dialog again returns the same id without a second
  // entry. The id lets a caller remove exactly the showing it started.
  const std::uint64_t first = host_->Show(&overlay);
  EXPECT_EQ(host_->Show(&overlay), first);  // already open: same entry
  host_->Remove(&overlay, first);
  EXPECT_FALSE(host_->Contains(&overlay));
  const std::uint64_t second = host_->Show(&overlay);
  EXPECT_NE(second, first);
  // The stale id belongs to the showing that ended above. A late removal with it must not close
  // the newer showing of the same dialog, which is why the address alone does not decide.
  host_->Remove(&overlay, first);
  EXPECT_TRUE(host_->Contains(&overlay));
  EXPECT_EQ(count_.load(), 1);
  host_->Remove(&overlay, second);
  EXPECT_FALSE(host_->Contains(&overlay));
  EXPECT_EQ(count_.load(), 0);
  host_->Remove(&overlay, 0);  // not open: nothing
  EXPECT_EQ(count_.load(), 0);
}

TEST_F(GuiHostTest, CounterFollowsEveryChange) {
  host_->Show(&Overlay("a"));
  EXPECT_EQ(count_.load(), 1);
  ScriptedDialog* adopted = Adopted("b");
  EXPECT_EQ(count_.load(), 2);
  std::atomic<std::int32_t> other{-1};
  // The new counter gets the current number at once, without waiting for the next change: two
  // dialogs are open, so the -1 becomes 2.
  host_->SetCountOut(&other);
  EXPECT_EQ(other.load(), 2);
  host_->Remove(adopted);
  EXPECT_EQ(other.load(), 1);
  EXPECT_EQ(journal_, (Journal{"b destroyed"}));  // outside a frame: at once
  // The destructor writes 0 to the counter it was given last. That counter is a local of this
  // test, so the host has to go before the test returns; left to TearDown it would write to a
  // variable that no longer exists.
  host_.reset();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(count_.load(), 2);  // the old counter is no longer written
}

TEST_F(GuiHostTest, CloseOwnedLeavesOverlaysOpen) {
  host_->Show(&Overlay("overlay"));
  Adopted("prompt");
  Adopted("toast");
  host_->CloseOwned();
  EXPECT_EQ(journal_, (Journal{"prompt destroyed", "toast destroyed"}));
  EXPECT_TRUE(host_->Contains(overlays_[0].get()));
  EXPECT_EQ(count_.load(), 1);
  EXPECT_TRUE(host_->owned.empty());
}

TEST_F(GuiHostTest, CloseOwnedFromADrawKeepsTheClosingDialogsAliveUntilTheFrameEnds) {
  // The closer removes itself and "other" in the middle of the frame. The overlay still gets its
  // turn, "other" is no longer drawn, and both closed dialogs are destroyed after the overlay has
  // drawn.
  Adopted("closer", [&](ScriptedDialog&) {
    host_->CloseOwned();
    return true;  // the dialog still runs after CloseOwned returned
  });
  host_->Show(&Overlay("overlay"));
  Adopted("other");
  ASSERT_NE(RunFrame(), nullptr);
  EXPECT_EQ(journal_, (Journal{"closer draw", "closer drawn", "overlay draw", "overlay drawn", "closer destroyed",
                               "other destroyed"}));
  EXPECT_EQ(count_.load(), 1);
  EXPECT_TRUE(host_->owned.empty());
  EXPECT_TRUE(host_->retired.empty());

  journal_.clear();
  RunFrame();
  EXPECT_EQ(journal_, (Journal{"overlay draw", "overlay drawn"}));
}

TEST_F(GuiHostTest, CloseOwnedFromADrawThatThenAsksToClose) {
  Adopted("closer", [&](ScriptedDialog&) {
    host_->CloseOwned();
    // Asks to close a dialog that CloseOwned has already taken out of the list. The journal must
    // show one "close" and one "destroyed" for it; handling the request as a second removal would
    // count or destroy it twice.
    return false;
  });
  Adopted("other");
  ASSERT_NE(RunFrame(), nullptr);
  EXPECT_EQ(journal_, (Journal{"closer draw", "closer drawn", "closer close", "closer destroyed", "other destroyed"}));
  EXPECT_EQ(count_.load(), 0);
}

TEST_F(GuiHostTest, ClearFromADrawDefersDestructionToTheFrameEnd) {
  Adopted("clearer", [&](ScriptedDialog&) {
    // Clear empties the very list the frame is walking. The running dialog must stay alive until
    // its script has returned, and "other" goes without having drawn.
    host_->Clear();
    return true;
  });
  Adopted("other");
  RunFrame();
  EXPECT_EQ(journal_, (Journal{"clearer draw", "clearer drawn", "clearer destroyed", "other destroyed"}));
  EXPECT_EQ(count_.load(), 0);
}

TEST_F(GuiHostTest, AThrowingDrawLeavesTheHostUsable) {
  bool fail = true;
  host_->Show(&Overlay("thrower", [&](ScriptedDialog&) {
    ImGui::Begin("Half##test");
    // Leaves between Begin and End, so ImGui's window stack is unbalanced when the exception
    // passes through the host. The later frame, with fail set to false, proves that the host
    // closed the broken frame well enough to start another.
    if (fail) throw std::runtime_error("draw failed");
    ImGui::End();
    return true;
  }));
  // Uses Frame directly since no draw data comes back. The exception must reach the caller, and on
  // the way out the outer context and the idle draw_index of -1 have to be restored.
  EXPECT_THROW(host_->Frame(), std::runtime_error);
  EXPECT_EQ(ImGui::GetCurrentContext(), outer_);
  EXPECT_EQ(host_->draw_index, -1);
  fail = false;
  EXPECT_NE(RunFrame(), nullptr);
}

TEST_F(GuiHostTest, DialogsAreDestroyedByClearAndByTheDestructor) {
  host_->Show(&Overlay("overlay"));
  Adopted("first");
  host_->Clear();
  EXPECT_EQ(journal_, (Journal{"first destroyed"}));
  EXPECT_EQ(count_.load(), 0);
  EXPECT_FALSE(host_->Contains(overlays_[0].get()));
  Adopted("second");
  host_.reset();
  EXPECT_EQ(journal_, (Journal{"first destroyed", "second destroyed"}));
}

// ---------------------------------------------------------------------------
// Text input, clipboard

// A window with one text field that takes the keyboard focus on its first frame.
class TextFieldDialog final : public DialogBase {
 public:
  bool Draw(ImGuiIO&) override {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("Field##test");
    // Focus is requested for a single frame. Asking again each frame would keep restarting the
    // activation of the field instead of leaving it active for typing.
    if (focus) {
      ImGui::SetKeyboardFocusHere();
      focus = false;
    }
    ImGui::InputText("##text", text, sizeof text);
    // These calls describe the item submitted last, so they have to follow InputText directly;
    // another widget in between would make them report that widget's rectangle.
    field_min = ImGui::GetItemRectMin();
    field_max = ImGui::GetItemRectMax();
    line_height = ImGui::GetTextLineHeight();
    ImGui::End();
    return keep_open;
  }
  ImVec2 pos{0, 0};
  bool focus = true;
  bool keep_open = true;
  char text[64] = {};
  ImVec2 field_min, field_max;  // the field's rectangle in Dear ImGui's units
  float line_height = 0.0f;
};

TEST_F(GuiHostTest, TextInputIsReportedAndTurnedOffOnceWhenTheLastDialogCloses) {
  auto owned = std::make_unique<TextFieldDialog>();
  TextFieldDialog* field = owned.get();
  host_->Adopt(std::move(owned));
  // The field becomes active some frames after the focus request, so the loop runs up to five
  // frames and stops at the first notice. Asserting on the whole list also catches a notice sent
  // twice.
  for (int frame = 0; frame < 5 && calls_.text_input.empty(); ++frame) RunFrame();
  ASSERT_EQ(calls_.text_input, std::vector<bool>{true});
  EXPECT_TRUE(host_->text_input_active);
  RunFrame();  // the frame after the field became active wants the keyboard
  EXPECT_TRUE(host_->want_capture_keyboard);
  EXPECT_EQ(calls_.text_input, std::vector<bool>{true});

  // The active field takes what is typed.
  InputEvent key = Key(InputEventType::KeyDown, 'X');
  // Sends the key press and the character separately, as a driver does. The text must be a single
  // "x" afterwards: the character event types it, and the key press must be consumed without
  // typing a second one.
  host_->OnInput(key);
  EXPECT_TRUE(key.handled);
  InputEvent character = Char('x');
  host_->OnInput(character);
  EXPECT_TRUE(character.handled);
  RunFrame();
  EXPECT_STREQ(field->text, "x");

  field->keep_open = false;
  // The dialog returns false in this frame and was the last one open, so the host has to report
  // the end of text input itself; ImGui gets no further frame in which the field could lose its
  // focus.
  RunFrame();
  EXPECT_EQ(calls_.text_input, (std::vector<bool>{true, false}));
  EXPECT_FALSE(host_->text_input_active);

  // A dialog without a text field does not hear about it again.
  host_->Show(&Overlay("overlay"));
  RunFrame();
  RunFrame();
  EXPECT_EQ(calls_.text_input, (std::vector<bool>{true, false}));
}

// The input method's candidate window is placed from the area the host reports: the
// caret's line inside the focused field, in window pixels, at any display scale.
TEST_F(GuiHostTest, TheTextInputAreaFollowsTheFocusedFieldInWindowPixels) {
  struct Case {
    float scale;
    ImVec2 pos;
  };
  for (const Case& c : {Case{1.0f, ImVec2(0, 0)}, Case{2.0f, ImVec2(120, 80)}, Case{1.5f, ImVec2(37, 211)}}) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    std::vector<tov::ui::TextInputRect> areas;
    std::vector<std::int32_t> cursors;
    // The callback refers to the two vectors of this iteration. The next iteration replaces it
    // before running a frame, and the Clear at the end leaves no field that could still report to
    // the old ones.
    host_->on_text_area = [&](const tov::ui::TextInputRect& area, std::int32_t cursor) {
      areas.push_back(area);
      cursors.push_back(cursor);
    };
    host_->SetDisplay(1600, 1200, c.scale);

    // No text field: nothing to place.
    host_->Show(&Overlay("overlay"));
    RunFrame();
    RunFrame();
    EXPECT_TRUE(areas.empty());
    host_->Clear();
    RunFrame();

    auto owned = std::make_unique<TextFieldDialog>();
    TextFieldDialog* field = owned.get();
    field->pos = c.pos;
    host_->Adopt(std::move(owned));
    for (int frame = 0; frame < 5 && areas.empty(); ++frame) RunFrame();
    ASSERT_FALSE(areas.empty()) << "the active field's place was reported";
    RunFrame();
    const tov::ui::TextInputRect first = areas.back();
    // The reported area is in whole pixels while the field's edges need not be: an edge at 45
    // units is 67.5 pixels at scale 1.5. Rounding the limits outwards with floor and ceil accepts
    // either neighbouring pixel.
    EXPECT_GE(first.x, std::floor(field->field_min.x * c.scale));
    EXPECT_LE(first.x, std::ceil(field->field_max.x * c.scale));
    EXPECT_GE(first.y, std::floor(field->field_min.y * c.scale));
    EXPECT_LE(first.y + first.height, std::ceil(field->field_max.y * c.scale));
    EXPECT_NEAR(first.height, field->line_height * c.scale, 1.0);
    EXPECT_GE(first.width, 1);
    EXPECT_EQ(cursors.back(), 0);
    // The same place is not told twice.
    const std::size_t told = areas.size();
    // Two more frames with an unchanged caret must add no report, so the host compares with what
    // it told last. The count taken before them is also the baseline for the report expected after
    // typing.
    RunFrame();
    RunFrame();
    EXPECT_EQ(areas.size(), told);

    // Typing moves the caret to the right along the same line.
    InputEvent character = Char('w');
    host_->OnInput(character);
    RunFrame();
    RunFrame();
    ASSERT_GT(areas.size(), told);
    EXPECT_GT(areas.back().x, first.x);
    EXPECT_EQ(areas.back().y, first.y);

    // Once the field is gone, nothing more is told.
    field->keep_open = false;
    RunFrame();
    const std::size_t after_close = areas.size();
    host_->Show(&Overlay("overlay"));
    RunFrame();
    RunFrame();
    EXPECT_EQ(areas.size(), after_close);
    host_->Clear();
    RunFrame();
  }
}

TEST_F(GuiHostTest, ClipboardGoesThroughTheDriverCallables) {
  calls_.clipboard = "from system";
  std::string read_back;
  host_->Show(&Overlay("clipboard", [&](ScriptedDialog&) {
    // The first frame reads the system's text and then writes "copied"; the second reads that back
    // through the driver. Two reads in total show that each request asks the driver again and that
    // writing does not read.
    read_back = ImGui::GetClipboardText();
    ImGui::SetClipboardText("copied");
    return true;
  }));
  RunFrame();
  EXPECT_EQ(read_back, "from system");
  EXPECT_EQ(calls_.clipboard_writes, std::vector<std::string>{"copied"});
  RunFrame();
  EXPECT_EQ(read_back, "copied");
  EXPECT_EQ(calls_.clipboard_reads, 2);
}

TEST_F(GuiHostTest, AHugeClipboardIsCutAtACharactersStart) {
  // Two-byte characters, so the bound falls inside one of them.
  calls_.clipboard = "x";
  while (calls_.clipboard.size() <= GuiHost::kMaxPasteBytes) calls_.clipboard += "\xC3\xA9";
  std::size_t length = 0;
  bool last_whole = false;
  host_->Show(&Overlay("clipboard", [&](ScriptedDialog&) {
    const std::string_view text = ImGui::GetClipboardText();
    length = text.size();
    last_whole = text.size() >= 2 && text.substr(text.size() - 2) == "\xC3\xA9";
    return true;
  }));
  RunFrame();
  // The text is one byte followed by two-byte characters, so whole characters end at the odd
  // lengths 1, 3, 5 and so on. If the bound is even the cut has to fall one byte before it,
  // otherwise on it, hence the two accepted lengths.
  EXPECT_LE(length, GuiHost::kMaxPasteBytes);
  EXPECT_GE(length, GuiHost::kMaxPasteBytes - 1);
  EXPECT_TRUE(last_whole) << "the paste ends inside a character";
}

TEST(GuiHostClipboardTest, EachHostKeepsTheTextItHandedToItsContext) {
  auto first = GuiHost::Create({}, {}, [] { return std::string("first clipboard"); }, {});
  auto second = GuiHost::Create({}, {}, [] { return std::string("second clipboard"); }, {});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  const char* first_text = nullptr;
  {
    ScopedGuiContext scope((*first)->context);
    // The pointer is borrowed from the host, not copied. Reading the second host's clipboard
    // afterwards must not change what it points to, which would happen if both hosts kept their
    // text in one shared buffer.
    first_text = ImGui::GetClipboardText();
  }
  {
    ScopedGuiContext scope((*second)->context);
    EXPECT_STREQ(ImGui::GetClipboardText(), "second clipboard");
  }
  // ImGui may still use what it borrowed for the first context.
  EXPECT_STREQ(first_text, "first clipboard");
}

TEST(GuiHostClipboardTest, MissingCallablesGiveAnEmptyClipboard) {
  auto made = GuiHost::Create({}, {}, {}, {});
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<GuiHost> host = std::move(*made);
  Journal journal;
  // A starting value that is not empty, so the final comparison proves that the script ran and
  // that the read really returned an empty text.
  std::string read_back = "unchanged";
  ScriptedDialog dialog("clipboard", journal, [&](ScriptedDialog&) {
    ImGui::SetClipboardText("lost");
    read_back = ImGui::GetClipboardText();
    return true;
  });
  host->Show(&dialog);
  AnswerTextureRequests(host->Frame());
  EXPECT_EQ(read_back, "");
  // The dialog is a local declared after the host and is therefore destroyed before it. Clear
  // makes the host drop its pointer first; otherwise its destructor would still hold a dialog that
  // is gone.
  host->Clear();
}

// ---------------------------------------------------------------------------
// Keys and characters

TEST_F(GuiHostTest, EveryMappedKeyReachesImGui) {
  host_->Show(&Overlay("overlay"));
  RunFrame();
  for (const auto& [code, key] : tov::ui::GuiKeyMap()) {
    InputEvent down = Key(InputEventType::KeyDown, code);
    // Each key is pressed and released in frames of its own before the next one starts, so a key
    // that stays down, or a code mapped to the wrong key, is reported for the code that caused it.
    host_->OnInput(down);
    RunFrame();
    EXPECT_TRUE(InHost([k = key] { return ImGui::IsKeyDown(k); })) << "code 0x" << std::hex << code;
    InputEvent up = Key(InputEventType::KeyUp, code);
    host_->OnInput(up);
    RunFrame();
    EXPECT_FALSE(InHost([k = key] { return ImGui::IsKeyDown(k); })) << "code 0x" << std::hex << code;
  }
}

TEST_F(GuiHostTest, ModifierCodesSendTheirModifier) {
  struct Case {
    std::uint16_t code;
    ImGuiKey modifier;
    ImGuiKey key;  // the key the code presses as well, or None
  };
  const Case cases[] = {
      {0xA0, ImGuiMod_Shift, ImGuiKey_None}, {0xA1, ImGuiMod_Shift, ImGuiKey_None},
      {0x10, ImGuiMod_Shift, ImGuiKey_LeftShift}, {0xA2, ImGuiMod_Ctrl, ImGuiKey_None},
      {0x11, ImGuiMod_Ctrl, ImGuiKey_LeftCtrl}, {0xA5, ImGuiMod_Alt, ImGuiKey_None},
      {0x12, ImGuiMod_Alt, ImGuiKey_LeftAlt}, {0x5B, ImGuiMod_Super, ImGuiKey_None},
      {0x5C, ImGuiMod_Super, ImGuiKey_None},
  };
  // Every sided key is checked for each code, not just the expected one. The general codes 0x10,
  // 0x11 and 0x12 press the left key along with the modifier, while the other codes in the table
  // must press none of the eight.
  const ImGuiKey sided[] = {ImGuiKey_LeftShift, ImGuiKey_RightShift, ImGuiKey_LeftCtrl,  ImGuiKey_RightCtrl,
                            ImGuiKey_LeftAlt,   ImGuiKey_RightAlt,   ImGuiKey_LeftSuper, ImGuiKey_RightSuper};
  host_->Show(&Overlay("overlay"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
    InputEvent down = Key(InputEventType::KeyDown, c.code);
    host_->OnInput(down);
    RunFrame();
    InHost([&] {
      EXPECT_TRUE(ImGui::IsKeyDown(c.modifier));
      // Compares the whole set of modifiers, so a code that sets a second modifier besides its own
      // fails as well.
      EXPECT_EQ(ImGui::GetIO().KeyMods, static_cast<ImGuiKeyChord>(c.modifier));
      for (ImGuiKey key : sided) EXPECT_EQ(ImGui::IsKeyDown(key), key == c.key) << ImGui::GetKeyName(key);
    });
    InputEvent up = Key(InputEventType::KeyUp, c.code);
    host_->OnInput(up);
    RunFrame();
    InHost([&] {
      EXPECT_FALSE(ImGui::IsKeyDown(c.modifier));
      EXPECT_EQ(ImGui::GetIO().KeyMods, static_cast<ImGuiKeyChord>(ImGuiMod_None));
    });
  }
}

// A character reaches ImGui in any case, but it is the GUI's (handled) only while ImGui
// wants the keyboard: a dialog without a text field (a toast, the debug read-out) leaves
// typing to the title.
// ImGui's characters are 32-bit: every code point reaches it, emoji included; 0 (no
// character) and values past the last code point do not.
TEST_F(GuiHostTest, OnlyCharactersFromOneTo0x10FFFFReachImGui) {
  host_->Show(&Overlay("overlay"));
  RunFrame();  // ImGui does not want the keyboard: no text field
  ASSERT_FALSE(HostIO().WantCaptureKeyboard);
  struct Case {
    std::uint32_t character;
    bool given;
  };
  const Case cases[] = {{0, false},       {1, true},          {'a', true},        {0x3042, true},
                        {0xFFFF, true},    {0x10000, true},    {0x1F600, true},    {0x10FFFF, true},
                        {0x110000, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    // No frame runs inside this loop, so the queue keeps growing and each character is judged by
    // the change in size: one more for 0x10FFFF, none for 0x110000. Looking at the last entry
    // alone could mistake the previous character for this one.
    const int queued = host_->context->InputEventsQueue.Size;
    InputEvent event = Char(c.character);
    host_->OnInput(event);
    EXPECT_FALSE(event.handled) << c.character;
    ASSERT_EQ(host_->context->InputEventsQueue.Size, queued + (c.given ? 1 : 0)) << c.character;
    if (c.given) {
      const ImGuiInputEvent& last = host_->context->InputEventsQueue.back();
      EXPECT_EQ(last.Type, ImGuiInputEventType_Text);
      EXPECT_EQ(last.Text.Char, c.character);
    }
  }
}

TEST_F(GuiHostTest, KeysAreNotHandledWhileImGuiDoesNotWantTheKeyboard) {
  host_->Show(&Overlay("overlay"));
  RunFrame();
  InputEvent event = Key(InputEventType::KeyDown, tov::hid::kKeyF3);
  host_->OnInput(event);
  EXPECT_FALSE(event.handled);
}

TEST_F(GuiHostTest, NothingReachesImGuiWhileNoDialogIsOpen) {
  InputEvent key = Key(InputEventType::KeyDown, 'A');
  InputEvent character = Char('a');
  InputEvent press = Mouse(InputEventType::MouseDown, 10, 10);
  host_->OnInput(key);
  host_->OnInput(character);
  host_->OnInput(press);
  host_->OnTouch(Touch(1, tov::ui::kTouchDown, 5, 5));
  EXPECT_FALSE(key.handled);
  EXPECT_FALSE(character.handled);
  // An empty queue matters as much as the unhandled events: anything stored now would be played
  // back to the first dialog that opens later.
  EXPECT_EQ(host_->context->InputEventsQueue.Size, 0);
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_EQ(host_->touch_pointer, -1);
  EXPECT_TRUE(calls_.mouse_capture.empty());
}

// ---------------------------------------------------------------------------
// Mouse and touch

TEST_F(GuiHostTest, MousePositionIsDividedByTheScale) {
  host_->Show(&Overlay("overlay"));
  host_->SetDisplay(1600, 1200, 2.0f);
  // At scale 2 the pixel position 300,100 becomes 150,50 in ImGui's units, and the wheel's 40,60
  // becomes 20,30. The wheel distance itself is no position and stays 1.5.
  InputEvent move = Mouse(InputEventType::MouseMove, 300, 100);
  host_->OnInput(move);
  InputEvent wheel = Mouse(InputEventType::MouseWheel, 40, 60);
  wheel.wheel = 1.5f;
  host_->OnInput(wheel);
  host_->OnInput(wheel);
  const std::vector<ImGuiInputEvent> moves = Queued(ImGuiInputEventType_MousePos);
  ASSERT_EQ(moves.size(), 2u) << "the second wheel turn is where the first one was";
  EXPECT_FLOAT_EQ(moves[0].MousePos.PosX, 150.0f);
  EXPECT_FLOAT_EQ(moves[0].MousePos.PosY, 50.0f);
  EXPECT_FLOAT_EQ(moves[1].MousePos.PosX, 20.0f);
  EXPECT_FLOAT_EQ(moves[1].MousePos.PosY, 30.0f);
  const std::vector<ImGuiInputEvent> turns = Queued(ImGuiInputEventType_MouseWheel);
  ASSERT_EQ(turns.size(), 2u) << "each turn counts";
  for (const ImGuiInputEvent& turn : turns) {
    EXPECT_FLOAT_EQ(turn.MouseWheel.WheelY, 1.5f);
    EXPECT_FLOAT_EQ(turn.MouseWheel.WheelX, 0.0f);
  }
  Settle();
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 20.0f);
  EXPECT_FLOAT_EQ(HostIO().MousePos.y, 30.0f);
}

TEST_F(GuiHostTest, MouseCaptureOnFirstButtonDownAndLastUp) {
  host_->Show(&Overlay("overlay"));
  auto send = [&](InputEventType type, std::uint8_t button) {
    InputEvent event = Mouse(type, 10, 20, button);
    host_->OnInput(event);
  };
  // The capture begins with the first button and ends with the last. With buttons 0 and 1 down,
  // letting go of 0 changes nothing and letting go of 1 gives the single false; repeated presses
  // and releases of the same button add no calls.
  send(InputEventType::MouseDown, 0);
  EXPECT_EQ(calls_.mouse_capture, std::vector<bool>{true});
  send(InputEventType::MouseDown, 0);  // already down
  send(InputEventType::MouseDown, 1);
  // This button is not tracked, so it neither starts a capture nor counts as held. Its release
  // further down must likewise not end the capture that button 1 still needs.
  send(InputEventType::MouseDown, 2);  // not a GUI button
  EXPECT_EQ(calls_.mouse_capture, std::vector<bool>{true});
  Settle();
  EXPECT_TRUE(HostIO().MouseDown[0]);
  EXPECT_TRUE(HostIO().MouseDown[1]);
  EXPECT_FALSE(HostIO().MouseDown[2]);
  send(InputEventType::MouseUp, 0);
  EXPECT_EQ(calls_.mouse_capture, std::vector<bool>{true});
  send(InputEventType::MouseUp, 0);  // already up
  send(InputEventType::MouseUp, 2);
  EXPECT_EQ(calls_.mouse_capture, std::vector<bool>{true});
  send(InputEventType::MouseUp, 1);
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
  Settle();
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_FALSE(HostIO().MouseDown[1]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 10.0f);
}

TEST_F(GuiHostTest, ASecondFingerTakesOverAndTheFirstIsIgnoredAfterwards) {
  using tov::ui::kTouchDown;
  using tov::ui::kTouchMoved;
  using tov::ui::kTouchUp;
  host_->Show(&Overlay("overlay"));
  host_->SetDisplay(800, 600, 2.0f);
  host_->OnTouch(Touch(1, kTouchDown, 100, 100));
  EXPECT_EQ(host_->touch_pointer, 1);
  Settle();
  EXPECT_TRUE(HostIO().MouseDown[0]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 50.0f);

  // The second finger lands while the first is still down. The emulated button stays pressed and
  // the position jumps to 200 / 2 = 100; from here on the host follows pointer 2.
  host_->OnTouch(Touch(2, kTouchDown, 200, 40));
  EXPECT_EQ(host_->touch_pointer, 2);
  Settle();
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 100.0f);
  host_->OnTouch(Touch(1, kTouchMoved, 300, 300));
  host_->OnTouch(Touch(1, kTouchUp, 300, 300));
  EXPECT_EQ(host_->touch_pointer, 2);
  EXPECT_TRUE(host_->context->InputEventsQueue.empty()) << "the first finger is ignored";
  EXPECT_TRUE(HostIO().MouseDown[0]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 100.0f);

  host_->OnTouch(Touch(2, kTouchMoved, 220, 60));
  Settle();
  EXPECT_FLOAT_EQ(HostIO().MousePos.y, 30.0f);
  // The lift is at 240,80 pixels, so 120,40 in ImGui's units. The pointer is released at once, but
  // the mouse may not leave yet: clear_mouse_pos postpones that, so that the release still happens
  // over the widget under the finger.
  host_->OnTouch(Touch(2, kTouchUp, 240, 80));
  EXPECT_EQ(host_->touch_pointer, -1);
  EXPECT_TRUE(host_->clear_mouse_pos);
  // Touch never captures the mouse.
  EXPECT_TRUE(calls_.mouse_capture.empty());

  // The frames see the finger arrive where it lifts, then the lift there (a finger has
  // no hover, so they come one frame apart), then the mouse leaves.
  RunFrame();
  EXPECT_FALSE(host_->clear_mouse_pos);
  EXPECT_TRUE(HostIO().MouseDown[0]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 120.0f);
  RunFrame();
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 120.0f);
  Settle();
  // ImGui's mark for "no mouse" is -FLT_MAX in both coordinates. Without it the widget last
  // touched would stay highlighted as if a mouse rested on it.
  EXPECT_EQ(HostIO().MousePos.x, -FLT_MAX);
  EXPECT_EQ(HostIO().MousePos.y, -FLT_MAX);
}

TEST_F(GuiHostTest, TouchEventsWithoutAFollowedFingerAreIgnored) {
  host_->Show(&Overlay("overlay"));
  // A move or lift of a finger that never went down (also with id -1, the "none" value).
  for (std::int32_t pointer : {5, -1}) {
    for (std::uint8_t phase : {tov::ui::kTouchMoved, tov::ui::kTouchUp, tov::ui::kTouchCancelled}) {
      // touch_pointer is -1 while no finger is followed, so comparing ids alone would take a stray
      // event with id -1 for the followed finger. The host has to know separately whether a finger
      // is down.
      host_->OnTouch(Touch(pointer, phase, 70, 80));
      EXPECT_FALSE(HostIO().MouseDown[0]);
      EXPECT_FALSE(host_->clear_mouse_pos);
      EXPECT_NE(HostIO().MousePos.x, 70.0f);
    }
  }
  // Window events of other kinds are no touches, whatever their fields say.
  WindowEvent resized = Touch(1, tov::ui::kTouchDown, 1, 1);
  resized.kind = WindowEventKind::Resized;
  host_->OnTouch(resized);
  EXPECT_EQ(host_->touch_pointer, -1);
}

// Pointer id -1 is a finger like any other once it went down: its lift must let the
// emulated button go, and other fingers must not be mistaken for it.
TEST_F(GuiHostTest, AFingerWithIdMinusOneIsFollowedLikeAnyOther) {
  using tov::ui::kTouchCancelled;
  using tov::ui::kTouchDown;
  using tov::ui::kTouchMoved;
  using tov::ui::kTouchUp;
  struct Step {
    std::int32_t pointer;
    std::uint8_t phase;
    float x;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool button_down;      // the emulated left button afterwards
    bool clear_mouse_pos;  // a lift asked for the mouse to leave after the frame
    float mouse_x;
  };
  const Case cases[] = {
      {"down then up", {{-1, kTouchDown, 10}, {-1, kTouchUp, 12}}, false, true, 12},
      {"down then cancelled", {{-1, kTouchDown, 10}, {-1, kTouchCancelled, 14}}, false, true, 14},
      {"down then moved", {{-1, kTouchDown, 10}, {-1, kTouchMoved, 30}}, true, false, 30},
      {"another finger's lift is not ours", {{-1, kTouchDown, 10}, {4, kTouchUp, 50}}, true, false, 10},
      {"a second finger takes over from -1",
       {{-1, kTouchDown, 10}, {6, kTouchDown, 20}, {-1, kTouchUp, 90}},
       true,
       false,
       20},
      {"-1 takes over from another finger",
       {{6, kTouchDown, 20}, {-1, kTouchDown, 10}, {6, kTouchUp, 90}, {-1, kTouchUp, 11}},
       false,
       true,
       11},
  };
  host_->Show(&Overlay("overlay"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may end with a finger still down, such as "down then moved". Resetting drops that
    // finger and the queue, so the next case starts with nothing followed.
    host_->ResetInput();
    for (const Step& step : c.steps) host_->OnTouch(Touch(step.pointer, step.phase, step.x, 5));
    // Flag and queue are read before Settle, because the first frame clears the flag and the
    // frames consume the queue. In the last case the lift of 6 at 90 is ignored and the lift of -1
    // leaves the position at 11.
    EXPECT_EQ(host_->clear_mouse_pos, c.clear_mouse_pos);
    const std::vector<ImGuiInputEvent> moves = Queued(ImGuiInputEventType_MousePos);
    ASSERT_FALSE(moves.empty());
    EXPECT_FLOAT_EQ(moves.back().MousePos.PosX, c.mouse_x) << "the followed finger's last place";
    Settle();
    EXPECT_EQ(InHost([] { return ImGui::IsMouseDown(ImGuiMouseButton_Left); }), c.button_down)
        << "the frames see the button as the touches left it";
  }
  EXPECT_TRUE(calls_.mouse_capture.empty()) << "touch never captures the mouse";

  // A real mouse taking over from a followed -1 lets its button go too.
  host_->OnTouch(Touch(-1, kTouchDown, 10, 10));
  InputEvent move = Mouse(InputEventType::MouseMove, 40, 40);
  host_->OnInput(move);
  host_->OnTouch(Touch(-1, kTouchUp, 10, 10));
  Settle();
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 40.0f) << "the finger is no longer followed";
  EXPECT_FALSE(host_->clear_mouse_pos);
}

TEST_F(GuiHostTest, CancelledTouchLiftsTheButton) {
  host_->Show(&Overlay("overlay"));
  host_->OnTouch(Touch(4, tov::ui::kTouchDown, 10, 10));
  host_->OnTouch(Touch(4, tov::ui::kTouchCancelled, 12, 12));
  EXPECT_EQ(host_->touch_pointer, -1);
  EXPECT_TRUE(host_->clear_mouse_pos);
  Settle();
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_EQ(HostIO().MousePos.x, -FLT_MAX);
}

TEST_F(GuiHostTest, MouseMoveWhileATouchIsFollowedReleasesTheEmulatedButton) {
  host_->Show(&Overlay("overlay"));
  host_->OnTouch(Touch(7, tov::ui::kTouchDown, 10, 10));
  host_->OnTouch(Touch(7, tov::ui::kTouchUp, 10, 10));
  EXPECT_TRUE(host_->clear_mouse_pos);
  host_->OnTouch(Touch(8, tov::ui::kTouchDown, 10, 10));
  InputEvent move = Mouse(InputEventType::MouseMove, 50, 60);
  // The move has two leftovers to undo: finger 8 still holds the emulated button, and the lift of
  // finger 7 has asked for the mouse to leave after the next frame. If that request survived, the
  // frame would throw away the new position 50,60.
  host_->OnInput(move);
  EXPECT_EQ(host_->touch_pointer, -1);
  EXPECT_FALSE(host_->clear_mouse_pos);
  Settle();
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_FLOAT_EQ(HostIO().MousePos.x, 50.0f);
  EXPECT_TRUE(calls_.mouse_capture.empty());
}

TEST_F(GuiHostTest, TouchDownTakesTheMouseFromAHeldButton) {
  host_->Show(&Overlay("overlay"));
  InputEvent press = Mouse(InputEventType::MouseDown, 10, 10, 1);
  host_->OnInput(press);
  ASSERT_EQ(calls_.mouse_capture, std::vector<bool>{true});
  // The finger replaces the mouse completely: held button 1 is released and its capture ended,
  // then the emulated button 0 goes down without a capture of its own. Otherwise button 1 would
  // stay held under the finger.
  host_->OnTouch(Touch(1, tov::ui::kTouchDown, 30, 30));
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
  Settle();
  EXPECT_FALSE(HostIO().MouseDown[1]);
  EXPECT_TRUE(HostIO().MouseDown[0]);  // the finger's emulated button
}

TEST_F(GuiHostTest, ResetInputForgetsEverything) {
  host_->Show(&Overlay("overlay"));
  InputEvent key = Key(InputEventType::KeyDown, 'Q');
  host_->OnInput(key);
  RunFrame();
  ASSERT_TRUE(InHost([] { return ImGui::IsKeyDown(ImGuiKey_Q); }));
  InputEvent press = Mouse(InputEventType::MouseDown, 10, 10);
  host_->OnInput(press);
  // Set by hand, since this overlay opens no window that would make ImGui want the mouse or
  // keyboard. The reset has to clear both, or later input would be treated as the GUI's.
  host_->want_capture_mouse = true;
  host_->want_capture_keyboard = true;

  // Input given to ImGui since the last frame is still queued; so is a wheel turn.
  InputEvent held = Key(InputEventType::KeyDown, tov::hid::kKeyCtrl);
  host_->OnInput(held);
  InputEvent wheel = Mouse(InputEventType::MouseWheel, 10, 10);
  wheel.wheel = 2.0f;
  host_->OnInput(wheel);
  ASSERT_GT(host_->context->InputEventsQueue.Size, 0);

  host_->ResetInput();
  EXPECT_EQ(host_->context->InputEventsQueue.Size, 0) << "queued events would replay when the GUI opens again";
  EXPECT_EQ(HostIO().MouseWheel, 0.0f);
  RunFrame();
  EXPECT_FALSE(InHost([] { return ImGui::IsKeyDown(ImGuiKey_LeftCtrl) || ImGui::GetIO().KeyCtrl; }));
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
  EXPECT_EQ(HostIO().MousePos.x, -FLT_MAX);
  EXPECT_FALSE(HostIO().MouseDown[0]);
  EXPECT_FALSE(InHost([] { return ImGui::IsKeyDown(ImGuiKey_Q); }));
  EXPECT_FALSE(host_->want_capture_mouse);
  EXPECT_FALSE(host_->want_capture_keyboard);

  // With a finger followed, the button is the finger's: no capture to end.
  host_->OnTouch(Touch(2, tov::ui::kTouchDown, 5, 5));
  host_->ResetInput();
  // The list is unchanged: the finger never started a capture, so the second reset must not report
  // the end of one.
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
  EXPECT_EQ(host_->touch_pointer, -1);
  EXPECT_FALSE(HostIO().MouseDown[0]);
}

TEST_F(GuiHostTest, RemovingTheLastDialogOutsideAFrameResetsInput) {
  ScriptedDialog& overlay = Overlay("overlay");
  host_->Show(&overlay);
  InputEvent press = Mouse(InputEventType::MouseDown, 10, 10);
  host_->OnInput(press);
  // Stands for an active text field without building one. Outside a frame no later frame will
  // notice that the last dialog has gone, so Remove itself must switch off text input and capture
  // and let go of the button.
  host_->text_input_active = true;
  host_->Remove(&overlay);
  EXPECT_EQ(calls_.text_input, std::vector<bool>{false});
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
  EXPECT_FALSE(HostIO().MouseDown[0]);
}

// ---------------------------------------------------------------------------
// Input within one frame
//
// A driver reports everything that came since the last pump at once. ImGui takes it
// from its event queue a few events per frame, so a press and a release that came
// together still land in two frames, in the order they came.

// A window with a button at a known place (its centre at 60,30); counts the button's
// clicks and the frames in which Ctrl+A was pressed.
struct ClickTarget {
  int clicks = 0;
  int chords = 0;
  // The returned script keeps a pointer to this object and counts into it, so the ClickTarget may
  // not move or go out of scope while the dialog is drawn.
  ScriptedDialog::Script Script() {
    return [this](ScriptedDialog&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(200, 100));
      ImGui::Begin("target", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::SetCursorPos(ImVec2(10, 10));
      // From 10,10 with a size of 100 by 40 the button covers 10 to 110 across and 10 to 50 down.
      // The cases' 150,80 and 180,90 are therefore inside the window but off the button. A click
      // counts on release, provided the press was on it too.
      if (ImGui::Button("hit", ImVec2(100, 40))) ++clicks;
      if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_A)) ++chords;
      ImGui::End();
      return true;
    };
  }
};

TEST_F(GuiHostTest, InputGivenWithinOneFrameReachesImGuiApartAndInOrder) {
  using tov::hid::kKeyCtrl;
  using tov::ui::kTouchDown;
  using tov::ui::kTouchUp;
  constexpr std::uint16_t kLeftCtrl = 0xA2;
  struct Case {
    const char* name;
    std::function<void(GuiHost&)> give;  // all of it before one frame
    int clicks;
    int chords;
    std::vector<bool> mouse_capture;
  };
  auto inputs = [](std::vector<InputEvent> events) {
    // The closure keeps its own copy of the events and is mutable because OnInput takes a
    // non-const reference and marks the event as handled.
    return [events](GuiHost& host) mutable {
      for (InputEvent& event : events) host.OnInput(event);
    };
  };
  auto key = [](InputEventType type, std::uint16_t code) { return Key(type, code); };
  const InputEventType down = InputEventType::KeyDown;
  const InputEventType up = InputEventType::KeyUp;
  const Case cases[] = {
      {"click on the button",
       inputs({Mouse(InputEventType::MouseMove, 60, 30), Mouse(InputEventType::MouseDown, 60, 30),
               Mouse(InputEventType::MouseUp, 60, 30)}),
       1, 0, {true, false}},
      {"click without a move first",
       inputs({Mouse(InputEventType::MouseDown, 60, 30), Mouse(InputEventType::MouseUp, 60, 30)}), 1, 0,
       {true, false}},
      {"double click is two clicks",
       inputs({Mouse(InputEventType::MouseDown, 60, 30), Mouse(InputEventType::MouseUp, 60, 30),
               Mouse(InputEventType::MouseDown, 60, 30), Mouse(InputEventType::MouseUp, 60, 30)}),
       2, 0, {true, false, true, false}},
      {"press on the button, release off it",
       inputs({Mouse(InputEventType::MouseDown, 60, 30), Mouse(InputEventType::MouseUp, 180, 90)}), 0, 0,
       {true, false}},
      {"click beside the button",
       inputs({Mouse(InputEventType::MouseDown, 150, 80), Mouse(InputEventType::MouseUp, 150, 80)}), 0, 0,
       {true, false}},
      {"tap on the button",
       [](GuiHost& host) {
         host.OnTouch(Touch(3, kTouchDown, 60, 30));
         host.OnTouch(Touch(3, kTouchUp, 60, 30));
       },
       1, 0, {}},
      {"Ctrl+A", inputs({key(down, kKeyCtrl), key(down, 'A'), key(up, 'A'), key(up, kKeyCtrl)}), 0, 1, {}},
      {"left Ctrl+A", inputs({key(down, kLeftCtrl), key(down, 'A'), key(up, 'A'), key(up, kLeftCtrl)}), 0, 1, {}},
      {"Ctrl let go before A", inputs({key(down, kKeyCtrl), key(up, kKeyCtrl), key(down, 'A'), key(up, 'A')}), 0, 0,
       {}},
      {"A before Ctrl", inputs({key(down, 'A'), key(up, 'A'), key(down, kKeyCtrl), key(up, kKeyCtrl)}), 0, 0, {}},
  };
  ClickTarget target;
  host_->Show(&Overlay("target", target.Script()));
  RunFrame();
  RunFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target.clicks = target.chords = 0;
    calls_.mouse_capture.clear();
    c.give(*host_);
    // Compared before any frame has run: the host tells the driver while the events come in,
    // although ImGui sees them later. A double click therefore gives true, false, true, false at
    // once.
    EXPECT_EQ(calls_.mouse_capture, c.mouse_capture);
    Settle();
    // One frame beyond the empty queue, so that widgets have also been drawn with the final state
    // before the counts are compared.
    RunFrame();
    EXPECT_EQ(target.clicks, c.clicks);
    EXPECT_EQ(target.chords, c.chords);
    EXPECT_FALSE(InHost([] { return ImGui::IsAnyMouseDown() || ImGui::GetIO().KeyCtrl; })) << "all let go";
    host_->ResetInput();
    RunFrame();
  }
}

TEST_F(GuiHostTest, EveryKindOfInputIsQueuedInTheOrderGiven) {
  host_->Show(&Overlay("overlay"));
  RunFrame();
  InputEvent move = Mouse(InputEventType::MouseMove, 10, 10);
  InputEvent press = Mouse(InputEventType::MouseDown, 10, 10);
  InputEvent key = Key(InputEventType::KeyDown, 'B');
  InputEvent character = Char('b');
  InputEvent wheel = Mouse(InputEventType::MouseWheel, 10, 10);
  wheel.wheel = -1.0f;
  InputEvent release = Mouse(InputEventType::MouseUp, 20, 10);
  // Six events become seven queue entries, and the loss of focus is the eighth. Press and wheel
  // are where the move already was and add no position; the release is at 20 instead of 10, so its
  // position is queued before its button.
  for (InputEvent* event : {&move, &press, &key, &character, &wheel, &release}) host_->OnInput(*event);
  host_->OnFocus(false);
  std::vector<ImGuiInputEventType> types;
  for (const ImGuiInputEvent& event : host_->context->InputEventsQueue) types.push_back(event.Type);
  EXPECT_EQ(types, (std::vector<ImGuiInputEventType>{
                       ImGuiInputEventType_MousePos, ImGuiInputEventType_MouseButton, ImGuiInputEventType_Key,
                       ImGuiInputEventType_Text, ImGuiInputEventType_MouseWheel, ImGuiInputEventType_MousePos,
                       ImGuiInputEventType_MouseButton, ImGuiInputEventType_Focus}));
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
}

TEST_F(GuiHostTest, LosingFocusLetsGoOfAHeldGuiButton) {
  host_->Show(&Overlay("overlay"));
  InputEvent press = Mouse(InputEventType::MouseDown, 10, 10);
  host_->OnInput(press);
  InputEvent key = Key(InputEventType::KeyDown, 'Q');
  host_->OnInput(key);
  Settle();
  ASSERT_TRUE(HostIO().MouseDown[0]);
  // No release follows for a button held when the window loses focus, so the capture must end at
  // this call. Button and key are let go once the frames have processed the event.
  host_->OnFocus(false);
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false}));
  Settle();
  EXPECT_FALSE(InHost([] { return ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsKeyDown(ImGuiKey_Q); }));
  host_->OnFocus(true);
  InputEvent again = Mouse(InputEventType::MouseDown, 10, 10);
  host_->OnInput(again);
  EXPECT_EQ(calls_.mouse_capture, (std::vector<bool>{true, false, true})) << "the next press captures again";
}

// ---------------------------------------------------------------------------
// Logging: teardown failures and the Japanese font

TEST(GuiHostTeardownTest, FailingTeardownStepsAreLoggedAndTheRestRuns) {
  struct Case {
    std::function<void()> fail;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("driver gone"); }, "teardown step failed, driver gone"},
      {[] { throw 42; }, "teardown step failed, unknown exception"},
  };
  for (const Case& c : cases) {
    tov::test::LogCapture log;
    int captures = 0;
    // Throws only when text input is switched off, so creation and input run normally and the
    // failure comes in the teardown. The second callable counts the capture calls: one for the
    // press, one for the release that the teardown must still reach.
    auto made = GuiHost::Create([&](bool on) { if (!on) c.fail(); }, [&](bool) { ++captures; }, {}, {});
    ASSERT_TRUE(made.has_value());
    std::unique_ptr<GuiHost> host = std::move(*made);
    Journal journal;
    auto dialog = std::make_unique<ScriptedDialog>("owned", journal);
    host->Adopt(std::move(dialog));
    InputEvent press = Mouse(InputEventType::MouseDown, 1, 1);
    host->OnInput(press);
    host->text_input_active = true;
    // Besides triggering the failing step, this destroys the owned dialog while the journal still
    // exists. The journal is declared after the host and goes first, so a dialog left to the
    // host's destructor would write into a destroyed journal.
    host->Clear();
    EXPECT_EQ(log.Texts("ui", tov::log::Level::Error), std::vector<std::string>{c.message});
    EXPECT_FALSE(host->text_input_active);
    EXPECT_EQ(captures, 2);  // the input reset still ran
    EXPECT_EQ(journal, Journal{"owned destroyed"});
  }
}

// Runs a test inside a fresh, empty folder, where font files can be made to
// exist, be broken or fail their status check; the host is handed them
// through its font finder instead of the system's.
class GuiHostFontTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's folder. A
    // folder left by an earlier run is removed before use, so each test starts with an empty one.
    folder_ = std::filesystem::temp_directory_path() /
              ("tov_gui_host_font_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up cannot fail a test that
    // has passed.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static tov::Result<std::unique_ptr<GuiHost>> Make(tov::ui::FontChoice fonts) {
    return GuiHost::Create({}, {}, {}, {}, [fonts] { return fonts; });
  }
  tov::ui::FontFile Path(const char* name) const { return {(folder_ / name).string(), 0}; }
  // Any TrueType file stands in for a system font.
  tov::ui::FontFile StandIn(const char* name) const {
    const std::filesystem::path proggy = "/usr/share/fonts/truetype/proggy/ProggyTiny.ttf";
    EXPECT_TRUE(std::filesystem::exists(proggy)) << "fonts-proggy is a build dependency";
    // Without options copy_file refuses to overwrite, so each name can be used once per test. It
    // throws if the source is absent, which ends the test even though the check above merely
    // records a failure.
    std::filesystem::copy_file(proggy, folder_ / name);
    return Path(name);
  }

  std::filesystem::path folder_;
};

constexpr const char* kWarning = "Unable to load Japanese font, JP characters will be boxes";

TEST_F(GuiHostFontTest, NoUsableJapaneseFontIsAWarning) {
#ifndef NDEBUG
  constexpr bool kAsserts = true;
#else
  constexpr bool kAsserts = false;
#endif
  { std::ofstream(folder_ / "broken.ttf") << "not a font"; }
  std::filesystem::create_directories(folder_ / "folder.ttf");
  struct Case {
    const char* what;
    std::optional<tov::ui::FontFile> japanese;
    bool needs_release_build;  // ImGui asserts on a broken font file in builds with assertions
  };
  const Case cases[] = {
      {"none found", std::nullopt, false},
      {"empty path", tov::ui::FontFile{}, false},
      {"missing file", Path("missing.ttf"), false},
      {"a folder", Path("folder.ttf"), false},
      {"not a font", Path("broken.ttf"), true},
  };
  for (const Case& c : cases) {
    // In a build with assertions ImGui would abort the whole test program on the broken file, so
    // this case is left out there and runs when NDEBUG is defined.
    if (c.needs_release_build && kAsserts) continue;
    tov::test::LogCapture log;
    auto made = Make({c.japanese, std::nullopt});
    ASSERT_TRUE(made.has_value()) << c.what;
    EXPECT_EQ(log.Texts("ui", tov::log::Level::Warn), std::vector<std::string>{kWarning}) << c.what;
    // Just the base font is left: a file that could not be used must not stay behind as a
    // half-registered source.
    EXPECT_EQ((*made)->GetFontAtlas()->Sources.Size, 1) << c.what;
  }
}

TEST_F(GuiHostFontTest, JapaneseThenFallbackAreMergedIntoTheBaseFont) {
  const tov::ui::FontFile japanese = StandIn("japanese.ttc");
  const tov::ui::FontFile fallback = StandIn("fallback.ttf");
  tov::test::LogCapture log;
  auto made = Make({japanese, fallback});
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(log.Texts("ui", tov::log::Level::Warn).empty());
  ImFontAtlas* atlas = (*made)->GetFontAtlas();
  ASSERT_EQ(atlas->Fonts.Size, 1);
  ASSERT_EQ(atlas->Sources.Size, 3);
  EXPECT_EQ(atlas->Fonts[0]->Sources.Size, 3);
  for (int i : {1, 2}) {
    const ImFontConfig& merged = atlas->Sources[i];
    EXPECT_TRUE(merged.MergeMode) << i;
    EXPECT_TRUE(merged.PixelSnapH) << i;
    EXPECT_EQ(merged.OversampleH, 1) << i;
    EXPECT_EQ(merged.OversampleV, 1) << i;
    EXPECT_EQ(merged.FontNo, 0) << i;
  }
  const ImFontConfig& jp = atlas->Sources[1];
  EXPECT_FLOAT_EQ(jp.SizePixels, 12.0f);
  // Compares the addresses, not the contents. The host must pass this very array, and the atlas
  // keeps pointing to it, so it has to live as long as the atlas.
  ASSERT_EQ(jp.GlyphRanges, GuiHost::JapaneseGlyphRanges(*atlas));
  // Latin, Hiragana, Katakana, a common ideograph and half-width Katakana.
  for (ImWchar c : {ImWchar('A'), ImWchar(0x3042), ImWchar(0x30A2), ImWchar(0x65E5), ImWchar(0xFF76)}) {
    bool covered = false;
    // Walks the pairs up to the closing zero, both ends included. The ranges overlap nothing of
    // interest here, as one hit is enough: covered stays true once a pair contains the character.
    for (const ImWchar* range = jp.GlyphRanges; range[0] != 0; range += 2) covered |= c >= range[0] && c <= range[1];
    EXPECT_TRUE(covered) << std::hex << c;
  }
  // Latin Extended, Greek and Cyrillic are left to the fallback.
  ASSERT_NE(jp.GlyphExcludeRanges, nullptr);
  for (ImWchar c : {ImWchar(0x0151), ImWchar(0x03A9), ImWchar(0x0416)}) {
    bool excluded = false;
    for (const ImWchar* range = jp.GlyphExcludeRanges; range[0] != 0; range += 2) {
      excluded |= c >= range[0] && c <= range[1];
    }
    EXPECT_TRUE(excluded) << std::hex << c;
  }
  for (const ImWchar* range = jp.GlyphExcludeRanges; range[0] != 0; range += 2) {
    EXPECT_FALSE(0x3042 >= range[0] && 0x3042 <= range[1]) << "Hiragana stays with the Japanese font";
    EXPECT_FALSE('A' >= range[0] && 'A' <= range[1]);
  }
  // The fallback takes whatever its file has, loaded as characters are drawn.
  const ImFontConfig& rest = atlas->Sources[2];
  EXPECT_EQ(rest.GlyphRanges, nullptr);
  EXPECT_FLOAT_EQ(rest.SizePixels, GuiHost::kFallbackFontSize);
}

TEST_F(GuiHostFontTest, WithoutAFallbackTheJapaneseFontKeepsEveryGlyphItHas) {
  const tov::ui::FontFile japanese = StandIn("japanese.ttc");
  // A fallback that was never found and one whose file is missing must give the same result. The
  // exclusions may therefore depend on a fallback that can be used, not on one that was merely
  // named.
  for (const std::optional<tov::ui::FontFile>& fallback :
       {std::optional<tov::ui::FontFile>(), std::optional<tov::ui::FontFile>(Path("missing.ttf"))}) {
    auto made = Make({japanese, fallback});
    ASSERT_TRUE(made.has_value());
    ImFontAtlas* atlas = (*made)->GetFontAtlas();
    ASSERT_EQ(atlas->Sources.Size, 2);
    EXPECT_EQ(atlas->Sources[1].GlyphExcludeRanges, nullptr) << "nothing else would draw its Greek";
  }
}

TEST_F(GuiHostFontTest, AFallbackWithoutAJapaneseFontIsMergedAndTheWarningStays) {
  tov::test::LogCapture log;
  auto made = Make({std::nullopt, StandIn("fallback.ttf")});
  ASSERT_TRUE(made.has_value());
  // A fallback does not replace the Japanese font in the host's eyes, so the warning is still
  // expected, while the fallback itself is merged as the second source.
  EXPECT_EQ(log.Texts("ui", tov::log::Level::Warn), std::vector<std::string>{kWarning});
  ImFontAtlas* atlas = (*made)->GetFontAtlas();
  ASSERT_EQ(atlas->Sources.Size, 2);
  EXPECT_EQ(atlas->Sources[1].GlyphRanges, nullptr);
}

// Font files are mapped, not read whole: a CJK collection read into memory stays resident
// as a whole. The atlas reads the mapping in place (no copy of its own, nothing it would
// free), a file that serves several faces is mapped once, and the mapping goes with the host.
TEST_F(GuiHostFontTest, ScriptFontsAreMappedOncePerFileAndTheRestIsOneWarning) {
  const tov::ui::FontFile shared = StandIn("collection.ttc");
  tov::ui::FontChoice fonts{StandIn("japanese.ttc"), StandIn("fallback.ttf")};
  // Two scripts share one file, a third names a file that does not exist, and one more is listed
  // as missing. The last two end up together in the single warning, and neither adds a source.
  fonts.scripts = {{0, shared}, {5, shared}, {3, Path("gone.ttf")}};
  fonts.missing = {2};
  const auto mapped = [](const std::string& path) {
    // Linux lists each mapped file of the process here with its path. A font read into ordinary
    // memory would not appear, so finding the path proves the mapping and not just that the file
    // was used.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      if (line.find(path) != std::string::npos) return true;
    }
    return false;
  };
  {
    tov::test::LogCapture log;
    auto made = Make(fonts);
    ASSERT_TRUE(made.has_value());
    ImFontAtlas* atlas = (*made)->GetFontAtlas();
    ASSERT_EQ(atlas->Sources.Size, 5) << "base, Japanese, fallback and the two faces that exist";
    for (int i = 1; i < atlas->Sources.Size; ++i) {
      // If the atlas believed it owned the data it would free it with its own allocator, which
      // must not be done with mapped memory. The host keeps the ownership and has to outlast the
      // atlas's use of it.
      EXPECT_FALSE(atlas->Sources[i].FontDataOwnedByAtlas) << i;
      EXPECT_NE(atlas->Sources[i].FontData, nullptr) << i;
    }
    EXPECT_EQ(atlas->Sources[3].FontData, atlas->Sources[4].FontData) << "one mapping for one file";
    // The stand-in is the base font itself, so its letters match at the base font's size.
    EXPECT_FLOAT_EQ(atlas->Sources[3].SizePixels, atlas->Sources[0].SizePixels);
    EXPECT_TRUE(mapped(shared.path));
    EXPECT_EQ(log.Texts("ui", tov::log::Level::Warn),
              std::vector<std::string>{"no font for Thai (fonts-noto-core), Devanagari (fonts-noto-core); "
                                       "those characters show as boxes"});
  }
  EXPECT_FALSE(mapped(shared.path)) << "unmapped with the host";
}

TEST_F(GuiHostFontTest, AStatusFailureOtherThanNotFoundFailsCreation) {
  // A link to itself: the status query fails with "too many levels of links".
  const tov::ui::FontFile loop = Path("loop.ttc");
  // The link's target is its own path, so following it never ends and the query reports an error
  // that does not mean "not found". A missing file leads to a warning, but here the state of the
  // file is unknown and creation fails.
  std::filesystem::create_symlink(loop.path, loop.path);
  struct Case {
    tov::ui::FontChoice fonts;
    const char* names;
  };
  const Case cases[] = {
      {{loop, std::nullopt}, "Japanese font"},
      {{std::nullopt, loop}, "fallback font"},
      {{std::nullopt, std::nullopt, {{1, loop}}}, "Arabic font"},
  };
  for (const Case& c : cases) {
    const tov::test::ImGuiContextScope outer_scope;
    ImGuiContext* outer = outer_scope.Get();
    tov::test::LogCapture log;
    int text_input_calls = 0;
    tov::ui::FontChoice fonts = c.fonts;
    auto made = GuiHost::Create([&](bool) { ++text_input_calls; }, {}, {}, {}, [fonts] { return fonts; });
    EXPECT_THAT(made, FailsWith(tov::ErrorCode::IoError, testing::HasSubstr(c.names)));
    // A creation that fails halfway must clean up like a normal destruction: the caller's context
    // is current again, and the driver hears nothing about text input that was never on.
    EXPECT_EQ(ImGui::GetCurrentContext(), outer);
    EXPECT_TRUE(log.Texts("ui", tov::log::Level::Warn).empty());
    EXPECT_EQ(text_input_calls, 0);
  }
}

// The system's own fonts, as the set-up installs them (IPA Gothic, DejaVu).
TEST(SystemFontsTest, FontconfigFindsAJapaneseAndAFallbackFontThatHaveTheirGlyphs) {
  const tov::ui::FontChoice fonts = tov::ui::FindSystemFonts();
  // Asserted rather than expected, because the paths are read through the optionals below, and
  // dereferencing an empty optional is undefined.
  ASSERT_TRUE(fonts.japanese.has_value()) << "no font for language ja; the set-up installs fonts-ipafont-gothic";
  ASSERT_TRUE(fonts.fallback.has_value()) << "no fallback font; the set-up installs fonts-dejavu-core";
  EXPECT_TRUE(std::filesystem::is_regular_file(fonts.japanese->path)) << fonts.japanese->path;
  EXPECT_TRUE(std::filesystem::is_regular_file(fonts.fallback->path)) << fonts.fallback->path;
}

}  // namespace
