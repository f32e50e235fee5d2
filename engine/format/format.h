#pragma once
// Constants of the patch-file format and of the computation, used by name
// everywhere.
#include "platform/core/types.h"

namespace RorEdar {

inline constexpr const char* DefaultSignature = "RorEdar0001";
// The wizard's patches carry their own.
inline constexpr const char* WizardSignature = "Quorlend";
// The signatures a patch of this system may carry.
inline constexpr const char* KnownSignatures[] = {DefaultSignature, WizardSignature};
inline constexpr int MaxSignatureLength = 255;
inline constexpr int ArchiveBufferSize = 4096;
inline constexpr int TotalsBlockLength = 16;

// Operation byte: low nibble the tag, high nibble the length nibble.
inline constexpr int TagInsertShort = 0;
inline constexpr int TagInsertMedium = 1;
inline constexpr int TagInsertLong = 2;
inline constexpr int TagCopy2Short = 3;  // copies: 3 + 3 * (offset width - 2) + form
inline constexpr int TagCopy3Short = 6;
inline constexpr int TagCopy4Short = 9;
inline constexpr int TagReservedFirst = 12;
inline constexpr int TagReservedLast = 14;
inline constexpr int TagEnd = 15;
inline constexpr BYTE EndByte = 0x0F;

// Length forms: short, medium, long (tag % 3 for inserts and copies).
inline constexpr int FormShort = 0;
inline constexpr int FormMedium = 1;
inline constexpr int FormLong = 2;
inline constexpr LONG ShortBias = 1;
inline constexpr LONG MediumBias = 17;
inline constexpr LONG LongBias = 4113;
inline constexpr LONG ShortMax = 16;
inline constexpr LONG MediumMax = 4112;
inline constexpr LONG LongMax = 1052688;

inline constexpr DWORD Offset2Max = 0xFFFF;
inline constexpr DWORD Offset3Max = 0xFFFFFF;

// Engine positions are signed 32-bit: files and declared lengths must stay
// at or below this size.
inline constexpr long long MaxFileLength = 0x7FFFFFFFLL;

// Buffers of the engine's stream routines.
inline constexpr int CopyBufferSize = 2048;
inline constexpr int CheckProgressStep = 4096;
inline constexpr int ApplyProgressStep = 256;

// The computation.
inline constexpr int SegmentKeyLength = 6;
inline constexpr int CompareBlockSize = 128;
inline constexpr int MinRunLength = 10;
inline constexpr int MinMatchLength = 6;
inline constexpr int SegmentProgressStep = 1023;  // report once more than this has passed

}  // namespace RorEdar
