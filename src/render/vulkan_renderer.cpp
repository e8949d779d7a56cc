// The Vulkan overlay renderer: one pipeline for Dear ImGui's triangles, a vertex and
// an index buffer per frame slot, an image with a descriptor set per texture.
//
// [SECTION] entry points
// [SECTION] creation
// [SECTION] buffers and memory
// [SECTION] textures
// [SECTION] drawing
#include "tov/render/vulkan_renderer.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "overlay_frag_spirv.h"
#include "overlay_vert_spirv.h"

namespace tov::render {

// ---------------------------------------------------------------------------
// [SECTION] entry points
// ---------------------------------------------------------------------------

#define TOV_VK_INSTANCE_FUNCTIONS(X) X(vkGetPhysicalDeviceMemoryProperties) X(vkGetPhysicalDeviceProperties) X(vkGetDeviceProcAddr)

// Each name in these two lists gets a member in Functions and a lookup in Load, so a call newly
// used in this renderer has to be added here. A missing one makes Load fail, even if it would be
// used rarely.
#define TOV_VK_DEVICE_FUNCTIONS(X)                                                                              \
  X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkAllocateMemory) X(vkFreeMemory)     \
  X(vkBindBufferMemory) X(vkMapMemory) X(vkUnmapMemory) X(vkFlushMappedMemoryRanges) X(vkCreateImage)           \
  X(vkDestroyImage) X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkCreateImageView)                   \
  X(vkDestroyImageView) X(vkCreateSampler) X(vkDestroySampler) X(vkCreateDescriptorSetLayout)                   \
  X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool) X(vkDestroyDescriptorPool)                          \
  X(vkAllocateDescriptorSets) X(vkFreeDescriptorSets) X(vkUpdateDescriptorSets) X(vkCreatePipelineLayout)       \
  X(vkDestroyPipelineLayout) X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreateGraphicsPipelines)      \
  X(vkDestroyPipeline) X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkAllocateCommandBuffers)               \
  X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkResetCommandBuffer) X(vkCreateFence) X(vkDestroyFence)      \
  X(vkWaitForFences) X(vkResetFences) X(vkQueueSubmit) X(vkCmdPipelineBarrier) X(vkCmdCopyBufferToImage)        \
  X(vkCmdBindPipeline) X(vkCmdBindDescriptorSets) X(vkCmdBindVertexBuffers) X(vkCmdBindIndexBuffer)             \
  X(vkCmdSetViewport) X(vkCmdSetScissor) X(vkCmdPushConstants) X(vkCmdDrawIndexed)

// The Vulkan entry points as members named after the functions themselves. Device functions come
// through vkGetDeviceProcAddr and so belong to one device; the table must not be used with
// another.
struct VulkanRenderer::Functions {
#define TOV_VK_MEMBER(name) PFN_##name name = nullptr;
  TOV_VK_INSTANCE_FUNCTIONS(TOV_VK_MEMBER)
  TOV_VK_DEVICE_FUNCTIONS(TOV_VK_MEMBER)
#undef TOV_VK_MEMBER

  Result<void> Load(PFN_vkGetInstanceProcAddr get, VkInstance instance, VkDevice device) {
#define TOV_VK_INSTANCE_LOAD(name) \
  name = reinterpret_cast<PFN_##name>(get(instance, #name)); \
  if (name == nullptr) return MakeError(ErrorCode::Unavailable, "the Vulkan instance lacks " #name);
    // The instance functions come first because vkGetDeviceProcAddr is one of them and the device
    // lookups below call it.
    TOV_VK_INSTANCE_FUNCTIONS(TOV_VK_INSTANCE_LOAD)
#undef TOV_VK_INSTANCE_LOAD
#define TOV_VK_DEVICE_LOAD(name) \
  name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name)); \
  if (name == nullptr) return MakeError(ErrorCode::Unavailable, "the Vulkan device lacks " #name);
    TOV_VK_DEVICE_FUNCTIONS(TOV_VK_DEVICE_LOAD)
#undef TOV_VK_DEVICE_LOAD
    return {};
  }
};

namespace {

static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);
constexpr VkIndexType kIndexType = sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
// Descriptor sets per pool; another pool is made when one is full.
constexpr std::uint32_t kSetsPerPool = 256;
// How long an upload may take before the renderer gives up on it.
constexpr std::uint64_t kUploadTimeoutNs = 10'000'000'000ull;

Error VulkanError(const char* what, VkResult result) {
  return Error{ErrorCode::Unavailable, std::string(what) + " failed (VkResult " + std::to_string(static_cast<int>(result)) + ")"};
}

// The descriptor set handle doubles as the texture id: it is the key in textures_ and what ImGui
// hands back in each command. A live set is not null, so 0 can mean no texture.
std::uint64_t ToId(VkDescriptorSet set) { return reinterpret_cast<std::uint64_t>(set); }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] creation
// ---------------------------------------------------------------------------

