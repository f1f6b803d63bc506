#include "bare_gles2.h"

#include <GLES2/gl2ext.h>

namespace {

const char kVertex[] =
    "attribute vec2 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(a_position, 0.0, 1.0);\n"
    "  v_texCoord = a_texCoord;\n"
    "}\n";

const char kFragment[] =
    "precision mediump float;\n"
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D s_source;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(s_source, v_texCoord);\n"
    "}\n";

// x, y, s, t of a strip over the whole surface; t runs down the source while y runs up, so
// the first row read back is the source's top.
const GLfloat kStrip[] = {
    -1, -1, 0, 0,  //
    1,  -1, 1, 0,  //
    -1, 1,  0, 1,  //
    1,  1,  1, 1,  //
};

GLuint shader(GLenum kind, const char* text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

bool BareGles2::open(int src_width, int src_height, int out_width, int out_height, Target target) {
    close();
    src_w_ = src_width;
    src_h_ = src_height;
    out_w_ = out_width;
    out_h_ = out_height;
    prev_display_ = eglGetCurrentDisplay();
    prev_draw_ = eglGetCurrentSurface(EGL_DRAW);
    prev_read_ = eglGetCurrentSurface(EGL_READ);
    prev_context_ = eglGetCurrentContext();

    display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_ES_API))
        return false;
    // clang-format off
    const EGLint want[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                           EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    // clang-format on
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display_, want, &config, 1, &count) || count < 1) return false;
    const EGLint size[] = {EGL_WIDTH, out_w_, EGL_HEIGHT, out_h_, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, size);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, version);
    if (surface_ == EGL_NO_SURFACE || context_ == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display_, surface_, surface_, context_))
        return false;

    GLuint vertex = shader(GL_VERTEX_SHADER, kVertex);
    GLuint fragment = shader(GL_FRAGMENT_SHADER, kFragment);
    if (!vertex || !fragment) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vertex);
    glAttachShader(program_, fragment);
    glBindAttribLocation(program_, 0, "a_position");
    glBindAttribLocation(program_, 1, "a_texCoord");
    glLinkProgram(program_);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "s_source"), 0);

    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kStrip, kStrip, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                          reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    glGenTextures(1, &texture_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, src_w_, src_h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (target == Target::kFramebuffer) {
        glGenRenderbuffers(1, &renderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, out_w_, out_h_);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    }
    glViewport(0, 0, out_w_, out_h_);
    return glGetError() == GL_NO_ERROR;
}

void BareGles2::resume() {
    eglMakeCurrent(display_, surface_, surface_, context_);
}

void BareGles2::yield() {
    if (prev_context_ != EGL_NO_CONTEXT)
        eglMakeCurrent(prev_display_, prev_draw_, prev_read_, prev_context_);
    else
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void BareGles2::frame(const void* src, void* out) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, src_w_, src_h_, GL_RGBA, GL_UNSIGNED_BYTE, src);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, out_w_, out_h_, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

void BareGles2::close() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (context_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, surface_, surface_, context_)) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
        if (texture_) glDeleteTextures(1, &texture_);
        if (buffer_) glDeleteBuffers(1, &buffer_);
        if (program_) glDeleteProgram(program_);
    }
    framebuffer_ = renderbuffer_ = texture_ = buffer_ = program_ = 0;
    // The display is left initialised: the plug-in in this process shares it and ends it.
    yield();
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    context_ = EGL_NO_CONTEXT;
    surface_ = EGL_NO_SURFACE;
    display_ = EGL_NO_DISPLAY;
    prev_context_ = EGL_NO_CONTEXT;
}
