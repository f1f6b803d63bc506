// A GLES for the set-up failure test: the system's library (linked, so a lookup through this
// one finds every other entry point there) with a renderbuffer storage that fails on demand.
#include <GLES2/gl2.h>
#include <dlfcn.h>

namespace {
int g_failures = 0;
}

extern "C" {

__attribute__((visibility("default"))) void zoomplug_shim_fail_storage(int times) {
    g_failures = times;
}

__attribute__((visibility("default"))) void glRenderbufferStorage(GLenum target, GLenum format,
                                                                  GLsizei width, GLsizei height) {
    using Fn = void (*)(GLenum, GLenum, GLsizei, GLsizei);
    static auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "glRenderbufferStorage"));
    if (g_failures > 0) {
        --g_failures;
        width = -1;  // GL_INVALID_VALUE, as a storage the driver cannot give
    }
    real(target, format, width, height);
}
}
