// A Vulkan device drawing into an image of its own; see offscreen_vulkan.h.
#include "offscreen_vulkan.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

// ThreadSanitizer reports a race between Mesa's lavapipe destroying a mutex of its own and
// one of lavapipe's worker threads locking it: it sees the two pthread calls (through its
// interceptors) but not the library's own ordering of them, which is uninstrumented. Only
// reports with lavapipe's code on the stack are dropped; races in ours still show.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  // Each line is one `kind:pattern` rule, ended by a newline. The runtime matches the pattern
  // against the module name of the stack frames as well as function and source names, so the
  // library's file name covers all its code.
  return "race:libvulkan_lvp.so\n";
}

namespace tov::test {
namespace {

// 20 seconds, in the nanoseconds vkWaitForFences takes.
constexpr std::uint64_t kWaitNs = 20'000'000'000ull;  // a frame that takes longer is a hang
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The result appears as its number, so VK_ERROR_DEVICE_LOST from vkCreateDevice reads
// "vkCreateDevice failed (VkResult -4)". Callers wrap the Error in std::unexpected.
Error Failed(const char* what, VkResult result) {
  return Error{ErrorCode::Unavailable, std::string(what) + " failed (VkResult " + std::to_string(static_cast<int>(result)) + ")"};
}

// Only the exact value "0" switches validation off; unset or any other value leaves it to whether
// the layer is installed. The check has to come first, because vkCreateInstance fails when asked
// for a layer that isn't there.
bool HasValidationLayer() {
  const char* wanted = std::getenv("TOV_VULKAN_VALIDATION");
  if (wanted != nullptr && std::string_view(wanted) == "0") return false;
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& layer : layers) {
    if (std::string_view(layer.layerName) == kValidationLayer) return true;
  }
  return false;
}

// Picks the lowest-numbered memory type that the resource accepts and that has at least the
// `wanted` properties. Bit i of `allowed` stands for type i, as in
// VkMemoryRequirements::memoryTypeBits.
Result<std::uint32_t> MemoryType(VkPhysicalDevice device, std::uint32_t allowed, VkMemoryPropertyFlags wanted) {
  VkPhysicalDeviceMemoryProperties properties{};
  vkGetPhysicalDeviceMemoryProperties(device, &properties);
  for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    // With `allowed` 0b0110, type 0 is passed over whatever its properties. With `wanted` 0x6
    // (host visible and coherent), flags 0x7 match since extra bits do no harm, while 0x2 has only
    // one of the two and doesn't.
    if ((allowed & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  return MakeError(ErrorCode::Unavailable, "no memory of the kind needed");
}

}  // namespace

Result<std::unique_ptr<OffscreenVulkan>> OffscreenVulkan::Create(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t slots) {
  // The constructor is private, so std::make_unique can't reach it.
  std::unique_ptr<OffscreenVulkan> target(new OffscreenVulkan());
  // Set before Init, which sizes the image, the framebuffer and the read-back buffer from them.
  target->width = width;
  target->height = height;
  // When Init fails halfway, `target` is destroyed on return, and the destructor releases just the
  // handles that were already made.
  if (auto r = target->Init(slots); !r) return ForwardError(r);
  return target;
}

// Receives the messages of the debug messenger, with the target as `self`. Warnings are subscribed
// to as well but leave here uncounted. The layer may call this on whichever thread makes the
// Vulkan call, hence the atomic count and the lock around the text. It returns VK_FALSE
// throughout, because VK_TRUE would make the reporting Vulkan call fail.
VKAPI_ATTR VkBool32 VKAPI_CALL OffscreenVulkan::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                          VkDebugUtilsMessageTypeFlagsEXT,
                                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
  if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) == 0) return VK_FALSE;
  auto* target = static_cast<OffscreenVulkan*>(self);
  // fetch_add returns the count before the increment, so just one caller sees 0 and stores its
  // text, even when two errors arrive together.
  if (target->validation_errors_.fetch_add(1) == 0) {
    std::lock_guard guard(target->message_lock_);
    target->first_error_ = data != nullptr && data->pMessage != nullptr ? data->pMessage : "?";
  }
  return VK_FALSE;
}

