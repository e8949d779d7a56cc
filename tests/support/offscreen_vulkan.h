// A Vulkan device drawing into an image of its own, no window: what the Vulkan
// renderer's tests and benchmarks render into and read back. It takes the first
// device (Mesa's software driver, lavapipe, here), and with the Khronos validation
// layer present (and TOV_VULKAN_VALIDATION not 0) it enables it and counts the
// errors it reports, so a test can fail on them.
//
// Frames cycle through `slots` command buffers, each with its fence:
//   VkCommandBuffer cmd = target.Begin(slot, clear);  // recording, in the render pass
//   ... draw ...
//   target.End(slot);                                 // copied to the read-back buffer, submitted
//   target.Pixels();                                  // waits for every frame, RGBA rows
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tov/base/error.h"

namespace tov::test {

/// See the file comment.
class OffscreenVulkan {
 public:
  /// A width x height R8G8B8A8_UNORM target with `slots` frame slots.
  static Result<std::unique_ptr<OffscreenVulkan>> Create(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t slots = 2);
  ~OffscreenVulkan();
  OffscreenVulkan(const OffscreenVulkan&) = delete;
  OffscreenVulkan& operator=(const OffscreenVulkan&) = delete;

  /// Waits for the slot's last frame, then starts recording it inside the render pass,
  /// which clears the image to `clear` (RGBA, 0..1).
  VkCommandBuffer Begin(std::uint32_t slot, const float clear[4]);
  /// Ends the render pass, copies the image to the read-back buffer and submits.
  Result<void> End(std::uint32_t slot);
  /// Waits for every submitted frame; the last frame's pixels, RGBA rows top down.
  std::vector<std::uint8_t> Pixels();
  /// Waits for the device to be idle.
  void WaitIdle();
  /// Destroys the device and its objects (the validation layer then reports what else was
  /// left on it); the instance stays, so the count of errors can still be read.
  void CloseDevice();

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t slots = 0;

  /// Whether the validation layer is on.
  bool validating() const noexcept { return messenger_ != VK_NULL_HANDLE; }
  /// Errors the validation layer reported so far.
  int validation_errors() const noexcept { return validation_errors_.load(); }
  /// The first of them.
  std::string first_validation_error() const;

 private:
  OffscreenVulkan() = default;
  Result<void> Init(std::uint32_t slots);
  static VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT types,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory image_memory_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkBuffer readback_ = VK_NULL_HANDLE;
  VkDeviceMemory readback_memory_ = VK_NULL_HANDLE;
  void* readback_mapped_ = nullptr;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> commands_;
  std::vector<VkFence> fences_;
  std::vector<bool> submitted_;
  std::atomic<int> validation_errors_{0};
  mutable std::mutex message_lock_;
  std::string first_error_;
};

}  // namespace tov::test
