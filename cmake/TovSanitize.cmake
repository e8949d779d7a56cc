# Build-wide sanitizer switch. Every target of the build gets the same flags, compile and link,
# so a shared library and the executable that loads it always agree.
#
#   -DTOV_SANITIZE=          no sanitizer (default)
#   -DTOV_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer; any UB report aborts
#   -DTOV_SANITIZE=thread    ThreadSanitizer
include_guard(GLOBAL)

set(TOV_SANITIZE "" CACHE STRING "Sanitizer for the whole build: empty, address or thread")
set_property(CACHE TOV_SANITIZE PROPERTY STRINGS "" address thread)

# LeakSanitizer checks for leaks at exit, by then SDL has unloaded libX11, libEGL and Mesa
# (and Mesa its driver and LLVM). Whatever those libraries still held in their globals turns
# into "leaks" from an "<unknown module>" that no suppression can match, and the slow unwinder
# that would show the callers deadlocks inside LLVM's JIT. So every executable of an ASan build
# loads the X11/GL stack up front with RTLD_NODELETE: the libraries stay mapped, their globals
# stay roots, and a leak that is real still shows with its module name. Libraries that are not
# installed are skipped; nothing else changes (our own dlopen/dlclose of libtovui.so included).
function(_tov_keep_gl_loaded)
  add_library(tov_asan_keep_gl_loaded OBJECT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/keep_gl_loaded.c")
  # Executables only: a library of ours must not drag the GL stack into whoever loads it.
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:tov_asan_keep_gl_loaded>")
endfunction()

if(TOV_SANITIZE STREQUAL "")
  # Plain build.
elseif(TOV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  _tov_keep_gl_loaded()
elseif(TOV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
else()
  message(FATAL_ERROR
    "TOV_SANITIZE is '${TOV_SANITIZE}'; it must be empty, 'address' or 'thread'.")
endif()
