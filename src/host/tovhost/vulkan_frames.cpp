// The presenter's Vulkan backend; see vulkan_frames.h.
//
// [SECTION] entry points
// [SECTION] availability
// [SECTION] instance, surface, device
// [SECTION] swapchain
// [SECTION] frames
#include "vulkan_frames.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "demo_log.h"
#include "demo_title.h"
#include "picture.h"  // PictureState, what the title ticks to
#include "tov/ui/ui_system.h"

namespace tov::demo {

// ---------------------------------------------------------------------------
// [SECTION] entry points
// ---------------------------------------------------------------------------

#define TOV_VKP_GLOBAL_FUNCTIONS(X) X(vkCreateInstance) X(vkEnumerateInstanceLayerProperties)

// Functions looked up through the instance, so they can be loaded only after vkCreateInstance.
// vkDestroyInstance must stay first: loading stops at the first missing name, and the destructor
// needs this one to free the instance even then.
#define TOV_VKP_INSTANCE_FUNCTIONS(X)                                                                              \
  X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceQueueFamilyProperties)                  \
  X(vkGetPhysicalDeviceSurfaceSupportKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                           \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR) X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkCreateDevice)        \
  X(vkGetDeviceProcAddr) X(vkGetPhysicalDeviceMemoryProperties) X(vkGetPhysicalDeviceProperties)

// Functions looked up through the device once it exists. vkDestroyDevice is first for the same
// reason as vkDestroyInstance above.
#define TOV_VKP_DEVICE_FUNCTIONS(X)                                                                                \
  X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR)    \
  X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) X(vkQueuePresentKHR) X(vkCreateImageView)                  \
  X(vkDestroyImageView) X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer)                      \
  X(vkDestroyFramebuffer) X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkAllocateCommandBuffers)             \
  X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkResetCommandBuffer) X(vkCreateFence) X(vkDestroyFence)       \
  X(vkWaitForFences) X(vkResetFences) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkQueueSubmit)                \
  X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdPipelineBarrier) X(vkCmdCopyImageToBuffer)                \
  X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkAllocateMemory) X(vkFreeMemory)      \
  X(vkBindBufferMemory) X(vkMapMemory) X(vkUnmapMemory)

// The Vulkan entry points, held as members because nothing here calls Vulkan by linking to it. The
// lists above declare the members and also drive the loading in Init, so a function added to a
// list is declared, loaded and checked for null together.
struct VulkanFrames::Functions {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define TOV_VKP_MEMBER(name) PFN_##name name = nullptr;
  TOV_VKP_GLOBAL_FUNCTIONS(TOV_VKP_MEMBER)
  TOV_VKP_INSTANCE_FUNCTIONS(TOV_VKP_MEMBER)
  TOV_VKP_DEVICE_FUNCTIONS(TOV_VKP_MEMBER)
#undef TOV_VKP_MEMBER
  PFN_vkCreateDebugUtilsMessengerEXT vkCreateDebugUtilsMessengerEXT = nullptr;
  // The two debug functions stay out of the lists because they may be missing: they are looked up
  // only when validation is on, and they are tested for null before use.
  PFN_vkDestroyDebugUtilsMessengerEXT vkDestroyDebugUtilsMessengerEXT = nullptr;
};

namespace {

using log::Level;

// Bounds the fence waits and the image acquire. A timeout is a VkResult other than VK_SUCCESS, so
// it ends the frame loop with an error.
constexpr std::uint64_t kWaitNs = 5'000'000'000ull;  // a frame that takes longer is a hang
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Gives a plain Error, which callers wrap in std::unexpected. The number is the raw enum value, so
// a lost device reads as VkResult -4.
Error Failed(const char* what, VkResult result) {
  return Error{ErrorCode::Unavailable, fmt::format("{} failed (VkResult {})", what, static_cast<int>(result))};
}

// Only the exact text "1" turns validation on; "true" or "01" leaves it off.
bool ValidationAsked() {
  const char* wanted = std::getenv("TOVHOST_VULKAN_VALIDATION");
  return wanted != nullptr && std::string_view(wanted) == "1";
}

// The clear colour under Vulkan, by the picture's palette index (which wraps).
constexpr int kClearCount = 4;
constexpr float kPaletteClear[kClearCount][3] = {
    {0.10f, 0.14f, 0.34f}, {0.34f, 0.10f, 0.16f}, {0.08f, 0.28f, 0.18f}, {0.30f, 0.24f, 0.06f}};

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] availability
// ---------------------------------------------------------------------------

