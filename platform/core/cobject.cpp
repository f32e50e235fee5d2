/*
 * Threads the class records into one singly linked list through their own m_pNextClass, so
 * entering a record allocates nothing. Lookup by name walks that list, while kinship tests climb
 * the separate m_pBaseClass links.
 */
#include "platform/core/cobject.h"

#include <cstring>

namespace {
// Function-local so that records entered from other translation units during
// static initialisation always find the list constructed.
CRuntimeClass*& ClassListHead() {
    static CRuntimeClass* head = nullptr;
    return head;
}
}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr, nullptr};
static const AFX_CLASSINIT afxInit_CObject(&CObject::classCObject);

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* newClass) {
    // The new record goes in front, so of two with the same name FromName finds the later one.
    // Entering a record twice would close the list into a loop.
    newClass->m_pNextClass = ClassListHead();
    ClassListHead() = newClass;
}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Starting at the class itself makes a class count as derived from itself.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    for (CRuntimeClass* c = ClassListHead(); c; c = c->m_pNextClass)
        if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FirstClass() { return ClassListHead(); }

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}
void CObject::AssertValid() const {}
void CObject::Dump(CDumpContext&) const {}

bool CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
