// A Vulkan renderer for the UI module's overlays: a draw sink (ui::IUIDrawSink)
// that records the draw of Dear ImGui's draw data into the host's command
// buffer, inside the host's render pass, and answers the texture requests that
// come with it. Part of the SDK: link tovui::render_vulkan (CMake) or
// tovrender-vulkan (pkg-config). It links no Vulkan library: every entry point is
// looked up through the vkGetInstanceProcAddr the host hands over
// (SDL_Vulkan_GetVkGetInstanceProcAddr, or the loader's own).
//
// The presenter contract
//   Which thread: the host's render thread, the one that calls
//   IUISystem::RenderOverlays(renderer); one call at a time. Dear ImGui: none of
//   its functions that need a current context may be called there (the context
//   is the UI thread's). The renderer reads the draw data and writes back only a
//   texture's id and status; all of its state is in the renderer object.
//   The device: the host makes the instance, device, queue, swapchain and render
//   pass, and keeps them until the renderer is destroyed. `queue` must be the
//   queue the host submits its frames on, used only by the render thread while
//   the renderer runs: texture uploads are submitted on it (with a fence the
//   renderer waits for, at most 10 s), between the host's submissions.
//   Each frame, with the frame slot's earlier use finished (its fence waited):
//     BeginFrame(command_buffer, slot, extent)  the buffer recording, inside the
//                                               render pass given at Create
//     ui->RenderOverlays(renderer)              records the overlays' draws
//   then the host ends the render pass, submits and presents. RenderOverlays may
//   call nothing when no overlay is on screen; that is fine. The draws are
//   blended over what the render pass holds; the pipeline, descriptor set,
//   vertex and index buffers, viewport and scissor bound in the command buffer
//   are the renderer's afterwards.
//   Colours are written as Dear ImGui gives them (sRGB-encoded bytes): render
//   into a UNORM image (B8G8R8A8_UNORM, say) to see what the GL renderer shows.
//   At stop: stop calling RenderOverlays (end the render thread) before the UI
//   stops; vkDeviceWaitIdle; destroy the renderer (it frees every image, buffer,
//   descriptor and pipeline it made, also for textures the module has dropped);
//   then the host's own objects.
//   One renderer per UI system: the texture ids it writes into the module's
//   textures are its descriptor sets.
//
// Textures (Dear ImGui 1.92): WantCreate makes an RGBA8 image and its descriptor
// set and uploads the pixels (Alpha8 becomes white with that alpha); WantUpdates
// uploads the changed rectangles; WantDestroy (once unused) and a texture that
// is no longer listed (a user texture unregistered) are freed at a later
// BeginFrame, once no frame still in flight can sample them (frames_in_flight - 1
// frames later).
//
// Why not Dear ImGui's imgui_impl_vulkan: it keeps its state in the current ImGui
// context (io.BackendRendererUserData, with the textures' backend data) and reads
// that context's IO and platform data, which the render thread must not touch,
// and it cannot be made twice in one process. The parts are small (one pipeline,
// a buffer pair per frame in flight, images with descriptor sets), so they are
// written here with every object held by the renderer.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tov/base/error.h"
#include "tov/ui/title.h"

struct ImDrawData;
struct ImTextureData;
template <typename T>
struct ImVector;

