#include "ce/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/text.h"

namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE is taken as WCHAR order");

constexpr UINT kDefaultAcp = 1252;
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

bool is_high(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Code pages whose characters are one or two bytes; their default character may be two.
bool is_double_byte(UINT cp) {
    return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361;
}

// The iconv name of a code page; the Windows pages are "CP<n>" in glibc.
std::string iconv_name(UINT cp) {
    switch (cp) {
        case CP_UTF7:
            return "UTF-7";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        case 1361:
            return "JOHAB";
        case 10000:
            return "MACINTOSH";
        case 28603:
            return "ISO-8859-13";
        case 28605:
            return "ISO-8859-15";
        default:
            break;
    }
    if (cp >= 28591 && cp <= 28599) return "ISO-8859-" + std::to_string(cp - 28590);
    return "CP" + std::to_string(cp);
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != kNoIconv) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != kNoIconv; }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

struct Converter {
    explicit Converter(const std::string& name)
        : decode("UTF-16LE", name.c_str()), encode(name.c_str(), "UTF-16LE") {}
    Iconv decode;
    Iconv encode;
};

// iconv descriptors carry state and are not shared between threads, so each thread keeps
// its own, opened on first use. A null entry remembers a code page iconv does not know.
Converter* converter_for(UINT cp) {
    if (cp <= CP_THREAD_ACP || cp == CP_UTF8 || cp == 1200 || cp == 1201 || cp == 12000 ||
        cp == 12001)
        return nullptr;  // resolved by the caller, converted here, or UTF-16/32 itself
    thread_local std::unordered_map<UINT, std::unique_ptr<Converter>> cache;
    if (auto it = cache.find(cp); it != cache.end()) return it->second.get();
    if (cache.size() >= 64) cache.clear();  // callers probing many bad pages stay bounded
    auto conv = std::make_unique<Converter>(iconv_name(cp));
    if (!conv->decode.ok() || !conv->encode.ok()) conv.reset();
    return cache.emplace(cp, std::move(conv)).first->second.get();
}

bool known(UINT cp) {
    return cp == CP_UTF8 || converter_for(cp) != nullptr;
}

UINT resolve(UINT cp) {
    switch (cp) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return GetACP();
        case CP_OEMCP:
            return GetOEMCP();
        case CP_MACCP:
            return 10000;
        default:
            return cp;
    }
}

void append_utf16le(std::u16string& out, const char* bytes, size_t size) {
    size_t old = out.size();
    out.resize(old + size / 2);
    std::memcpy(out.data() + old, bytes, size / 2 * 2);
}

void decode_with(iconv_t cd, std::string_view in, std::u16string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[512];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        int err = errno;
        append_utf16le(out, buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        // A byte that starts no valid character here (or a sequence cut off at the end).
        out += u'\uFFFD';
        ++src;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    append_utf16le(out, buf, static_cast<size_t>(dst - buf));
}

void encode_with(iconv_t cd, std::u16string_view in, std::string_view fallback, bool& used,
                 std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const char* base = reinterpret_cast<const char*>(in.data());
    char* src = const_cast<char*>(base);
    size_t left = in.size() * 2;
    char buf[512];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        int err = errno;
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        // A character the code page lacks, or a lone surrogate: one default character.
        size_t pos = static_cast<size_t>(src - base) / 2;
        size_t units = (is_high(in[pos]) && pos + 1 < in.size() && is_low(in[pos + 1])) ? 2 : 1;
        out += fallback;
        used = true;
        src += units * 2;
        left = left > units * 2 ? left - units * 2 : 0;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
}

// cp is resolved and known.
std::u16string decode(UINT cp, std::string_view in) {
    if (cp == CP_UTF8) return ce::from_utf8(in);
    std::u16string out;
    out.reserve(in.size());
    decode_with(converter_for(cp)->decode.get(), in, out);
    return out;
}

std::string encode(UINT cp, std::u16string_view in, std::string_view fallback, bool& used) {
    if (cp == CP_UTF8) return ce::to_utf8(in);
    std::string out;
    out.reserve(in.size());
    encode_with(converter_for(cp)->encode.get(), in, fallback, used, out);
    return out;
}

int fail(DWORD code) {
    SetLastError(code);
    return 0;
}

}  // namespace

UINT GetACP() {
    const char* value = std::getenv("HEADUNIT_ACP");
    if (!value || !*value) return kDefaultAcp;
    char* end = nullptr;
    unsigned long cp = std::strtoul(value, &end, 10);
    if (*end == '\0' && cp > CP_THREAD_ACP && cp <= 65535 && known(static_cast<UINT>(cp)))
        return static_cast<UINT>(cp);
    static std::once_flag warned;
    std::call_once(warned, [value] {
        ce::log_line("CodePage", "Warning: HEADUNIT_ACP=%s is no code page; using %u", value,
                     kDefaultAcp);
    });
    return kDefaultAcp;
}

