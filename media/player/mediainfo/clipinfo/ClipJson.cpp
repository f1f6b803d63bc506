#include "clipinfo/ClipJson.h"

#include <algorithm>
#include <cstdio>

#include "ce/json.h"
#include "ce/text.h"

namespace mediainfo {
namespace {

void Str(std::string& out, const std::string& s) {
    out += ce::json_string(s);
}

class Obj {
public:
    explicit Obj(std::string& out) : out_(out) { out_ += '{'; }
    ~Obj() { out_ += '}'; }
    std::string& key(const char* k) {
        if (!first_) out_ += ',';
        first_ = false;
        Str(out_, k);
        out_ += ':';
        return out_;
    }
    void num(const char* k, uint64_t v) { key(k) += std::to_string(v); }
    void snum(const char* k, int64_t v) { key(k) += std::to_string(v); }
    void text(const char* k, const WCHAR* w) {
        Str(key(k), ce::to_utf8(std::u16string_view(w, ce::wide_length(w, kTagTextChars))));
    }

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace

std::string MediaInfoJson(const std::string& path, const T_MEDIA_INFO& m, const Refusal* refusal) {
    std::string out;
    Obj o(out);
    Str(o.key("path"), path);
    char hr[16];
    std::snprintf(hr, sizeof hr, "0x%08X", static_cast<unsigned>(m.hrErrorCode));
    Str(o.key("hrErrorCode"), hr);
    o.num("format", m.format);
    Str(o.key("formatName"), FormatName(m.format));
    o.num("filesize", m.filesize);
    o.num("duration", m.duration);
    o.key("durationEstimated") += m.durationEstimated ? "true" : "false";
    {
        o.key("audioCodecInfo");
        Obj a(out);
        a.num("audioCodec", m.audioCodecInfo.audioCodec);
        Str(a.key("audioCodecName"), AudioCodecName(m.audioCodecInfo.audioCodec));
        a.num("bitrate", m.audioCodecInfo.bitrate);
        a.num("samplerate", m.audioCodecInfo.samplerate);
        a.num("channel", m.audioCodecInfo.channel);
        a.num("isVBR", m.audioCodecInfo.isVBR);
    }
    {
        o.key("videoCodecInfo");
        Obj v(out);
        v.num("videoCodec", m.videoCodecInfo.videoCodec);
        Str(v.key("videoCodecName"), VideoCodecName(m.videoCodecInfo.videoCodec));
        v.num("width", m.videoCodecInfo.width);
        v.num("height", m.videoCodecInfo.height);
        v.num("frameDuration", m.videoCodecInfo.frameDuration);
        v.num("bitrate", m.videoCodecInfo.bitrate);
        v.num("SARWidth", m.videoCodecInfo.SARWidth);
        v.num("SARHeight", m.videoCodecInfo.SARHeight);
    }
    {
        o.key("tagInfo");
        Obj t(out);
        const auto& g = m.tagInfo;
        t.num("hasSongTitle", g.hasSongTitle);
        t.num("hasArtist", g.hasArtist);
        t.num("hasAlbum", g.hasAlbum);
        t.num("hasTrackNumber", g.hasTrackNumber);
        t.num("hasGenre", g.hasGenre);
        t.text("SongTitle", g.SongTitle);
        t.text("Artist", g.Artist);
        t.text("Album", g.Album);
        t.text("TrackNumber", g.TrackNumber);
        t.text("Genre", g.Genre);
        t.snum("GenreIndex", g.GenreIndex);
        t.num("hasComposer", g.hasComposer);
        t.num("hasYear", g.hasYear);
        t.text("Composer", g.Composer);
        t.text("Year", g.Year);
    }
    {
        o.key("photoInfo");
        Obj p(out);
        p.num("width", m.photoInfo.width);
        p.snum("height", static_cast<int32_t>(m.photoInfo.height));
        p.num("colorBits", m.photoInfo.colorBits);
    }
    if (refusal) {
        o.key("notRecognised");
        Obj r(out);
        r.key("readersLooked") += '[';
        for (size_t i = 0; i < refusal->looked.size(); ++i) {
            if (i) out += ',';
            Str(out, refusal->looked[i]);
        }
        out += ']';
        Str(r.key("closest"), refusal->closest);
        Str(r.key("reason"), refusal->reason);
    }
    return out;
}

}  // namespace mediainfo
