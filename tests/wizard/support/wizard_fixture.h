#pragma once
// The wizard as the application builds it (a sheet with the five pages, in
// order), shown without waiting, with scripted file dialogs and message boxes,
// in a scratch folder of real files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "tests/engine/apply_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/wizard/support/patch_writer.h"
#include "wizard/patch_wizard.h"
#include "wizard/resources/resource.h"

// Paths of a demonstration run and the new file it should give.
struct DemoFiles {
    std::string original, patch, newFile;
    Bytes expected;
};
// Writes a file into the scratch folder and returns its path.
using FileWriter = std::function<std::string(const std::string& name, const Bytes& data)>;

class WizardFixture : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_TRUE(m_sheet.Create());
    }
    // The sheet's own buttons.
    QPushButton* Button(int id) { return static_cast<QPushButton*>(m_sheet.GetDlgItem(id)->GetSafeHwnd()); }
    void Next() { Button(ID_WIZNEXT)->click(); }
    void Back() { Button(ID_WIZBACK)->click(); }
    bool BackEnabled() { return Button(ID_WIZBACK)->isEnabled(); }
    bool NextEnabled() { return Button(ID_WIZNEXT)->isEnabled(); }
    QString NextText() { return Button(ID_WIZNEXT)->text(); }
    QDialog* Dialog() { return static_cast<QDialog*>(m_sheet.GetSafeHwnd()); }
    QString Title() { return Dialog()->windowTitle(); }

    // A page's controls.
    QString ControlText(CPropertyPage& page, int id) { return page.GetDlgItem(id)->GetWindowText().str().c_str(); }
    QString PathShown(CPropertyPage& page) {
        return static_cast<QLineEdit*>(page.GetDlgItem(IDC_PATH)->GetSafeHwnd())->text();
    }
    void Browse(CPropertyPage& page, std::optional<std::string> answer) {
        m_dialogs.AnswerFileDialog(answer ? std::optional<CString>(CString(*answer)) : std::nullopt);
        static_cast<QPushButton*>(page.GetDlgItem(IDC_BROWSE)->GetSafeHwnd())->click();
    }
    // From page 1 to page 5, choosing the three paths on the way.
    void WalkToApplyPage(const std::string& original, const std::string& patch, const std::string& newFile) {
        Next();
        Browse(m_original, original);
        Next();
        Browse(m_patch, patch);
        Next();
        Browse(m_newFile, newFile);
        Next();
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    // An original, its successor, and the wizard's patch between them.
    DemoFiles WriteDemo(size_t size = 20000) {
        Bytes original(size, '\0'), successor;
        for (size_t i = 0; i < size; ++i) original[i] = static_cast<char>((i * 7919) >> 3);
        successor = original.substr(0, size / 2) + "version 2b" + original.substr(size / 2 + 5);
        return {Write("gearloft.exe", original),
                Write("update.pat", PatchWriter::MakePatch(original, successor, "Quorlend")), Path("gearloft-v2b.exe"),
                successor};
    }

    ScriptedDialogs m_dialogs;
    CPatchWizard m_wizard;
    CPropertySheet& m_sheet = m_wizard.m_sheet;
    CWizStart& m_start = m_wizard.m_start;
    CWizChooseOrg& m_original = m_wizard.m_chooseOriginal;
    CWizChoosePatch& m_patch = m_wizard.m_choosePatch;
    CWizChooseNewFile& m_newFile = m_wizard.m_chooseNewFile;
    CWizApplyPatch& m_apply = m_wizard.m_applyPatch;
};
