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

#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/facade/describe.h"
#include "engine/format/seal.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace Cli {
namespace {

using RorEdar::OriginalFacts;
using RorEdar::PatchDescription;
using RorEdar::PatchSurvey;
using RorEdar::Verdict;

// The verdict's word in the text, and in JSON.
const char* VerdictText(Verdict verdict) {
    // A patch made from another original still reads as sound here, since this line judges the
    // patch alone; the Original file line reports the mismatch. The two words that end in a colon
    // expect the problems to follow.
    switch (verdict) {
    case Verdict::Damaged: return "damaged: ";
    case Verdict::Failed: return "no verdict: ";
    default: return "sound";
    }
}
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Damaged: return "damaged";
    // JSON keeps this case apart from sound, unlike the text.
    case Verdict::OtherOriginal: return "other original";
    case Verdict::Failed: return "no verdict";
    default: return "sound";
    }
}

const char* ContainerName(RorEdar::program::Container container) {
    return container == RorEdar::program::Container::Pe ? "PE32+" : "ELF";
}
const char* ArchitectureName(RorEdar::program::Architecture) { return "x86-64"; }

// The totals come in a fixed order and totalsRead counts those found, so a value is usable only
// when its index is below that: with totalsRead 2 the original's length and byte sum print, and
// the new file's two are missing.
std::string Total(const PatchSurvey& survey, int index, DWORD value) {
    return survey.totalsRead > index ? std::to_string(value) : "missing (the patch ends before it)";
}

void PrintText(const Options& options, const PatchDescription& d) {
    const PatchSurvey& s = d.survey;
    const std::optional<OriginalFacts>& original = d.original;
    std::printf("Signature:          %s\n", options.signature.c_str());
    std::printf("Original length:    %s\n", Total(s, 0, s.originalLength).c_str());
    std::printf("Original byte sum:  %s\n", Total(s, 1, s.originalSum).c_str());
    std::printf("New length:         %s\n", Total(s, 2, s.newLength).c_str());
    std::printf("New byte sum:       %s\n", Total(s, 3, s.newSum).c_str());
    if (s.compact) {
        std::printf("Form:               compact (version %d)\n", s.compactFacts.version);
        // The names stand in stream order, so a new stream needs its name here and in PrintJson;
        // with three streams the loop never reaches the last name.
        static const char* const names[] = {"Controls:", "Differences:", "Literals:", "Program model:"};
        for (int k = 0; k < s.compactFacts.streams; ++k)
            std::printf("%-20s%u bytes, %u compressed\n", names[k], s.compactFacts.rawLength[k],
                        s.compactFacts.packedLength[k]);
        if (const auto& m = s.programModel) {
            std::printf("Program:            %s, %s\n", ContainerName(m->container), ArchitectureName(m->architecture));
            std::printf("References:         %llu found, %llu predicted\n",
                        static_cast<unsigned long long>(m->counts.references),
                        static_cast<unsigned long long>(m->counts.referencesPredicted));
            std::printf("Structure fields:   %llu found, %llu predicted\n",
                        static_cast<unsigned long long>(m->counts.structureFields),
                        static_cast<unsigned long long>(m->counts.structuresPredicted));
        }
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
    // A seal can be intact and still not match, so sealMatches decides this line and sealIntact
    // the digest below.
    std::printf("Sealed:             %s\n", !s.sealed ? "no" : s.sealMatches ? "yes" : "yes, but it does not match");
    if (s.sealIntact) std::printf("New file SHA-256:   %s\n", RorEdar::DigestText(s.seal.newFile).c_str());
    else std::printf("New file SHA-256:   unknown (%s)\n", s.sealed ? "the seal is damaged" : "not sealed");
    // The digests can be compared only when the seal is intact, so SHA-256 is mentioned only then.
    // The temporary string behind c_str lasts until printf returns.
    if (original) {
        if (original->matches)
            std::printf("Original file:      matches%s\n", s.sealIntact ? " (length, byte sum and SHA-256)" : "");
        else
            std::printf("Original file:      does not match (length %llu, byte sum %u%s)\n", original->length,
                        original->sum,
                        s.sealIntact ? (", SHA-256 " + RorEdar::DigestText(original->digest)).c_str() : "");
    }
    if (!d.unchecked.empty()) {
        std::string unchecked;
        for (size_t i = 0; i < d.unchecked.size(); ++i) unchecked += (i ? ", " : "") + d.unchecked[i];
        std::printf("Not checked:        %s (they need ORIGINAL)\n", unchecked.c_str());
    }
    std::string verdict = VerdictText(d.verdict);
    for (size_t i = 0; i < d.problems.size(); ++i) verdict += (i ? "; " : "") + d.problems[i];
    std::printf("Verdict:            %s\n", verdict.c_str());
}

// Whether text is valid UTF-8: no stray or missing continuation, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // 80 to BF can only continue a character, C0 and C1 could only start overlong forms, and
        // F5 and above would pass U+10FFFF, so all of these get length 0.
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        // The bound is checked before the continuation bytes are read, so a character cut off by
        // the end of text is refused.
        if (length == 0 || i + length > text.size()) return false;
        // The shift leaves the lead's payload bits: 1F for two bytes, 0F for three, 07 for four.
        // C3 A9 gives 3, then 3 << 6 | 29 = E9, all in hexadecimal.
        unsigned code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Indexed by length, the smallest code that needs that many bytes. E0 80 80 decodes to 0,
        // below 800, and is refused as overlong; ED A0 80 gives the surrogate D800; F4 90 80 80
        // gives 110000, past the end.
        static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

// A name or signature that is not UTF-8 shows with U+FFFD in its member
// (as dump replaces it) and as it is, in hexadecimal, in member + "Hex".
template <typename Json>
void AddRawBytes(Json& object, const std::string& member, const std::string& text) {
    // Valid text adds no member, so the presence of one tells a reader that the plain member was
    // altered.
    if (IsUtf8(text)) return;
    std::string hex;
    char pair[3];
    // Unsigned, because a negative char would widen to ffffffe9 and snprintf would keep only ff of
    // it, where e9 is meant.
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    object[member + "Hex"] = hex;
}

// Builds the whole object before printing, in the order the members are added, which ordered_json
// keeps. Facts that could not be read are null rather than left out, so the members of the base
// object are there for every patch; compact and program_model appear only where they apply.
void PrintJson(const Options& options, const PatchDescription& d) {
    const PatchSurvey& s = d.survey;
    const std::optional<OriginalFacts>& original = d.original;
    using json = nlohmann::ordered_json;
    // As in Total, but a value that was not read is null: with totalsRead 3 newByteSum is null and
    // totalsComplete false.
    auto total = [&](int index, DWORD value) { return s.totalsRead > index ? json(value) : json(nullptr); };
    // Both digests come from the seal, so neither is given unless the seal is intact, even when an
    // original was read.
    auto digest = [&](const RorEdar::Digest& of) {
        return s.sealIntact ? json(RorEdar::DigestText(of)) : json(nullptr);
    };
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
        {"damaged", d.verdict == Verdict::Damaged},
        {"problems", d.problems},
        {"unchecked", d.unchecked},
        {"original", nullptr},
    };
    if (s.compact) {
        json streams = json::object();
        static const char* const names[] = {"controls", "differences", "literals", "model"};
        for (int k = 0; k < s.compactFacts.streams; ++k)
            streams[names[k]] = {{"length", s.compactFacts.rawLength[k]},
                                 {"compressed", s.compactFacts.packedLength[k]}};
        facts["compact"] = {{"version", s.compactFacts.version},
                            {"differingCopies", s.differingCopies},
                            {"streams", streams}};
        if (const auto& m = s.programModel)
            facts["program_model"] = {{"container", ContainerName(m->container)},
                                      {"architecture", ArchitectureName(m->architecture)},
                                      {"references", m->counts.references},
                                      {"referencesPredicted", m->counts.referencesPredicted},
                                      {"structureFields", m->counts.structureFields},
                                      {"structuresPredicted", m->counts.structuresPredicted},
                                      {"model",
                                       {{"length", s.compactFacts.rawLength[RorEdar::StreamModel]},
                                        {"compressed", s.compactFacts.packedLength[RorEdar::StreamModel]}}}};
    }
    // Replaces the null set above, which keeps the member's place in the order.
    if (original)
        facts["original"] = {{"path", options.original},
                             {"length", original->length},
                             {"byteSum", original->sum},
                             {"sha256", RorEdar::DigestText(original->digest)},
                             {"matches", original->matches}};
    facts["verdict"] = VerdictName(d.verdict);
    AddRawBytes(facts, "patch", options.patch);
    AddRawBytes(facts, "signature", options.signature);
    // Without an original the member must stay null; adding a key to it would turn it into an
    // object.
    if (original) AddRawBytes(facts["original"], "path", options.original);
    // By default dump throws on text that is not UTF-8, and a path or signature can be just that;
    // replace writes U+FFFD instead.
    std::cout << facts.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
}

