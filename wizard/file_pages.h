#pragma once
// Pages 2 to 4: each obtains one path with a file dialog and keeps it in
// m_strPath, which the apply page reads. Next is enabled only once a path is
// chosen.
#include "platform/ui/property_page.h"

// Page 2: the original file.
class CWizChooseOrg : public CPropertyPage {
    DECLARE_DYNCREATE(CWizChooseOrg)
public:
    CWizChooseOrg();
    ~CWizChooseOrg() override = default;

    BOOL OnSetActive() override;
    void OnBrowse();

    CString m_strPath;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};

// Page 3: the patch file.
class CWizChoosePatch : public CPropertyPage {
    DECLARE_DYNCREATE(CWizChoosePatch)
public:
    CWizChoosePatch();
    ~CWizChoosePatch() override = default;

    BOOL OnSetActive() override;
    void OnBrowse();

    CString m_strPath;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};

// Page 4: the file to create.
class CWizChooseNewFile : public CPropertyPage {
    DECLARE_DYNCREATE(CWizChooseNewFile)
public:
    CWizChooseNewFile();
    ~CWizChooseNewFile() override = default;

    BOOL OnSetActive() override;
    void OnBrowse();

    CString m_strPath;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
