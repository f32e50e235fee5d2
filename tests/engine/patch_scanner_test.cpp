// The patch read as it arrives: where it stops, one row per fault, and the
// same answer whether the bytes come all at once or one at a time.
#include <gtest/gtest.h>

#include "engine/apply/patch_scanner.h"
#include "tests/engine/compact_support.h"
#include "tests/engine/seal_support.h"

using namespace RorEdar;

namespace {
const Bytes Digits = "0123456789";
const Bytes Lettered = "AB0123456789CD";
// Rebuilds Lettered from Digits. The high half of a tag here is the length less one: 0x10 inserts
// two bytes, 0x93 copies ten from offset 0, and the first 0x0F ends the operations.
const Bytes Ops = Hex({0x10, 'A', 'B', 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F, 0x0F});
// Where the first operation lies: after 11 bytes of signature and the totals block.
constexpr size_t OpsAt = 11 + TotalsBlockLength;

struct Scan {
    size_t taken = 0;
    bool wrong = false;
    bool complete = false;
    bool ended = false;
    unsigned long long endAt = 0;
};

// Fed in pieces of step bytes, stopping where a reader of a stream stops.
Scan ScanOf(const Bytes& patch, size_t step) {
    CPatchScanner scanner(DefaultSignature);
    Scan scan;
    for (size_t at = 0; at < patch.size() && !scanner.Wrong() && !scanner.Complete();) {
        const size_t piece = std::min(step, patch.size() - at);
        const size_t used = scanner.Take(reinterpret_cast<const BYTE*>(patch.data() + at), piece);
        // Take may use less than it was given only when it has reached a verdict; otherwise the
        // loop would feed the rest again unnoticed.
        EXPECT_TRUE(used == piece || scanner.Wrong() || scanner.Complete());
        at += used;
        scan.taken = at;
    }
    // The scanner's own count must agree with the sum of what its calls returned.
    EXPECT_EQ(scanner.Taken(), scan.taken);
    scan.wrong = scanner.Wrong();
    scan.complete = scanner.Complete();
    scan.ended = scanner.Ended();
    scan.endAt = scanner.EndAt();
    return scan;
}

// The same edit as Ops in compact form: insert 2, copy 10, insert 2, which makes the 14 bytes of
// Lettered. Both inserts draw on the one literal stream, "AB" and then "CD". Tests spoil one field
// of a copy.
BodyStreams GoodStreams() {
    BodyStreams s;
    s.raw[StreamControls] = Control(KindInsert, 2) + Control(KindCopy, 10) + Distance(0) + Control(KindInsert, 2);
    s.raw[StreamLiterals] = "ABCD";
    return s;
}
}  // namespace

