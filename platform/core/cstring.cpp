/*
 * Maps string ids to texts in a table built on first use, so registration works however early in
 * static initialisation it runs.
 */
#include "platform/core/cstring.h"

#include <map>

namespace {
std::map<UINT, const char*>& StringTable() {
    static std::map<UINT, const char*> table;
    return table;
}
}  // namespace

// A later text under the same id replaces the earlier one.
AFX_STRINGINIT::AFX_STRINGINIT(UINT id, const char* text) { StringTable()[id] = text; }

const char* AfxFindStringResource(UINT id) {
    auto it = StringTable().find(id);
    return it == StringTable().end() ? nullptr : it->second;
}

BOOL CString::LoadString(UINT id) {
    const char* text = AfxFindStringResource(id);
    if (!text) return FALSE;
    m_text = text;
    return TRUE;
}
