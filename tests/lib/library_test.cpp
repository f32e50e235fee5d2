// The C interface as an embedding program meets it: every form through files,
// descriptors and memory; a failure of each kind that leaves every
// destination alone; cancelling; applying in place; separate sessions on
// separate threads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gearloft/gearloft.h"

namespace {

// Drives the library through its C functions alone and compares whole files and return codes.
// Sessions and streams are held in unique_ptrs whose deleters call the matching free function, so
// an early return from a failed ASSERT still releases them. ScratchFolder supplies a folder per
// test; Library fills it with an original and a new file from MakePair, and MakePatch turns the
// two into the patch that most tests start from. Tests then apply, check or describe that patch,
// or a spoilt copy of it, and look at the status, the session's message and what the folder holds.
struct SessionDeleter {
    void operator()(gearloft_session* s) const { gearloft_session_free(s); }
};
struct StreamDeleter {
    void operator()(gearloft_stream* s) const { gearloft_stream_free(s); }
};
using Session = std::unique_ptr<gearloft_session, SessionDeleter>;
using Stream = std::unique_ptr<gearloft_stream, StreamDeleter>;

// Handles made inside a call's argument list live until the end of that full expression, so
// In(...).get() is valid for the whole library call and freed right after it. An Out(...) made the
// same way is therefore already freed when the next statement reads the file back.
Session NewSession() { return Session(gearloft_session_new()); }
Stream In(const std::string& path) { return Stream(gearloft_input_file(path.c_str())); }
Stream Out(const std::string& path) { return Stream(gearloft_output_file(path.c_str())); }
// Hands over the string's own pointer and length, so callers pass strings that outlive the library
// call; a literal's temporary string also lasts to the end of the full expression.
Stream InMemory(const std::string& data) { return Stream(gearloft_input_memory(data.data(), data.size())); }

// Copies the collected bytes, so the result may outlive the stream. A null pointer becomes an
// empty string, which means a refused output and one with nothing in it look the same here.
std::string Held(const gearloft_stream* stream) {
    size_t size = 0;
    const void* data = gearloft_output_data(stream, &size);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

// An original and a new file that shares most of it, moved about and edited.
std::pair<std::string, std::string> MakePair(unsigned seed) {
    // The standard fixes the sequence of mt19937, so one seed gives the same random numbers on
    // each run and a failure can be repeated.
    std::mt19937 random(seed);
    std::string original(300000, '\0');
    for (char& c : original) c = static_cast<char>(random() % 64 + 32);
    // Swaps the two halves around 12 inserted bytes: 150000 + 12 + 150000 = 300012. The lengths
    // differ, so a test that mixes up the two files notices.
    std::string changed = original.substr(150000) + "a new middle" + original.substr(0, 150000);
    // At most 200 bytes change, since a position may be drawn twice. The new values span the full
    // byte range, while the original holds only 32 to 95.
    for (int i = 0; i < 200; ++i) changed[random() % changed.size()] = static_cast<char>(random());
    return {original, changed};
}

// A folder of real files, removed afterwards. Only the library's own
// interface is linked, so the tree's test helpers are not used here.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name keeps tests of one process apart, the process id keeps processes running
        // at the same time apart.
        m_dir = std::filesystem::temp_directory_path() /
                ("gearloft_library_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(::getpid()));
        // A run that died before TearDown may have left a folder under a reused process id; its
        // files would upset the tests that compare Names() exactly.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    void Write(const std::string& name, const std::string& data) const {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // it, so the file is complete on return. Opening truncates, so writing a name again
        // replaces its content.
        std::ofstream(Path(name), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // A file that cannot be opened reads as an empty string, so compare with expected content that
    // is not empty.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) names.push_back(entry.path().filename());
        // Directory iteration has no specified order; sorting lets tests compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};

class Library : public ScratchFolder {
protected:
    void SetUp() override {
        // Must come first: it creates the folder the two Write calls below need.
        ScratchFolder::SetUp();
        std::tie(m_original, m_new) = MakePair(7);
        Write("original", m_original);
        Write("new", m_new);
    }
    // A sealed patch of form, made through files.
    std::string MakePatch(gearloft_form form, unsigned flags = 0) {
        Session session = NewSession();
        Stream patch(gearloft_output_memory());
        // EXPECT, not ASSERT, because ASSERT returns without a value and this method returns a
        // string. After a failure the caller still gets whatever Held finds, possibly nothing.
        EXPECT_EQ(gearloft_make(session.get(), In(Path("original")).get(), In(Path("new")).get(), patch.get(), form,
                                flags),
                  GEARLOFT_OK)
            << gearloft_message(session.get());
        return Held(patch.get());
    }

    std::string m_original, m_new;
};

TEST_F(Library, EveryFormRoundTripsThroughFilesDescriptorsAndMemory) {
    for (gearloft_form form : {GEARLOFT_FORM_CLASSIC, GEARLOFT_FORM_BEST, GEARLOFT_FORM_COMPACT}) {
        SCOPED_TRACE(form);
        Session session = NewSession();
        // The patch to a file, then read back from a descriptor.
        ASSERT_EQ(gearloft_make(session.get(), InMemory(m_original).get(), In(Path("new")).get(),
                                Out(Path("patch")).get(), form, 0),
                  GEARLOFT_OK)
            << gearloft_message(session.get());
        // The two patches were made by different routes, memory to file here and file to memory in
        // MakePatch, yet must match byte for byte.
        EXPECT_EQ(Read("patch"), MakePatch(form));
        const int patchFd = ::open(Path("patch").c_str(), O_RDONLY);
        Stream fromFd(gearloft_input_fd(patchFd));
        Stream rebuilt(gearloft_output_memory());
        ASSERT_EQ(gearloft_apply(session.get(), In(Path("original")).get(), fromFd.get(), rebuilt.get()), GEARLOFT_OK)
            << gearloft_message(session.get());
        EXPECT_TRUE(Held(rebuilt.get()) == m_new);
        // Into a descriptor, from a patch held in memory.
        const int newFd = ::open(Path("rebuilt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The test opened both descriptors and closes them itself, while the streams over them
        // still exist until the end of the round.
        Stream toFd(gearloft_output_fd(newFd));
        const std::string patch = Read("patch");
        ASSERT_EQ(gearloft_apply(session.get(), In(Path("original")).get(), InMemory(patch).get(), toFd.get()),
                  GEARLOFT_OK);
        ::close(newFd);
        ::close(patchFd);
        EXPECT_TRUE(Read("rebuilt") == m_new);
    }
}

TEST_F(Library, PatchesAreTheSameBytesOnAnyNumberOfThreads) {
    for (gearloft_form form : {GEARLOFT_FORM_CLASSIC, GEARLOFT_FORM_BEST, GEARLOFT_FORM_COMPACT}) {
        SCOPED_TRACE(form);
        // The call takes no session, so the setting carries over to the sessions MakePatch
        // creates. Each round ends at 0, which is also what later tests in this process find.
        gearloft_set_threads(1);
        const std::string one = MakePatch(form);
        gearloft_set_threads(3);
        const std::string three = MakePatch(form);
        gearloft_set_threads(0);
        // Two failed makes would both give an empty string and compare equal; this rules that out.
        EXPECT_FALSE(one.empty());
        EXPECT_TRUE(one == three);
        EXPECT_TRUE(MakePatch(form) == one);
    }
}

TEST_F(Library, AFailureOfEachKindLeavesEveryDestinationAlone) {
    const std::string sealed = MakePatch(GEARLOFT_FORM_COMPACT);
    const std::string unsealed = MakePatch(GEARLOFT_FORM_CLASSIC, GEARLOFT_NO_SEAL);
    std::string damaged = sealed;
    // One flipped bit in the middle leaves the length and the first byte as they were, so the
    // patch is still recognised and must fail as damaged. The copy below changes the first byte
    // instead and must not be taken for a patch at all.
    damaged[damaged.size() / 2] ^= 0x20;
    std::string otherSignature = sealed;
    otherSignature[0] ^= 1;
    Write("other", m_new);
    struct Case {
        const char* name;
        std::string original;
        std::string patch;
        bool requireSeal;
        gearloft_status status;
    };
    // Each row changes one thing from the sound case, so the expected status can only come from
    // that change. The sound row shows that the setup itself works.
    const Case cases[] = {
        {"sound", Path("original"), sealed, false, GEARLOFT_OK},
        {"other original", Path("other"), sealed, false, GEARLOFT_E_WRONG_ORIGINAL},
        {"damaged", Path("original"), damaged, false, GEARLOFT_E_DAMAGED},
        {"other signature", Path("original"), otherSignature, false, GEARLOFT_E_NOT_A_PATCH},
        {"not sealed", Path("original"), unsealed, true, GEARLOFT_E_REFUSED},
        {"missing original", Path("missing"), sealed, false, GEARLOFT_E_IO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew each round, because the sound row replaces it.
        Write("destination", "old content");
        Session session = NewSession();
        gearloft_set_require_seal(session.get(), c.requireSeal);
        Stream memory(gearloft_output_memory());
        // The same input goes to memory, to a file and to a check without output, all in one
        // session. The three must agree, so a failed call must not colour the next one.
        EXPECT_EQ(gearloft_apply(session.get(), In(c.original).get(), InMemory(c.patch).get(), memory.get()), c.status);
        EXPECT_EQ(gearloft_apply(session.get(), In(c.original).get(), InMemory(c.patch).get(),
                                 Out(Path("destination")).get()),
                  c.status);
        EXPECT_EQ(gearloft_check(session.get(), In(c.original).get(), InMemory(c.patch).get()), c.status);
        if (c.status == GEARLOFT_OK) {
            EXPECT_STREQ(gearloft_message(session.get()), "");
            EXPECT_TRUE(Read("destination") == m_new);
            continue;
        }
        // Message and system error belong to the last call, gearloft_check.
        EXPECT_STRNE(gearloft_message(session.get()), "");
        EXPECT_EQ(Held(memory.get()), "");
        EXPECT_EQ(Read("destination"), "old content");
        if (c.status == GEARLOFT_E_IO) {
            EXPECT_EQ(gearloft_os_error(session.get()), ENOENT);
        }
    }
    // No temporary file may remain after success or failure, and the missing original must not
    // have been created.
    EXPECT_EQ(Names(), (std::vector<std::string>{"destination", "new", "original", "other"}));
}

TEST_F(Library, BadArgumentsAreRefusedBeforeAnythingRuns) {
    Session session = NewSession();
    Stream in = In(Path("original"));
    Stream out(gearloft_output_memory());
    // One stream cannot be both the patch read and the output written.
    EXPECT_EQ(gearloft_apply(session.get(), in.get(), out.get(), out.get()), GEARLOFT_E_BAD_ARGUMENT);
    EXPECT_EQ(gearloft_make(session.get(), in.get(), in.get(), out.get(), static_cast<gearloft_form>(9), 0),
              GEARLOFT_E_BAD_ARGUMENT);
    EXPECT_EQ(gearloft_make(nullptr, in.get(), in.get(), out.get(), GEARLOFT_FORM_CLASSIC, 0), GEARLOFT_E_BAD_ARGUMENT);
    EXPECT_EQ(gearloft_set_signature(session.get(), ""), GEARLOFT_E_BAD_ARGUMENT);
    // 256 characters are too many and the empty string above too few; both ends of the length
    // range are refused.
    EXPECT_EQ(gearloft_set_signature(session.get(), std::string(256, 'x').c_str()), GEARLOFT_E_BAD_ARGUMENT);
    EXPECT_EQ(gearloft_input_file(nullptr), nullptr);
    EXPECT_EQ(gearloft_input_fd(-1), nullptr);
    EXPECT_STREQ(gearloft_strerror(static_cast<gearloft_status>(99)), "unknown status");
}

TEST_F(Library, TheCallbackCancelsInEveryPhaseAndNothingIsWritten) {
    const std::string patch = MakePatch(GEARLOFT_FORM_CLASSIC);
    struct Stop {
        // Passed to the callback as its user pointer: the phase to stop in, and the phases met so
        // far in order, with repeats in a row stored once.
        gearloft_phase phase;
        std::vector<gearloft_phase> seen;
    };
    // Captures nothing, so it converts to the plain function pointer that the C interface takes;
    // its state travels through user.
    const auto callback = [](void* user, gearloft_phase phase, uint64_t done, uint64_t total) -> int {
        auto* stop = static_cast<Stop*>(user);
        if (stop->seen.empty() || stop->seen.back() != phase) stop->seen.push_back(phase);
        EXPECT_LE(done, total);
        // Gives 1 in the chosen phase, which cancels, and 0 before it, which lets the work go on.
        return phase == stop->phase;
    };
    for (gearloft_phase phase :
         {GEARLOFT_PHASE_PASS1, GEARLOFT_PHASE_PASS2, GEARLOFT_PHASE_PASS3, GEARLOFT_PHASE_BEST_SORTING,
          GEARLOFT_PHASE_COMPACT_MATCHING, GEARLOFT_PHASE_CHECKING, GEARLOFT_PHASE_APPLYING}) {
        SCOPED_TRACE(phase);
        Session session = NewSession();
        Stop stop{phase, {}};
        gearloft_set_progress(session.get(), callback, &stop);
        // The sorting and matching phases are asked of the best and compact forms, the three
        // passes of the classic one. With a form that skips the phase, the callback would never
        // return 1 and the call would not be cancelled.
        const gearloft_form form = phase == GEARLOFT_PHASE_BEST_SORTING       ? GEARLOFT_FORM_BEST
                                   : phase == GEARLOFT_PHASE_COMPACT_MATCHING ? GEARLOFT_FORM_COMPACT
                                                                              : GEARLOFT_FORM_CLASSIC;
        Write("destination", "old content");
        const bool applying = phase == GEARLOFT_PHASE_CHECKING || phase == GEARLOFT_PHASE_APPLYING;
        const gearloft_status status =
            applying ? gearloft_apply(session.get(), In(Path("original")).get(), InMemory(patch).get(),
                                      Out(Path("destination")).get())
                     : gearloft_make(session.get(), In(Path("original")).get(), In(Path("new")).get(),
                                     Out(Path("destination")).get(), form, 0);
        EXPECT_EQ(status, GEARLOFT_E_CANCELLED);
        // The chosen phase was reached, and no report of a different phase followed the
        // cancellation.
        EXPECT_EQ(stop.seen.back(), phase);
        EXPECT_EQ(Read("destination"), "old content");
    }
}

TEST_F(Library, InPlaceReplacesTheFileOnlyWhenEveryCheckPassed) {
    const std::string patch = MakePatch(GEARLOFT_FORM_COMPACT);
    Write("program", m_original);
    ::chmod(Path("program").c_str(), 0750);
    Session session = NewSession();
    ASSERT_EQ(gearloft_apply_in_place(session.get(), Path("program").c_str(), InMemory(patch).get()), GEARLOFT_OK)
        << gearloft_message(session.get());
    EXPECT_TRUE(Read("program") == m_new);
    struct stat st;
    ASSERT_EQ(::stat(Path("program").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. The replaced file must still
    // carry the mode set by chmod above.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Now it is the new file: the same patch finds another original.
    EXPECT_EQ(gearloft_apply_in_place(session.get(), Path("program").c_str(), InMemory(patch).get()),
              GEARLOFT_E_WRONG_ORIGINAL);
    EXPECT_TRUE(Read("program") == m_new);
    // Neither the successful nor the refused call leaves a helper file beside the program.
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "program"}));
}

TEST_F(Library, DescribeGivesTheFactsAndTheVerdictOfCheck) {
    const std::string patch = MakePatch(GEARLOFT_FORM_COMPACT);
    Session session = NewSession();
    gearloft_info info;
    // Without an original only the patch itself is judged; the calls below pass one and get the
    // verdict on the pair.
    ASSERT_EQ(gearloft_describe(session.get(), InMemory(patch).get(), nullptr, &info), GEARLOFT_OK);
    EXPECT_TRUE(info.totals_complete);
    EXPECT_EQ(info.original_length, m_original.size());
    EXPECT_EQ(info.new_length, m_new.size());
    EXPECT_TRUE(info.compact);
    EXPECT_TRUE(info.sealed);
    EXPECT_FALSE(info.damaged);
    EXPECT_EQ(gearloft_describe(session.get(), InMemory(patch).get(), In(Path("original")).get(), &info), GEARLOFT_OK);
    EXPECT_EQ(gearloft_describe(session.get(), InMemory(patch).get(), In(Path("new")).get(), &info),
              GEARLOFT_E_WRONG_ORIGINAL);
    std::string damaged = patch;
    damaged[damaged.size() / 2] ^= 1;  // the seal no longer matches
    EXPECT_EQ(gearloft_describe(session.get(), InMemory(damaged).get(), nullptr, &info), GEARLOFT_E_DAMAGED);
    // The facts are filled in even though the call returned a failure.
    EXPECT_TRUE(info.damaged);
    EXPECT_EQ(gearloft_describe(session.get(), InMemory("not a patch").get(), nullptr, &info), GEARLOFT_E_NOT_A_PATCH);
}

TEST_F(Library, SeparateSessionsRunOnSeparateThreadsAtOnce) {
    std::vector<std::string> results(4);
    // Starts as a failure, so a thread that returns early because its make failed is reported
    // after the join.
    std::vector<gearloft_status> statuses(4, GEARLOFT_E_IO);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            Session session = NewSession();
            Stream patch(gearloft_output_memory());
            // The four threads use form values 0, 1, 2 and 0, so two of them work on the same form
            // at once.
            const auto form = static_cast<gearloft_form>(i % 3);
            if (gearloft_make(session.get(), InMemory(m_original).get(), InMemory(m_new).get(), patch.get(), form, 0) !=
                GEARLOFT_OK)
                return;
            const std::string bytes = Held(patch.get());
            Stream rebuilt(gearloft_output_file(Path("rebuilt" + std::to_string(i)).c_str()));
            // Each thread writes only its own element, and the shared inputs are only read, so no
            // lock is needed.
            statuses[i] =
                gearloft_apply(session.get(), InMemory(m_original).get(), InMemory(bytes).get(), rebuilt.get());
        });
    // Statuses and files may be read only after the join; by then each thread has also freed its
    // output stream.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(statuses[i], GEARLOFT_OK) << i;
        EXPECT_TRUE(Read("rebuilt" + std::to_string(i)) == m_new) << i;
    }
}

TEST(LibraryVersion, TheFunctionsAgreeWithTheHeader) {
    // Compares the header's constants, fixed when this test was compiled, with what the linked
    // library reports. The braces reject a constant that does not fit an unsigned.
    EXPECT_EQ(gearloft_version_number(), unsigned{GEARLOFT_VERSION_NUMBER});
    EXPECT_STREQ(gearloft_version_string(), GEARLOFT_VERSION_STRING);
}

}  // namespace
