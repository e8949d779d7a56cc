// The demo's GL context for an SDL window: which kinds are tried, in which
// order, and with which framebuffer.
//
// The frame is 2D only, so the context is asked for without a depth or stencil
// buffer first. With either in the framebuffer Mesa's software rasteriser
// (llvmpipe) shades every draw on its general path, even with the depth test
// off; without them the same opaque fill cost about a third as much, and a tile
// whose draws are all rectangles can take its linear path, its fastest (see
// docs/performance.md). Where such a context cannot be made, SDL's default framebuffer is
// asked for instead, so the demo runs wherever it ran before.
//
// SDL's default context comes first (desktop GL, compatibility profile), then
// GL ES 2. TOVHOST_GL_PROFILE=compat|core|es2|es3 asks for one kind only (and
// fails when it cannot be made), so that every shader dialect can be tried on
// one machine.
#pragma once

#include <SDL3/SDL_video.h>

#include "tov/base/error.h"

namespace tov::demo {

/// Creates the demo's GL context for `window` and makes it current on the
/// calling thread. Unavailable when none can be made; InvalidArgument when
/// TOVHOST_GL_PROFILE names no known kind.
Result<SDL_GLContext> CreateGlContext(SDL_Window* window);

/// The depth buffer's bits of the current context's framebuffer (0: none).
int CurrentDepthBits();

}  // namespace tov::demo
