#pragma once
// Root class and run-time class records: every class that declares a record
// enters it in one process-wide list during static initialisation, so classes
// can be looked up, and the creatable ones created, by name.
#include "platform/core/types.h"

class CObject;
class CArchive;
class CDumpContext;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass;  // link of the class list

    CObject* CreateObject() const;  // null when the class has no factory
    bool IsDerivedFrom(const CRuntimeClass* base) const;

    static CRuntimeClass* FromName(const char* className);
    static CRuntimeClass* FirstClass();  // head of the class list
};

// Enters a record in the class list; one static object per class.
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* newClass);
};

class CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;

    bool IsKindOf(const CRuntimeClass* cls) const;

    static CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

#define DECLARE_DYNAMIC(name)         \
public:                               \
    static CRuntimeClass class##name; \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(name) \
    DECLARE_DYNAMIC(name)       \
    static CObject* CreateObject();

#define AFX_IMPLEMENT_RUNTIMECLASS(name, base, schema, factory)                                                      \
    CRuntimeClass name::class##name = {#name,  static_cast<int>(sizeof(name)), schema, factory, RUNTIME_CLASS(base), \
                                       nullptr};                                                                     \
    static const AFX_CLASSINIT afxInit_##name(&name::class##name);                                                   \
    CRuntimeClass* name::GetRuntimeClass() const { return RUNTIME_CLASS(name); }

#define IMPLEMENT_DYNAMIC(name, base) AFX_IMPLEMENT_RUNTIMECLASS(name, base, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(name, base)                \
    CObject* name::CreateObject() { return new name; } \
    AFX_IMPLEMENT_RUNTIMECLASS(name, base, 0xFFFF, name::CreateObject)
