// The scaler: one context in the plug-in. A set-up (pbuffer, context, program, texture and,
// for RGBA, a framebuffer on a renderbuffer) lives while format and output size stay; each
// frame is uploaded into the source texture, drawn as a quad and read back.
#include "zoomplug.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "GlEntries.h"
#include "ce/error.h"
#include "ce/library.h"

namespace zoomplug {
namespace {

constexpr int kMinOutputSide = 10;

const char kVertexShader[] =
    "uniform mat4 u_mvpMatrix;    \n"
    "attribute vec4 a_position;   \n"
    "attribute vec2 a_texCoord;   \n"
    "varying vec2 v_texCoord;     \n"
    "void main()                  \n"
    "{                            \n"
    " gl_Position = u_mvpMatrix * a_position;  \n"
    "   v_texCoord = a_texCoord;  \n"
    "}                            \n";

const char kFragmentShader[] =
    "precision mediump float;                            \n"
    "varying vec2 v_texCoord;                            \n"
    "uniform sampler2D s_baseMap;                        \n"
    "void main()                                         \n"
    "{                                                   \n"
    "  vec4 baseColor;                                   \n"
    "                                                    \n"
    "  baseColor = texture2D( s_baseMap, v_texCoord );   \n"
    "  gl_FragColor = baseColor; \n"
    "}                                                   \n";

// x, y, z, s, t: the first vertex top left, t running down the source.
const GLfloat kQuad[] = {
    -1, 1,  0, 0, 0,  //
    -1, -1, 0, 0, 1,  //
    1,  -1, 0, 1, 1,  //
    1,  1,  0, 1, 0,  //
};
const GLushort kIndices[] = {0, 1, 2, 0, 2, 3};

struct RenderState {
    GLuint program = 0;
    GLint position_loc = -1, tex_coord_loc = -1;
    GLint base_map_loc = -1, mvp_loc = -1;
    GLuint texture = 0;
    GLfloat mvp[16] = {};
    GLuint renderbuffer = 0, framebuffer = 0;  // format 0 only
};

struct Scaler {
    bool ready = false;
    // The current set-up; format -1 when there is none.
    int format = -1, bytes_per_pixel = 0;
    int out_width = 0, out_height = 0;
    size_t out_bytes = 0;
    // The current source texture's size.
    int src_width = 0, src_height = 0;
    size_t src_bytes = 0;

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    HMODULE egl_lib = nullptr;
    EglEntries egl;
    HMODULE gl_lib = nullptr;
    GlEntries gl;

    RenderState* render = nullptr;
    uint8_t* out_buffer = nullptr;
};

Scaler g_scaler;

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

template <class... A>
void say(const char* format, A... args) {
    std::printf(format, args...);
    std::fflush(stdout);
}

bool supported_pair(int format, int bytes_per_pixel) {
    return (format == 0 && bytes_per_pixel == 4) || (format == 2 && bytes_per_pixel == 2);
}

GLenum texture_format(int format) {
    return format == 0 ? GL_RGBA : GL_RGB;
}
GLenum texture_type(int format) {
    return format == 0 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5;
}

// Loads one library and binds its entry points; when it fails, logs which step failed
// (not found, or how many entry points are missing) and returns -1.
template <class Entries>
int open_library(const char16_t* file, const char* tag, HMODULE& lib, Entries& entries) {
    lib = LoadLibraryW(file);
    if (!lib) {
        say("<ERROR> %s_LoadLibrary - not found loadLibrary %d\n", tag,
            static_cast<int>(GetLastError()));
        return kZoomplugUnbound;
    }
    HMODULE module = lib;
    int missing =
        bind_entries(entries, [module](const char* name) { return GetProcAddress(module, name); });
    if (missing) {
        int error = static_cast<int>(GetLastError());
        FreeLibrary(lib);
        lib = nullptr;
        entries = Entries{};
        say("<ERROR> %s_LoadLibrary - load funtion -%d- Error %d\n", tag, missing, error);
        return kZoomplugUnbound;
    }
    say("<INFO> %s_LoadLibrary - END - OK\n", tag);
    return 0;
}

void close_library(const char* tag, HMODULE& lib) {
    if (lib && FreeLibrary(lib))
        say("<INFO> free_%s_LoadLibrary - FreeLibrary is OK\n", tag);
    else
        say("<ERROR> free_%s_LoadLibrary - FreeLibrary is Error\n", tag);
    lib = nullptr;
}

void delete_render_targets(Scaler& s) {
    RenderState& r = *s.render;
    if (r.renderbuffer) s.gl.glDeleteRenderbuffers(1, &r.renderbuffer);
    if (r.framebuffer) s.gl.glDeleteFramebuffers(1, &r.framebuffer);
    r.renderbuffer = r.framebuffer = 0;
}

// Format 0 draws into a framebuffer whose colour is a renderbuffer of the output size.
// The old pair is deleted first, so a new source size does not leave one behind.
bool make_render_targets(Scaler& s) {
    const GlEntries& gl = s.gl;
    RenderState& r = *s.render;
    delete_render_targets(s);
    gl.glGenRenderbuffers(1, &r.renderbuffer);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, r.renderbuffer);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, s.out_width, s.out_height);
    gl.glGenFramebuffers(1, &r.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.texture, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 r.renderbuffer);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return complete;
}

