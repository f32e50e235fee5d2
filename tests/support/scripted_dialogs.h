#pragma once
// Answers file dialogs and message boxes from a script, and records what was
// asked, so that tests drive the real pages without a window to click.
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/afxmsg.h"
#include "platform/ui/dialog_factory.h"

struct ShownMessageBox {
    CString text;
    CString caption;
    UINT type;
};

class ScriptedDialogs : public CDialogFactory {
public:
    ScriptedDialogs() { m_before = AfxSetDialogFactory(this); }
    ~ScriptedDialogs() override { AfxSetDialogFactory(m_before); }

    // The next file dialog returns path; std::nullopt: the user cancels.
    void AnswerFileDialog(std::optional<CString> path) { fileAnswers.push_back(std::move(path)); }

    int RunFileDialog(const FileDialogRequest& request, CString& path) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) return IDCANCEL;
        std::optional<CString> answer = fileAnswers.front();
        fileAnswers.pop_front();
        if (!answer) return IDCANCEL;
        path = *answer;
        return IDOK;
    }

    int RunMessageBox(QWidget*, const CString& text, const CString& caption, UINT type) override {
        boxes.push_back({text, caption, type});
        if (onMessageBox) onMessageBox();
        return IDOK;
    }

    std::deque<std::optional<CString>> fileAnswers;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<ShownMessageBox> boxes;
    std::function<void()> onMessageBox;  // runs while a box would be open

private:
    CDialogFactory* m_before;
};
