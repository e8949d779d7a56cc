// Dear ImGui's compile-time configuration, as the tovui SDK installs it.
//
// Dear ImGui is compiled into libtovbase.so. A host that includes these headers
// must see the same configuration as that library, or structures such as ImGuiIO
// change layout between the two and the host reads the wrong fields. So the two
// settings the library is built with live here, where no host can forget them.
#pragma once

// The library's build removes the obsolete names; their fields would shift others.
#ifndef IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#endif

// ImGui's functions come from libtovbase.so.
#ifndef IMGUI_API
#define IMGUI_API __attribute__((visibility("default")))
#endif
