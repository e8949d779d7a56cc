// The SDK's Vulkan renderer on a real device (Mesa's lavapipe), drawing into an image
// that is read back: what it draws where, its texture requests (create, update,
// destroy, and textures no longer listed), its frame slots, and that it runs on a
// thread other than the one whose Dear ImGui context built the frame. With the Khronos
// validation layer installed every test here also fails on a validation error.
#include "tov/render/vulkan_renderer.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gui_context_scope.h"
#include "offscreen_vulkan.h"

namespace tov::render {
namespace {

constexpr std::uint32_t kSize = 64;
constexpr float kClear[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // blue

struct Rgba {
  int r, g, b, a;
};

class VulkanRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    auto made = test::OffscreenVulkan::Create(kSize, kSize, 2);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    target_ = std::move(*made);
    VulkanRendererInfo info;
    info.get_instance_proc_addr = &vkGetInstanceProcAddr;
    info.instance = target_->instance;
    info.physical_device = target_->physical_device;
    info.device = target_->device;
    info.queue_family = target_->queue_family;
    info.queue = target_->queue;
    info.render_pass = target_->render_pass;
    info.frames_in_flight = 2;
    auto renderer = VulkanRenderer::Create(info);
    ASSERT_TRUE(renderer.has_value()) << renderer.error().message;
    renderer_ = std::move(*renderer);

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(kSize), static_cast<float>(kSize));
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.IniFilename = nullptr;
  }
  void TearDown() override {
    if (target_) target_->WaitIdle();
    renderer_.reset();
    if (target_) target_->CloseDevice();  // anything the renderer left on the device is reported now
    if (target_ && target_->validating()) {
      EXPECT_EQ(target_->validation_errors(), 0) << target_->first_validation_error();
    }
    target_.reset();
  }

  // One frame: `draw` adds to the background draw list; the frame is recorded on a thread
  // of its own (as a host's render thread would), submitted and its pixels returned.
  template <class Draw>
  std::vector<std::uint8_t> Frame(Draw draw) {
    ImGui::NewFrame();
    draw(*ImGui::GetBackgroundDrawList());
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    const std::uint32_t slot = slot_++ % 2;
    std::thread render([&] {
      VkCommandBuffer cmd = target_->Begin(slot, kClear);
      renderer_->BeginFrame(cmd, slot, VkExtent2D{kSize, kSize});
      renderer_->SubmitDrawData(data);
      EXPECT_TRUE(target_->End(slot).has_value());
    });
    render.join();
    EXPECT_EQ(renderer_->LastFailure(), VK_SUCCESS);
    return target_->Pixels();
  }

  static Rgba At(const std::vector<std::uint8_t>& pixels, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4u;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  static void ExpectColour(const std::vector<std::uint8_t>& pixels, int x, int y, Rgba want) {
    const Rgba got = At(pixels, x, y);
    EXPECT_NEAR(got.r, want.r, 2) << "at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 2) << "at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 2) << "at " << x << "," << y;
  }

  test::ImGuiContextScope context_;
  std::unique_ptr<test::OffscreenVulkan> target_;
  std::unique_ptr<VulkanRenderer> renderer_;
  std::uint32_t slot_ = 0;
};

// A user texture of one colour, registered with the context as the achievement icons are.
struct SolidTexture {
  explicit SolidTexture(std::array<std::uint8_t, 4> colour, int size = 4) {
    data.Create(ImTextureFormat_RGBA32, size, size);
    Fill(colour);
    ImGui::RegisterUserTexture(&data);
  }
  ~SolidTexture() {
    if (registered) ImGui::UnregisterUserTexture(&data);
  }
  void Fill(std::array<std::uint8_t, 4> colour) {
    for (int i = 0; i < data.Width * data.Height; ++i) std::memcpy(data.Pixels + i * 4, colour.data(), 4);
  }
  void Unregister() {
    ImGui::UnregisterUserTexture(&data);
    registered = false;
  }
  ImTextureData data;
  bool registered = true;
};