Result<std::unique_ptr<VulkanRenderer>> VulkanRenderer::Create(const VulkanRendererInfo& info) {
  if (info.get_instance_proc_addr == nullptr || info.instance == VK_NULL_HANDLE ||
      info.physical_device == VK_NULL_HANDLE || info.device == VK_NULL_HANDLE || info.queue == VK_NULL_HANDLE ||
      info.render_pass == VK_NULL_HANDLE) {
    return MakeError(ErrorCode::InvalidArgument,
                     "the Vulkan renderer needs vkGetInstanceProcAddr, an instance, a physical device, a device, a "
                     "queue and a render pass");
  }
  // The count is used as the divisor that picks a slot and as the size of frames_, and Retire
  // subtracts one from it, so zero has to be refused here.
  if (info.frames_in_flight < 1 || info.frames_in_flight > 8) {
    return MakeError(ErrorCode::InvalidArgument, "the Vulkan renderer takes 1 to 8 frames in flight");
  }
  std::unique_ptr<VulkanRenderer> renderer(new VulkanRenderer(info));
  if (auto r = renderer->Init(); !r) return ForwardError(r);  // the destructor frees what was made
  return renderer;
}

VulkanRenderer::VulkanRenderer(const VulkanRendererInfo& info)
    : info_(info), vk_(std::make_unique<Functions>()), frames_(info.frames_in_flight) {}

