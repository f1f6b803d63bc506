#pragma once
// The scaling plug-in's yardstick: the least a bare OpenGL ES 2 program does for the same
// frame on the same driver. One context drawing into a pbuffer of the output size, or into a
// framebuffer on a renderbuffer of that size as the plug-in does; each frame is one
// glTexSubImage2D of the RGBA source into a texture made once, one textured quad drawn with
// bilinear filtering over the whole target, one glReadPixels of the result (rows top first,
// as the plug-in hands them back). Nothing else: no clears, no glFinish, no per-frame
// binding or attribute set-up.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdint>

class BareGles2 {
public:
    BareGles2() = default;
    ~BareGles2() { close(); }
    BareGles2(const BareGles2&) = delete;
    BareGles2& operator=(const BareGles2&) = delete;

    enum class Target { kPbuffer, kFramebuffer };

    // Makes the context and leaves it current on this thread; false when EGL or GLES refuse
    // any step.
    bool open(int src_width, int src_height, int out_width, int out_height, Target target);
    // The context current again / the one current before open current again.
    void resume();
    void yield();
    // Scales one RGBA frame of the source size into `out` (out_width x out_height x 4), the
    // context current.
    void frame(const void* src, void* out);
    // Ends it all and leaves the context current before open current.
    void close();

private:
    int src_w_ = 0, src_h_ = 0, out_w_ = 0, out_h_ = 0;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    // What was current before open.
    EGLDisplay prev_display_ = EGL_NO_DISPLAY;
    EGLSurface prev_draw_ = EGL_NO_SURFACE, prev_read_ = EGL_NO_SURFACE;
    EGLContext prev_context_ = EGL_NO_CONTEXT;
    GLuint program_ = 0, texture_ = 0, buffer_ = 0, renderbuffer_ = 0, framebuffer_ = 0;
};