Result<void> VulkanAvailable() {
  // Uses a library handle and an instance of its own, so the question can be answered without a
  // window or a VulkanFrames object.
  void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return MakeError(ErrorCode::Unavailable, "there is no Vulkan loader (libvulkan.so.1)");
  // Closes the library on each return below. The function pointers taken from it must not outlive
  // this scope.
  struct Close {
    void* library;
    ~Close() { dlclose(library); }
  } close{library};
  auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
  if (get == nullptr) return MakeError(ErrorCode::Unavailable, "the Vulkan loader has no vkGetInstanceProcAddr");
  auto create = reinterpret_cast<PFN_vkCreateInstance>(get(VK_NULL_HANDLE, "vkCreateInstance"));
  if (create == nullptr) return MakeError(ErrorCode::Unavailable, "the Vulkan loader has no vkCreateInstance");
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  // Version 1.0 is the lowest request, since the probe needs nothing newer than instance creation
  // and device enumeration.
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (VkResult r = create(&info, nullptr, &instance); r != VK_SUCCESS) {
    return MakeError(ErrorCode::Unavailable, fmt::format("no Vulkan instance can be made (VkResult {})", static_cast<int>(r)));
  }
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get(instance, "vkEnumeratePhysicalDevices"));
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get(instance, "vkDestroyInstance"));
  std::uint32_t count = 0;
  // With a null array the call only reports how many devices there are. If the function is missing
  // or fails without writing a count, it stays 0 and the result is "no device".
  if (enumerate != nullptr) enumerate(instance, &count, nullptr);
  // The instance goes before the library is closed, because destroying it runs code of that
  // library.
  if (destroy != nullptr) destroy(instance, nullptr);
  if (count == 0) return MakeError(ErrorCode::Unavailable, "the Vulkan loader finds no device (no driver installed?)");
  return {};
}

// ---------------------------------------------------------------------------
// [SECTION] instance, surface, device
// ---------------------------------------------------------------------------

Result<std::unique_ptr<VulkanFrames>> VulkanFrames::Create(SDL_Window* window, ui::IUISystem& ui, DemoTitle& title) {
  // SDL can make a Vulkan surface only for a window created with this flag, so the mismatch is
  // reported here and not as a surface failure later.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) == 0) {
    return MakeError(ErrorCode::InvalidState, "the window was not made for Vulkan");
  }
  std::unique_ptr<VulkanFrames> frames(new VulkanFrames(window, ui, title));
  if (auto r = frames->Init(); !r) return ForwardError(r);  // the destructor frees what was made
  return frames;
}

// Makes only the empty function table; the steps that can fail are in Init, so the destructor
// finds null handles for whatever Init did not reach.
VulkanFrames::VulkanFrames(SDL_Window* window, ui::IUISystem& ui, DemoTitle& title)
    : window_(window), ui_(ui), title_(title), vk_(std::make_unique<Functions>()) {}

// Called by the validation layer from inside Vulkan calls, on the thread that made the call. It
// cannot return an error to that code, so it counts the errors and keeps the first text, and
// CheckValidation turns them into a failure of the frame. Returning VK_FALSE lets the Vulkan call
// that caused the message carry on.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanFrames::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT,
                                                       const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
  // The messenger also subscribes to warnings; they are dropped here and neither logged nor
  // counted.
  if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) == 0) return VK_FALSE;
  auto* frames = static_cast<VulkanFrames*>(self);
  const char* text = data != nullptr && data->pMessage != nullptr ? data->pMessage : "?";
  log::Write(HostLog(), Level::Error, "presenter: Vulkan validation: {}", text);
  // fetch_add returns the count before the addition, so exactly one call sees 0 and stores its
  // text, even when errors arrive on two threads at once.
  if (frames->validation_errors_.fetch_add(1) == 0) {
    std::lock_guard guard(frames->message_lock_);
    frames->first_error_ = text;
  }
  return VK_FALSE;
}

