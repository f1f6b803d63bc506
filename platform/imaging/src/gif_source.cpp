// GIF on giflib, record by record (never DGifSlurp, so a declared size is checked before
// anything is allocated for it). Frames are composed on the logical screen with their
// disposal methods, as an animation shows them; untouched screen stays transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "picture_source.h"

namespace ce::imaging {
namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int read_memory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(wanted), r->size - r->at);
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct FrameControl {
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    int delay = 0;
};

class GifSource final : public WholeFrameSource {
public:
    explicit GifSource(Bytes data) : data_(std::move(data)) {}

    bool open() {
        if (!reopen()) return false;
        UINT w = UINT(gif_->SWidth), h = UINT(gif_->SHeight);
        if (w == 0 || h == 0) return refuse("GIF screen size refused");
        // Count the frames and keep their delays; the raster data is skipped, not decoded.
        FrameControl control;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) break;
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == EXTENSION_RECORD_TYPE) {
                if (!read_extension(control)) break;
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                if (!skip_image()) break;
                delays_.push_back(control.delay);
                control = FrameControl{};
                if (delays_.size() >= kMaxGifFrames) break;
            }
        }
        // A file cut inside a later frame still shows the frames before it.
        if (delays_.empty()) return refuse("GIF without a complete frame");
        info_.RawDataFormat = ImageFormatGIF;
        info_.PixelFormat = PixelFormat8bppIndexed;
        set_size(w, h);
        info_.Flags = ImageFlagsColorSpaceRGB | ImageFlagsHasRealPixelSize | ImageFlagsReadOnly;
        gif_.reset();
        return true;
    }

    UINT frame_count() const override { return UINT(delays_.size()); }
    const GUID& frame_dimension() const override { return FrameDimensionTime; }
    bool select_frame(UINT index) override {
        if (index >= delays_.size()) return false;
        wanted_ = index;
        return true;
    }
    int frame_delay(UINT index) const override {
        return index < delays_.size() ? delays_[index] : 0;
    }

private:
    bool reopen() {
        reader_ = MemoryReader{data_.data(), data_.size(), 0};
        int error = 0;
        gif_.reset(DGifOpen(&reader_, read_memory, &error));
        if (!gif_) {
            const char* text = GifErrorString(error);
            return refuse(text ? text : "not a GIF");
        }
        canvas_.clear();
        saved_.clear();
        composed_ = -1;
        previous_ = FrameControl{};
        return true;
    }

    bool read_extension(FrameControl& control) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock gcb{};
            if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
                control.disposal = gcb.DisposalMode;
                control.transparent = gcb.TransparentColor;
                control.delay = gcb.DelayTime;
            }
        }
        while (block) {
            if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return false;
        }
        return true;
    }

    bool frame_size_allowed() const {
        const GifImageDesc& d = gif_->Image;
        return d.Width > 0 && d.Height > 0 && picture_size_allowed(UINT(d.Width), UINT(d.Height));
    }

    bool skip_image() {
        if (DGifGetImageDesc(gif_.get()) == GIF_ERROR || gif_->Image.Width <= 0 ||
            gif_->Image.Height <= 0)
            return false;
        int code_size = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_.get(), &code_size, &block) == GIF_ERROR) return false;
        while (block) {
            if (DGifGetCodeNext(gif_.get(), &block) == GIF_ERROR) return false;
        }
        return true;
    }

    // Decodes the frame whose descriptor was just read onto the canvas.
    bool draw_image(const FrameControl& control) {
        const GifImageDesc& d = gif_->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        if (!map || !map->Colors) return refuse("GIF frame without colours");
        std::vector<GifPixelType> line(size_t(d.Width));
        auto put_row = [&](int row) {
            int y = d.Top + row;
            if (y < 0 || UINT(y) >= info_.Height) return;
            uint32_t* out = canvas_.data() + size_t(y) * info_.Width;
            for (int i = 0; i < d.Width; ++i) {
                int x = d.Left + i;
                if (x < 0 || UINT(x) >= info_.Width) continue;
                int index = line[size_t(i)];
                if (index == control.transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                out[x] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        };
        auto read_row = [&](int row) {
            if (DGifGetLine(gif_.get(), line.data(), d.Width) == GIF_ERROR) return false;
            put_row(row);
            return true;
        };
        if (d.Interlace) {
            static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kStart[pass]; row < d.Height; row += kStep[pass])
                    if (!read_row(row)) return refuse("GIF frame data ends early");
        } else {
            for (int row = 0; row < d.Height; ++row)
                if (!read_row(row)) return refuse("GIF frame data ends early");
        }
        return true;
    }

    void clear_rect(const GifImageDesc& d) {
        for (int row = 0; row < d.Height; ++row) {
            int y = d.Top + row;
            if (y < 0 || UINT(y) >= info_.Height) continue;
            for (int i = 0; i < d.Width; ++i) {
                int x = d.Left + i;
                if (x >= 0 && UINT(x) < info_.Width) canvas_[size_t(y) * info_.Width + x] = 0;
            }
        }
    }

    bool decode_frame(std::vector<uint32_t>& frame) override {
        if (!gif_ || composed_ >= int(wanted_)) {
            if (!reopen()) return false;
            canvas_.assign(size_t(info_.Width) * info_.Height, 0);
        }
        FrameControl control;
        while (composed_ < int(wanted_)) {
            GifRecordType type;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
                return refuse("GIF frame missing");
            if (type == EXTENSION_RECORD_TYPE) {
                if (!read_extension(control)) return refuse("GIF extension cut short");
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(gif_.get()) == GIF_ERROR || !frame_size_allowed())
                return refuse("GIF frame refused");
            // What the previous frame asked to leave behind it.
            if (previous_.disposal == DISPOSE_BACKGROUND) clear_rect(previous_rect_);
            if (previous_.disposal == DISPOSE_PREVIOUS && !saved_.empty()) canvas_ = saved_;
            if (control.disposal == DISPOSE_PREVIOUS) saved_ = canvas_;
            if (!draw_image(control)) {
                gif_.reset();
                return false;
            }
            previous_ = control;
            previous_rect_ = gif_->Image;
            control = FrameControl{};
            ++composed_;
        }
        frame = canvas_;
        return true;
    }

    Bytes data_;
    MemoryReader reader_{};
    GifHandle gif_;
    std::vector<int> delays_;
    UINT wanted_ = 0;
    // The composition so far: frames 0..composed_ are on the canvas.
    std::vector<uint32_t> canvas_, saved_;
    int composed_ = -1;
    FrameControl previous_;
    GifImageDesc previous_rect_{};
};

}  // namespace

std::unique_ptr<PictureSource> open_gif(Bytes data, std::string* why) {
    return open_source<GifSource>(std::move(data), why);
}

}  // namespace ce::imaging