TEST_F(VulkanRendererTest, DrawsShapesTexturesAndTextWhereTheDrawDataSays) {
  SolidTexture green({0, 255, 0, 255});
  std::vector<std::uint8_t> pixels = Frame([&](ImDrawList& list) {
    list.AddRectFilled(ImVec2(8, 8), ImVec2(24, 24), IM_COL32(255, 0, 0, 255));
    list.AddImage(green.data.GetTexRef(), ImVec2(32, 8), ImVec2(48, 24));
    list.AddRectFilled(ImVec2(8, 32), ImVec2(24, 48), IM_COL32(255, 255, 255, 128));  // blended over blue
    // Clipped: only its left half may show.
    list.PushClipRect(ImVec2(32, 32), ImVec2(40, 48));
    list.AddRectFilled(ImVec2(32, 32), ImVec2(48, 48), IM_COL32(255, 255, 0, 255));
    list.PopClipRect();
  });
  ExpectColour(pixels, 16, 16, {255, 0, 0, 255});
  ExpectColour(pixels, 40, 16, {0, 255, 0, 255});
  ExpectColour(pixels, 16, 40, {128, 128, 255, 255});
  ExpectColour(pixels, 36, 40, {255, 255, 0, 255});
  ExpectColour(pixels, 44, 40, {0, 0, 255, 255});
  ExpectColour(pixels, 2, 2, {0, 0, 255, 255});
  ExpectColour(pixels, 60, 60, {0, 0, 255, 255});
  // The font atlas and the user texture were made and answered.
  EXPECT_EQ(green.data.Status, ImTextureStatus_OK);
  EXPECT_NE(green.data.GetTexID(), ImTextureID_Invalid);
  EXPECT_EQ(ImGui::GetIO().Fonts->TexData->Status, ImTextureStatus_OK);
  EXPECT_EQ(renderer_->TextureCount(), 2u);

  // Text: white glyphs of the font atlas over the blue.
  pixels = Frame([&](ImDrawList& list) { list.AddText(ImVec2(4, 4), IM_COL32_WHITE, "WWWW"); });
  int white = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 48; ++x) {
      const Rgba p = At(pixels, x, y);
      if (p.r > 200 && p.g > 200 && p.b > 200) ++white;
    }
  }
  EXPECT_GT(white, 10) << "no text drawn";
}

TEST_F(VulkanRendererTest, UpdatesRectanglesOfATexture) {
  SolidTexture icon({255, 0, 0, 255}, 8);
  auto draw = [&](ImDrawList& list) { list.AddImage(icon.data.GetTexRef(), ImVec2(0, 0), ImVec2(64, 64)); };
  std::vector<std::uint8_t> pixels = Frame(draw);
  ExpectColour(pixels, 32, 32, {255, 0, 0, 255});

  // The right half turns green: only that rectangle is sent.
  for (int y = 0; y < 8; ++y) {
    for (int x = 4; x < 8; ++x) {
      std::uint8_t* p = static_cast<std::uint8_t*>(icon.data.GetPixelsAt(x, y));
      p[0] = 0;
      p[1] = 255;
    }
  }
  ImTextureRect rect{4, 0, 4, 8};
  icon.data.Updates.push_back(rect);
  icon.data.UpdateRect = rect;
  icon.data.SetStatus(ImTextureStatus_WantUpdates);
  pixels = Frame(draw);
  EXPECT_EQ(icon.data.Status, ImTextureStatus_OK);
  ExpectColour(pixels, 8, 32, {255, 0, 0, 255});
  ExpectColour(pixels, 56, 32, {0, 255, 0, 255});
}