// Runs on the main thread and builds in order of dependence: loader functions, instance, surface,
// physical device, logical device, then the surface's format and present mode. Each step needs the
// handles of the ones before. A failure returns at once and leaves the handles made so far to the
// destructor.
Result<void> VulkanFrames::Init() {
  Functions& vk = *vk_;
  // The loader is the one SDL uses, so the instance made here and the surface SDL makes from it
  // belong to the same library.
  vk.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (vk.vkGetInstanceProcAddr == nullptr) {
    return MakeError(ErrorCode::Unavailable, fmt::format("SDL has no Vulkan loader, {}", SDL_GetError()));
  }
#define TOV_VKP_LOAD(name)                                                                    \
  vk.name = reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(instance_, #name));        \
  if (vk.name == nullptr) return MakeError(ErrorCode::Unavailable, "the Vulkan loader lacks " #name);
  // instance_ is still null here, which is how vkGetInstanceProcAddr must be asked for functions
  // that need no instance. The same macro serves the instance functions later, when instance_ is
  // set.
  TOV_VKP_GLOBAL_FUNCTIONS(TOV_VKP_LOAD)

  Uint32 sdl_count = 0;
  // The surface extensions the window system needs. SDL keeps ownership of the array and the
  // names; the vector copies the pointers so that the debug extension can be added.
  const char* const* sdl_extensions = SDL_Vulkan_GetInstanceExtensions(&sdl_count);
  if (sdl_extensions == nullptr) return MakeError(ErrorCode::Unavailable, fmt::format("SDL Vulkan: {}", SDL_GetError()));
  std::vector<const char*> extensions(sdl_extensions, sdl_extensions + sdl_count);
  std::vector<const char*> layers;
  // Filled in once for two uses: chained to the instance creation, and again for the messenger
  // made afterwards.
  VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  messenger.pfnUserCallback = &OnMessage;
  messenger.pUserData = this;
  const bool validate = ValidationAsked();
  if (validate) {
    std::uint32_t count = 0;
    vk.vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> found(count);
    vk.vkEnumerateInstanceLayerProperties(&count, found.data());
    const bool present = std::any_of(found.begin(), found.end(), [](const VkLayerProperties& layer) {
      return std::string_view(layer.layerName) == kValidationLayer;
    });
    // An error rather than a run without the layer: whoever asked for validation would otherwise
    // take a run that checked nothing for a good one.
    if (!present) {
      return MakeError(ErrorCode::Unavailable,
                       "TOVHOST_VULKAN_VALIDATION=1 asks for the Khronos validation layer, which is not installed "
                       "(vulkan-validationlayers)");
    }
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "tovhost";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo instance{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  // A messenger can be made only from an existing instance, so this chained copy is what reports
  // errors in vkCreateInstance and vkDestroyInstance themselves.
  instance.pNext = validate ? &messenger : nullptr;
  instance.pApplicationInfo = &app;
  instance.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  instance.ppEnabledLayerNames = layers.data();
  instance.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  instance.ppEnabledExtensionNames = extensions.data();
  if (VkResult r = vk.vkCreateInstance(&instance, nullptr, &instance_); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkCreateInstance", r));
  }
  // The instance now exists, so the same macro resolves the instance functions through it.
  TOV_VKP_INSTANCE_FUNCTIONS(TOV_VKP_LOAD)
#undef TOV_VKP_LOAD
  if (validate) {
    vk.vkCreateDebugUtilsMessengerEXT = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vk.vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    vk.vkDestroyDebugUtilsMessengerEXT = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vk.vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (vk.vkCreateDebugUtilsMessengerEXT != nullptr) vk.vkCreateDebugUtilsMessengerEXT(instance_, &messenger, nullptr, &messenger_);
    log::Write(HostLog(), Level::Info, "presenter: the Vulkan validation layer is on");
  }
  // Must come before the choice of a device, since whether a queue family can present is asked for
  // this surface.
  if (!SDL_Vulkan_CreateSurface(window_, instance_, nullptr, &surface_)) {
    return MakeError(ErrorCode::Unavailable, fmt::format("no Vulkan surface for the window, {}", SDL_GetError()));
  }

  // The first device with a queue family that draws and presents to the surface.
  std::uint32_t count = 0;
  vk.vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vk.vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  for (VkPhysicalDevice device : devices) {
    std::uint32_t families = 0;
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> list(families);
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &families, list.data());
    // The condition on physical_device_ ends the search at the first family that fits; a later one
    // would otherwise replace queue_family_. One family must do both jobs, which lets the rest of
    // the code use a single queue and no ownership transfers.
    for (std::uint32_t i = 0; i < families && physical_device_ == VK_NULL_HANDLE; ++i) {
      VkBool32 presents = VK_FALSE;
      vk.vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface_, &presents);
      if ((list[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && presents == VK_TRUE) {
        physical_device_ = device;
        queue_family_ = i;
      }
    }
    if (physical_device_ != VK_NULL_HANDLE) break;
  }
  if (physical_device_ == VK_NULL_HANDLE) {
    return MakeError(ErrorCode::Unavailable, "no Vulkan device can draw into the window");
  }
  VkPhysicalDeviceProperties properties{};
  vk.vkGetPhysicalDeviceProperties(physical_device_, &properties);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = queue_family_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo device{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device.queueCreateInfoCount = 1;
  device.pQueueCreateInfos = &queue;
  device.enabledExtensionCount = 1;
  device.ppEnabledExtensionNames = device_extensions;
  // The structures above are linked by pointers to locals, the priority included, so those must
  // live until this call returns.
  if (VkResult r = vk.vkCreateDevice(physical_device_, &device, nullptr, &device_); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkCreateDevice", r));
  }
// Asking the device gives functions bound to it, so these pointers must not be used with another
// device.
#define TOV_VKP_DEVICE_LOAD(name)                                                        \
  vk.name = reinterpret_cast<PFN_##name>(vk.vkGetDeviceProcAddr(device_, #name));      \
  if (vk.name == nullptr) return MakeError(ErrorCode::Unavailable, "the Vulkan device lacks " #name);
  TOV_VKP_DEVICE_FUNCTIONS(TOV_VKP_DEVICE_LOAD)
#undef TOV_VKP_DEVICE_LOAD
  vk.vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

  // A UNORM format: the overlays' colours are sRGB-encoded bytes already, as under GL.
  std::uint32_t format_count = 0;
  vk.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &format_count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(format_count);
  vk.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &format_count, formats.data());
  if (formats.empty()) return MakeError(ErrorCode::Unavailable, "the Vulkan surface offers no format");
  // The fallback when neither format below is offered: the surface's first format, whatever its
  // encoding.
  format_ = formats[0];
  for (const VkSurfaceFormatKHR& format : formats) {
    // The surface's own order decides between the two. Their different byte order is evened out by
    // CopyOut.
    if (format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM) {
      format_ = format;
      break;
    }
  }
  std::uint32_t mode_count = 0;
  vk.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device_, surface_, &mode_count, nullptr);
  std::vector<VkPresentModeKHR> modes(mode_count);
  vk.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device_, surface_, &mode_count, modes.data());
  // FIFO is the one mode that each Vulkan surface has to support, so it needs no search. A surface
  // with FIFO and IMMEDIATE gets IMMEDIATE; one that also has MAILBOX gets MAILBOX, because that
  // is tried first.
  present_mode_ = VK_PRESENT_MODE_FIFO_KHR;
  for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}) {
    if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
      present_mode_ = wanted;
      break;
    }
  }
  log::Write(HostLog(), Level::Info, "presenter: Vulkan {}.{} on {}, format {}, present mode {}",
             VK_API_VERSION_MAJOR(properties.apiVersion), VK_API_VERSION_MINOR(properties.apiVersion),
             properties.deviceName, static_cast<int>(format_.format), static_cast<int>(present_mode_));
  return {};
}

