// The imaging engine behind the canvas, bound once per process: libpng decodes and encodes
// PNG images and Little CMS 2 applies their embedded ICC profiles. Both are linked in, so
// binding checks that the libraries found at run time are at least the versions built
// against and that Little CMS can make the sRGB profile it converts to.
//
// Thread-safe: the status is shared by every canvas of the process.
#pragma once

#include <string_view>

// 0 not tried yet, 1 not loaded (an unknown engine was named), 2 loaded but incomplete
// (run-time libraries older than the build's), 3 ready.
enum class TImagingStatus { NotTried = 0, NotLoaded = 1, Incomplete = 2, Ready = 3 };

// The engine's name; an empty name means it too.
inline constexpr std::string_view kImagingEngineName = "libpng+lcms2";

TImagingStatus ImagingStatus();

// Binds the engine called `name`, replacing any earlier binding, and returns the new status.
TImagingStatus LoadGdiPlus(std::string_view name);

// Image encoders of the canvas's conversion; None where no encoder has the MIME type.
enum class TImageEncoder { None, Bmp, Png };
// "image/bmp" and "image/png"; None for anything else or when the engine is not ready.
TImageEncoder FindEncoder(std::string_view mimeType);