namespace tov::render {

/// What the renderer draws with; every handle is the host's and outlives the renderer.
struct VulkanRendererInfo {
  PFN_vkGetInstanceProcAddr get_instance_proc_addr = nullptr;  ///< required
  VkInstance instance = VK_NULL_HANDLE;                        ///< required
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;           ///< required
  VkDevice device = VK_NULL_HANDLE;                            ///< required
  std::uint32_t queue_family = 0;                              ///< of `queue`
  VkQueue queue = VK_NULL_HANDLE;  ///< the host's frame queue; texture uploads go on it
  VkRenderPass render_pass = VK_NULL_HANDLE;  ///< the pass the overlays are drawn in
  std::uint32_t subpass = 0;                  ///< its subpass
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;  ///< its colour attachment's samples
  std::uint32_t frames_in_flight = 2;         ///< frame slots the host cycles through, 1..8
  VkPipelineCache pipeline_cache = VK_NULL_HANDLE;  ///< optional
};

/// Records the overlays' draw data into the host's command buffer; see the file comment.
class VulkanRenderer final : public ui::IUIDrawSink {
 public:
  /// Makes the pipeline, sampler, descriptor layout and upload objects. InvalidArgument
  /// for a missing handle or a frame count outside 1..8; Unavailable when Vulkan refuses.
  static Result<std::unique_ptr<VulkanRenderer>> Create(const VulkanRendererInfo& info);
  /// Frees everything it made; the device must be idle (vkDeviceWaitIdle).
  ~VulkanRenderer() override;
  VulkanRenderer(const VulkanRenderer&) = delete;
  VulkanRenderer& operator=(const VulkanRenderer&) = delete;

  /// Starts a frame: `command_buffer` records inside the render pass, `slot` (below
  /// frames_in_flight) is a frame slot whose earlier use has finished, `extent` the
  /// framebuffer's size. Frees what waited for the slots to come round.
  void BeginFrame(VkCommandBuffer command_buffer, std::uint32_t slot, VkExtent2D extent);
  /// Answers the texture requests, then records every command list (the sink's operation).
  /// Without a BeginFrame since the last call it only answers the texture requests.
  void SubmitDrawData(ImDrawData* draw_data) override;

  /// The textures it holds now (waiting ones included).
  std::size_t TextureCount() const noexcept { return textures_.size() + retired_.size(); }
  /// The first Vulkan failure it met while drawing or uploading (VK_SUCCESS: none).
  VkResult LastFailure() const noexcept { return last_failure_; }

  struct Functions;  // the Vulkan entry points it calls

 private:
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
  };
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    int width = 0;
    int height = 0;
  };
  struct Retired {
    Texture texture;
    std::uint64_t free_at = 0;  // the frame number from which no frame in flight uses it
  };
  struct Frame {
    Buffer vertices;
    Buffer indices;
  };

  explicit VulkanRenderer(const VulkanRendererInfo& info);
  Result<void> Init();
  Result<void> CreatePipeline();
  Result<std::uint32_t> MemoryType(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const;
  Result<void> EnsureBuffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage);
  void DestroyBuffer(Buffer& buffer);
  Result<VkDescriptorSet> AllocateSet(VkImageView view, VkDescriptorPool& pool_out);
  Result<void> CreateTexture(ImTextureData& texture);
  Result<void> Upload(ImTextureData& texture, const Texture& target, bool whole, bool first);
  void UpdateTexture(ImTextureData& texture);
  void Retire(Texture texture);
  void DestroyTexture(Texture& texture);
  void ReleaseUnlisted(const ImVector<ImTextureData*>& listed);
  void SetupRenderState(const ImDrawData& draw_data, VkCommandBuffer command_buffer, const Frame& frame);
  void Fail(VkResult result) noexcept {
    if (last_failure_ == VK_SUCCESS) last_failure_ = result;
  }

  VulkanRendererInfo info_;
  std::unique_ptr<Functions> vk_;
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  VkDeviceSize non_coherent_atom_ = 1;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> pools_;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkCommandPool upload_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer upload_commands_ = VK_NULL_HANDLE;
  VkFence upload_fence_ = VK_NULL_HANDLE;
  Buffer staging_;
  std::vector<Frame> frames_;
  std::unordered_map<std::uint64_t, Texture> textures_;  // by texture id (the descriptor set)
  std::vector<Retired> retired_;
  std::vector<std::uint64_t> listed_ids_;  // textures listed in the current draw data
  std::uint64_t frame_number_ = 0;         // BeginFrame calls so far
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;  // the frame being recorded (null: none)
  std::uint32_t slot_ = 0;
  VkExtent2D extent_{};
  VkResult last_failure_ = VK_SUCCESS;
};

}  // namespace tov::render
