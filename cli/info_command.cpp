// roredar info: what a patch file holds, read to its end without the
// original, and a verdict on it; with an original, whether it is the file the
// patch was made from. Writes nothing.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/apply/patch_survey.h"
#include "engine/format/byte_sum.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "engine/format/seal.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace Cli {
namespace {

using RorEdar::PatchSurvey;

// An original file as the patch knows it: length, byte sum, SHA-256.
struct OriginalFacts {
    unsigned long long length = 0;
    DWORD sum = 0;
    RorEdar::Digest digest{};
    bool matches = false;
};

OriginalFacts ReadOriginal(CFile& file, const PatchSurvey& survey) {
    OriginalFacts facts;
    RorEdar::CSha256 sha;
    std::vector<BYTE> buffer(256 * 1024);
    for (UINT got; (got = file.Read(buffer.data(), static_cast<UINT>(buffer.size()))) > 0; facts.length += got) {
        facts.sum = RorEdar::AddByteValues(facts.sum, buffer.data(), got);
        sha.Add(buffer.data(), got);
    }
    facts.digest = sha.Finish();
    facts.matches = facts.length == survey.originalLength && facts.sum == survey.originalSum &&
                    (!survey.sealed || facts.digest == survey.seal.original);
    return facts;
}

std::string Total(const PatchSurvey& survey, int index, DWORD value) {
    return survey.totalsRead > index ? std::to_string(value) : "missing (the patch ends before it)";
}

void PrintText(const Options& options, const PatchSurvey& s, const std::optional<OriginalFacts>& original) {
    std::printf("Signature:          %s\n", options.signature.c_str());
    std::printf("Original length:    %s\n", Total(s, 0, s.originalLength).c_str());
    std::printf("Original byte sum:  %s\n", Total(s, 1, s.originalSum).c_str());
    std::printf("New length:         %s\n", Total(s, 2, s.newLength).c_str());
    std::printf("New byte sum:       %s\n", Total(s, 3, s.newSum).c_str());
    if (s.compact) {
        std::printf("Form:               compact (version %d)\n", s.compactFacts.version);
        static const char* const names[] = {"Controls:", "Differences:", "Literals:"};
        for (int k = 0; k < RorEdar::CompactStreamCount; ++k)
            std::printf("%-20s%u bytes, %u compressed\n", names[k], s.compactFacts.rawLength[k],
                        s.compactFacts.packedLength[k]);
    } else {
        std::printf("Form:               classic\n");
    }
    std::printf("Insert operations:  %lld\n", s.inserts);
    std::printf("Copy operations:    %lld\n", s.copies);
    if (s.compact) std::printf("Differing copies:   %lld\n", s.differingCopies);
    std::printf("Literal bytes:      %lld\n", s.literalBytes);
    std::printf("Copied bytes:       %lld\n", s.copiedBytes);
    std::printf("Reserved tags:      %lld\n", s.reservedTags);
    std::printf("End byte:           %s\n", s.endByte ? "yes" : "no");
    std::printf("Sealed:             %s\n", !s.sealed ? "no" : s.sealMatches ? "yes" : "yes, but it does not match");
    if (s.sealed) std::printf("New file SHA-256:   %s\n", RorEdar::DigestText(s.seal.newFile).c_str());
    else std::printf("New file SHA-256:   unknown (not sealed)\n");
    if (original) {
        if (original->matches)
            std::printf("Original file:      matches%s\n", s.sealed ? " (length, byte sum and SHA-256)" : "");
        else
            std::printf("Original file:      does not match (length %llu, byte sum %u%s)\n", original->length,
                        original->sum, s.sealed ? (", SHA-256 " + RorEdar::DigestText(original->digest)).c_str() : "");
    }
    std::string verdict = s.Damaged() ? "damaged: " : "sound";
    for (size_t i = 0; i < s.problems.size(); ++i) verdict += (i ? "; " : "") + s.problems[i];
    std::printf("Verdict:            %s\n", verdict.c_str());
}

void PrintJson(const Options& options, const PatchSurvey& s, const std::optional<OriginalFacts>& original) {
    using json = nlohmann::ordered_json;
    auto total = [&](int index, DWORD value) { return s.totalsRead > index ? json(value) : json(nullptr); };
    auto digest = [&](const RorEdar::Digest& d) { return s.sealed ? json(RorEdar::DigestText(d)) : json(nullptr); };
    json facts = {
        {"patch", options.patch},
        {"signature", options.signature},
        {"totalsComplete", s.totalsRead == 4},
        {"originalLength", total(0, s.originalLength)},
        {"originalByteSum", total(1, s.originalSum)},
        {"newLength", total(2, s.newLength)},
        {"newByteSum", total(3, s.newSum)},
        {"form", s.compact ? "compact" : "classic"},
        {"inserts", s.inserts},
        {"copies", s.copies},
        {"literalBytes", s.literalBytes},
        {"copiedBytes", s.copiedBytes},
        {"reservedTags", s.reservedTags},
        {"endByte", s.endByte},
        {"sealed", s.sealed},
        {"sealMatches", s.sealed ? json(s.sealMatches) : json(nullptr)},
        {"newSha256", digest(s.seal.newFile)},
        {"originalSha256", digest(s.seal.original)},
        {"damaged", s.Damaged()},
        {"problems", s.problems},
        {"original", nullptr},
    };
    if (s.compact) {
        json streams = json::object();
        static const char* const names[] = {"controls", "differences", "literals"};
        for (int k = 0; k < RorEdar::CompactStreamCount; ++k)
            streams[names[k]] = {{"length", s.compactFacts.rawLength[k]},
                                 {"compressed", s.compactFacts.packedLength[k]}};
        facts["compact"] = {{"version", s.compactFacts.version},
                            {"differingCopies", s.differingCopies},
                            {"streams", streams}};
    }
    if (original)
        facts["original"] = {{"path", options.original},
                             {"length", original->length},
                             {"byteSum", original->sum},
                             {"sha256", RorEdar::DigestText(original->digest)},
                             {"matches", original->matches}};
    facts["verdict"] = s.Damaged() ? "damaged" : original && !original->matches ? "other original" : "sound";
    std::cout << facts.dump(2) << std::endl;
}

int Inspect(const Options& options) {
    CFile patch;
    CFileException error;
    if (!patch.Open(options.patch.c_str(), ReadOnlySharedFlags, &error))
        return FailWithReason(OpenFailureText + options.patch, error);
    DADDiffFileHeader header(options.signature.c_str());
    try {
        header.LoadFrom(&patch);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        const char* carried = RorEdar::CarriedSignature(patch, options.signature);
        Fail(RorEdar::MsgBadHeader);
        if (carried) Fail(std::string("The patch carries the signature ") + carried + " (--signature " + carried + ")");
        return ExitFailure;
    }
    const RorEdar::PatchSurvey survey = RorEdar::SurveyPatch(patch);

    std::optional<OriginalFacts> original;
    if (!options.original.empty()) {
        CFile file;
        if (!file.Open(options.original.c_str(), ReadOnlySharedFlags, &error))
            return FailWithReason(OpenFailureText + options.original, error);
        original = ReadOriginal(file, survey);
    }
    if (options.json) PrintJson(options, survey, original);
    else PrintText(options, survey, original);
    if (survey.Damaged()) return ExitDamaged;
    return original && !original->matches ? ExitMismatch : ExitSuccess;
}
}  // namespace

int RunInfo(const Options& options) {
    return RunGuarded([&] {
        // A report that never arrived (a full disk) is no success.
        return FinishStandardOutput(Inspect(options));
    });
}

}  // namespace Cli
