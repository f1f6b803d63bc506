#pragma once
// zoomplug: the image-scaling plug-in the mirroring kit loads by file name. It scales each
// mirrored frame to the unit's screen with OpenGL ES 2 in an off-screen pbuffer, EGL and
// GLES bound at run time from "libEGL.dll" and "libGLESv2.dll". Whatever fails, a resample
// hands the frame back unscaled.
//
// Colour formats: 0 is RGBA, one byte a channel (4 bytes a pixel); 2 is RGB 5-6-5 (2 bytes).
// Diagnostic lines go to standard output.

#define ZOOMPLUG_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr int kZoomplugFailed = -6001;  // every scaling failure
inline constexpr int kZoomplugUnbound = -1;    // a library or entry point missing

// Loads and binds both libraries and allocates the render state: 0, -6001 or -1. The
// client size is the kit's and unused: each resample says the size it wants.
ZOOMPLUG_EXPORT int scale_init(int colorFormat, int bytesPerPixel, int clientWidth,
                               int clientHeight);
// Scales `src` (srcWidth x srcHeight) to *outWidth x *outHeight as given on entry (a taller
// than wide source keeps its aspect at that height; odd sizes lose one). Always 0. On success
// *out is the plug-in's buffer, valid until the next set-up change or scale_deinit, and
// *outWidth, *outHeight the scaled size; otherwise *out = src with the source's size.
// Expected on the thread that made the first set-up (the EGL context is current there).
ZOOMPLUG_EXPORT int scale_resample(void* src, int colorFormat, int bytesPerPixel, int srcWidth,
                                   int srcHeight, void** out, int* outWidth, int* outHeight);
// Frees the buffer, the set-up, the render state and both libraries; 0.
ZOOMPLUG_EXPORT int scale_deinit();