// A texture that asks to be destroyed, or leaves the list, is freed only once no frame
// still in flight may sample it: with two slots, at the next frame.
TEST_F(VulkanRendererTest, FreesTexturesOnceNoFrameInFlightUsesThem) {
  auto icons = std::make_unique<std::vector<std::unique_ptr<SolidTexture>>>();
  for (int i = 0; i < 5; ++i) icons->push_back(std::make_unique<SolidTexture>(std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  auto nothing = [](ImDrawList&) {};
  (void)Frame(nothing);
  EXPECT_EQ(renderer_->TextureCount(), 6u);  // the five and the font atlas

  (*icons)[0]->Unregister();
  (*icons)[1]->Unregister();
  (void)Frame(nothing);
  // Retired, not freed: the frame before, still in flight, may sample them.
  EXPECT_EQ(renderer_->TextureCount(), 6u);
  (void)Frame(nothing);  // its slot came round: that frame is done
  EXPECT_EQ(renderer_->TextureCount(), 4u);

  // A destroy request, answered once the texture is unused.
  ImTextureData& third = (*icons)[2]->data;
  third.SetStatus(ImTextureStatus_WantDestroy);
  third.UnusedFrames = 0;
  (void)Frame(nothing);
  EXPECT_EQ(third.Status, ImTextureStatus_WantDestroy) << "destroyed while it may still be drawn";
  EXPECT_EQ(renderer_->TextureCount(), 4u);
  third.UnusedFrames = 2;
  (void)Frame(nothing);
  EXPECT_EQ(third.Status, ImTextureStatus_Destroyed);
  EXPECT_EQ(third.GetTexID(), ImTextureID_Invalid);
  EXPECT_EQ(renderer_->TextureCount(), 4u);
  (void)Frame(nothing);
  EXPECT_EQ(renderer_->TextureCount(), 3u);
  // The destructor frees the rest (the validation layer reports any leak at device end).
}

TEST_F(VulkanRendererTest, DrawDataWithoutAFrameOnlyAnswersTextureRequests) {
  SolidTexture icon({0, 255, 0, 255});
  ImGui::NewFrame();
  ImGui::GetBackgroundDrawList()->AddImage(icon.data.GetTexRef(), ImVec2(0, 0), ImVec2(8, 8));
  ImGui::Render();
  renderer_->SubmitDrawData(ImGui::GetDrawData());  // no BeginFrame: nothing to record into
  EXPECT_EQ(icon.data.Status, ImTextureStatus_OK);
  EXPECT_EQ(renderer_->LastFailure(), VK_SUCCESS);
}

TEST(VulkanRendererCreation, RefusesMissingHandlesAndBadFrameCounts) {
  struct Case {
    const char* name;
    void (*spoil)(VulkanRendererInfo&);
  };
  const Case cases[] = {
      {"no loader", [](VulkanRendererInfo& info) { info.get_instance_proc_addr = nullptr; }},
      {"no device", [](VulkanRendererInfo& info) { info.device = VK_NULL_HANDLE; }},
      {"no render pass", [](VulkanRendererInfo& info) { info.render_pass = VK_NULL_HANDLE; }},
      {"no frames", [](VulkanRendererInfo& info) { info.frames_in_flight = 0; }},
      {"too many frames", [](VulkanRendererInfo& info) { info.frames_in_flight = 9; }},
  };
  for (const Case& c : cases) {
    VulkanRendererInfo info;
    info.get_instance_proc_addr = &vkGetInstanceProcAddr;
    info.instance = reinterpret_cast<VkInstance>(1);
    info.physical_device = reinterpret_cast<VkPhysicalDevice>(1);
    info.device = reinterpret_cast<VkDevice>(1);
    info.queue = reinterpret_cast<VkQueue>(1);
    info.render_pass = reinterpret_cast<VkRenderPass>(1);
    c.spoil(info);
    auto made = VulkanRenderer::Create(info);
    ASSERT_FALSE(made.has_value()) << c.name;
    EXPECT_EQ(made.error().code, ErrorCode::InvalidArgument) << c.name;
  }
}

}  // namespace
}  // namespace tov::render
