#pragma once
// The EGL and OpenGL ES entry points the scaler binds by name, in the order they are bound:
// a failure names the 1-based position of the first one missing.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

// clang-format off
#define ZOOMPLUG_EGL_ENTRIES(X)                                                               \
    X(eglGetError) X(eglGetDisplay) X(eglInitialize) X(eglBindAPI) X(eglQueryString)          \
    X(eglChooseConfig) X(eglGetConfigAttrib) X(eglCreatePbufferSurface) X(eglCreateContext)   \
    X(eglMakeCurrent) X(eglDestroyContext) X(eglDestroySurface) X(eglTerminate)               \
    X(eglReleaseThread) X(eglWaitGL)

#define ZOOMPLUG_GL_ENTRIES(X)                                                                \
    X(glActiveTexture) X(glBindFramebuffer) X(glBindRenderbuffer) X(glBindTexture)            \
    X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glDeleteFramebuffers)            \
    X(glDeleteRenderbuffers) X(glDeleteProgram) X(glDeleteTextures)                           \
    X(glDisableVertexAttribArray) X(glDrawElements) X(glEnableVertexAttribArray) X(glFinish)  \
    X(glFramebufferTexture2D) X(glFramebufferRenderbuffer) X(glGenFramebuffers)               \
    X(glGenRenderbuffers) X(glGenTextures) X(glGetAttribLocation) X(glGetError)               \
    X(glGetUniformLocation) X(glPixelStorei) X(glReadPixels) X(glRenderbufferStorage)         \
    X(glTexImage2D) X(glTexParameteri) X(glTexSubImage2D) X(glUniformMatrix4fv)               \
    X(glUniform1i) X(glUseProgram) X(glVertexAttribPointer) X(glAttachShader)                 \
    X(glLinkProgram) X(glGetProgramiv) X(glGetProgramInfoLog) X(glDeleteShader)               \
    X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glGetShaderiv)                   \
    X(glGetShaderInfoLog) X(glGetString) X(glCreateProgram)
// clang-format on

namespace zoomplug {

#define ZOOMPLUG_MEMBER(name) decltype(&::name) name = nullptr;
struct EglEntries {
    ZOOMPLUG_EGL_ENTRIES(ZOOMPLUG_MEMBER)
};
struct GlEntries {
    ZOOMPLUG_GL_ENTRIES(ZOOMPLUG_MEMBER)
};
#undef ZOOMPLUG_MEMBER

// bind_entries(entries, lookup): binds each entry point in order through lookup(name);
// 0, or the position of the first one missing.
#define ZOOMPLUG_BIND(name)                                     \
    ++position;                                                 \
    e.name = reinterpret_cast<decltype(e.name)>(lookup(#name)); \
    if (!e.name) return position;

template <class Lookup>
int bind_entries(EglEntries& e, Lookup lookup) {
    int position = 0;
    ZOOMPLUG_EGL_ENTRIES(ZOOMPLUG_BIND)
    return 0;
}
template <class Lookup>
int bind_entries(GlEntries& e, Lookup lookup) {
    int position = 0;
    ZOOMPLUG_GL_ENTRIES(ZOOMPLUG_BIND)
    return 0;
}
#undef ZOOMPLUG_BIND

}  // namespace zoomplug