void set_texture_parameters(const GlEntries& gl) {
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Tears the current set-up down and forgets it, so the next frame builds a new one.
void shut_down(Scaler& s) {
    if (s.gl_lib && s.render) {
        RenderState& r = *s.render;
        if (r.texture) s.gl.glDeleteTextures(1, &r.texture);
        r.texture = 0;
        delete_render_targets(s);
        if (r.program) s.gl.glDeleteProgram(r.program);
        r.program = 0;
    }
    if (s.egl_lib && s.display != EGL_NO_DISPLAY) {
        const EglEntries& egl = s.egl;
        if (!egl.eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
            say("<ERROR> ShutDown - eglMakeCurrent Error [%d]!!\n", egl.eglGetError());
        if (s.context != EGL_NO_CONTEXT && !egl.eglDestroyContext(s.display, s.context))
            say("<ERROR> ShutDown - eglDestroyContext Error [%d]!!\n", egl.eglGetError());
        if (s.surface != EGL_NO_SURFACE && !egl.eglDestroySurface(s.display, s.surface))
            say("<ERROR> ShutDown - eglDestroySurface Error [%d]!!\n", egl.eglGetError());
        if (!egl.eglTerminate(s.display))
            say("<ERROR> ShutDown - eglterminate Error [%d]!!\n", egl.eglGetError());
        if (!egl.eglReleaseThread())
            say("<ERROR> ShutDown - eglReleaseThread Error [%d]!!\n", egl.eglGetError());
    }
    s.display = EGL_NO_DISPLAY;
    s.surface = EGL_NO_SURFACE;
    s.context = EGL_NO_CONTEXT;
    s.format = -1;
    s.bytes_per_pixel = s.out_width = s.out_height = 0;
    s.out_bytes = 0;
}

// A display, a pbuffer of the output size on the first configuration with the format's
// exact colour sizes, and a GLES 2 context current on this thread.
bool initialize_egl(Scaler& s) {
    const EglEntries& egl = s.egl;
    s.display = egl.eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    bool ok = s.display != EGL_NO_DISPLAY && egl.eglInitialize(s.display, &major, &minor) &&
              egl.eglBindAPI(EGL_OPENGL_ES_API);
    if (ok) {
        egl.eglQueryString(s.display, EGL_EXTENSIONS);
        const bool rgba = s.format == 0;
        const EGLint attributes[] = {
            EGL_RED_SIZE,     rgba ? 8 : 5,    EGL_GREEN_SIZE,      rgba ? 8 : 6,
            EGL_BLUE_SIZE,    rgba ? 8 : 5,    EGL_ALPHA_SIZE,      rgba ? 8 : EGL_DONT_CARE,
            EGL_BUFFER_SIZE,  rgba ? 32 : 16,  EGL_DEPTH_SIZE,      EGL_DONT_CARE,
            EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
            EGL_NONE};
        EGLint count = 0;
        std::vector<EGLConfig> configs;
        if (egl.eglChooseConfig(s.display, attributes, nullptr, 0, &count) && count > 0) {
            configs.resize(static_cast<size_t>(count));
            if (!egl.eglChooseConfig(s.display, attributes, configs.data(), count, &count))
                count = 0;
        }
        const EGLint want[3] = {rgba ? 8 : 5, rgba ? 8 : 6, rgba ? 8 : 5};
        for (EGLint i = 0; i < count; ++i) {
            EGLint red = 0, green = 0, blue = 0;
            egl.eglGetConfigAttrib(s.display, configs[i], EGL_RED_SIZE, &red);
            egl.eglGetConfigAttrib(s.display, configs[i], EGL_GREEN_SIZE, &green);
            egl.eglGetConfigAttrib(s.display, configs[i], EGL_BLUE_SIZE, &blue);
            if (red != want[0] || green != want[1] || blue != want[2]) continue;
            const EGLint size[] = {EGL_WIDTH, s.out_width, EGL_HEIGHT, s.out_height, EGL_NONE};
            s.surface = egl.eglCreatePbufferSurface(s.display, configs[i], size);
            const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
            s.context = egl.eglCreateContext(s.display, configs[i], EGL_NO_CONTEXT, version);
            if (s.context == EGL_NO_CONTEXT ||
                !egl.eglMakeCurrent(s.display, s.surface, s.surface, s.context)) {
                if (s.context != EGL_NO_CONTEXT && !egl.eglDestroyContext(s.display, s.context))
                    say("initializeEGL - Error : eglDestroyContext [%d]\n", egl.eglGetError());
                if (s.surface != EGL_NO_SURFACE && !egl.eglDestroySurface(s.display, s.surface))
                    say("initializeEGL - Error : eglDestroySurface [%d]\n", egl.eglGetError());
                s.context = EGL_NO_CONTEXT;
                s.surface = EGL_NO_SURFACE;
            }
            break;  // only the first matching configuration is tried
        }
    }
    if (s.context != EGL_NO_CONTEXT) return true;
    if (s.display != EGL_NO_DISPLAY) {
        if (!egl.eglTerminate(s.display))
            say("initializeEGL - Error : eglTerminate [%d]\n", egl.eglGetError());
        if (!egl.eglReleaseThread())
            say("initializeEGL - Error : eglReleaseThread [%d]\n", egl.eglGetError());
    }
    s.display = EGL_NO_DISPLAY;
    return false;
}

GLuint compile_shader(const GlEntries& gl, GLenum kind, const char* text) {
    GLuint shader = gl.glCreateShader(kind);
    if (!shader) return 0;
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool build_program(const GlEntries& gl, RenderState& r) {
    GLuint vertex = compile_shader(gl, GL_VERTEX_SHADER, kVertexShader);
    GLuint fragment = compile_shader(gl, GL_FRAGMENT_SHADER, kFragmentShader);
    GLuint program = vertex && fragment ? gl.glCreateProgram() : 0;
    if (program) {
        gl.glAttachShader(program, vertex);
        gl.glAttachShader(program, fragment);
        gl.glLinkProgram(program);
        GLint linked = 0;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            gl.glDeleteProgram(program);
            program = 0;
        }
    }
    // The program keeps what it linked; the shaders go now.
    if (vertex) gl.glDeleteShader(vertex);
    if (fragment) gl.glDeleteShader(fragment);
    r.program = program;
    if (!program) return false;
    r.position_loc = gl.glGetAttribLocation(program, "a_position");
    r.tex_coord_loc = gl.glGetAttribLocation(program, "a_texCoord");
    r.base_map_loc = gl.glGetUniformLocation(program, "s_baseMap");
    r.mvp_loc = gl.glGetUniformLocation(program, "u_mvpMatrix");
    return r.position_loc >= 0 && r.tex_coord_loc >= 0;
}

// Makes the set-up for this format and output size current; 0 or -6001. A set-up that fails
// is torn down and forgotten, so the next frame tries again.
int set_up(Scaler& s, int format, int bytes_per_pixel, int width, int height) {
    if (!supported_pair(format, bytes_per_pixel)) return kZoomplugFailed;
    if (width < kMinOutputSide || height < kMinOutputSide) return kZoomplugFailed;
    if (s.format == format && s.bytes_per_pixel == bytes_per_pixel && s.out_width == width &&
        s.out_height == height)
        return 0;
    shut_down(s);
    s.format = format;
    s.bytes_per_pixel = bytes_per_pixel;
    s.out_width = width;
    s.out_height = height;
    s.out_bytes = size_t(bytes_per_pixel) * size_t(width) * size_t(height);
    if (!initialize_egl(s)) {
        shut_down(s);
        s.ready = false;
        return kZoomplugFailed;
    }
    const GlEntries& gl = s.gl;
    RenderState& r = *s.render;
    bool ok = build_program(gl, r);
    if (ok) {
        // Rows of the kit's frames are packed: a 5-6-5 row of odd width is not a multiple of 4.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glClearColor(0, 0, 1, 0);
        gl.glGenTextures(1, &r.texture);
        gl.glBindTexture(GL_TEXTURE_2D, r.texture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(texture_format(format)), s.src_width,
                        s.src_height, 0, texture_format(format), texture_type(format), nullptr);
        set_texture_parameters(gl);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        if (format == 0) ok = make_render_targets(s);
    }
    if (!ok || gl.glGetError() != GL_NO_ERROR) {
        shut_down(s);
        return kZoomplugFailed;
    }
    std::free(s.out_buffer);
    s.out_buffer = static_cast<uint8_t*>(std::malloc(s.out_bytes));
    if (!s.out_buffer) {
        shut_down(s);
        return kZoomplugFailed;
    }
    return 0;
}

// Puts the frame into the source texture: replaced in place at the same size, made anew at
// another. 0 or -6001.
int upload(Scaler& s, const void* src, int width, int height) {
    const GlEntries& gl = s.gl;
    RenderState& r = *s.render;
    const GLenum fmt = texture_format(s.format), type = texture_type(s.format);
    if (width == s.src_width && height == s.src_height) {
        gl.glBindTexture(GL_TEXTURE_2D, r.texture);
        if (s.format == 0) gl.glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, fmt, type, src);
        if (gl.glGetError() != GL_NO_ERROR) {
            say("<ERROR> initImage - opengl error -2-\n");
            return kZoomplugFailed;
        }
        if (s.format == 0) gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    if (r.texture) gl.glDeleteTextures(1, &r.texture);
    r.texture = 0;
    // Until this upload succeeds no texture holds a source of any size.
    s.src_width = s.src_height = 0;
    s.src_bytes = 0;
    gl.glClearColor(0, 0, 1, 0);
    gl.glGenTextures(1, &r.texture);
    gl.glBindTexture(GL_TEXTURE_2D, r.texture);
    if (GLenum error = gl.glGetError(); error != GL_NO_ERROR) {
        say("<ERROR> initImage - error[%d]\n", static_cast<int>(error));
        return kZoomplugFailed;
    }
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt), width, height, 0, fmt, type, src);
    set_texture_parameters(gl);
    bool ok = s.format != 0 || make_render_targets(s);
    if (!ok || gl.glGetError() != GL_NO_ERROR) {
        say("<ERROR> initImage - opengl error -1-\n");
        return kZoomplugFailed;
    }
    s.src_width = width;
    s.src_height = height;
    s.src_bytes = size_t(s.bytes_per_pixel) * size_t(width) * size_t(height);
    return 0;
}

