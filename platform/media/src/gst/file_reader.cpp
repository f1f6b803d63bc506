#include "gst/file_reader.h"

#include <gst/base/gstbasesrc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "ce/runtime.h"

namespace ce::media::gst {
namespace {

struct ReaderState {
    std::filesystem::path path;
    std::function<void()> on_read_failure;
    int fd = -1;
    uint64_t size = 0;
    uint64_t fail_after = UINT64_MAX;  // reads from this offset on fail with EIO
    struct timespec fault_stamp {};    // of the fault file when last read
};

}  // namespace
}  // namespace ce::media::gst

struct HuFileReader {
    GstBaseSrc parent;
    ce::media::gst::ReaderState* state;
};
struct HuFileReaderClass {
    GstBaseSrcClass parent_class;
};

G_DEFINE_TYPE(HuFileReader, hu_file_reader, GST_TYPE_BASE_SRC)

namespace ce::media::gst {
namespace {

ReaderState& state_of(GstBaseSrc* src) {
    return *reinterpret_cast<HuFileReader*>(src)->state;
}

// The fault file ("OFFSET", then optionally the folder it applies to) is looked at before
// each read (a stat), and read again when it changed.
void refresh_fault(ReaderState& s) {
    struct stat st {};
    if (::stat(read_fault_file().c_str(), &st) != 0) {
        s.fail_after = UINT64_MAX;
        s.fault_stamp = {};
        return;
    }
    if (st.st_mtim.tv_sec == s.fault_stamp.tv_sec && st.st_mtim.tv_nsec == s.fault_stamp.tv_nsec)
        return;
    s.fault_stamp = st.st_mtim;
    std::ifstream f(read_fault_file());
    unsigned long long n = 0;
    s.fail_after = (f >> n) ? n : UINT64_MAX;
    // A second line names the folder (a storage's root) whose files fail; without it, all.
    std::string folder;
    std::getline(f >> std::ws, folder);
    if (!folder.empty()) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::string& path = s.path.native();
        bool inside = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                      path[folder.size()] == '/';
        if (!inside) s.fail_after = UINT64_MAX;
    }
}

gboolean reader_start(GstBaseSrc* src) {
    ReaderState& s = state_of(src);
    s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) {
        GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("cannot open %s", s.path.c_str()),
                          ("%s", std::strerror(errno)));
        return FALSE;
    }
    struct stat st {};
    ::fstat(s.fd, &st);
    s.size = static_cast<uint64_t>(st.st_size);
    return TRUE;
}

gboolean reader_stop(GstBaseSrc* src) {
    ReaderState& s = state_of(src);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    return TRUE;
}

gboolean reader_get_size(GstBaseSrc* src, guint64* size) {
    *size = state_of(src).size;
    return TRUE;
}

gboolean reader_is_seekable(GstBaseSrc*) {
    return TRUE;
}

GstFlowReturn reader_fill(GstBaseSrc* src, guint64 offset, guint length, GstBuffer* buf) {
    ReaderState& s = state_of(src);
    if (offset >= s.size) return GST_FLOW_EOS;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_WRITE)) return GST_FLOW_ERROR;
    size_t want = std::min<uint64_t>(length, s.size - offset);
    ssize_t got;
    refresh_fault(s);
    if (offset + want > s.fail_after) {
        got = -1;
        errno = EIO;
    } else {
        got = ::pread(s.fd, map.data, want, static_cast<off_t>(offset));
    }
    gst_buffer_unmap(buf, &map);
    if (got < 0) {
        int err = errno;
        if (s.on_read_failure) s.on_read_failure();
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("read failure at %" G_GUINT64_FORMAT, offset),
                          ("%s", std::strerror(err)));
        return GST_FLOW_ERROR;
    }
    gst_buffer_set_size(buf, static_cast<gsize>(got));
    GST_BUFFER_OFFSET(buf) = offset;
    GST_BUFFER_OFFSET_END(buf) = offset + static_cast<guint64>(got);
    return got == 0 ? GST_FLOW_EOS : GST_FLOW_OK;
}

}  // namespace
}  // namespace ce::media::gst

static void hu_file_reader_finalize(GObject* object) {
    auto* self = reinterpret_cast<HuFileReader*>(object);
    if (self->state->fd >= 0) ::close(self->state->fd);
    delete self->state;
    G_OBJECT_CLASS(hu_file_reader_parent_class)->finalize(object);
}

static void hu_file_reader_class_init(HuFileReaderClass* klass) {
    using namespace ce::media::gst;
    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = reader_start;
    base->stop = reader_stop;
    base->get_size = reader_get_size;
    base->is_seekable = reader_is_seekable;
    base->fill = reader_fill;
    G_OBJECT_CLASS(klass)->finalize = hu_file_reader_finalize;
    static GstStaticPadTemplate src_template =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &src_template);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Unit file reader",
                                          "Source/File", "Reads one file of the unit", "headunit");
}

static void hu_file_reader_init(HuFileReader* self) {
    self->state = new ce::media::gst::ReaderState;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

namespace ce::media::gst {

std::filesystem::path read_fault_file() {
    return runtime::runtime_dir() / "media-read-fault";
}

GRef<GstElement> make_file_reader(const std::filesystem::path& path,
                                  std::function<void()> on_read_failure) {
    auto e = GRef<GstElement>::adopt(GST_ELEMENT(g_object_new(hu_file_reader_get_type(), nullptr)));
    ReaderState& s = *reinterpret_cast<HuFileReader*>(e.get())->state;
    s.path = path;
    s.on_read_failure = std::move(on_read_failure);
    return e;
}

}  // namespace ce::media::gst
