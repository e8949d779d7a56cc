// The presenter's Vulkan backend: instance, device and surface for the SDL window
// (made for Vulkan: the graphics system says "vulkan"), a swapchain on it that is
// made again when the window's size changes or the surface says it is out of date,
// and the overlays through the SDK's Vulkan renderer.
//
// The picture: the title's picture renderer is OpenGL only, so under Vulkan the
// frame is cleared to a colour of the title's palette (Space still changes it) and
// the caption is not drawn; the overlays are the same as under OpenGL.
//
// Vulkan is reached through the loader SDL opened for the window
// (SDL_Vulkan_GetVkGetInstanceProcAddr); tovhost links no Vulkan library, so it
// starts where there is none. VulkanAvailable asks the system's loader, before the
// window opens, whether there is a device at all, so that the host can fall back to
// OpenGL with a clear message.
//
// Presenting: mailbox or immediate when the surface offers them (paced by the
// presenter's timer), else FIFO (paced by the display). Two frames in flight.
//
// Validation: with TOVHOST_VULKAN_VALIDATION=1 the Khronos validation layer is enabled
// (it must be installed; if it is not, creation fails saying so) and every error it
// reports is logged under "host"; when the render thread ends after any, the
// presenter fails with their count and the first, so the run exits 1.
//
// Threads: Create and the destructor on the main thread; Begin, frames and End on
// the render thread (the frame queue is used there alone).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame_backend.h"
#include "tov/render/vulkan_renderer.h"

struct SDL_Window;

namespace tov::ui {
class IUISystem;
}

namespace tov::demo {

class DemoTitle;

/// Whether the system's Vulkan loader finds a device; Unavailable says why not.
Result<void> VulkanAvailable();

/// See the file comment.
class VulkanFrames final : public FrameBackend {
 public:
  /// Makes the instance, surface and device for `window` (main thread).
  static Result<std::unique_ptr<VulkanFrames>> Create(SDL_Window* window, ui::IUISystem& ui, DemoTitle& title);
  ~VulkanFrames() override;

  Result<void> Begin() override;
  void End() override;
  bool StartVsync() override { return present_mode_ == VK_PRESENT_MODE_FIFO_KHR; }
  Result<std::pair<int, int>> DrawFrame(const FrameRequest& request) override;

  struct Functions;  // the entry points it calls

 private:
  static constexpr std::uint32_t kSlots = 2;
  struct Slot {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    bool submitted = false;
  };
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkSemaphore rendered = VK_NULL_HANDLE;
  };

  VulkanFrames(SDL_Window* window, ui::IUISystem& ui, DemoTitle& title);
  Result<void> Init();
  Result<void> MakeSwapchain(int width, int height);
  void DropSwapchain(VkSwapchainKHR keep_old);
  Result<void> ReadBack(VkCommandBuffer commands, const Image& image);
  Result<void> CopyOut(std::vector<std::uint8_t>& rgb);
  // Fails once the validation layer reported an error.
  Result<void> CheckValidation();
  static VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT types,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

  SDL_Window* window_;
  ui::IUISystem& ui_;
  DemoTitle& title_;
  std::unique_ptr<Functions> vk_;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkSurfaceFormatKHR format_{};
  VkPresentModeKHR present_mode_ = VK_PRESENT_MODE_FIFO_KHR;
  bool readable_ = false;  // swapchain images can be copied from (screenshots)
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  Slot slots_[kSlots];
  std::uint32_t next_slot_ = 0;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkExtent2D extent_{};
  std::vector<Image> images_;
  bool stale_ = false;  // the swapchain no longer fits the surface
  VkBuffer shot_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory shot_memory_ = VK_NULL_HANDLE;
  VkDeviceSize shot_size_ = 0;
  std::unique_ptr<render::VulkanRenderer> overlays_;
  std::atomic<int> validation_errors_{0};
  std::mutex message_lock_;
  std::string first_error_;
};

}  // namespace tov::demo
