// The patch job: paths in the wizard's order, the signature, the reporter.
#include <QProgressBar>

#include "engine/calculator.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/ui/dialog_builder.h"
#include "tests/engine/seal_support.h"
#include "tests/wizard/support/wizard_fixture.h"
#include "wizard/patch_job.h"

namespace {
class PatchJobTest : public WizardFixture {
protected:
    // A run of a fresh job; the messages it reported.
    std::vector<CString> Run(const char* signature, const std::string& original, const std::string& patch,
                             const std::string& newFile, bool* threw = nullptr) {
        // The job lives outside the try block, so messages reported before a throw can still be
        // read after it.
        CPatchJob job;
        if (signature) job.SetSignature(signature);
        try {
            job.ApplyPatch(original.c_str(), patch.c_str(), newFile.c_str());
        } catch (CException* e) {
            // The exception arrives as a pointer, and Delete releases it. The threw flag is set
            // only on this path, so the caller must start it as false.
            e->Delete();
            if (threw) *threw = true;
        }
        return job.GetReportedMessages();
    }
};

TEST_F(PatchJobTest, TakesOriginalPatchAndNewInThatOrder) {
    DemoFiles demo = WriteDemo();
    // Both inputs are kept for comparison, because paths taken in the wrong order could write the
    // result over one of them.
    Bytes originalBefore = Read("gearloft.exe"), patchBefore = Read("update.pat");
    EXPECT_TRUE(Run("Quorlend", demo.original, demo.patch, demo.newFile).empty());
    EXPECT_EQ(Read("gearloft-v2b.exe"), demo.expected);
    EXPECT_EQ(Read("gearloft.exe"), originalBefore);
    EXPECT_EQ(Read("update.pat"), patchBefore);
}

TEST_F(PatchJobTest, AcceptsOnlyPatchesOfTheSignatureSetLast) {
    Bytes original(100, 'a'), successor(120, 'b');
    std::string wizardPatch = Write("wizard.pat", PatchWriter::MakePatch(original, successor, "Quorlend"));
    std::string defaultPatch = Write("default.pat", PatchWriter::MakePatch(original, successor, "RorEdar0001"));
    std::string originalPath = Write("gearloft.exe", original);

    // One job gets two signatures in a row. Accepting the "Quorlend" patch shows that the second
    // call replaced the first instead of being ignored.
    CPatchJob job;
    job.SetSignature("RorEdar0001");
    job.SetSignature("Quorlend");
    job.ApplyPatch(originalPath.c_str(), wizardPatch.c_str(), Path("new1").c_str());
    EXPECT_EQ(job.GetFailureCount(), 0);
    EXPECT_EQ(Read("new1"), successor);

    bool threw = false;
    // The patch fits this original and differs from the accepted one only in its signature, so the
    // refusal can have no other cause.
    std::vector<CString> messages = Run("Quorlend", originalPath, defaultPatch, Path("new2"), &threw);
    EXPECT_TRUE(threw);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Incorrect difference header");
    EXPECT_FALSE(Exists("new2"));

    // Without a signature the engine's default applies.
    EXPECT_TRUE(Run(nullptr, originalPath, defaultPatch, Path("new3")).empty());
    EXPECT_EQ(Read("new3"), successor);
}

// The wizard applies through the engine, so a sealed patch's checks hold
// there too: a byte-swapped original passes the byte sum but not the seal,
// and no new file appears.
TEST_F(PatchJobTest, SealedPatchRefusesAByteSwappedOriginal) {
    Bytes original, successor;
    // Neighbouring bytes differ, which the swap below needs: positions 10 and 11 hold 'k' and 'l'.
    // Exchanged, they change the content but still add 107 + 108 = 215 to the byte sum.
    for (int i = 0; i < 300; ++i) original += static_cast<char>('a' + i % 26);
    successor = original.substr(0, 150) + "inserted" + original.substr(150);
    // The writer ends with one end byte; the seal follows two.
    const Bytes classic = PatchWriter::MakePatch(original, successor, "Quorlend") + Hex({0x0F});
    // Sealed from the contents as they are before the swap, so the seal describes the right
    // original.
    const std::string patch = Write("update.pat", WithSeal(classic, original, successor));
    std::swap(original[10], original[11]);
    const std::string originalPath = Write("gearloft.exe", original);
    std::vector<CString> messages = Run("Quorlend", originalPath, patch, Path("new.exe"));
    // The whole list is compared: the refusal is the only message, with no second one about a
    // corrupt new file.
    EXPECT_EQ(messages, (std::vector<CString>{"Original file is not the file the diff was created with."}));
    EXPECT_FALSE(Exists("new.exe"));

    // Swapping again restores the original. The same patch now applies, which shows that the
    // refusal came from the two bytes and not from a badly built seal.
    std::swap(original[10], original[11]);
    Write("gearloft.exe", original);
    EXPECT_TRUE(Run("Quorlend", originalPath, patch, Path("new.exe")).empty());
    EXPECT_EQ(Read("new.exe"), successor);
}

// Every form that roredar writes, sealed as it writes them, rebuilds the new
// file in the wizard, and a wrong original is refused whatever the form.
TEST_F(PatchJobTest, AppliesEveryFormOfPatch) {
    Bytes original, successor;
    // Repeats a 13-character text and raises each byte by one more for every 997 bytes, up to 20.
    // Stretches thus resemble each other without being equal, and the letter 'r', 114, reaches
    // 134, so bytes above 127 occur too.
    for (int i = 0; i < 20000; ++i) original += static_cast<char>("program code "[i % 13] + i / 997);
    // Replaces 100 bytes at position 7000 by 14 others, so the new file has 20000 - 100 + 14 =
    // 19914 bytes and everything behind the change is shifted.
    successor = original.substr(0, 7000) + "a new function" + original.substr(7100);
    const std::string originalPath = Write("gearloft.exe", original);
    Write("successor", successor);
    enum Form { Classic, Best, Compact };
    for (Form form : {Classic, Best, Compact}) {
        SCOPED_TRACE(form);
        {
            constexpr UINT ReadFlags = CFile::modeRead | CFile::typeBinary;
            CStdioFile o(originalPath.c_str(), ReadFlags);
            CStdioFile n(Path("successor").c_str(), ReadFlags);
            // Creating the file anew empties it, so no bytes of the previous round's patch remain
            // behind a shorter one.
            CStdioFile p(Path("update.pat").c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
            DADRorEdarCalculator engine;
            engine.SetReporter(nullptr);
            DADDiffFileHeader header("Quorlend");
            if (form == Best) engine.ComputeBestDiff(&o, &n, &p, &header);
            else if (form == Compact) engine.ComputeCompactDiff(&o, &n, &p, &header);
            else engine.ComputeDiff(&o, &n, &p, &header);
            // Closed here so that the complete patch is on disk before Read opens it by name
            // below.
            p.Close();
        }
        const Bytes patch = WithSeal(Read("update.pat"), original, successor);
        const std::string patchPath = Write("update.pat", patch);
        // Deletes the result of the previous round; otherwise a run that wrote nothing would pass
        // with the old, correct file.
        std::remove(Path("new.exe").c_str());
        EXPECT_TRUE(Run("Quorlend", originalPath, patchPath, Path("new.exe")).empty());
        EXPECT_EQ(Read("new.exe"), successor);

        // Swaps 'd' and 'e' of "program code ", so the byte sum stays equal and the seal has to
        // notice the change in each form.
        Bytes swapped = original;
        std::swap(swapped[10], swapped[11]);
        const std::string swappedPath = Write("swapped.exe", swapped);
        std::remove(Path("other.exe").c_str());
        EXPECT_FALSE(Run("Quorlend", swappedPath, patchPath, Path("other.exe")).empty());
        EXPECT_FALSE(Exists("other.exe"));
    }
}

TEST_F(PatchJobTest, ReportsThroughThePageControlsAndLeavesThemAlive) {
    DemoFiles demo = WriteDemo();
    // The window is the Qt parent of both controls and owns them. The job receives plain pointers,
    // and the inner block ends its life before the controls are read, which shows that it did not
    // delete them.
    QWidget window;
    CProgressCtrl bar;
    CStatic status;
    bar.Attach(CreateDialogItem({DialogItemKind::ProgressBar, IDC_PROGRESS, nullptr, 0, 0, 100, 14, 0}, &window));
    status.Attach(CreateDialogItem({DialogItemKind::StaticOneLine, IDC_STATUS, "", 0, 20, 100, 8, 0}, &window));
    {
        CPatchJob job;
        job.SetProgressBar(&bar);
        job.SetStatusLine(&status);
        job.SetSignature("Quorlend");
        job.ApplyPatch(demo.original.c_str(), demo.patch.c_str(), demo.newFile.c_str());
    }
    // The text of the last phase stays in place after the job has gone.
    EXPECT_EQ(status.GetWindowText(), "Apply diff:");
    auto* qtBar = static_cast<QProgressBar*>(bar.GetSafeHwnd());
    ASSERT_NE(qtBar, nullptr);
    // In the last phase the bar counts through the patch, so its range is the size of the patch
    // and not that of the original.
    EXPECT_EQ(qtBar->maximum(), static_cast<int>(Read("update.pat").size()));
}
}  // namespace
