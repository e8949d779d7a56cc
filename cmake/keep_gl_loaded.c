/* Linked into every executable of an ASan build (cmake/TovSanitize.cmake): keeps the X11/GL
   stack loaded until exit so LeakSanitizer can see what those libraries still reference. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glob.h>
#include <limits.h>
#include <stdio.h>

/* fontconfig keeps parts of its configuration behind offset-encoded pointers, which
   LeakSanitizer cannot follow, so what it allocates while it loads its configuration (once per
   process, in FcInit) looks lost. Its libraries are built without frame pointers, so the stack
   LeakSanitizer records ends inside libfontconfig and only the library can be named. */
/* libdbus keeps its connections and caches until dbus_shutdown(), which SDL calls at quit only
   when SDL_HINT_SHUTDOWN_DBUS_ON_QUIT asks for it (off by default: a process may share the bus
   with other users of libdbus). libdbus is built without frame pointers too. */
__attribute__((visibility("default"))) const char* __lsan_default_suppressions(void) {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

static void tov_keep(const char* name) {
  /* A missing library is fine: then nothing can load it later either. */
  (void)dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

__attribute__((constructor)) static void tov_keep_gl_loaded(void) {
  static const char* const libs[] = {
    "libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libXext.so.6", "libXcursor.so.1",
    "libXi.so.6", "libXrandr.so.2", "libXss.so.1", "libXfixes.so.3", "libxkbcommon.so.0",
    "libEGL.so.1", "libGL.so.1", "libGLX.so.0", "libGLESv2.so.2", "libOpenGL.so.0",
    "libEGL_mesa.so.0", "libGLX_mesa.so.0",
    /* SDL's Wayland driver, and fontconfig, which the module uses and takes along at dlclose. */
    "libwayland-client.so.0", "libwayland-egl.so.1", "libwayland-cursor.so.0", "libdecor-0.so.0",
    "libfontconfig.so.1", "libdbus-1.so.3",
    /* The Vulkan loader, the drivers and layers it loads and unloads with each instance. */
    "libvulkan.so.1", "libvulkan_lvp.so", "libvulkan_intel.so", "libvulkan_intel_hasvk.so",
    "libvulkan_radeon.so", "libVkLayer_MESA_device_select.so", "libVkLayer_khronos_validation.so",
  };
  for (unsigned i = 0; i < sizeof libs / sizeof libs[0]; ++i) tov_keep(libs[i]);

  /* Mesa's software driver sits beside its EGL library: dri/swrast_dri.so (with LLVM) in
     older releases, libgallium-*.so in newer ones. */
  void* mesa = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  char dir[PATH_MAX];
  if (mesa != NULL && dlinfo(mesa, RTLD_DI_ORIGIN, dir) == 0) {
    static const char* const patterns[] = {"%s/dri/swrast_dri.so", "%s/libgallium*.so"};
    for (unsigned p = 0; p < sizeof patterns / sizeof patterns[0]; ++p) {
      char pattern[PATH_MAX + 32];
      snprintf(pattern, sizeof pattern, patterns[p], dir);
      glob_t found;
      if (glob(pattern, 0, NULL, &found) == 0) {
        for (size_t k = 0; k < found.gl_pathc; ++k) tov_keep(found.gl_pathv[k]);
        globfree(&found);
      }
    }
  }
  if (mesa != NULL) dlclose(mesa);
}
