#pragma once
// What the tests of computing share: running the engine's passes on real
// files in a scratch folder.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/calculator.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/segment_nodes.h"
#include "engine/format/header.h"
#include "platform/file/file.h"
#include "tests/engine/apply_support.h"

inline Bytes Repeat(int count, char c) { return Bytes(static_cast<size_t>(count), c); }

class ComputeTest : public ScratchFolder {
protected:
    // One reporter for the whole test: every engine call logs to m_log.
    ComputeTest() { m_engine.SetReporter(new RecordingReporter(&m_log)); }

    static constexpr UINT ReadFlags = CFile::modeRead | CFile::typeBinary;
    static constexpr UINT CreateFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;

    using Compute = void (DADRorEdarCalculator::*)(CFile*, CFile*, CFile*, DADDiffFileHeader*);

    // The patch that compute (ComputeDiff unless told) writes for the two
    // inputs; reporter calls go to m_log.
    Bytes Diff(const Bytes& original, const Bytes& newFile, DADDiffFileHeader* header = nullptr,
               Compute compute = &DADRorEdarCalculator::ComputeDiff) {
        Write("original", original);
        Write("new", newFile);
        m_log.clear();
        {
            CStdioFile o(Path("original").c_str(), ReadFlags);
            CStdioFile n(Path("new").c_str(), ReadFlags);
            CStdioFile p(Path("patch").c_str(), CreateFlags);
            (m_engine.*compute)(&o, &n, &p, header);
            p.Close();
        }
        return Read("patch");
    }

    // What ApplyDiff rebuilds from original and patch.
    Bytes Apply(const Bytes& original, const Bytes& patch) {
        Write("original", original);
        Write("patch", patch);
        {
            CStdioFile o(Path("original").c_str(), ReadFlags);
            CStdioFile n(Path("rebuilt").c_str(), CreateFlags);
            CStdioFile p(Path("patch").c_str(), ReadFlags);
            m_engine.ApplyDiff(&o, &n, &p, nullptr);
            n.Close();
        }
        EXPECT_EQ(m_engine.GetFailureCount(), 0);
        return Read("rebuilt");
    }

    // A tree as text: offset(less,greater), "-" for no node, a leaf as its offset.
    static std::string Shape(const SegmentNode* node) {
        if (!node) return "-";
        if (!node->less && !node->greater) return std::to_string(node->offset);
        return std::to_string(node->offset) + "(" + Shape(node->less) + "," + Shape(node->greater) + ")";
    }

    // The shape of the tree that BuildSegmentTree gives for data; the tree is
    // freed, the sum it counted left in sum.
    std::string BuiltShape(const Bytes& data, int delimiter, DWORD* sum = nullptr) {
        DWORD counted = 0;
        SegmentNode* root =
            m_engine.BuildSegmentTree(Stream("tree" + std::to_string(m_streams.size()), data), delimiter, counted);
        std::string shape = Shape(root);
        if (root) m_engine.FreeSegmentTree(root);
        if (sum) *sum = counted;
        return shape;
    }

    // A match list from the engine's pool: (new offset, original offset, length) each.
    MatchNode* MatchList(const std::vector<std::tuple<LONG, DWORD, LONG>>& matches) {
        MatchNode* list = nullptr;
        MatchNode** link = &list;
        for (auto [newOffset, originalOffset, length] : matches) {
            MatchNode* m = m_engine.GetMatchNode();
            m->newOffset = newOffset;
            m->originalOffset = originalOffset;
            m->length = length;
            m->delta = RorEdar::DiagonalOf(originalOffset, newOffset);
            *link = m;
            link = &m->next;
        }
        return list;
    }

    // An open read-only stream over data, kept for the length of the test.
    CFile* Stream(const std::string& name, const Bytes& data) {
        Write(name, data);
        m_streams.push_back(std::make_unique<CStdioFile>(Path(name).c_str(), ReadFlags));
        return m_streams.back().get();
    }

    DADRorEdarCalculator m_engine;
    std::vector<std::string> m_log;
    std::vector<std::unique_ptr<CFile>> m_streams;
};
