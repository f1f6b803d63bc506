#include "ce/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ce/codepage.h"
#include "ce/text.h"

namespace {

constexpr size_t kWsprintfLimit = 1024;  // characters, terminator included
constexpr int kMaxField = 1 << 30;       // widths and precisions beyond this are clamped
constexpr int kMaxFloatPrecision = 4096;

// Where formatted text goes: a caller's buffer or a string, each with a capacity in
// characters (terminator not counted). Text past the capacity is dropped and remembered.
class Sink {
public:
    Sink(WCHAR* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    Sink(std::u16string& text, size_t capacity) : text_(&text), capacity_(capacity) {}

    void put(char16_t c) { fill(c, 1); }
    void fill(char16_t c, size_t n) {
        size_t room = std::min(n, capacity_ - length_);
        if (room < n) cut_ = true;
        if (text_)
            text_->append(room, c);
        else
            std::fill_n(buffer_ + length_, room, c);
        length_ += room;
    }
    void append(std::u16string_view s) {
        size_t room = std::min(s.size(), capacity_ - length_);
        if (room < s.size()) cut_ = true;
        if (text_)
            text_->append(s.substr(0, room));
        else
            std::copy_n(s.data(), room, buffer_ + length_);
        length_ += room;
    }
    void append_ascii(std::string_view s) {
        for (char c : s) {
            if (length_ == capacity_) {
                cut_ = true;
                return;
            }
            put(static_cast<unsigned char>(c));
        }
    }
    void terminate() {
        if (buffer_) buffer_[length_] = 0;
    }
    size_t length() const { return length_; }
    bool cut() const { return cut_; }

private:
    WCHAR* buffer_ = nullptr;
    std::u16string* text_ = nullptr;
    size_t capacity_;
    size_t length_ = 0;
    bool cut_ = false;
};

// va_list may be an array type; keeping it in a struct lets helpers share one position.
struct Args {
    explicit Args(va_list source) { va_copy(list, source); }
    ~Args() { va_end(list); }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    va_list list;
};

enum class Length { kNone, kChar, kShort, kLong32, kLong64, kSize, kWide, kNarrow };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alt = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Length length = Length::kNone;
};

void pad_around(Sink& out, const Spec& spec, size_t body, auto&& write_body) {
    size_t width = static_cast<size_t>(spec.width);
    size_t pad = width > body ? width - body : 0;
    if (!spec.left) out.fill(u' ', pad);
    write_body();
    if (spec.left) out.fill(u' ', pad);
}

void put_integer(Sink& out, const Spec& spec, char conv, uint64_t magnitude, bool negative) {
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char* digit_set = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    char digits[24];
    size_t count = 0;
    for (uint64_t v = magnitude; v != 0; v /= base) digits[count++] = digit_set[v % base];
    if (magnitude == 0 && spec.precision != 0) digits[count++] = '0';
    size_t precision = spec.precision < 0 ? 0 : static_cast<size_t>(spec.precision);
    size_t zeros = precision > count ? precision - count : 0;
    if (conv == 'o' && spec.alt && zeros == 0 && (count == 0 || digits[count - 1] != '0'))
        zeros = 1;

    std::string_view prefix;
    bool is_signed = conv == 'd' || conv == 'i';
    if (negative)
        prefix = "-";
    else if (is_signed && spec.plus)
        prefix = "+";
    else if (is_signed && spec.space)
        prefix = " ";
    else if (spec.alt && magnitude != 0 && conv == 'x')
        prefix = "0x";
    else if (spec.alt && magnitude != 0 && conv == 'X')
        prefix = "0X";

    size_t body = prefix.size() + zeros + count;
    if (spec.zero && !spec.left && spec.precision < 0 && static_cast<size_t>(spec.width) > body) {
        zeros += static_cast<size_t>(spec.width) - body;
        body = static_cast<size_t>(spec.width);
    }
    pad_around(out, spec, body, [&] {
        out.append_ascii(prefix);
        out.fill(u'0', zeros);
        while (count > 0) out.put(static_cast<unsigned char>(digits[--count]));
    });
}

void put_text(Sink& out, const Spec& spec, std::u16string_view text) {
    if (spec.precision >= 0) text = text.substr(0, static_cast<size_t>(spec.precision));
    pad_around(out, spec, text.size(), [&] { out.append(text); });
}

void put_wide_string(Sink& out, const Spec& spec, const WCHAR* s) {
    if (!s) return put_text(out, spec, u"(null)");
    size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    put_text(out, spec, std::u16string_view(s, ce::wide_length(s, limit)));
}

void put_narrow_string(Sink& out, const Spec& spec, const char* s) {
    if (!s) return put_text(out, spec, u"(null)");
    // With a precision the text need not be terminated: read no further than that.
    size_t size =
        spec.precision >= 0 ? strnlen(s, static_cast<size_t>(spec.precision)) : std::strlen(s);
    std::string_view bytes(s, size);
    put_text(out, spec, ce::widen(bytes, CP_ACP).value_or(std::u16string()));
}

void put_narrow_char(Sink& out, const Spec& spec, char c) {
    std::u16string wide = ce::widen(std::string_view(&c, 1), CP_ACP).value_or(u"?");
    Spec whole = spec;
    whole.precision = -1;
    put_text(out, whole, wide);
}

void put_float(Sink& out, const Spec& spec, char conv, double value) {
    char narrow_spec[16];
    char* p = narrow_spec;
    *p++ = '%';
    if (spec.plus) *p++ = '+';
    if (spec.space) *p++ = ' ';
    if (spec.alt) *p++ = '#';
    *p++ = '.';
    *p++ = '*';
    *p++ = conv;
    *p = 0;
    int precision = spec.precision < 0 ? 6 : std::min(spec.precision, kMaxFloatPrecision);
    char small[128];
    int n = std::snprintf(small, sizeof small, narrow_spec, precision, value);
    if (n < 0) return;
    std::string text;
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::snprintf(text.data(), text.size(), narrow_spec, precision, value);
        text.resize(static_cast<size_t>(n));
    }
    size_t zeros = 0;
    if (spec.zero && !spec.left && std::isfinite(value) &&
        static_cast<size_t>(spec.width) > text.size())
        zeros = static_cast<size_t>(spec.width) - text.size();
    size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    pad_around(out, spec, text.size() + zeros, [&] {
        out.append_ascii(std::string_view(text).substr(0, sign));
        out.fill(u'0', zeros);
        out.append_ascii(std::string_view(text).substr(sign));
    });
}