VulkanFrames::~VulkanFrames() {
  // End has run on the render thread (or Begin never did): only the device and what
  // the main thread made are left.
  Functions& vk = *vk_;
  // Destroyed in reverse order of making: the device first, then the surface and the messenger,
  // which are children of the instance, then the instance. Each handle is tested because Init may
  // have stopped at any step.
  if (device_ != VK_NULL_HANDLE && vk.vkDestroyDevice != nullptr) vk.vkDestroyDevice(device_, nullptr);
  if (surface_ != VK_NULL_HANDLE) SDL_Vulkan_DestroySurface(instance_, surface_, nullptr);
  if (messenger_ != VK_NULL_HANDLE && vk.vkDestroyDebugUtilsMessengerEXT != nullptr) {
    vk.vkDestroyDebugUtilsMessengerEXT(instance_, messenger_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE && vk.vkDestroyInstance != nullptr) vk.vkDestroyInstance(instance_, nullptr);
}

// ---------------------------------------------------------------------------
// [SECTION] swapchain
// ---------------------------------------------------------------------------

Result<void> VulkanFrames::Begin() {
  // Runs on the render thread before the first frame and makes what does not depend on the
  // window's size: the render pass, the command pool, the frame slots and the overlay renderer.
  // What was made before a failure is freed by End, which Run calls in either case.
  Functions& vk = *vk_;
  VkAttachmentDescription colour{};
  colour.format = format_.format;
  colour.samples = VK_SAMPLE_COUNT_1_BIT;
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // The pixels must outlast the pass, as the image is presented and, for a screenshot, copied
  // afterwards.
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // UNDEFINED lets the old content be thrown away, which fits the clear above and holds both for a
  // new image and for one that was presented before.
  colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The pass itself moves the image to the layout for presenting, so an ordinary frame needs no
  // barrier. ReadBack relies on finding the image in this layout.
  colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  // The image is written once the acquire's semaphore (waited at this stage) says so.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  // The same stage as wait_stage in DrawFrame. If the two differed, the change of layout at the
  // start of the pass could run before the acquired image is free.
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  pass.attachmentCount = 1;
  pass.pAttachments = &colour;
  pass.subpassCount = 1;
  pass.pSubpasses = &subpass;
  pass.dependencyCount = 1;
  pass.pDependencies = &dependency;
  if (VkResult r = vk.vkCreateRenderPass(device_, &pass, nullptr, &render_pass_); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkCreateRenderPass", r));
  }
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets DrawFrame reset one slot's command buffer while those of other slots may still be
  // executing; without the flag only the whole pool could be reset.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  if (VkResult r = vk.vkCreateCommandPool(device_, &pool, nullptr, &pool_); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkCreateCommandPool", r));
  }
  for (Slot& slot : slots_) {
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    // Fences start unsignalled, so waiting on one before its first submit would run into the
    // timeout. Slot::submitted guards against that.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkResult r = vk.vkAllocateCommandBuffers(device_, &allocate, &slot.commands);
    // Each step runs only if the one before it succeeded, so r holds the first failure.
    if (r == VK_SUCCESS) r = vk.vkCreateFence(device_, &fence, nullptr, &slot.done);
    if (r == VK_SUCCESS) r = vk.vkCreateSemaphore(device_, &semaphore, nullptr, &slot.acquired);
    if (r != VK_SUCCESS) return std::unexpected(Failed("making a frame slot", r));
  }

  render::VulkanRendererInfo info;
  info.get_instance_proc_addr = vk.vkGetInstanceProcAddr;
  info.instance = instance_;
  info.physical_device = physical_device_;
  info.device = device_;
  info.queue_family = queue_family_;
  info.queue = queue_;
  // The overlays are drawn inside this pass, and the renderer gets it before a framebuffer exists.
  // It does not change when the swapchain is remade, so the renderer can stay too.
  info.render_pass = render_pass_;
  // Must equal the number of slots, because DrawFrame passes the slot's index to BeginFrame.
  info.frames_in_flight = kSlots;
  auto renderer = render::VulkanRenderer::Create(info);
  if (!renderer) return ForwardError(renderer);
  overlays_ = std::move(*renderer);
  return {};  // the swapchain comes with the first frame, at the size the window reports
}

