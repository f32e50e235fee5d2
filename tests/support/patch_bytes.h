#pragma once
// Patch files built byte by byte; free of the test framework, so that the
// support code of any test folder can use it.
#include <initializer_list>
#include <string>

#include "platform/core/types.h"

using Bytes = std::string;

inline DWORD ByteSum(const Bytes& data) {
    DWORD sum = 0;
    for (unsigned char c : data) sum += c;
    return sum;
}

inline Bytes BigEndian(DWORD value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A patch file: signature, the four totals, the operation stream as given.
inline Bytes PatchBytes(const Bytes& signature, DWORD originalLength, DWORD originalSum, DWORD newLength, DWORD newSum,
                        const Bytes& operations) {
    return signature + BigEndian(originalLength) + BigEndian(originalSum) + BigEndian(newLength) + BigEndian(newSum) +
           operations;
}

// A patch whose totals are those of original and result.
inline Bytes PatchFor(const Bytes& original, const Bytes& result, const Bytes& operations,
                      const Bytes& signature = "RorEdar0001") {
    return PatchBytes(signature, static_cast<DWORD>(original.size()), ByteSum(original),
                      static_cast<DWORD>(result.size()), ByteSum(result), operations);
}

inline Bytes Hex(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}
