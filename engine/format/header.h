#pragma once
// The signature at the start of every patch file: written when a patch is
// computed, read and verified when one is applied.
#include "platform/core/cobject.h"
#include "platform/core/cstring.h"

class CArchive;
class CFile;

class DADDiffFileHeader : public CObject {
    DECLARE_DYNAMIC(DADDiffFileHeader)
public:
    explicit DADDiffFileHeader(CString signature);
    ~DADDiffFileHeader() override = default;

    void Serialize(CArchive& ar) override;
    // Reads and verifies the signature; leaves file right after it.
    virtual void LoadFrom(CFile* file);
    // Writes the signature; leaves file right after it.
    virtual void SaveTo(CFile* file);
    virtual void ReadSignature(CArchive& ar, BOOL verify);
    virtual void WriteSignature(CArchive& ar);

    const CString& GetSignature() const { return m_strSignature; }

private:
    CString m_strSignature;
};