// Builds the objects that live as long as the renderer, each after those it refers to: the
// pipeline layout needs the set layout, the pipeline needs the pipeline layout, and the upload
// command buffer needs its pool. A failure returns at once with the remaining handles null, which
// the destructor checks for.
Result<void> VulkanRenderer::Init() {
  if (auto r = vk_->Load(info_.get_instance_proc_addr, info_.instance, info_.device); !r) {
    vk_.reset();  // nothing was made; the destructor must not call what is missing
    return r;
  }
  vk_->vkGetPhysicalDeviceMemoryProperties(info_.physical_device, &memory_properties_);
  VkPhysicalDeviceProperties properties{};
  vk_->vkGetPhysicalDeviceProperties(info_.physical_device, &properties);
  non_coherent_atom_ = std::max<VkDeviceSize>(1, properties.limits.nonCoherentAtomSize);
  const VkDevice device = info_.device;

  VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.maxLod = 0.0f;
  sampler.maxAnisotropy = 1.0f;
  if (VkResult r = vk_->vkCreateSampler(device, &sampler, nullptr, &sampler_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkCreateSampler", r));
  }

  // One combined image and sampler at binding 0 is all that the pipeline offers to the fragment
  // shader. AllocateSet writes the same binding and descriptor type.
  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  layout.bindingCount = 1;
  layout.pBindings = &binding;
  if (VkResult r = vk_->vkCreateDescriptorSetLayout(device, &layout, nullptr, &set_layout_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkCreateDescriptorSetLayout", r));
  }

  // Four floats, 16 bytes: the scale in x and y, then the translation, pushed by SetupRenderState.
  // The transform can change without a uniform buffer or a descriptor.
  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
  VkPipelineLayoutCreateInfo pipeline_layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pipeline_layout.setLayoutCount = 1;
  pipeline_layout.pSetLayouts = &set_layout_;
  pipeline_layout.pushConstantRangeCount = 1;
  pipeline_layout.pPushConstantRanges = &push;
  if (VkResult r = vk_->vkCreatePipelineLayout(device, &pipeline_layout, nullptr, &pipeline_layout_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkCreatePipelineLayout", r));
  }
  if (auto r = CreatePipeline(); !r) return r;

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Upload resets and records the same command buffer again for each transfer, which a pool allows
  // only with this flag.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  // Must be the family of info_.queue, since Upload submits the pool's command buffer there.
  pool.queueFamilyIndex = info_.queue_family;
  if (VkResult r = vk_->vkCreateCommandPool(device, &pool, nullptr, &upload_pool_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkCreateCommandPool", r));
  }
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = upload_pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (VkResult r = vk_->vkAllocateCommandBuffers(device, &allocate, &upload_commands_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkAllocateCommandBuffers", r));
  }
  // Made unsignalled, as vkQueueSubmit requires of a fence. Upload waits for it and resets it
  // after each successful copy, which keeps that true for the next one.
  VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (VkResult r = vk_->vkCreateFence(device, &fence, nullptr, &upload_fence_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkCreateFence", r));
  }
  return {};
}

// Builds the single pipeline that draws the overlays' triangles. The shader modules are temporary
// and freed on both outcomes; pipeline_ is owned by the renderer. Viewport and scissor stay
// dynamic, so a new framebuffer size needs no new pipeline.
Result<void> VulkanRenderer::CreatePipeline() {
  const VkDevice device = info_.device;
  VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  // Sizes are in bytes, as codeSize expects, and come from sizeof on the arrays, so these names
  // must stay arrays and not become pointers.
  const std::pair<const std::uint32_t*, std::size_t> code[2] = {{kOverlayVertSpirv, sizeof(kOverlayVertSpirv)},
                                                                {kOverlayFragSpirv, sizeof(kOverlayFragSpirv)}};
  auto free_modules = [&] {
    for (VkShaderModule module : modules) {
      if (module != VK_NULL_HANDLE) vk_->vkDestroyShaderModule(device, module, nullptr);
    }
  };
  for (int i = 0; i < 2; ++i) {
    VkShaderModuleCreateInfo module{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module.codeSize = code[i].second;
    module.pCode = code[i].first;
    if (VkResult r = vk_->vkCreateShaderModule(device, &module, nullptr, &modules[i]); r != VK_SUCCESS) {
      free_modules();
      return std::unexpected(VulkanError("vkCreateShaderModule", r));
    }
  }

  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = modules[0];
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = modules[1];
  stages[1].pName = "main";

  VkVertexInputBindingDescription vertex_binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
  // Location, binding, format and offset per attribute. The UNORM format turns the colour bytes
  // 0..255 into 0..1. The offsets come from ImDrawVert itself, so a custom vertex layout is
  // followed as long as the fields stay two floats, two floats and four bytes.
  VkVertexInputAttributeDescription attributes[3] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))},
  };
  VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex_input.vertexBindingDescriptionCount = 1;
  vertex_input.pVertexBindingDescriptions = &vertex_binding;
  vertex_input.vertexAttributeDescriptionCount = 3;
  vertex_input.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // Has to equal the sample count of the attachments in the render pass's subpass.
  multisample.rasterizationSamples = info_.samples;
  VkPipelineColorBlendAttachmentState blend{};
  // Colour is blended by source alpha, while alpha is accumulated as coverage: 0.5 drawn over a
  // stored 0.25 gives 0.5 + 0.25 * 0.5 = 0.625.
  blend.blendEnable = VK_TRUE;
  blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // A render pass with a depth buffer is fine: the overlays neither test nor write it.
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  VkPipelineColorBlendStateCreateInfo blend_state{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &blend;
  // Both must be set in the command buffer before a draw: SetupRenderState sets the viewport and
  // SubmitDrawData the scissor for each command it draws.
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;

  VkGraphicsPipelineCreateInfo pipeline{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pipeline.stageCount = 2;
  pipeline.pStages = stages;
  pipeline.pVertexInputState = &vertex_input;
  pipeline.pInputAssemblyState = &assembly;
  pipeline.pViewportState = &viewport;
  pipeline.pRasterizationState = &raster;
  pipeline.pMultisampleState = &multisample;
  pipeline.pDepthStencilState = &depth;
  pipeline.pColorBlendState = &blend_state;
  pipeline.pDynamicState = &dynamic;
  pipeline.layout = pipeline_layout_;
  // The pipeline may be used only inside a render pass compatible with this one, in this subpass,
  // so the command buffer given to BeginFrame has to be recording there when the overlays are
  // drawn.
  pipeline.renderPass = info_.render_pass;
  pipeline.subpass = info_.subpass;
  const VkResult r = vk_->vkCreateGraphicsPipelines(device, info_.pipeline_cache, 1, &pipeline, nullptr, &pipeline_);
  // A finished pipeline no longer needs its modules, and a failed one has no use for them, so they
  // go before the result is looked at.
  free_modules();
  if (r != VK_SUCCESS) return std::unexpected(VulkanError("vkCreateGraphicsPipelines", r));
  return {};
}

// Destroys at once and waits for nothing, so the caller has to be sure that the GPU has finished
// with every frame that used this renderer. Retired textures are freed here whatever their free_at
// says. The device must still exist.
VulkanRenderer::~VulkanRenderer() {
  // Load failed and Init dropped the table: there are no functions to call and no objects to free.
  if (!vk_) return;
  const VkDevice device = info_.device;
  for (auto& [id, texture] : textures_) DestroyTexture(texture);
  textures_.clear();
  for (Retired& retired : retired_) DestroyTexture(retired.texture);
  retired_.clear();
  for (Frame& frame : frames_) {
    DestroyBuffer(frame.vertices);
    DestroyBuffer(frame.indices);
  }
  DestroyBuffer(staging_);
  // Textures come before the pools, because DestroyTexture gives each set back to its pool, which
  // must still exist then.
  for (VkDescriptorPool pool : pools_) vk_->vkDestroyDescriptorPool(device, pool, nullptr);
  if (upload_fence_ != VK_NULL_HANDLE) vk_->vkDestroyFence(device, upload_fence_, nullptr);
  if (upload_pool_ != VK_NULL_HANDLE) vk_->vkDestroyCommandPool(device, upload_pool_, nullptr);
  if (pipeline_ != VK_NULL_HANDLE) vk_->vkDestroyPipeline(device, pipeline_, nullptr);
  if (pipeline_layout_ != VK_NULL_HANDLE) vk_->vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
  if (set_layout_ != VK_NULL_HANDLE) vk_->vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
  if (sampler_ != VK_NULL_HANDLE) vk_->vkDestroySampler(device, sampler_, nullptr);
}

// ---------------------------------------------------------------------------
// [SECTION] buffers and memory
// ---------------------------------------------------------------------------

Result<std::uint32_t> VulkanRenderer::MemoryType(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const {
  // Bit i of allowed stands for memory type i. With allowed = 0b0110 and the wanted flags present
  // in type 2 but not in type 1, type 0 is ruled out by the mask, type 1 by its flags, and 2 is
  // returned. With wanted = 0 the first allowed type wins.
  for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
    if ((allowed & (1u << i)) != 0 && (memory_properties_.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  return MakeError(ErrorCode::Unavailable, "the Vulkan device has no memory of the kind the overlays need");
}

// A host-visible buffer of at least `size` bytes, kept mapped; grown by half again
// beyond what is asked, so that a frame a little larger than the last does not
// make a new one.
Result<void> VulkanRenderer::EnsureBuffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage) {
  // usage is not compared, so one Buffer must be requested with the same usage each time, as the
  // calls in this renderer do.
  if (buffer.buffer != VK_NULL_HANDLE && buffer.size >= size) return {};
  // The old buffer and its contents go at once, so the GPU must be done with it. For the staging
  // buffer Upload has waited on the fence; for a slot's buffers the host must have waited for that
  // slot's last frame before reusing it.
  DestroyBuffer(buffer);
  const VkDevice device = info_.device;
  // A request for 10000 bytes makes 15000; one for 1000 would make 1500 and is raised to 4096. The
  // minimum also covers a size of zero, which Vulkan does not allow.
  const VkDeviceSize wanted = std::max<VkDeviceSize>(size + size / 2, 4096);
  VkBufferCreateInfo create{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  create.size = wanted;
  create.usage = usage;
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vk_->vkCreateBuffer(device, &create, nullptr, &buffer.buffer); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkCreateBuffer", r));
  }
  VkMemoryRequirements needs{};
  vk_->vkGetBufferMemoryRequirements(device, buffer.buffer, &needs);
  // Coherent memory is preferred. Memory found by the fallback may need explicit flushes before
  // the device sees what was written, so Upload and SubmitDrawData flush after writing.
  auto type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  if (!type) {
    DestroyBuffer(buffer);
    return ForwardError(type);
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = *type;
  VkResult r = vk_->vkAllocateMemory(device, &allocate, nullptr, &buffer.memory);
  // Bind and map run only while r is still a success, so one test below handles a failure of any
  // of the three. DestroyBuffer copes with the half-made result.
  if (r == VK_SUCCESS) r = vk_->vkBindBufferMemory(device, buffer.buffer, buffer.memory, 0);
  if (r == VK_SUCCESS) r = vk_->vkMapMemory(device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped);
  if (r != VK_SUCCESS) {
    DestroyBuffer(buffer);
    return std::unexpected(VulkanError("allocating an overlay buffer", r));
  }
  // Records the size the buffer was made with, not the one asked for, so that later requests can
  // use the spare room; it is set last, when the buffer is usable.
  buffer.size = wanted;
  return {};
}

// Accepts a buffer in any stage of construction, including an empty one. The final reset to null
// handles makes a second call harmless and lets EnsureBuffer start afresh.
void VulkanRenderer::DestroyBuffer(Buffer& buffer) {
  const VkDevice device = info_.device;
  if (buffer.mapped != nullptr) vk_->vkUnmapMemory(device, buffer.memory);
  if (buffer.buffer != VK_NULL_HANDLE) vk_->vkDestroyBuffer(device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) vk_->vkFreeMemory(device, buffer.memory, nullptr);
  buffer = Buffer{};
}

// ---------------------------------------------------------------------------
// [SECTION] textures
// ---------------------------------------------------------------------------

Result<VkDescriptorSet> VulkanRenderer::AllocateSet(VkImageView view, VkDescriptorPool& pool_out) {
  const VkDevice device = info_.device;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &set_layout_;
  // The newest pool first: older ones are full, or nearly.
  for (auto it = pools_.rbegin(); it != pools_.rend() && set == VK_NULL_HANDLE; ++it) {
    allocate.descriptorPool = *it;
    // A failure here is not an error: the set stays null and the loop goes on to the next pool.
    // The pool that served is handed back because a set can be freed only with its own pool.
    if (vk_->vkAllocateDescriptorSets(device, &allocate, &set) == VK_SUCCESS) pool_out = *it;
  }
  if (set == VK_NULL_HANDLE) {
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo create{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Needed because DestroyTexture frees sets one by one; the room they leave can be found again
    // by the search above.
    create.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    create.maxSets = kSetsPerPool;
    create.poolSizeCount = 1;
    create.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (VkResult r = vk_->vkCreateDescriptorPool(device, &create, nullptr, &pool); r != VK_SUCCESS) {
      return std::unexpected(VulkanError("vkCreateDescriptorPool", r));
    }
    // Stored before the first allocation, so that the pool is destroyed with the renderer even if
    // that allocation fails.
    pools_.push_back(pool);
    allocate.descriptorPool = pool;
    if (VkResult r = vk_->vkAllocateDescriptorSets(device, &allocate, &set); r != VK_SUCCESS) {
      return std::unexpected(VulkanError("vkAllocateDescriptorSets", r));
    }
    pool_out = pool;
  }
  // The layout named here is the one Upload leaves the image in; both have to change together.
  VkDescriptorImageInfo image{sampler_, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vk_->vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
  return set;
}

// Builds image, memory, view and descriptor set in a local Texture, fills the image, and enters it
// in textures_ last. Until then each failure after the image exists frees what was made through
// DestroyTexture, and data keeps its WantCreate status without a new id.
Result<void> VulkanRenderer::CreateTexture(ImTextureData& data) {
  const VkDevice device = info_.device;
  Texture texture;
  texture.width = data.Width;
  texture.height = data.Height;
  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {static_cast<std::uint32_t>(data.Width), static_cast<std::uint32_t>(data.Height), 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vk_->vkCreateImage(device, &image, nullptr, &texture.image);
  if (r != VK_SUCCESS) return std::unexpected(VulkanError("vkCreateImage", r));
  VkMemoryRequirements needs{};
  vk_->vkGetImageMemoryRequirements(device, texture.image, &needs);
  auto type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) type = MemoryType(needs.memoryTypeBits, 0);
  if (!type) {
    DestroyTexture(texture);
    return ForwardError(type);
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = *type;
  r = vk_->vkAllocateMemory(device, &allocate, nullptr, &texture.memory);
  if (r == VK_SUCCESS) r = vk_->vkBindImageMemory(device, texture.image, texture.memory, 0);
  // A view may be made only once the image has memory bound.
  if (r == VK_SUCCESS) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = texture.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    r = vk_->vkCreateImageView(device, &view, nullptr, &texture.view);
  }
  if (r != VK_SUCCESS) {
    DestroyTexture(texture);
    return std::unexpected(VulkanError("making an overlay texture", r));
  }
  auto set = AllocateSet(texture.view, texture.pool);
  if (!set) {
    DestroyTexture(texture);
    return ForwardError(set);
  }
  texture.set = *set;
  if (auto uploaded = Upload(data, texture, true, true); !uploaded) {
    DestroyTexture(texture);
    return uploaded;
  }
  // The map takes over the handles; the local copy goes out of scope without freeing them.
  textures_.emplace(ToId(texture.set), texture);
  data.SetTexID(static_cast<ImTextureID>(ToId(texture.set)));
  data.SetStatus(ImTextureStatus_OK);
  return {};
}

// Copies the whole texture or its changed rectangles into the staging buffer as RGBA
// rows, and from there into the image, waiting for the copy. The barrier before the
// copy waits for every earlier use of the image on this queue (frames still in
// flight that sample it); the one after makes the copy visible to later frames.
Result<void> VulkanRenderer::Upload(ImTextureData& data, const Texture& target, bool whole, bool first) {
  struct Rect {
    int x, y, w, h;
  };
  std::vector<Rect> rects;
  if (whole) {
    rects.push_back({0, 0, data.Width, data.Height});
  } else {
    for (const ImTextureRect& rect : data.Updates) {
      // Clipped to the image as created: with a width of 256, x = 250 and rect.w = 16, w is 6. A
      // rectangle wholly outside is dropped.
      const int w = std::min<int>(rect.w, target.width - rect.x);
      const int h = std::min<int>(rect.h, target.height - rect.y);
      if (w > 0 && h > 0) rects.push_back({rect.x, rect.y, w, h});
    }
  }
  // A copy with no regions is not allowed, so an empty update ends here and counts as done.
  if (rects.empty()) return {};
  VkDeviceSize bytes = 0;
  // Four bytes per texel in either source format: two rectangles of 64 x 32 and 10 x 10 need 8192
  // + 400 = 8592 bytes.
  for (const Rect& rect : rects) bytes += static_cast<VkDeviceSize>(rect.w) * static_cast<VkDeviceSize>(rect.h) * 4u;
  if (auto r = EnsureBuffer(staging_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); !r) return r;

  std::vector<VkBufferImageCopy> copies;
  auto* out = static_cast<std::uint8_t*>(staging_.mapped);
  VkDeviceSize offset = 0;
  for (const Rect& rect : rects) {
    VkBufferImageCopy copy{};
    // Rectangles follow one another without gaps, each starting where the w * h * 4 bytes of the
    // one before end, so the offset is a multiple of the 4-byte texel as Vulkan requires. Row
    // length and image height stay zero, which means packed rows.
    copy.bufferOffset = offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {rect.x, rect.y, 0};
    copy.imageExtent = {static_cast<std::uint32_t>(rect.w), static_cast<std::uint32_t>(rect.h), 1};
    copies.push_back(copy);
    for (int row = 0; row < rect.h; ++row) {
      const auto* in = static_cast<const std::uint8_t*>(data.GetPixelsAt(rect.x, rect.y + row));
      std::uint8_t* dst = out + offset;
      if (data.Format == ImTextureFormat_Alpha8) {
        for (int col = 0; col < rect.w; ++col) {
          dst[col * 4 + 0] = dst[col * 4 + 1] = dst[col * 4 + 2] = 255;
          dst[col * 4 + 3] = in[col];
        }
      } else {
        std::memcpy(dst, in, static_cast<std::size_t>(rect.w) * 4u);
      }
      offset += static_cast<VkDeviceSize>(rect.w) * 4u;
    }
  }
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = staging_.memory;
  range.size = VK_WHOLE_SIZE;
  // Makes the writes visible to the device when the staging memory is not coherent; on coherent
  // memory it changes nothing. It has to come before the submit.
  vk_->vkFlushMappedMemoryRanges(info_.device, 1, &range);

  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_->vkResetCommandBuffer(upload_commands_, 0);
  if (VkResult r = vk_->vkBeginCommandBuffer(upload_commands_, &begin); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkBeginCommandBuffer", r));
  }
  VkImageMemoryBarrier to_copy{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  // The sampling that this barrier waits for only reads the image, so waiting for its stage is
  // enough and there are no writes to make available.
  to_copy.srcAccessMask = 0;
  to_copy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // A partial update keeps what the image holds; a whole one need not.
  to_copy.oldLayout = first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_copy.srcQueueFamilyIndex = to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_copy.image = target.image;
  to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vk_->vkCmdPipelineBarrier(upload_commands_, first ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                            VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_copy);
  vk_->vkCmdCopyBufferToImage(upload_commands_, staging_.buffer, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              static_cast<std::uint32_t>(copies.size()), copies.data());
  VkImageMemoryBarrier to_read = to_copy;
  to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  vk_->vkCmdPipelineBarrier(upload_commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                            nullptr, 0, nullptr, 1, &to_read);
  if (VkResult r = vk_->vkEndCommandBuffer(upload_commands_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkEndCommandBuffer", r));
  }
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &upload_commands_;
  if (VkResult r = vk_->vkQueueSubmit(info_.queue, 1, &submit, upload_fence_); r != VK_SUCCESS) {
    return std::unexpected(VulkanError("vkQueueSubmit of a texture upload", r));
  }
  // The staging buffer is reused by the next upload: this one must have been read.
  const VkResult waited = vk_->vkWaitForFences(info_.device, 1, &upload_fence_, VK_TRUE, kUploadTimeoutNs);
  if (waited != VK_SUCCESS) {
    // The fence stays signalled or pending; nothing more can be uploaded safely.
    return std::unexpected(VulkanError("waiting for a texture upload", waited));
  }
  // vkQueueSubmit takes only an unsignalled fence, so the next upload depends on this reset.
  vk_->vkResetFences(info_.device, 1, &upload_fence_);
  return {};
}

void VulkanRenderer::UpdateTexture(ImTextureData& data) {
  if (data.Status == ImTextureStatus_WantDestroy && data.UnusedFrames <= 0) return;  // still drawn this frame
  if (data.Status == ImTextureStatus_WantDestroy) {
    // An id not in the map has nothing to free, but the request is still answered below. Retire
    // takes a copy, so the entry can be erased straight after.
    if (auto it = textures_.find(static_cast<std::uint64_t>(data.GetTexID())); it != textures_.end()) {
      Retire(it->second);
      textures_.erase(it);
    }
    data.SetTexID(ImTextureID_Invalid);
    data.SetStatus(ImTextureStatus_Destroyed);
    return;
  }
  if (data.Status != ImTextureStatus_WantCreate && data.Status != ImTextureStatus_WantUpdates) return;
  if (data.Pixels == nullptr || data.Width <= 0 || data.Height <= 0) return;
  if (data.Status == ImTextureStatus_WantCreate) {
    // The detailed error stops here and a single result code goes to Fail. The status stays
    // WantCreate, so the request remains open.
    if (auto r = CreateTexture(data); !r) Fail(VK_ERROR_INITIALIZATION_FAILED);
    return;
  }
  auto it = textures_.find(static_cast<std::uint64_t>(data.GetTexID()));
  if (it == textures_.end()) return;
  if (auto r = Upload(data, it->second, false, false); !r) {
    Fail(VK_ERROR_DEVICE_LOST);
    return;
  }
  data.SetStatus(ImTextureStatus_OK);
}

// A texture retired in frame N is not drawn in N, but may be in the frames before it
// that are still in flight, back to N - F + 1 (F slots). BeginFrame of frame M comes
// after the host waited for frame M - F, so from frame N + F - 1 on none uses it.
void VulkanRenderer::Retire(Texture texture) {
  // With two slots and a texture retired in frame 10, free_at is 11: frame 9 may still sample it,
  // and BeginFrame of frame 11 comes after the wait for frame 9.
  retired_.push_back(Retired{texture, frame_number_ + info_.frames_in_flight - 1});
}

void VulkanRenderer::DestroyTexture(Texture& texture) {
  const VkDevice device = info_.device;
  // The set goes back first, while its pool and the view it points to still exist. Nothing is
  // deferred here: textures that frames in flight may still sample go through Retire instead.
  if (texture.set != VK_NULL_HANDLE) vk_->vkFreeDescriptorSets(device, texture.pool, 1, &texture.set);
  if (texture.view != VK_NULL_HANDLE) vk_->vkDestroyImageView(device, texture.view, nullptr);
  if (texture.image != VK_NULL_HANDLE) vk_->vkDestroyImage(device, texture.image, nullptr);
  if (texture.memory != VK_NULL_HANDLE) vk_->vkFreeMemory(device, texture.memory, nullptr);
  texture = Texture{};
}

// User textures (the achievement icons) leave the list without a destroy request when
// their owner lets them go; every texture that exists is listed in every frame. The
// listed ids are sorted once and looked up, so the pass costs n log n.
void VulkanRenderer::ReleaseUnlisted(const ImVector<ImTextureData*>& listed) {
  listed_ids_.clear();
  for (const ImTextureData* texture : listed) {
    if (texture != nullptr && texture->GetTexID() != ImTextureID_Invalid) {
      listed_ids_.push_back(static_cast<std::uint64_t>(texture->GetTexID()));
    }
  }
  std::sort(listed_ids_.begin(), listed_ids_.end());
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!std::binary_search(listed_ids_.begin(), listed_ids_.end(), it->first)) {
      // Retired and not destroyed, because earlier frames still in flight may sample it.
      Retire(it->second);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------
// [SECTION] drawing
// ---------------------------------------------------------------------------

void VulkanRenderer::BeginFrame(VkCommandBuffer command_buffer, std::uint32_t slot, VkExtent2D extent) {
  // Has to be called once for each frame, before SubmitDrawData and after the host waited for the
  // previous use of this slot. The counter it advances is the clock that free_at is measured
  // against.
  ++frame_number_;
  command_buffer_ = command_buffer;
  slot_ = slot % info_.frames_in_flight;
  extent_ = extent;
  // No frame in flight can still sample these (see Retire).
  auto done = std::stable_partition(retired_.begin(), retired_.end(),
                                    [this](const Retired& retired) { return retired.free_at > frame_number_; });
  for (auto it = done; it != retired_.end(); ++it) DestroyTexture(it->texture);
  retired_.erase(done, retired_.end());
}

// Records the state that the draws share: pipeline, buffers, viewport and transform. It leaves the
// scissor and the descriptor set to the command loop. The divisions rely on SubmitDrawData having
// refused an empty display size.
void VulkanRenderer::SetupRenderState(const ImDrawData& draw_data, VkCommandBuffer command_buffer, const Frame& frame) {
  vk_->vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
  const VkDeviceSize offset = 0;
  vk_->vkCmdBindVertexBuffers(command_buffer, 0, 1, &frame.vertices.buffer, &offset);
  vk_->vkCmdBindIndexBuffer(command_buffer, frame.indices.buffer, 0, kIndexType);
  VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent_.width), static_cast<float>(extent_.height), 0.0f, 1.0f};
  vk_->vkCmdSetViewport(command_buffer, 0, 1, &viewport);
  // The display rectangle onto clip space (-1..1), y down as Vulkan's.
  const float transform[4] = {
      2.0f / draw_data.DisplaySize.x,
      2.0f / draw_data.DisplaySize.y,
      -1.0f - draw_data.DisplayPos.x * (2.0f / draw_data.DisplaySize.x),
      -1.0f - draw_data.DisplayPos.y * (2.0f / draw_data.DisplaySize.y),
  };
  // For a display at 100,0 with a width of 800, the x scale is 0.0025 and the translation -1 - 100
  // * 0.0025 = -1.25, so x = 100 gives -1 and x = 900 gives 1.
  vk_->vkCmdPushConstants(command_buffer, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(transform), transform);
}

void VulkanRenderer::SubmitDrawData(ImDrawData* draw_data) {
  if (draw_data == nullptr) return;
  // Texture requests first, answered even when nothing is drawn, or ImGui asks again.
  if (draw_data->Textures != nullptr) {
    for (ImTextureData* texture : *draw_data->Textures) {
      if (texture != nullptr && texture->Status != ImTextureStatus_OK) UpdateTexture(*texture);
    }
    ReleaseUnlisted(*draw_data->Textures);
  }
  // Taken out before the size checks, so that a frame with nothing to draw uses it up as well. A
  // second call without BeginFrame then answers texture requests and draws nothing.
  const VkCommandBuffer command_buffer = command_buffer_;
  command_buffer_ = VK_NULL_HANDLE;  // one draw per BeginFrame
  if (command_buffer == VK_NULL_HANDLE || extent_.width == 0 || extent_.height == 0) return;
  if (draw_data->DisplaySize.x <= 0.0f || draw_data->DisplaySize.y <= 0.0f || draw_data->TotalVtxCount <= 0) return;

  // The slot's buffers may be overwritten or replaced now on condition that the frame that used
  // them last has finished, which BeginFrame's caller has to ensure.
  Frame& frame = frames_[slot_];
  const VkDeviceSize vertex_bytes = static_cast<VkDeviceSize>(draw_data->TotalVtxCount) * sizeof(ImDrawVert);
  const VkDeviceSize index_bytes = static_cast<VkDeviceSize>(draw_data->TotalIdxCount) * sizeof(ImDrawIdx);
  if (!EnsureBuffer(frame.vertices, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
      !EnsureBuffer(frame.indices, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) {
    Fail(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    return;
  }
  auto* vertices = static_cast<ImDrawVert*>(frame.vertices.mapped);
  auto* indices = static_cast<ImDrawIdx*>(frame.indices.mapped);
  // All lists are packed one after another into the slot's two buffers. The order must be the same
  // as in the draw loop, which finds each list by adding up the sizes of those before it.
  for (const ImDrawList* list : draw_data->CmdLists) {
    std::memcpy(vertices, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    std::memcpy(indices, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    vertices += list->VtxBuffer.Size;
    indices += list->IdxBuffer.Size;
  }
  const VkMappedMemoryRange ranges[2] = {{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, frame.vertices.memory, 0, VK_WHOLE_SIZE},
                                         {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, frame.indices.memory, 0, VK_WHOLE_SIZE}};
  vk_->vkFlushMappedMemoryRanges(info_.device, 2, ranges);

  SetupRenderState(*draw_data, command_buffer, frame);
  const ImVec2 origin = draw_data->DisplayPos;
  const float scale_x = static_cast<float>(extent_.width) / draw_data->DisplaySize.x;
  const float scale_y = static_cast<float>(extent_.height) / draw_data->DisplaySize.y;
  const auto width = static_cast<float>(extent_.width);
  const auto height = static_cast<float>(extent_.height);
  // Start of the current list within the shared buffers. If the first list has 100 vertices and
  // 150 indices, a command of the second with VtxOffset 0 and IdxOffset 30 is drawn with first
  // index 180 and vertex offset 100.
  std::int32_t vertex_base = 0;
  std::uint32_t index_base = 0;
  // The set bound by the last draw; 0 is no valid set, so the first command binds its own.
  std::uint64_t bound = 0;
  for (const ImDrawList* list : draw_data->CmdLists) {
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          SetupRenderState(*draw_data, command_buffer, frame);
          bound = 0;
        } else {
          cmd.UserCallback(list, &cmd);
        }
        continue;
      }
      const float x0 = std::max((cmd.ClipRect.x - origin.x) * scale_x, 0.0f);
      const float y0 = std::max((cmd.ClipRect.y - origin.y) * scale_y, 0.0f);
      const float x1 = std::min((cmd.ClipRect.z - origin.x) * scale_x, width);
      const float y1 = std::min((cmd.ClipRect.w - origin.y) * scale_y, height);
      // A scissor extent is unsigned, so an inverted box has to be dropped before the conversion
      // below.
      if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
      const std::uint64_t id = static_cast<std::uint64_t>(cmd.GetTexID());
      // Only the renderer's own textures are drawn: an id it did not make is no set of its.
      if (id != bound) {
        auto it = textures_.find(id);
        if (it == textures_.end()) continue;
        vk_->vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1,
                                     &it->second.set, 0, nullptr);
        bound = id;
      }
      // The extent is measured from the truncated offset, not from x0: for x0 = 10.6 and x1 = 20.9
      // the offset is 10 and the width 10, so the box ends at pixel 20, the same as truncating x1
      // itself.
      VkRect2D scissor{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                       {static_cast<std::uint32_t>(x1 - static_cast<float>(static_cast<std::int32_t>(x0))),
                        static_cast<std::uint32_t>(y1 - static_cast<float>(static_cast<std::int32_t>(y0)))}};
      vk_->vkCmdSetScissor(command_buffer, 0, 1, &scissor);
      vk_->vkCmdDrawIndexed(command_buffer, cmd.ElemCount, 1, index_base + cmd.IdxOffset,
                            vertex_base + static_cast<std::int32_t>(cmd.VtxOffset), 0);
    }
    // Advanced by the whole list, even if some of its commands were skipped, because the copy
    // above placed every list in full.
    vertex_base += list->VtxBuffer.Size;
    index_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
  }
}

}  // namespace tov::render