int read_number(const WCHAR*& f) {
    int n = 0;
    while (*f >= u'0' && *f <= u'9') {
        n = n > kMaxField / 10 ? kMaxField : std::min(n * 10 + (*f - u'0'), kMaxField);
        ++f;
    }
    return n;
}

Length read_length(const WCHAR*& f) {
    switch (*f) {
        case u'h':
            ++f;
            if (*f == u'h') return ++f, Length::kChar;
            return Length::kShort;
        case u'l':
            ++f;
            if (*f == u'l') return ++f, Length::kLong64;
            return Length::kLong32;
        case u'w':
            return ++f, Length::kWide;
        case u'L':
            return ++f, Length::kNone;  // long double is double on the unit
        case u'j':
        case u't':
        case u'z':
            return ++f, Length::kSize;
        case u'I':
            if (f[1] == u'6' && f[2] == u'4') return f += 3, Length::kLong64;
            if (f[1] == u'3' && f[2] == u'2') return f += 3, Length::kLong32;
            return ++f, Length::kSize;
        default:
            return Length::kNone;
    }
}

void put_integer_argument(Sink& out, const Spec& spec, char conv, Args& args) {
    bool is_signed = conv == 'd' || conv == 'i';
    int64_t value;
    switch (spec.length) {
        case Length::kChar:
            value = is_signed ? static_cast<signed char>(va_arg(args.list, int))
                              : static_cast<unsigned char>(va_arg(args.list, int));
            break;
        case Length::kShort:
            value = is_signed ? static_cast<short>(va_arg(args.list, int))
                              : static_cast<unsigned short>(va_arg(args.list, int));
            break;
        case Length::kLong64:
            if (!is_signed) {
                return put_integer(out, spec, conv, va_arg(args.list, unsigned long long), false);
            }
            value = va_arg(args.list, long long);
            break;
        case Length::kSize:
            if (!is_signed) return put_integer(out, spec, conv, va_arg(args.list, size_t), false);
            value = va_arg(args.list, ptrdiff_t);
            break;
        default:
            if (is_signed)
                value = va_arg(args.list, int);
            else
                value = va_arg(args.list, unsigned int);
            break;
    }
    bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    put_integer(out, spec, conv, magnitude, negative);
}

