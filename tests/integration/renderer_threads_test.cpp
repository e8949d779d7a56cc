// The SDK's Vulkan renderer as a presenter uses it: on a thread of its own, drawing the
// module's overlays into a real device's image (Mesa's lavapipe) frame after frame
// while the UI thread pumps and then stops the UI system under it. Its texture requests
// come from the module's own Dear ImGui context on the UI thread; with the validation
// layer installed the test also fails on any error it reports.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "harness.h"
#include "input_events.h"
#include "offscreen_vulkan.h"
#include "tov/hid/keys.h"
#include "tov/render/vulkan_renderer.h"

namespace tov::test {
namespace {

using hid::InputEventType;
using enum hid::VirtualKey;

TEST_F(ModuleTest, VulkanRendererDrawsOnAPresenterThreadWhileTheUISystemStops) {
  auto made = OffscreenVulkan::Create(320, 240, 2);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  std::unique_ptr<OffscreenVulkan> target = std::move(*made);
  render::VulkanRendererInfo info;
  info.get_instance_proc_addr = &vkGetInstanceProcAddr;
  info.instance = target->instance;
  info.physical_device = target->physical_device;
  info.device = target->device;
  info.queue_family = target->queue_family;
  info.queue = target->queue;
  info.render_pass = target->render_pass;
  info.frames_in_flight = 2;
  auto renderer = render::VulkanRenderer::Create(info);
  ASSERT_TRUE(renderer.has_value()) << renderer.error().message;

  ASSERT_NO_FATAL_FAILURE(Boot());
  std::atomic<int> frames{0};
  std::atomic<bool> stop{false};
  VkResult failure = VK_SUCCESS;
  RunBounded("a Vulkan presenter while the UI system stops", [&] {
    ASSERT_TRUE(Start());
    auto journal = FakeUIDriver::Last();
    journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
    journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
    control_->PumpEvents(0);
    ASSERT_TRUE(ui_->HasOpenDialogs()) << "F3 shows the debug overlay";
    TestThread presenter([&] {
      const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      for (std::uint32_t i = 0; !stop.load(); ++i) {
        const std::uint32_t slot = i % 2;
        VkCommandBuffer cmd = target->Begin(slot, clear);
        (*renderer)->BeginFrame(cmd, slot, VkExtent2D{320, 240});
        ui_->RenderOverlays(**renderer);
        if (!target->End(slot)) break;
        frames.fetch_add(1);
      }
      failure = (*renderer)->LastFailure();
    });
    EXPECT_TRUE(PumpUntil([&] { return frames.load() >= 5; }));
    // The presenter keeps rendering while the UI system goes: its RenderOverlays calls
    // return without the sink from then on, and the renderer keeps its images until it goes.
    module_->Stop();
    const int at_stop = frames.load();
    EXPECT_TRUE(PumpUntil([&] { return frames.load() >= at_stop + 3; }));
    stop.store(true);
    PumpAndJoin(presenter, "the Vulkan presenter");
  });
  EXPECT_EQ(failure, VK_SUCCESS);
  EXPECT_GE((*renderer)->TextureCount(), 1u) << "the font atlas was never made";
  target->WaitIdle();
  renderer->reset();  // frees the images of textures the module has dropped with its context
  target->CloseDevice();  // anything left on the device is reported now
  if (target->validating()) {
    EXPECT_EQ(target->validation_errors(), 0) << target->first_validation_error();
  }
}

}  // namespace
}  // namespace tov::test
