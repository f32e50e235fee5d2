#pragma once
// What the container tests share: the compiled programs, the output of the
// system's binary tools, and where a field of a file points.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/program/program_image.h"

namespace ProgramTest {

using namespace RorEdar::program;

// A compiled program by name, or a system file by its absolute path.
inline std::string ProgramPath(const std::string& name) {
    return name[0] == '/' ? name : std::string(GEARLOFT_PROGRAMS_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a command prints, or nothing when it cannot run or prints nothing
// (readelf ends with status 1 after warnings it has printed all the same).
inline std::optional<std::string> CommandOutput(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    pclose(pipe);
    if (text.empty()) return std::nullopt;
    return text;
}

// The words of a line of a tool's output, and its hexadecimal numbers.
inline std::vector<std::string> Words(const std::string& row) {
    std::istringstream in(row);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}
inline std::uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// A test name for a program's file name: "version1.so" -> "version1_so".
inline std::string ProgramTestName(const ::testing::TestParamInfo<const char*>& param) {
    std::string name = std::filesystem::path(param.param).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

inline std::uint64_t ValueAt(const std::vector<std::uint8_t>& file, std::uint64_t offset, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = width; i-- > 0;) value = (value << 8) | file.at(offset + i);
    return value;
}

// The section whose bytes in the file hold offset.
inline const Section* SectionHolding(const ProgramImage& image, std::uint64_t offset) {
    for (const Section& section : image.sections)
        if (section.fileSize != 0 && section.address != 0 && offset >= section.fileOffset &&
            offset - section.fileOffset < section.fileSize)
            return &section;
    return nullptr;
}

inline const Section* SectionNamed(const ProgramImage& image, const std::string& name) {
    for (const Section& section : image.sections)
        if (section.name == name) return &section;
    return nullptr;
}

// The address a field refers to, as its base says.
inline std::uint64_t Target(const ProgramImage& image, const std::vector<std::uint8_t>& file,
                            const AddressField& field) {
    std::uint64_t value = ValueAt(file, field.offset, field.width);
    if (field.width == 4 && field.base != Base::Fixed && field.base != Base::Absolute)
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
    switch (field.base) {
    case Base::Absolute: return value;
    case Base::Moving:
    case Base::Fixed: return field.baseAddress + value;
    case Base::Field:
    case Base::NextInstruction: {
        const Section* section = SectionHolding(image, field.offset);
        if (section == nullptr) return 0;
        const std::uint64_t address = section->address + (field.offset - section->fileOffset);
        return address + value + (field.base == Base::Field ? 0 : field.width + field.tail);
    }
    }
    return 0;
}

inline bool InsideExecutable(const ProgramImage& image, std::uint64_t address) {
    for (const Section& section : image.sections)
        if (section.executable && address >= section.address && address - section.address < section.memorySize)
            return true;
    return false;
}

inline bool Inside(const Section& section, std::uint64_t address) {
    return address >= section.address && address - section.address < section.memorySize;
}

// The fields whose offset lies in the section's bytes.
inline std::vector<AddressField> FieldsIn(const std::vector<AddressField>& fields, const Section& section) {
    std::vector<AddressField> inside;
    for (const AddressField& field : fields)
        if (field.offset >= section.fileOffset && field.offset - section.fileOffset < section.fileSize)
            inside.push_back(field);
    return inside;
}

}  // namespace ProgramTest
