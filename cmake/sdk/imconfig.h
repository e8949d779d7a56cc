// Dear ImGui's compile-time configuration, as the tovui SDK installs it.
//
// Dear ImGui is compiled into libtovbase.so. A host that includes these headers
// must see the same configuration as that library, or structures such as ImGuiIO
// change layout between the two and the host reads the wrong fields. So the
// settings the library is built with live here, where no host can forget them.
#pragma once

// The library's build removes the obsolete names; their fields would shift others.
#ifndef IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#endif

// Characters are 32-bit, so that code points past U+FFFF (emoji, rare Han) can be typed and
// drawn. It sets the size of ImWchar and with it the layout of ImGui's font and input
// records: a host built with 16-bit characters cannot use this SDK (its major version says so).
#ifndef IMGUI_USE_WCHAR32
#define IMGUI_USE_WCHAR32
#endif

// ImGui's functions come from libtovbase.so.
#ifndef IMGUI_API
#define IMGUI_API __attribute__((visibility("default")))
#endif