int Inspect(const Options& options) {
    CFile patch;
    CFileException error;
    if (int status = OpenPatch(options, patch); status != ExitSuccess) return status;
    CFile original;
    // An empty path means no original was given; the file stays closed and Describe gets a null
    // pointer.
    if (!options.original.empty() && !OpenReadable(original, options.original, &error))
        return FailWithReason(OpenFailureText + options.original, error);
    CCliProgress reporter(ProgressStyle::Quiet);
    RorEdar::CPatchEngine engine(&reporter);
    RorEdar::ReadOptions read;
    read.signature = options.signature;
    PatchDescription description;
    // Nonzero means the patch could not be described at all; damage found in it comes back as a
    // verdict instead.
    if (engine.Describe(patch, options.original.empty() ? nullptr : &original, read, description)) {
        // When the patch turns out to carry a signature, the hint names it in the form the command
        // line takes.
        const char* carried = RorEdar::CarriedSignature(patch, options.signature);
        if (carried) Fail(std::string("The patch carries the signature ") + carried + " (--signature " + carried + ")");
        return ExitFailure;
    }
    if (options.json) PrintJson(options, description);
    else PrintText(options, description);
    // The report is printed whatever the verdict, and the status then carries it: 0, 1, 3 or 255.
    return StatusOf(description.verdict);
}
}  // namespace

int RunInfo(const Options& options) {
    return RunGuarded([&] {
        // A report that never arrived (a full disk) is no success.
        return FinishStandardOutput(Inspect(options));
    });
}

}  // namespace Cli