// Replaces the swapchain and what hangs on its images. The new one is made while the old one still
// exists, then the old one is dropped, then each new image gets a view, a framebuffer and a
// semaphore. Success does not promise a swapchain: for a surface of size zero it returns early,
// and callers must look at swapchain_.
Result<void> VulkanFrames::MakeSwapchain(int width, int height) {
  Functions& vk = *vk_;
  VkSurfaceCapabilitiesKHR caps{};
  if (VkResult r = vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device_, surface_, &caps); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r));
  }
  // Normally the surface dictates the size and the arguments are not used. They count only for the
  // special value tested below, clamped to the surface's limits: a width of 0 is raised to 1
  // first, then to the minimum if that is larger.
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == 0xFFFFFFFFu) {  // the surface takes the swapchain's size (Wayland)
    extent.width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(width, 1)), caps.minImageExtent.width,
                                             caps.maxImageExtent.width);
    extent.height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(height, 1)), caps.minImageExtent.height,
                                              caps.maxImageExtent.height);
  }
  if (extent.width == 0 || extent.height == 0) {  // minimised: nothing to draw into now
    // Nothing has been replaced at this point; the flag makes the next frame ask for the size
    // again.
    stale_ = true;
    return {};
  }
  // Copying from swapchain images is optional for a surface. The usage is requested only where it
  // is supported, and ReadBack refuses when it is not.
  readable_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
  // One more than the minimum, so that acquiring need not wait for the presentation engine to give
  // an image back. A maximum of 0 means no limit: minimum 2 with maximum 0 gives 3, minimum 3 with
  // maximum 3 stays at 3.
  std::uint32_t count = std::max(caps.minImageCount + 1, 2u);
  if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
  VkSwapchainCreateInfoKHR create{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  create.surface = surface_;
  create.minImageCount = count;
  create.imageFormat = format_.format;
  create.imageColorSpace = format_.colorSpace;
  create.imageExtent = extent;
  create.imageArrayLayers = 1;
  create.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (readable_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
  create.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  create.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
  // Opaque where possible. Otherwise x & -x picks the lowest supported bit, since exactly one must
  // be given: a mask of 0xA (premultiplied and inherit) gives 0x2.
  create.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
  create.presentMode = present_mode_;
  create.clipped = VK_TRUE;
  const VkSwapchainKHR old = swapchain_;
  // Naming the old swapchain lets the driver reuse its resources and hand the window over. It is
  // retired by this call even when the creation fails, so it is not drawn to again.
  create.oldSwapchain = old;
  VkSwapchainKHR made = VK_NULL_HANDLE;
  const VkResult r = vk.vkCreateSwapchainKHR(device_, &create, nullptr, &made);
  // Comes before the check of r, so that after a failure swapchain_ is null and not a retired
  // handle. The new handle waits in `made` because this call clears swapchain_.
  DropSwapchain(VK_NULL_HANDLE);  // the old one, retired by the new one (or failed)
  if (r != VK_SUCCESS) return std::unexpected(Failed("vkCreateSwapchainKHR", r));
  swapchain_ = made;
  extent_ = extent;
  stale_ = false;

  std::uint32_t image_count = 0;
  // The driver may make more images than the minimum asked for, so the real count is read back.
  vk.vkGetSwapchainImagesKHR(device_, swapchain_, &image_count, nullptr);
  std::vector<VkImage> images(image_count);
  vk.vkGetSwapchainImagesKHR(device_, swapchain_, &image_count, images.data());
  // DropSwapchain emptied the list, so each entry starts with null handles. If the loop below
  // fails halfway, the finished entries are in images_ already, and End frees them by skipping the
  // nulls.
  images_.resize(image_count);
  for (std::uint32_t i = 0; i < image_count; ++i) {
    Image& image = images_[i];
    // The image belongs to the swapchain and goes with it; only the view, the framebuffer and the
    // semaphore are freed one by one.
    image.image = images[i];
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format_.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkResult made_view = vk.vkCreateImageView(device_, &view, nullptr, &image.view);
    if (made_view != VK_SUCCESS) return std::unexpected(Failed("vkCreateImageView", made_view));
    VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebuffer.renderPass = render_pass_;
    framebuffer.attachmentCount = 1;
    framebuffer.pAttachments = &image.view;
    framebuffer.width = extent.width;
    framebuffer.height = extent.height;
    framebuffer.layers = 1;
    VkResult made_fb = vk.vkCreateFramebuffer(device_, &framebuffer, nullptr, &image.framebuffer);
    if (made_fb != VK_SUCCESS) return std::unexpected(Failed("vkCreateFramebuffer", made_fb));
    // One semaphore per image and not per slot: a slot's fence says that the drawing is done, not
    // that the present has finished waiting on the semaphore. When the same image is acquired
    // again, its earlier present is over.
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkResult made_sem = vk.vkCreateSemaphore(device_, &semaphore, nullptr, &image.rendered);
    if (made_sem != VK_SUCCESS) return std::unexpected(Failed("vkCreateSemaphore", made_sem));
  }
  log::Write(HostLog(), Level::Debug, "presenter: swapchain of {} images, {}x{}", image_count, extent.width, extent.height);
  return {};
}

// Frees the swapchain's images' objects and `swapchain_` unless it is `keep_old`
// (nothing of it may be in use: the device is idle, or the new one was just made).
void VulkanFrames::DropSwapchain(VkSwapchainKHR keep_old) {
  Functions& vk = *vk_;
  // Earlier frames may still be using the framebuffers and semaphores freed below.
  vk.vkDeviceWaitIdle(device_);
  for (Image& image : images_) {
    if (image.framebuffer != VK_NULL_HANDLE) vk.vkDestroyFramebuffer(device_, image.framebuffer, nullptr);
    if (image.view != VK_NULL_HANDLE) vk.vkDestroyImageView(device_, image.view, nullptr);
    if (image.rendered != VK_NULL_HANDLE) vk.vkDestroySemaphore(device_, image.rendered, nullptr);
  }
  images_.clear();
  if (swapchain_ != VK_NULL_HANDLE && swapchain_ != keep_old) vk.vkDestroySwapchainKHR(device_, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
}

// Frees on the render thread what Begin and the frames made, and leaves the device, surface and
// instance to the destructor. It also runs after a Begin that failed halfway, so each handle is
// tested before it is freed.
void VulkanFrames::End() {
  if (device_ == VK_NULL_HANDLE) return;
  Functions& vk = *vk_;
  vk.vkDeviceWaitIdle(device_);
  // The renderer holds objects of the device, so it goes after the device is idle and while the
  // device still exists.
  overlays_.reset();
  DropSwapchain(VK_NULL_HANDLE);
  if (shot_buffer_ != VK_NULL_HANDLE) vk.vkDestroyBuffer(device_, shot_buffer_, nullptr);
  if (shot_memory_ != VK_NULL_HANDLE) vk.vkFreeMemory(device_, shot_memory_, nullptr);
  shot_buffer_ = VK_NULL_HANDLE;
  shot_memory_ = VK_NULL_HANDLE;
  for (Slot& slot : slots_) {
    if (slot.done != VK_NULL_HANDLE) vk.vkDestroyFence(device_, slot.done, nullptr);
    if (slot.acquired != VK_NULL_HANDLE) vk.vkDestroySemaphore(device_, slot.acquired, nullptr);
    // Clears the handles and the submitted flag. The command buffer needs no call of its own,
    // because destroying the pool frees it.
    slot = Slot{};
  }
  if (pool_ != VK_NULL_HANDLE) vk.vkDestroyCommandPool(device_, pool_, nullptr);
  if (render_pass_ != VK_NULL_HANDLE) vk.vkDestroyRenderPass(device_, render_pass_, nullptr);
  pool_ = VK_NULL_HANDLE;
  render_pass_ = VK_NULL_HANDLE;
}

// ---------------------------------------------------------------------------
// [SECTION] frames
// ---------------------------------------------------------------------------

Result<std::pair<int, int>> VulkanFrames::DrawFrame(const FrameRequest& request) {
  // One frame in a fixed order: tick the title, remake the swapchain if needed, wait for the
  // slot's last use, acquire an image, record, submit, present, and for a screenshot wait and copy
  // the pixels out. A frame may be skipped and still succeed, when there is no surface to draw
  // into or the swapchain has gone out of date.
  Functions& vk = *vk_;
  // Ticked before the early returns below, so the title takes its input even in a frame that is
  // then skipped.
  const PictureState state = title_.Tick(request.now_ns);
  // Catches errors reported since the last check, those from Begin included, before more work is
  // built on them.
  if (auto r = CheckValidation(); !r) return ForwardError(r);
  // A new window size (or a surface that said so) makes a new swapchain.
  const bool resized = request.width > 0 && request.height > 0 &&
                       (static_cast<std::uint32_t>(request.width) != extent_.width ||
                        static_cast<std::uint32_t>(request.height) != extent_.height);
  // A requested size of 0 does not count as a resize. The test for null brings the first
  // swapchain, which Begin leaves to this place.
  if (stale_ || resized || swapchain_ == VK_NULL_HANDLE) {
    if (auto r = MakeSwapchain(request.width, request.height); !r) return ForwardError(r);
    if (swapchain_ == VK_NULL_HANDLE) return std::pair{request.width, request.height};  // nothing to draw into
  }

  const std::uint32_t index = next_slot_;
  Slot& slot = slots_[index];
  // The fence shows that the GPU is done with this slot's command buffer and acquire semaphore, so
  // both can be used again below. A slot that was not submitted has nothing to wait for.
  if (slot.submitted) {
    if (VkResult r = vk.vkWaitForFences(device_, 1, &slot.done, VK_TRUE, kWaitNs); r != VK_SUCCESS) {
      return std::unexpected(Failed("waiting for a frame", r));
    }
    vk.vkResetFences(device_, 1, &slot.done);
    // Cleared together with the fence: if the acquire below skips the frame, the same slot is
    // tried again, and waiting on its reset fence would then run into the timeout.
    slot.submitted = false;
  }
  std::uint32_t image_index = 0;
  VkResult acquired = vk.vkAcquireNextImageKHR(device_, swapchain_, kWaitNs, slot.acquired, VK_NULL_HANDLE, &image_index);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    stale_ = true;  // made again at the next frame; this one is skipped
    return std::pair{static_cast<int>(extent_.width), static_cast<int>(extent_.height)};
  }
  // SUBOPTIMAL still hands over an image and signals the semaphore, so the frame is drawn as usual
  // and the swapchain is remade afterwards. VK_TIMEOUT counts as a failure here.
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) return std::unexpected(Failed("vkAcquireNextImageKHR", acquired));
  const Image& image = images_[image_index];

  VkCommandBuffer commands = slot.commands;
  vk.vkResetCommandBuffer(commands, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk.vkBeginCommandBuffer(commands, &begin);
  // The second step makes negative values wrap too, as % keeps the sign: -1 gives -1, then 3,
  // while 6 gives 2 and stays 2.
  const int palette = ((state.palette % kClearCount) + kClearCount) % kClearCount;
  VkClearValue clear{};
  clear.color.float32[0] = kPaletteClear[palette][0];
  clear.color.float32[1] = kPaletteClear[palette][1];
  clear.color.float32[2] = kPaletteClear[palette][2];
  clear.color.float32[3] = 1.0f;
  VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pass.renderPass = render_pass_;
  pass.framebuffer = image.framebuffer;
  pass.renderArea = {{0, 0}, extent_};
  pass.clearValueCount = 1;
  pass.pClearValues = &clear;
  vk.vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
  // Tells the renderer which command buffer, slot and size to use, so it must precede
  // RenderOverlays, which records into the open render pass.
  overlays_->BeginFrame(commands, index, extent_);
  ui_.RenderOverlays(*overlays_);
  vk.vkCmdEndRenderPass(commands);
  // The renderer keeps its failure until asked, as RenderOverlays returns none here. On failure
  // the commands are not submitted.
  if (overlays_->LastFailure() != VK_SUCCESS) return std::unexpected(Failed("drawing the overlays", overlays_->LastFailure()));
  if (request.shot != nullptr) {
    // Recorded after the end of the pass, because Vulkan allows no image copy inside one, and
    // before the present, after which the image is no longer ours to read.
    if (auto r = ReadBack(commands, image); !r) return ForwardError(r);
  }
  vk.vkEndCommandBuffer(commands);

  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &slot.acquired;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &image.rendered;
  // Waits for the acquired image, signals image.rendered for the present and slot.done for this
  // slot's next use.
  if (VkResult r = vk.vkQueueSubmit(queue_, 1, &submit, slot.done); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkQueueSubmit", r));
  }
  slot.submitted = true;
  // Advanced only after a successful submit, so a skipped frame leaves the turn with the same
  // slot.
  next_slot_ = (next_slot_ + 1) % kSlots;

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &image.rendered;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &image_index;
  const VkResult presented = vk.vkQueuePresentKHR(queue_, &present);
  // In these cases the frame counts as done and the swapchain is remade at the next one. A
  // SUBOPTIMAL from the acquire is taken up only here, once its image has been given back.
  if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR || acquired == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
  } else if (presented != VK_SUCCESS) {
    return std::unexpected(Failed("vkQueuePresentKHR", presented));
  }
  if (request.shot != nullptr) {
    // The copy is part of the submitted commands, so the buffer holds the pixels only when the
    // fence signals. The fence is not reset and `submitted` stays true; the slot's next use waits
    // without delay and resets it then.
    if (VkResult r = vk.vkWaitForFences(device_, 1, &slot.done, VK_TRUE, kWaitNs); r != VK_SUCCESS) {
      return std::unexpected(Failed("waiting for the screenshot", r));
    }
    if (auto r = CopyOut(*request.shot); !r) return ForwardError(r);
  }
  // Fails the frame that caused a validation error, so that even an error in the last frame of a
  // run is reported.
  if (auto r = CheckValidation(); !r) return ForwardError(r);
  return std::pair{static_cast<int>(extent_.width), static_cast<int>(extent_.height)};
}