// Draws the quad and reads the output back into the plug-in's buffer; 0 or -6001.
int draw_and_read(Scaler& s, int width, int height, void** out) {
    const GlEntries& gl = s.gl;
    RenderState& r = *s.render;
    gl.glUseProgram(r.program);
    if (s.format == 0) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
        gl.glClearColor(0, 0, 1, 1);
    } else {
        gl.glActiveTexture(GL_TEXTURE0);
    }
    gl.glBindTexture(GL_TEXTURE_2D, r.texture);
    const auto position = static_cast<GLuint>(r.position_loc);
    const auto tex_coord = static_cast<GLuint>(r.tex_coord_loc);
    gl.glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), kQuad);
    gl.glVertexAttribPointer(tex_coord, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), kQuad + 3);
    gl.glEnableVertexAttribArray(position);
    gl.glEnableVertexAttribArray(tex_coord);
    gl.glUniformMatrix4fv(r.mvp_loc, 1, GL_FALSE, r.mvp);
    gl.glUniform1i(r.base_map_loc, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (gl.glGetError() != GL_NO_ERROR) return kZoomplugFailed;
    gl.glFinish();

    if (width != s.out_width || height != s.out_height) return kZoomplugFailed;
    if (!s.out_buffer) s.out_buffer = static_cast<uint8_t*>(std::malloc(s.out_bytes));
    if (!s.out_buffer) return kZoomplugFailed;
    std::memset(s.out_buffer, 0, s.out_bytes);
    gl.glReadPixels(0, 0, width, height, texture_format(s.format), texture_type(s.format),
                    s.out_buffer);
    if (s.format == 0) gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR) return kZoomplugFailed;
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.glDisableVertexAttribArray(position);
    gl.glDisableVertexAttribArray(tex_coord);
    gl.glUseProgram(0);
    if (gl.glGetError() != GL_NO_ERROR) return kZoomplugFailed;
    *out = s.out_buffer;
    return 0;
}

