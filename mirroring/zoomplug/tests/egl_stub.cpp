// An EGL for the binding test: the first seven entry points and not the eighth
// ("eglCreatePbufferSurface"). None is ever called.
extern "C" {
#define STUB(name)                                      \
    __attribute__((visibility("default"))) int name() { \
        return 0;                                       \
    }
STUB(eglGetError)
STUB(eglGetDisplay)
STUB(eglInitialize)
STUB(eglBindAPI)
STUB(eglQueryString)
STUB(eglChooseConfig)
STUB(eglGetConfigAttrib)
STUB(eglCreateContext)
}