TEST(PatchScanner, StopsRightAfterTheFirstWrongByte) {
    const Bytes classic = PatchFor(Digits, Lettered, Ops);
    const Bytes sealed = WithSeal(classic, Digits, Lettered);
    const Bytes compact = PatchFor(Digits, Lettered, Body(GoodStreams()) + Hex({0x0F, 0x0F}));
    BodyStreams wrongLengths = GoodStreams();
    wrongLengths.rawLength[StreamLiterals] = 100;  // more literals than the new file holds
    const Bytes wrongHeader = PatchFor(Digits, Lettered, Body(wrongLengths) + Hex({0x0F, 0x0F}));
    BodyStreams hugeBody = GoodStreams();
    // Only the declared length is huge, the body itself stays small, so the fault has to be found
    // from the header.
    hugeBody.bodyLength = 0x7FFFFFF0;
    const Bytes hugeHeader = PatchFor(Digits, Lettered, Body(hugeBody) + Hex({0x0F, 0x0F}));
    BodyStreams legacy = GoodStreams();
    legacy.packed[StreamLiterals] = LegacyFrame("ABCD");
    const Bytes legacyFrame = PatchFor(Digits, Lettered, Body(legacy) + Hex({0x0F, 0x0F}));
    // Appended to faulty patches so that there is more to read: a scanner that missed the fault
    // would take more than the expected count.
    const Bytes junk(5000, 'j');
    struct Case {
        const char* name;
        Bytes patch;
        // Counted from the start of the patch and including the byte that decides, so a wrong
        // first byte gives 1.
        size_t taken;  // where reading stops
        bool wrong;
        bool ended;
    };
    // Each count follows from the byte that first proves the fault. With "AB" as the new file, tag
    // 0x20 announces three bytes, so reading stops at OpsAt + 1, before any literal. A copy of ten
    // from offset 1 would end at 11 in an original of 10, which shows only with the last offset
    // byte, at OpsAt + 3.
    const Case cases[] = {
        {"a sound patch, read to its end", classic, classic.size(), false, true},
        {"a sealed patch, read to its end", sealed, sealed.size(), false, true},
        {"a compact patch, read to its end", compact, compact.size(), false, true},
        {"bytes after the end byte: the end byte and 106 more", classic + junk, classic.size() - 1 + 106, false, true},
        {"a patch of another program: its first byte",
         "\x7F"
         "ELF" +
             junk,
         1, true, false},
        {"a signature wrong in its fourth byte", "RorFdar0001" + junk, 4, true, false},
        {"totals declaring 2 GiB", PatchBytes(DefaultSignature, 10, 0, 0x80000000u, 0, "") + junk, OpsAt, true, false},
        {"a reserved tag", PatchFor(Digits, Lettered, Hex({0x10, 'A', 'B', 0x0D}) + junk), OpsAt + 4, true, false},
        {"an insert past the new length", PatchFor(Digits, "AB", Hex({0x20, 'A', 'B', 'C'}) + junk), OpsAt + 1, true,
         false},
        {"a copy past the original", PatchFor(Digits, Lettered, Hex({0x93, 0x00, 0x01}) + junk), OpsAt + 3, true,
         false},
        {"a medium copy longer than the new file: its length byte",
         PatchFor(Digits, Lettered, Hex({0x10, 'A', 'B', 0x07, 0x00, 0x00, 0x00, 0x00}) + junk), OpsAt + 5, true,
         false},
        {"a copy with a 3-byte offset past the original: its last offset byte",
         PatchFor(Digits, Lettered, Hex({0x10, 'A', 'B', 0x16, 0x00, 0x00, 0x09}) + junk), OpsAt + 7, true, false},
        {"a reserved tag 0C that starts no compact body", PatchFor(Digits, Lettered, Hex({0x0C, 'G', 'L', 'X'}) + junk),
         OpsAt + 4, true, false},
        {"a compact header whose lengths are wrong: the body and its end byte", wrongHeader + junk,
         wrongHeader.size() - 1, true, true},
        {"a stream in a legacy frame: the body and its end byte", legacyFrame + junk, legacyFrame.size() - 1, true,
         true},
        {"a compact body longer than the new length allows: its header", hugeHeader,
         OpsAt + CompactMarkerLength + CompactHeaderLength, true, false},
    };
    for (const Case& c : cases) {
        // All at once, byte by byte, and in sevens, which split tags, offsets and headers at
        // shifting places.
        for (size_t step : {c.patch.size(), size_t{1}, size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(step));
            const Scan scan = ScanOf(c.patch, step);
            EXPECT_EQ(scan.taken, c.taken);
            EXPECT_EQ(scan.wrong, c.wrong);
            // Wrong and ended can both hold: two of the compact faults show only once the body and
            // its end byte have been taken.
            EXPECT_EQ(scan.ended, c.ended);
        }
    }
}

// Where the operations end, across runs that Skip passes by unseen.
TEST(PatchScanner, FindsTheFirstEndByteAcrossSkippedRuns) {
    const Bytes literal(100000, 'x');
    // For 100000 bytes this is 95887, or 0x1768F. The top digit goes into the high half of the
    // tag, giving the three bytes 12 76 8F.
    const unsigned v = 100000 - 4113;  // a long insert's length, less its bias
    const Bytes longInsert =
        Hex({static_cast<int>((v >> 16) << 4 | 2), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
    // Two different end bytes follow each other, 0x1F and then 0x0F, so the position found tells
    // which one counted.
    const Bytes classic = PatchFor(Digits, literal + "AB", longInsert + literal + Hex({0x10, 'A', 'B', 0x1F, 0x0F}));
    CPatchScanner scanner("");
    // Drops the 11 bytes of the signature, so positions count from the totals block.
    const Bytes body = classic.substr(11);
    size_t at = 0;
    while (at < body.size() && !scanner.Ended()) {
        if (scanner.Skippable() > 0) {
            // Advance before calling Skip, which may change what Skippable returns.
            at += scanner.Skippable();
            scanner.Skip(scanner.Skippable());
            continue;
        }
        // One byte at a time, so the loop asks about skipping again after each byte and can't read
        // past the end byte.
        at += scanner.Take(reinterpret_cast<const BYTE*>(body.data() + at), 1);
    }
    EXPECT_FALSE(scanner.Wrong());
    EXPECT_TRUE(scanner.Ended());
    // The index of 0x1F, the last byte but one. It comes out right only if skipped bytes are
    // counted like those taken.
    EXPECT_EQ(scanner.EndAt(), body.size() - 2);
}