UINT GetOEMCP() {
    // The OEM (console) page that goes with each system page.
    switch (GetACP()) {
        case 1250:
            return 852;
        case 1251:
            return 866;
        case 1253:
            return 737;
        case 1254:
            return 857;
        case 1255:
            return 862;
        case 1256:
            return 720;
        case 1257:
            return 775;
        case 874:
            return 874;
        case 932:
            return 932;
        case 936:
            return 936;
        case 949:
            return 949;
        case 950:
            return 950;
        case 1258:
            return 1258;
        case CP_UTF8:
            return CP_UTF8;
        default:
            return 437;
    }
}

BOOL IsValidCodePage(UINT CodePage) {
    return CodePage > CP_THREAD_ACP && known(CodePage) ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (!lpWideCharStr && cchWideChar != 0))
        return fail(ERROR_INVALID_PARAMETER);
    UINT cp = resolve(CodePage);
    if (!known(cp)) return fail(ERROR_INVALID_PARAMETER);
    size_t size =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::u16string out = decode(cp, std::string_view(lpMultiByteStr, size));
    if (out.size() > static_cast<size_t>(INT32_MAX)) return fail(ERROR_INVALID_PARAMETER);
    if (cchWideChar == 0) return static_cast<int>(out.size());
    if (out.size() <= static_cast<size_t>(cchWideChar)) {
        std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(WCHAR));
        return static_cast<int>(out.size());
    }
    // What fits, never half of a surrogate pair.
    size_t n = static_cast<size_t>(cchWideChar);
    if (is_high(out[n - 1])) --n;
    std::memcpy(lpWideCharStr, out.data(), n * sizeof(WCHAR));
    return fail(ERROR_INSUFFICIENT_BUFFER);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (!lpMultiByteStr && cbMultiByte != 0))
        return fail(ERROR_INVALID_PARAMETER);
    UINT cp = resolve(CodePage);
    if (!known(cp)) return fail(ERROR_INVALID_PARAMETER);
    if ((cp == CP_UTF8 || cp == CP_UTF7) && (lpDefaultChar || lpUsedDefaultChar))
        return fail(ERROR_INVALID_PARAMETER);

    std::string fallback = "?";
    if (lpDefaultChar && *lpDefaultChar) {
        bool two = is_double_byte(cp) && static_cast<unsigned char>(lpDefaultChar[0]) >= 0x80 &&
                   lpDefaultChar[1] != '\0';
        fallback.assign(lpDefaultChar, two ? 2 : 1);
    }
    size_t size =
        cchWideChar == -1 ? ce::wide_length(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    std::u16string_view in(lpWideCharStr, size);
    bool used = false;
    std::string out = encode(cp, in, fallback, used);
    if (out.size() > static_cast<size_t>(INT32_MAX)) return fail(ERROR_INVALID_PARAMETER);
    if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
    if (cbMultiByte == 0) return static_cast<int>(out.size());
    if (out.size() <= static_cast<size_t>(cbMultiByte)) {
        std::memcpy(lpMultiByteStr, out.data(), out.size());
        return static_cast<int>(out.size());
    }
    // What fits, whole characters only: encode one character at a time until one overflows.
    size_t written = 0;
    bool ignored = false;
    for (size_t i = 0; i < in.size();) {
        size_t units = (is_high(in[i]) && i + 1 < in.size() && is_low(in[i + 1])) ? 2 : 1;
        std::string piece = encode(cp, in.substr(i, units), fallback, ignored);
        if (written + piece.size() > static_cast<size_t>(cbMultiByte)) break;
        std::memcpy(lpMultiByteStr + written, piece.data(), piece.size());
        written += piece.size();
        i += units;
    }
    return fail(ERROR_INSUFFICIENT_BUFFER);
}

namespace ce {

std::optional<std::u16string> widen(std::string_view bytes, UINT code_page) {
    UINT cp = resolve(code_page);
    if (cp == kLatin1) {  // no converter needed
        std::u16string out(bytes.size(), u'\0');
        for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
        return out;
    }
    if (!known(cp)) return std::nullopt;
    return decode(cp, bytes);
}

std::optional<std::string> narrow(std::u16string_view text, UINT code_page) {
    UINT cp = resolve(code_page);
    if (!known(cp)) return std::nullopt;
    bool used = false;
    return encode(cp, text, "?", used);
}

}  // namespace ce