// Everything scale_init made, released: the state of a plug-in never initialised.
void release_all(Scaler& s) {
    std::free(s.out_buffer);
    s.out_buffer = nullptr;
    shut_down(s);
    delete s.render;
    s.render = nullptr;
}

}  // namespace
}  // namespace zoomplug

using zoomplug::g_scaler;

int scale_init(int colorFormat, int bytesPerPixel, int, int) {
    using namespace zoomplug;
    Scaler& s = g_scaler;
    s = Scaler{};
    s.render = new (std::nothrow) RenderState;
    if (!s.render) {
        say("<ERROR> scale_initByUserData - userData malloc !!!\n");
        return kZoomplugFailed;
    }
    // The identity scaled by (1, -1, 1).
    s.render->mvp[0] = 1;
    s.render->mvp[5] = -1;
    s.render->mvp[10] = 1;
    s.render->mvp[15] = 1;
    say("<INFO> scale_init - start !!!\n");
    int rc = open_library(u"libEGL.dll", "open_EGL", s.egl_lib, s.egl);
    if (rc == 0) {
        rc = open_library(u"libGLESv2.dll", "open_GL2", s.gl_lib, s.gl);
        if (rc != 0) {
            FreeLibrary(s.egl_lib);
            s.egl_lib = nullptr;
        }
    }
    if (rc != 0) {
        // The kit drops the plug-in without scale_deinit: nothing may stay behind.
        release_all(s);
        return rc;
    }
    if (colorFormat != 0 && colorFormat != 2)
        say("<ERROR> Out of range supported openGL resampler ....ColorFormat must be 0, or 2\n");
    (void)bytesPerPixel;  // an unsupported pair fails each set-up instead
    s.ready = true;
    return 0;
}

