#pragma once
// The one libjpeg error manager of both JPEG decoders. An error jumps back to the setjmp of
// the call that met it, with libjpeg's message kept for the caller's error text; a warning
// that the data ended early marks the picture truncated, so the decoder can refuse it
// instead of taking libjpeg's grey padding.
#include <csetjmp>
#include <cstdio>

// The platform's INT32 is declared already; keep libjpeg's own out.
#define XMD_H
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace ce::imaging {

struct JpegErrors {
    jpeg_error_mgr pub;  // first: libjpeg hands back a pointer to it
    jmp_buf jump;
    bool truncated;
    char message[JMSG_LENGTH_MAX];

    // Makes this the error manager of `cinfo` (before jpeg_create_*).
    void attach(jpeg_common_struct& cinfo) {
        cinfo.err = jpeg_std_error(&pub);
        pub.error_exit = on_error;
        pub.emit_message = on_message;
        truncated = false;
        message[0] = 0;
    }
    void attach(jpeg_decompress_struct& cinfo) {
        attach(*reinterpret_cast<jpeg_common_struct*>(&cinfo));
    }

private:
    static JpegErrors* of(j_common_ptr cinfo) { return reinterpret_cast<JpegErrors*>(cinfo->err); }
    static void on_error(j_common_ptr cinfo) {
        (*cinfo->err->format_message)(cinfo, of(cinfo)->message);
        std::longjmp(of(cinfo)->jump, 1);
    }
    static void on_message(j_common_ptr cinfo, int level) {
        if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) of(cinfo)->truncated = true;
    }
};

}  // namespace ce::imaging
