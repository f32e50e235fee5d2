/*
 * Checks the runtime class records, which are found by name and linked to their bases, and that an
 * exception thrown as a pointer tells its class through them.
 */
#include <gtest/gtest.h>

#include "platform/core/exception.h"

TEST(RuntimeClass, RecordsAreListedAndDerived) {
    CRuntimeClass* fileException = CRuntimeClass::FromName("CFileException");
    ASSERT_NE(fileException, nullptr);
    EXPECT_EQ(fileException->m_wSchema, 0xFFFFu);
    EXPECT_EQ(fileException->CreateObject(), nullptr);
    EXPECT_TRUE(fileException->IsDerivedFrom(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(fileException->IsDerivedFrom(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(RUNTIME_CLASS(CException)->IsDerivedFrom(fileException));
    EXPECT_EQ(CRuntimeClass::FromName("NoSuchClass"), nullptr);
}

TEST(Exceptions, ThrownAsPointersAndGuarded) {
    try {
        AfxThrowArchiveException(CArchiveException::badSchema);
        FAIL();
    } catch (CException* e) {
        ExceptionGuard guard(e);
        // The kind is asserted first, since the static_cast below is valid only for a
        // CArchiveException.
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CArchiveException)));
        EXPECT_EQ(static_cast<CArchiveException*>(e)->m_cause, 7);
    }
}