void format_into(Sink& out, const WCHAR* f, Args& args) {
    if (!f) return;
    while (*f) {
        if (*f != u'%') {
            const WCHAR* start = f;
            while (*f && *f != u'%') ++f;
            out.append(std::u16string_view(start, static_cast<size_t>(f - start)));
            continue;
        }
        ++f;
        Spec spec;
        for (;; ++f) {
            if (*f == u'-')
                spec.left = true;
            else if (*f == u'+')
                spec.plus = true;
            else if (*f == u' ')
                spec.space = true;
            else if (*f == u'0')
                spec.zero = true;
            else if (*f == u'#')
                spec.alt = true;
            else
                break;
        }
        if (*f == u'*') {
            ++f;
            int w = va_arg(args.list, int);
            if (w < 0) {
                spec.left = true;
                w = w == INT32_MIN ? kMaxField : -w;
            }
            spec.width = std::min(w, kMaxField);
        } else {
            spec.width = read_number(f);
        }
        if (*f == u'.') {
            ++f;
            if (*f == u'*') {
                ++f;
                int p = va_arg(args.list, int);
                spec.precision = p < 0 ? -1 : std::min(p, kMaxField);
            } else {
                spec.precision = read_number(f);
            }
        }
        spec.length = read_length(f);
        WCHAR conv = *f;
        if (conv == 0) break;
        ++f;
        switch (conv) {
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o':
                put_integer_argument(out, spec, static_cast<char>(conv), args);
                break;
            case u'p': {
                Spec p = spec;
                p.precision = static_cast<int>(sizeof(void*) * 2);
                p.alt = false;
                auto value = reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
                put_integer(out, p, 'p', value, false);
                break;
            }
            case u'c':
            case u'C': {
                int c = va_arg(args.list, int);
                bool narrow = spec.length == Length::kShort ||
                              (conv == u'C' && spec.length != Length::kLong32 &&
                               spec.length != Length::kWide);
                if (narrow) {
                    put_narrow_char(out, spec, static_cast<char>(c));
                } else {
                    char16_t wide = static_cast<char16_t>(c);
                    Spec whole = spec;
                    whole.precision = -1;
                    put_text(out, whole, std::u16string_view(&wide, 1));
                }
                break;
            }
            case u's':
            case u'S': {
                bool narrow = spec.length == Length::kShort ||
                              (conv == u'S' && spec.length != Length::kLong32 &&
                               spec.length != Length::kWide);
                if (narrow)
                    put_narrow_string(out, spec, va_arg(args.list, const char*));
                else
                    put_wide_string(out, spec, va_arg(args.list, const WCHAR*));
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
                put_float(out, spec, static_cast<char>(conv), va_arg(args.list, double));
                break;
            case u'n':
                (void)va_arg(args.list, void*);
                break;  // never written through
            default:
                out.put(conv);
                break;  // "%%" and unknown letters
        }
    }
}

// Formats into buffer[0..count) with a terminator; returns the length, or -1 when cut.
int format_counted(WCHAR* buffer, size_t count, const WCHAR* format, va_list list) {
    if (!buffer || count == 0) return -1;
    Sink out(buffer, count - 1);
    Args args(list);
    format_into(out, format, args);
    out.terminate();
    return out.cut() ? -1 : static_cast<int>(out.length());
}

}  // namespace

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list list) {
    if (!buffer) return 0;
    Sink out(buffer, kWsprintfLimit - 1);
    Args args(list);
    format_into(out, format, args);
    out.terminate();
    return static_cast<int>(out.length());
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(buffer, format, args);
    va_end(args);
    return n;
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    return format_counted(buffer, count, format, args);
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_counted(buffer, count, format, args);
    va_end(args);
    return n;
}

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    return format_counted(buffer, count, format, args);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_counted(buffer, count, format, args);
    va_end(args);
    return n;
}

int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
    if (!buffer) return -1;
    va_list list;
    va_start(list, format);
    Sink out(buffer, static_cast<size_t>(INT32_MAX));
    {
        Args args(list);
        format_into(out, format, args);
    }
    va_end(list);
    out.terminate();
    return static_cast<int>(out.length());
}

int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
    if (!buffer || size == 0 || !format) return -1;
    int n = format_counted(buffer, size, format, args);
    if (n < 0) buffer[0] = 0;
    return n;
}

int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf_s(buffer, size, format, args);
    va_end(args);
    return n;
}

namespace ce {

std::u16string vformat(const WCHAR* format, va_list list, size_t max_length) {
    std::u16string text;
    Sink out(text, max_length);
    Args args(list);
    format_into(out, format, args);
    return text;
}

std::u16string format(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = vformat(format, args);
    va_end(args);
    return text;
}

}  // namespace ce
