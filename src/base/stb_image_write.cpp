// stb_image_write, compiled once here and exported (the demo host writes
// its icons and screenshots with it).
#define STBIWDEF extern "C" __attribute__((visibility("default")))
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