// Does nothing without the layer, since only OnMessage raises the count. Errors are never cleared,
// so after the first one each later check fails as well.
Result<void> VulkanFrames::CheckValidation() {
  if (validation_errors_.load() == 0) return {};
  std::lock_guard guard(message_lock_);
  return MakeError(ErrorCode::Unavailable, fmt::format("the Vulkan validation layer reported {} error(s), the first: {}",
                                                       validation_errors_.load(), first_error_));
}

// Records the copy of the drawn image into the read-back buffer (made or grown here),
// between two layout changes that leave it ready to present.
Result<void> VulkanFrames::ReadBack(VkCommandBuffer commands, const Image& image) {
  Functions& vk = *vk_;
  if (!readable_) return MakeError(ErrorCode::Unsupported, "the Vulkan surface's images cannot be read back for a screenshot");
  // Four bytes a pixel: 1280x720 needs 3,686,400. The cast makes the whole product 64 bits wide.
  const VkDeviceSize size = static_cast<VkDeviceSize>(extent_.width) * extent_.height * 4u;
  // The buffer only grows; a smaller picture uses the front part of the larger buffer.
  if (shot_size_ < size) {
    if (shot_buffer_ != VK_NULL_HANDLE) vk.vkDestroyBuffer(device_, shot_buffer_, nullptr);
    if (shot_memory_ != VK_NULL_HANDLE) vk.vkFreeMemory(device_, shot_memory_, nullptr);
    // The handles and the size are cleared before anything new is made, so that a failure below
    // leaves End no freed handle to free again.
    shot_buffer_ = VK_NULL_HANDLE;
    shot_memory_ = VK_NULL_HANDLE;
    shot_size_ = 0;
    VkBufferCreateInfo buffer{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer.size = size;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (VkResult r = vk.vkCreateBuffer(device_, &buffer, nullptr, &shot_buffer_); r != VK_SUCCESS) {
      return std::unexpected(Failed("vkCreateBuffer", r));
    }
    VkMemoryRequirements needs{};
    vk.vkGetBufferMemoryRequirements(device_, shot_buffer_, &needs);
    VkPhysicalDeviceMemoryProperties memory{};
    vk.vkGetPhysicalDeviceMemoryProperties(physical_device_, &memory);
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // The type count itself stands for "none found", as valid indices are below it. Bit i of
    // memoryTypeBits says whether type i suits the buffer: 0b0110 allows types 1 and 2, and the
    // first with both wanted properties is taken.
    std::uint32_t type = memory.memoryTypeCount;
    for (std::uint32_t i = 0; i < memory.memoryTypeCount && type == memory.memoryTypeCount; ++i) {
      if ((needs.memoryTypeBits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) type = i;
    }
    if (type == memory.memoryTypeCount) return MakeError(ErrorCode::Unavailable, "no host-visible memory for the screenshot");
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The driver's size, which may be larger than the one asked for because of alignment.
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = type;
    VkResult r = vk.vkAllocateMemory(device_, &allocate, nullptr, &shot_memory_);
    if (r == VK_SUCCESS) r = vk.vkBindBufferMemory(device_, shot_buffer_, shot_memory_, 0);
    if (r != VK_SUCCESS) return std::unexpected(Failed("allocating the screenshot buffer", r));
    // Set only after memory is allocated and bound, so shot_size_ never promises a buffer that is
    // not usable.
    shot_size_ = size;
  }
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  // The layout in which the render pass left the image. The barrier also makes the pass's colour
  // writes visible to the copy.
  barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                          nullptr, 0, nullptr, 1, &barrier);
  // The row length and image height stay 0, which means tightly packed rows; CopyOut counts on
  // there being no padding.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {extent_.width, extent_.height, 1};
  vk.vkCmdCopyImageToBuffer(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shot_buffer_, 1, &copy);
  VkImageMemoryBarrier back = barrier;
  back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  // No later access in this command buffer needs the image; the present is ordered by the
  // semaphore.
  back.dstAccessMask = 0;
  back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  back.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  // Waiting for the fence alone does not make the copied bytes visible to the CPU; this barrier
  // does. The memory is host-coherent, so CopyOut need not invalidate the mapped range.
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = shot_buffer_;
  to_host.size = VK_WHOLE_SIZE;
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host, 1,
                          &back);
  return {};
}

