#pragma once
// The framework's text class: a byte string that converts to a zero-terminated
// text wherever one is expected.
#include <string>
#include <string_view>

#include "platform/core/types.h"

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: converts like the original
    CString(const char* text, int length) : m_text(text, static_cast<size_t>(length)) {}
    CString(std::string text) : m_text(std::move(text)) {}  // NOLINT

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text[static_cast<size_t>(index)]; }

    operator LPCTSTR() const { return m_text.c_str(); }  // NOLINT
    const std::string& str() const { return m_text; }

    // Replaces the text with string resource id; false (text unchanged) when there is none.
    BOOL LoadString(UINT id);

    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(const char* other) {
        m_text += other ? other : "";
        return *this;
    }
    CString& operator+=(char c) {
        m_text += c;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_text + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_text); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }

private:
    std::string m_text;
};

// The program's string table. Resources register their texts during static
// initialisation; LoadString looks them up.
struct AFX_STRINGINIT {
    AFX_STRINGINIT(UINT id, const char* text);
};
const char* AfxFindStringResource(UINT id);  // null when absent

// The application's name, when it is constructed without one.
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;