int scale_resample(void* src, int colorFormat, int bytesPerPixel, int srcWidth, int srcHeight,
                   void** out, int* outWidth, int* outHeight) {
    using namespace zoomplug;
    if (!out || !outWidth || !outHeight) return 0;
    auto hand_back = [&] {
        *out = src;
        *outWidth = srcWidth;
        *outHeight = srcHeight;
        return 0;
    };
    Scaler& s = g_scaler;
    if (!s.ready || !src) return hand_back();
    // Sizes come with the phone's frame: nothing is scaled from an empty or negative one.
    if (srcWidth < 1 || srcHeight < 1) return hand_back();
    int width = *outWidth, height = *outHeight;
    if (srcHeight > srcWidth) width = static_cast<int>(int64_t(srcWidth) * height / srcHeight);
    if (width % 2) --width;
    if (height % 2) --height;
    if (set_up(s, colorFormat, bytesPerPixel, width, height) != 0) return hand_back();
    void* scaled = nullptr;
    if (upload(s, src, srcWidth, srcHeight) != 0 || draw_and_read(s, width, height, &scaled) != 0)
        return hand_back();
    s.gl.glUseProgram(0);
    *out = scaled;
    *outWidth = width;
    *outHeight = height;
    return 0;
}

int scale_deinit() {
    using namespace zoomplug;
    Scaler& s = g_scaler;
    release_all(s);
    close_library("GL2", s.gl_lib);
    close_library("EGL", s.egl_lib);
    s.gl = GlEntries{};
    s.egl = EglEntries{};
    s.ready = false;
    say("<INFO> scale_deinit - End !!!\n");
    return 0;
}
