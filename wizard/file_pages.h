#pragma once
// Pages 2 to 4: each obtains one path with a file dialog and keeps it in
// m_strPath, which the apply page reads. Next is enabled only once a path is
// chosen.
#include "platform/ui/property_page.h"

// What the three pages share; they differ only in their template and in the
// file dialog Browse opens. It has no run-time class record: the pages'
// records name CPropertyPage as their base.
class CWizChooseFile : public CPropertyPage {
public:
    ~CWizChooseFile() override = default;

    BOOL OnSetActive() override;
    void OnBrowse();

    CString m_strPath;

protected:
    struct BrowseRequest {
        BOOL openDialog;
        UINT filterString;
        UINT proposedNameString;  // 0: none
        const char* moreFilter;   // "description|pattern|" offered after the loaded ones; null: none
    };
    CWizChooseFile(UINT nIDTemplate, const BrowseRequest& browse);

    void DoDataExchange(CDataExchange* pDX) override;

private:
    void ShowButtons();

    BrowseRequest m_browse;

    DECLARE_MESSAGE_MAP()
};

// Page 2: the original file.
class CWizChooseOrg : public CWizChooseFile {
    DECLARE_DYNCREATE(CWizChooseOrg)
public:
    CWizChooseOrg();
};

// Page 3: the patch file.
class CWizChoosePatch : public CWizChooseFile {
    DECLARE_DYNCREATE(CWizChoosePatch)
public:
    CWizChoosePatch();
};

// Page 4: the file to create.
class CWizChooseNewFile : public CWizChooseFile {
    DECLARE_DYNCREATE(CWizChooseNewFile)
public:
    CWizChooseNewFile();
};
