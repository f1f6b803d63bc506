// CString over std::u16string.
#include <algorithm>

#include "ce/afxstr.h"
#include "ce/format.h"
#include "ce/text.h"
#include "ce/wstring.h"

namespace {

std::u16string_view view(LPCTSTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

bool is_space(WCHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Clamps a position or count into 0..limit.
size_t clamp_to(int value, size_t limit) {
    if (value < 0) return 0;
    return std::min(static_cast<size_t>(value), limit);
}

}  // namespace

CString::CString(LPCTSTR text) : m_str(view(text)) {}

CString::CString(LPCTSTR text, int length) {
    if (text && length > 0) m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(WCHAR ch, int repeat) {
    if (repeat > 0) m_str.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(LPCTSTR text) {
    m_str = std::u16string(view(text));  // a copy first: text may point into m_str
    return *this;
}

CString& CString::operator=(WCHAR ch) {
    m_str.assign(1, ch);
    return *this;
}

CString& CString::operator+=(LPCTSTR s) {
    m_str += std::u16string(view(s));
    return *this;
}

CString& CString::operator+=(WCHAR ch) {
    m_str.push_back(ch);
    return *this;
}

WCHAR CString::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? m_str[static_cast<size_t>(index)] : 0;
}

void CString::SetAt(int index, WCHAR ch) {
    if (index >= 0 && index < GetLength()) m_str[static_cast<size_t>(index)] = ch;
}

int CString::Compare(LPCTSTR other) const {
    return wcscmp(m_str.c_str(), other ? other : u"");
}

int CString::CompareNoCase(LPCTSTR other) const {
    return _wcsicmp(m_str.c_str(), other ? other : u"");
}

int CString::Find(WCHAR ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = m_str.find(ch, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR part, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    size_t at = m_str.find(view(part), static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR ch) const {
    size_t at = m_str.rfind(ch);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCTSTR chars) const {
    auto set = view(chars);
    if (set.empty()) return -1;
    size_t at = m_str.find_first_of(set);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const {
    return CString(m_str.substr(0, clamp_to(count, m_str.size())));
}

CString CString::Mid(int first) const {
    return CString(m_str.substr(clamp_to(first, m_str.size())));
}

CString CString::Mid(int first, int count) const {
    size_t from = clamp_to(first, m_str.size());
    return CString(m_str.substr(from, clamp_to(count, m_str.size() - from)));
}

CString CString::Right(int count) const {
    size_t n = clamp_to(count, m_str.size());
    return CString(m_str.substr(m_str.size() - n));
}

CString& CString::MakeUpper() {
    for (auto& c : m_str) c = towupper(c);
    return *this;
}

CString& CString::MakeLower() {
    for (auto& c : m_str) c = towlower(c);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(WCHAR ch) {
    return TrimRight(ch).TrimLeft(ch);
}
CString& CString::Trim(LPCTSTR chars) {
    return TrimRight(chars).TrimLeft(chars);
}

CString& CString::TrimLeft() {
    auto it = std::find_if_not(m_str.begin(), m_str.end(), is_space);
    m_str.erase(m_str.begin(), it);
    return *this;
}

CString& CString::TrimLeft(WCHAR ch) {
    m_str.erase(0, std::min(m_str.find_first_not_of(ch), m_str.size()));
    return *this;
}

CString& CString::TrimLeft(LPCTSTR chars) {
    m_str.erase(0, std::min(m_str.find_first_not_of(view(chars)), m_str.size()));
    return *this;
}

CString& CString::TrimRight() {
    auto it = std::find_if_not(m_str.rbegin(), m_str.rend(), is_space);
    m_str.erase(it.base(), m_str.end());
    return *this;
}

CString& CString::TrimRight(WCHAR ch) {
    size_t last = m_str.find_last_not_of(ch);
    m_str.erase(last == std::u16string::npos ? 0 : last + 1);
    return *this;
}

CString& CString::TrimRight(LPCTSTR chars) {
    size_t last = m_str.find_last_not_of(view(chars));
    m_str.erase(last == std::u16string::npos ? 0 : last + 1);
    return *this;
}

int CString::Replace(WCHAR old_ch, WCHAR new_ch) {
    int n = 0;
    for (auto& c : m_str)
        if (c == old_ch) {
            c = new_ch;
            ++n;
        }
    return n;
}

int CString::Replace(LPCTSTR old_text, LPCTSTR new_text) {
    const std::u16string from(view(old_text)), to(view(new_text));
    if (from.empty()) return 0;
    int n = 0;
    std::u16string out;
    size_t pos = 0;
    for (size_t at; (at = m_str.find(from, pos)) != std::u16string::npos; pos = at + from.size()) {
        out.append(m_str, pos, at - pos).append(to);
        ++n;
    }
    if (n) m_str = out.append(m_str, pos);
    return n;
}

int CString::Remove(WCHAR ch) {
    auto end = std::remove(m_str.begin(), m_str.end(), ch);
    int n = static_cast<int>(m_str.end() - end);
    m_str.erase(end, m_str.end());
    return n;
}

int CString::Insert(int index, WCHAR ch) {
    m_str.insert(clamp_to(index, m_str.size()), 1, ch);
    return GetLength();
}

int CString::Insert(int index, LPCTSTR text) {
    m_str.insert(clamp_to(index, m_str.size()), std::u16string(view(text)));
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index >= 0 && index < GetLength() && count > 0)
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

void CString::Format(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::FormatV(LPCTSTR format, va_list args) {
    m_str = format ? ce::vformat(format, args) : std::u16string();
}

void CString::AppendFormatV(LPCTSTR format, va_list args) {
    if (format) m_str += ce::vformat(format, args);
}

LPTSTR CString::GetBuffer(int min_length) {
    if (min_length > GetLength()) m_str.resize(static_cast<size_t>(min_length));
    return m_str.data();
}

LPTSTR CString::GetBufferSetLength(int length) {
    m_str.resize(clamp_to(length, SIZE_MAX));
    return m_str.data();
}

void CString::ReleaseBuffer(int new_length) {
    size_t n = new_length < 0 ? ce::wide_length(m_str.c_str(), m_str.size())
                              : clamp_to(new_length, m_str.size());
    m_str.resize(n);
}
