// The demo's GL context; see gl_context.h.
#include "gl_context.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tov::demo {
namespace {

// The context profiles a developer can ask for with TOVHOST_GL_PROFILE.
struct Profile {
  std::string_view name;
  int mask;  // 0: SDL's default (desktop GL, compatibility)
  int major;
  int minor;
};
constexpr Profile kProfiles[] = {
    {"compat", 0, 0, 0},
    {"core", SDL_GL_CONTEXT_PROFILE_CORE, 3, 2},
    {"es2", SDL_GL_CONTEXT_PROFILE_ES, 2, 0},
    {"es3", SDL_GL_CONTEXT_PROFILE_ES, 3, 0},
};

// With `plain_2d`, a framebuffer without depth and stencil. On X11 SDL's default
// (legacy) context takes the window's visual, depth buffer included, whatever the
// sizes asked for; so the default kind is then asked for through the attribute
// path as a 2.1 compatibility context, which picks a framebuffer configuration by
// those sizes.
SDL_GLContext CreateWithProfile(SDL_Window* window, const Profile& profile, bool plain_2d) {
  if (profile.mask != 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile.mask);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, profile.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, profile.minor);
  } else if (plain_2d) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  }
  if (plain_2d) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  SDL_GL_ResetAttributes();  // the attributes are global; leave SDL's defaults behind
  return context;
}

SDL_GLContext CreateWithProfile(SDL_Window* window, const Profile& profile) {
  if (SDL_GLContext context = CreateWithProfile(window, profile, true); context != nullptr) return context;
  return CreateWithProfile(window, profile, false);
}

}  // namespace

Result<SDL_GLContext> CreateGlContext(SDL_Window* window) {
  const char* wanted = std::getenv("TOVHOST_GL_PROFILE");
  if (wanted != nullptr && wanted[0] != '\0') {
    for (const Profile& profile : kProfiles) {
      if (profile.name != wanted) continue;
      if (SDL_GLContext context = CreateWithProfile(window, profile); context != nullptr) return context;
      return MakeError(ErrorCode::Unavailable,
                       fmt::format("unable to create the OpenGL context TOVHOST_GL_PROFILE={} asks for, {}", wanted,
                                   SDL_GetError()));
    }
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("TOVHOST_GL_PROFILE={} is none of compat, core, es2, es3", wanted));
  }
  // The default kind first; then GL ES 2, which some EGL set-ups offer alone.
  if (SDL_GLContext context = CreateWithProfile(window, kProfiles[0]); context != nullptr) return context;
  std::string first = SDL_GetError();
  if (SDL_GLContext context = CreateWithProfile(window, kProfiles[2]); context != nullptr) return context;
  return MakeError(ErrorCode::Unavailable, fmt::format("unable to create an OpenGL context, {}; nor an OpenGL ES 2 one, {}",
                                                       first, SDL_GetError()));
}

int CurrentDepthBits() {
  int bits = 0;
  if (!SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits)) return 0;
  return bits;
}

}  // namespace tov::demo
