// stb_image, compiled once here and exported, so that every library of the
// process decodes images with the same code (the module decodes icons).
#define STBIDEF extern "C" __attribute__((visibility("default")))
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