// The read-back buffer as RGB rows, top down (the swapchain's rows are).
Result<void> VulkanFrames::CopyOut(std::vector<std::uint8_t>& rgb) {
  // May be called only after the fence of the frame that ran ReadBack has signalled, and before
  // extent_ changes, as the pixel count is taken from it.
  Functions& vk = *vk_;
  void* mapped = nullptr;
  if (VkResult r = vk.vkMapMemory(device_, shot_memory_, 0, VK_WHOLE_SIZE, 0, &mapped); r != VK_SUCCESS) {
    return std::unexpected(Failed("vkMapMemory", r));
  }
  // Formats other than these two are read as red first.
  const bool bgra = format_.format == VK_FORMAT_B8G8R8A8_UNORM || format_.format == VK_FORMAT_B8G8R8A8_SRGB;
  const std::size_t pixels = static_cast<std::size_t>(extent_.width) * extent_.height;
  rgb.resize(pixels * 3u);
  const auto* in = static_cast<const std::uint8_t*>(mapped);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Swaps red and blue where needed and drops the fourth byte: the BGRA bytes 10, 20, 30, 255
    // become the RGB bytes 30, 20, 10.
    rgb[i * 3 + 0] = in[i * 4 + (bgra ? 2 : 0)];
    rgb[i * 3 + 1] = in[i * 4 + 1];
    rgb[i * 3 + 2] = in[i * 4 + (bgra ? 0 : 2)];
  }
  vk.vkUnmapMemory(device_, shot_memory_);
  return {};
}

}  // namespace tov::demo
