#pragma once
// CString: a UTF-16 string with the class library's operations. It converts to LPCTSTR;
// pass it to Format and the other variadic functions as (LPCTSTR)s or s.GetString(), as
// an object cannot travel through "..." (clang refuses it, which catches the mistake).
#include <compare>
#include <cstdarg>
#include <string>

#include "ce/types.h"

class CString {
public:
    CString() = default;
    CString(LPCTSTR text);  // NOLINT: null gives an empty string
    CString(LPCTSTR text, int length);
    explicit CString(WCHAR ch, int repeat = 1);
    CString(std::u16string text) : m_str(std::move(text)) {}  // NOLINT

    CString& operator=(LPCTSTR text);
    CString& operator=(WCHAR ch);
    CString& operator+=(const CString& s) { return Append(s.m_str); }
    CString& operator+=(LPCTSTR s);
    CString& operator+=(WCHAR ch);

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    LPCTSTR GetString() const { return m_str.c_str(); }
    operator LPCTSTR() const { return m_str.c_str(); }  // NOLINT
    const std::u16string& str() const { return m_str; }

    // Out-of-range indexes read 0 and write nothing.
    WCHAR GetAt(int index) const;
    void SetAt(int index, WCHAR ch);
    WCHAR operator[](int index) const { return GetAt(index); }

    // Ordinal (by code unit); CompareNoCase folds Latin, Greek and Cyrillic letters.
    int Compare(LPCTSTR other) const;
    int CompareNoCase(LPCTSTR other) const;

    // -1 when not found or when start lies outside the string.
    int Find(WCHAR ch, int start = 0) const;
    int Find(LPCTSTR part, int start = 0) const;
    int ReverseFind(WCHAR ch) const;
    int FindOneOf(LPCTSTR chars) const;

    // Counts and positions are clamped to the string, so these never fail.
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(WCHAR ch);
    CString& Trim(LPCTSTR chars);
    CString& TrimLeft();
    CString& TrimLeft(WCHAR ch);
    CString& TrimLeft(LPCTSTR chars);
    CString& TrimRight();
    CString& TrimRight(WCHAR ch);
    CString& TrimRight(LPCTSTR chars);

    // Return the number of replacements / removals; the new length for Insert and Delete.
    int Replace(WCHAR old_ch, WCHAR new_ch);
    int Replace(LPCTSTR old_text, LPCTSTR new_text);
    int Remove(WCHAR ch);
    int Insert(int index, WCHAR ch);
    int Insert(int index, LPCTSTR text);
    int Delete(int index, int count = 1);

    // The platform's wide formatting: %s is wide text, %S narrow text.
    void Format(LPCTSTR format, ...);
    void AppendFormat(LPCTSTR format, ...);
    void FormatV(LPCTSTR format, va_list args);
    void AppendFormatV(LPCTSTR format, va_list args);

    // A writable buffer of at least min_length characters plus the terminator, holding the
    // current text. ReleaseBuffer(-1) takes the length up to the first terminator.
    LPTSTR GetBuffer(int min_length);
    LPTSTR GetBuffer() { return GetBuffer(0); }
    LPTSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int new_length = -1);

    friend CString operator+(const CString& a, const CString& b) { return CString(a) += b; }
    friend CString operator+(const CString& a, LPCTSTR b) { return CString(a) += b; }
    friend CString operator+(LPCTSTR a, const CString& b) { return CString(a) += b; }
    friend CString operator+(const CString& a, WCHAR b) { return CString(a) += b; }
    friend CString operator+(WCHAR a, const CString& b) { return CString(a) += b; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
        return a.Compare(b.GetString()) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CString& a, LPCTSTR b) {
        return a.Compare(b) <=> 0;
    }

private:
    CString& Append(std::u16string_view s) {
        m_str.append(s);
        return *this;
    }

    std::u16string m_str;
};
