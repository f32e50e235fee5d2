// The classic encoder and the walker over what it writes: every length form
// and offset width at its bounds, operations longer than the longest form
// cut into chunks, and the walker's view of an operation cut by a limit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/format/classic_encoder.h"
#include "engine/format/classic_reading.h"
#include "platform/file/file.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

using RorEdar::Operation;

class ClassicFormatTest : public ScratchFolder {
protected:
    static constexpr UINT ReadFlags = CFile::modeRead | CFile::typeBinary;
    static constexpr UINT CreateFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;

    // The stream the encoder writes for operations over newBytes, its
    // literals read from a stream or taken from memory.
    Bytes Encode(const std::vector<Operation>& operations, const Bytes& newBytes, bool fromStream) {
        Write("new", newBytes);
        {
            CStdioFile newFile(Path("new").c_str(), ReadFlags);
            CStdioFile patch(Path("ops").c_str(), CreateFlags);
            auto encoder = fromStream
                               ? RorEdar::CClassicEncoder(&patch, &newFile)
                               : RorEdar::CClassicEncoder(&patch, reinterpret_cast<const BYTE*>(newBytes.data()));
            for (const Operation& operation : operations) encoder.Add(operation);
            encoder.Finish();
            patch.Close();
        }
        return Read("ops");
    }
};

// What the walker reads back: kind, length, offset and offset width of each
// operation, and the literals of the inserts.
struct Walked {
    std::string operations;
    Bytes literals;
};

Walked Walk(CFile& stream, unsigned long long limit = ~0ULL) {
    Walked walked;
    RorEdar::COperationWalker walker(&stream, limit);
    for (DiffOperation op; walker.Next(op);) {
        if (op.kind == DiffOperation::End) {
            walked.operations += "end";
            break;
        }
        const bool whole = walker.HeadWhole(op) && walker.LiteralsWhole(op);
        walked.operations +=
            (op.kind == DiffOperation::Insert ? "i"
             : op.kind == DiffOperation::Copy ? "c"
                                              : "?") +
            std::to_string(op.length) +
            (op.kind == DiffOperation::Copy ? "@" + std::to_string(op.offset) + "/" + std::to_string(op.offsetWidth)
                                            : "") +
            (whole ? " " : "(cut) ");
        if (!whole) break;
        if (op.kind != DiffOperation::Insert) continue;
        Bytes bytes(static_cast<size_t>(op.length), '\0');
        stream.Read(bytes.data(), static_cast<UINT>(op.length));
        walked.literals += bytes;
    }
    return walked;
}

TEST_F(ClassicFormatTest, FormsAndWidthsAtTheirBoundsRoundTrip) {
    Bytes newBytes(2200000, '\0');
    for (size_t i = 0; i < newBytes.size(); ++i) newBytes[i] = static_cast<char>(i * 13 + i / 251);
    struct Case {
        std::vector<Operation> operations;
        std::string walked;
        Bytes head;  // the first bytes written
    };
    const Case cases[] = {
        {{{Operation::Insert, 0, 1}}, "i1 end", Hex({0x00})},
        {{{Operation::Insert, 0, 16}}, "i16 end", Hex({0xF0})},
        {{{Operation::Insert, 0, 17}}, "i17 end", Hex({0x01, 0x00})},
        {{{Operation::Insert, 0, 4112}}, "i4112 end", Hex({0xF1, 0xFF})},
        {{{Operation::Insert, 0, 4113}}, "i4113 end", Hex({0x02, 0x00, 0x00})},
        {{{Operation::Insert, 0, 1052688}}, "i1052688 end", Hex({0xF2, 0xFF, 0xFF})},
        // Past the longest form: the longest, then the rest in its own form.
        {{{Operation::Insert, 5, 1052688 + 17}}, "i1052688 i17 end", Hex({0xF2, 0xFF, 0xFF})},
        {{{Operation::Copy, 0, 6, 0}}, "c6@0/2 end", Hex({0x53, 0x00, 0x00})},
        {{{Operation::Copy, 0, 16, 0xFFFF}}, "c16@65535/2 end", Hex({0xF3, 0xFF, 0xFF})},
        {{{Operation::Copy, 0, 17, 0x10000}}, "c17@65536/3 end", Hex({0x07, 0x00, 0x01, 0x00, 0x00})},
        {{{Operation::Copy, 0, 4113, 0xFFFFFF}}, "c4113@16777215/3 end", Hex({0x08, 0x00, 0x00, 0xFF, 0xFF, 0xFF})},
        {{{Operation::Copy, 0, 1, 0x1000000}}, "c1@16777216/4 end", Hex({0x09, 0x01, 0x00, 0x00, 0x00})},
        // A chunk past an offset's width takes the wider form.
        {{{Operation::Copy, 0, 1052688 + 1, 0xFFFFFF - 1052688 + 1}},
         "c1052688@15724528/3 c1@16777216/4 end",
         Hex({0xF8, 0xFF, 0xFF, 0xEF, 0xEF, 0xF0})},
        {{{Operation::Insert, 0, 3}, {Operation::Copy, 3, 20, 100}, {Operation::Insert, 23, 2}},
         "i3 c20@100/2 i2 end",
         Hex({0x20})},
    };
    for (const Case& c : cases) {
        for (const bool fromStream : {true, false}) {
            const Bytes ops = Encode(c.operations, newBytes, fromStream);
            EXPECT_EQ(ops.substr(0, c.head.size()), c.head) << c.walked;
            Write("ops", ops);
            CStdioFile stream(Path("ops").c_str(), ReadFlags);
            const Walked walked = Walk(stream);
            EXPECT_EQ(walked.operations, c.walked);
            Bytes literals;
            for (const Operation& op : c.operations)
                if (op.kind == Operation::Insert) literals += newBytes.substr(op.at, op.length);
            EXPECT_TRUE(walked.literals == literals) << c.walked;
        }
    }
}

TEST_F(ClassicFormatTest, CopiesWithDifferencesHaveNoClassicForm) {
    Write("ops", "");
    CStdioFile patch(Path("ops").c_str(), CreateFlags);
    const BYTE bytes[4] = {};
    RorEdar::CClassicEncoder encoder(&patch, bytes);
    EXPECT_THROW(encoder.Add({Operation::CopyWithDifferences, 0, 4, 0}), std::logic_error);
}

// The walker tells an operation whose head or literals run past the limit
// from one that ends at it; the limit ends the walk like the stream's end.
TEST_F(ClassicFormatTest, TheLimitCutsOperations) {
    const Bytes ops = Hex({0x20, 'a', 'b', 'c', 0x93, 0x00, 0x10, 0x0F});
    struct Case {
        unsigned long long limit;
        std::string walked;
    };
    for (const Case& c : {Case{8, "i3 c10@16/2 end"}, Case{7, "i3 c10@16/2 "}, Case{6, "i3 c10@16/2(cut) "},
                          Case{4, "i3 "}, Case{3, "i3(cut) "}, Case{0, ""}}) {
        Write("ops", ops);
        CStdioFile stream(Path("ops").c_str(), ReadFlags);
        EXPECT_EQ(Walk(stream, c.limit).operations, c.walked) << c.limit;
    }
    // The stream's own end: a copy whose offset it cuts.
    Write("ops", ops.substr(0, 6));
    CStdioFile stream(Path("ops").c_str(), ReadFlags);
    EXPECT_EQ(Walk(stream).operations, "i3 c10@0/2(cut) ");
}

}  // namespace
