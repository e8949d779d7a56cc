// Symbol visibility for the project's shared libraries.
//
// Everything is built with -fvisibility=hidden; a declaration that another
// library or the host must reach carries one of these macros. Classes that
// are used across a library boundary carry the macro on the class itself,
// because hidden visibility also hides virtual tables and type information.
#pragma once

#define TOV_VISIBLE __attribute__((visibility("default")))
#define TOV_HIDDEN __attribute__((visibility("hidden")))

/// Marks a declaration of libtovbase.so that other binaries use.
#define TOV_BASE_API TOV_VISIBLE
/// Marks a declaration of the host services library that other binaries use.
#define TOV_HOST_API TOV_VISIBLE