std::string OffscreenVulkan::first_validation_error() const {
  // Returns a copy made under the lock; it is empty while no error has been reported.
  std::lock_guard guard(message_lock_);
  return first_error_;
}

// Creates everything in order of dependency: instance, device, image with its memory and view,
// render pass, framebuffer, read-back buffer, then command buffers and fences. Each handle goes
// straight into its member, so an early return leaves nothing behind that the destructor can't
// find.
Result<void> OffscreenVulkan::Init(std::uint32_t slot_count) {
  slots = slot_count;
  const bool validate = HasValidationLayer();
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "tovui tests";
  app.apiVersion = VK_API_VERSION_1_1;
  VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = &OnMessage;
  // The layer keeps this pointer until the messenger is destroyed. It stays valid because the
  // object lives on the heap and can't be copied or moved.
  messenger.pUserData = this;
  const char* layers[] = {kValidationLayer};
  const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
  VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instance_info.pApplicationInfo = &app;
  if (validate) {
    instance_info.pNext = &messenger;  // also what instance creation itself reports
    instance_info.enabledLayerCount = 1;
    instance_info.ppEnabledLayerNames = layers;
    instance_info.enabledExtensionCount = 1;
    instance_info.ppEnabledExtensionNames = extensions;
  }
  if (VkResult r = vkCreateInstance(&instance_info, nullptr, &instance); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateInstance", r));
  if (validate) {
    // An extension's function has to be looked up through the instance. If the lookup gives null,
    // messenger_ stays null and validating() answers false.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create != nullptr) create(instance, &messenger, nullptr, &messenger_);
  }

  // Room for one handle: the call stores the first device and returns VK_INCOMPLETE when there are
  // more, which is why that result is accepted below.
  std::uint32_t count = 1;
  const VkResult listed = vkEnumeratePhysicalDevices(instance, &count, &physical_device);
  if ((listed != VK_SUCCESS && listed != VK_INCOMPLETE) || count == 0) {
    return MakeError(ErrorCode::Unavailable, "no Vulkan device (is mesa-vulkan-drivers installed?)");
  }
  std::uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &families, nullptr);
  std::vector<VkQueueFamilyProperties> family_list(families);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &families, family_list.data());
  bool found = false;
  for (std::uint32_t i = 0; i < families && !found; ++i) {
    if ((family_list[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
      // The first graphics family wins; its queues can also run the copy that End records, so a
      // single queue does for both. The command pool below must name the same family.
      queue_family = i;
      found = true;
    }
  }
  if (!found) return MakeError(ErrorCode::Unavailable, "the Vulkan device has no graphics queue");
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  // No device extensions are requested: without a window there is no swapchain.
  if (VkResult r = vkCreateDevice(physical_device, &device_info, nullptr, &device); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateDevice", r));
  vkGetDeviceQueue(device, queue_family, 0, &queue);

  // The colour target.
  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {width, height, 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  // Optimal tiling has a layout private to the driver, so the CPU can't read the image directly;
  // End copies it to a linear buffer instead, which needs the TRANSFER_SRC usage.
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (VkResult r = vkCreateImage(device, &image, nullptr, &image_); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateImage", r));
  VkMemoryRequirements needs{};
  vkGetImageMemoryRequirements(device, image_, &needs);
  auto type = MemoryType(physical_device, needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) return ForwardError(type);
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = *type;
  if (VkResult r = vkAllocateMemory(device, &allocate, nullptr, &image_memory_); r != VK_SUCCESS) return std::unexpected(Failed("vkAllocateMemory", r));
  // Memory has to be bound before a view of the image can be created.
  vkBindImageMemory(device, image_, image_memory_, 0);
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = image_;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = VK_FORMAT_R8G8B8A8_UNORM;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (VkResult r = vkCreateImageView(device, &view, nullptr, &view_); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateImageView", r));

  VkAttachmentDescription colour{};
  colour.format = VK_FORMAT_R8G8B8A8_UNORM;
  colour.samples = VK_SAMPLE_COUNT_1_BIT;
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The old contents are not kept, which suits a load operation that clears: every frame starts
  // from the colour given to Begin.
  colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The end of the render pass moves the image into this layout, which must be the one End names
  // in its copy.
  colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  // The previous frame's copy out of the image ends before this frame writes it.
  VkSubpassDependency dependency{};
  // All slots draw into the same image, so the dependency has to reach outside the pass, to
  // commands of frames submitted earlier on the queue.
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  pass.attachmentCount = 1;
  pass.pAttachments = &colour;
  pass.subpassCount = 1;
  pass.pSubpasses = &subpass;
  pass.dependencyCount = 1;
  pass.pDependencies = &dependency;
  if (VkResult r = vkCreateRenderPass(device, &pass, nullptr, &render_pass); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateRenderPass", r));
  VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  framebuffer.renderPass = render_pass;
  framebuffer.attachmentCount = 1;
  framebuffer.pAttachments = &view_;
  framebuffer.width = width;
  framebuffer.height = height;
  framebuffer.layers = 1;
  if (VkResult r = vkCreateFramebuffer(device, &framebuffer, nullptr, &framebuffer_); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateFramebuffer", r));

  VkBufferCreateInfo buffer{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Four bytes a pixel: 64 x 32 takes 8192. The cast comes first so the product is 64 bits wide;
  // 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
  buffer.size = static_cast<VkDeviceSize>(width) * height * 4u;
  buffer.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (VkResult r = vkCreateBuffer(device, &buffer, nullptr, &readback_); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateBuffer", r));
  vkGetBufferMemoryRequirements(device, readback_, &needs);
  // Coherent memory spares Pixels a vkInvalidateMappedMemoryRanges before it reads.
  type = MemoryType(physical_device, needs.memoryTypeBits,
                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) return ForwardError(type);
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = *type;
  if (VkResult r = vkAllocateMemory(device, &allocate, nullptr, &readback_memory_); r != VK_SUCCESS) return std::unexpected(Failed("vkAllocateMemory", r));
  vkBindBufferMemory(device, readback_, readback_memory_, 0);
  // Stays mapped until CloseDevice frees the memory, which also ends the mapping.
  vkMapMemory(device, readback_memory_, 0, VK_WHOLE_SIZE, 0, &readback_mapped_);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Without this flag Begin may not reset one command buffer on its own.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family;
  if (VkResult r = vkCreateCommandPool(device, &pool, nullptr, &pool_); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateCommandPool", r));
  commands_.resize(slots);
  VkCommandBufferAllocateInfo command{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  command.commandPool = pool_;
  command.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  command.commandBufferCount = slots;
  if (VkResult r = vkAllocateCommandBuffers(device, &command, commands_.data()); r != VK_SUCCESS) return std::unexpected(Failed("vkAllocateCommandBuffers", r));
  // Null entries let CloseDevice skip the fences that were not created if the loop below fails
  // partway.
  fences_.resize(slots, VK_NULL_HANDLE);
  // Fences start unsignalled, and waiting on one that was never submitted would last the whole
  // timeout; these flags tell which have a submission to wait for.
  submitted_.resize(slots, false);
  for (VkFence& fence : fences_) {
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (VkResult r = vkCreateFence(device, &fence_info, nullptr, &fence); r != VK_SUCCESS) return std::unexpected(Failed("vkCreateFence", r));
  }
  return {};
}

// May be called early by a test and again by the destructor; the second call finds a null device
// and returns. Begin, End, Pixels and WaitIdle need the device, so they must not follow it.
void OffscreenVulkan::CloseDevice() {
  if (device == VK_NULL_HANDLE) return;
  // Nothing may be destroyed while the GPU still uses it.
  vkDeviceWaitIdle(device);
  for (VkFence fence : fences_) {
    if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
  }
  fences_.clear();
  // Frees the command buffers in commands_ along with the pool.
  if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool_, nullptr);
  if (readback_ != VK_NULL_HANDLE) vkDestroyBuffer(device, readback_, nullptr);
  if (readback_memory_ != VK_NULL_HANDLE) vkFreeMemory(device, readback_memory_, nullptr);
  if (framebuffer_ != VK_NULL_HANDLE) vkDestroyFramebuffer(device, framebuffer_, nullptr);
  if (render_pass != VK_NULL_HANDLE) vkDestroyRenderPass(device, render_pass, nullptr);
  if (view_ != VK_NULL_HANDLE) vkDestroyImageView(device, view_, nullptr);
  if (image_ != VK_NULL_HANDLE) vkDestroyImage(device, image_, nullptr);
  if (image_memory_ != VK_NULL_HANDLE) vkFreeMemory(device, image_memory_, nullptr);
  // The validation layer reports every object still alive on this device here.
  vkDestroyDevice(device, nullptr);
  device = VK_NULL_HANDLE;
}

OffscreenVulkan::~OffscreenVulkan() {
  // The device goes first, while the messenger still listens, so that errors about leftover
  // objects are counted. The messenger belongs to the instance and has to go before it.
  CloseDevice();
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance, messenger_, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Returns the slot's command buffer, recording inside the render pass; the caller adds its draws
// and then calls End with the same slot. `slot` must be below `slots`, as it indexes the vectors
// unchecked.
VkCommandBuffer OffscreenVulkan::Begin(std::uint32_t slot, const float clear[4]) {
  if (submitted_[slot]) {
    vkWaitForFences(device, 1, &fences_[slot], VK_TRUE, kWaitNs);
    // vkQueueSubmit requires an unsignalled fence, and End will pass this one again.
    vkResetFences(device, 1, &fences_[slot]);
    submitted_[slot] = false;
  }
  VkCommandBuffer cmd = commands_[slot];
  vkResetCommandBuffer(cmd, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  VkClearValue value{};
  // `clear` is a pointer here despite its [4], so sizeof(clear) would give the size of a pointer,
  // not the 16 bytes of four floats.
  std::memcpy(value.color.float32, clear, sizeof(float) * 4);
  VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pass.renderPass = render_pass;
  pass.framebuffer = framebuffer_;
  pass.renderArea = {{0, 0}, {width, height}};
  pass.clearValueCount = 1;
  pass.pClearValues = &value;
  vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
  return cmd;
}

Result<void> OffscreenVulkan::End(std::uint32_t slot) {
  VkCommandBuffer cmd = commands_[slot];
  // A copy isn't allowed inside a render pass, so the pass ends first.
  vkCmdEndRenderPass(cmd);
  // The zero row length and image height mean tightly packed rows: pixel (x, y) starts at byte (y
  // * width + x) * 4, so (3, 2) in an image 64 wide is at 524.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(cmd, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &copy);
  // The fence tells that the copy has finished, but the host may read its bytes only after this
  // barrier makes them visible to it.
  VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0,
                       nullptr);
  if (VkResult r = vkEndCommandBuffer(cmd); r != VK_SUCCESS) return std::unexpected(Failed("vkEndCommandBuffer", r));
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  if (VkResult r = vkQueueSubmit(queue, 1, &submit, fences_[slot]); r != VK_SUCCESS) return std::unexpected(Failed("vkQueueSubmit", r));
  // Set only after a successful submit; otherwise Begin and Pixels would wait for a fence that
  // nothing signals.
  submitted_[slot] = true;
  return {};
}

// Leaves the submitted_ flags and fences as they are; the next Begin or Pixels finds the fences
// signalled and resets them without a delay.
void OffscreenVulkan::WaitIdle() { vkDeviceWaitIdle(device); }

// Every slot copies into the one read-back buffer, so all submitted frames must finish before it
// is read, not just the latest. Clearing the flags lets the next Begin skip its wait. A second
// call with no frame between returns the same pixels.
std::vector<std::uint8_t> OffscreenVulkan::Pixels() {
  for (std::uint32_t slot = 0; slot < slots; ++slot) {
    if (!submitted_[slot]) continue;
    vkWaitForFences(device, 1, &fences_[slot], VK_TRUE, kWaitNs);
    vkResetFences(device, 1, &fences_[slot]);
    submitted_[slot] = false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(readback_mapped_);
  // A copy, so later frames don't change what the caller holds.
  return std::vector<std::uint8_t>(bytes, bytes + static_cast<std::size_t>(width) * height * 4u);
}

}  // namespace tov::test
