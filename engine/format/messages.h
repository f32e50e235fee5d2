#pragma once
// The texts the engine reports through its progress reporter, and the
// captions of its phases; callers and tests compare them byte for byte.
namespace RorEdar {

inline constexpr const char* MsgBadHeader = "Incorrect difference header";
inline constexpr const char* MsgAborting = "Aborting";
inline constexpr const char* MsgUnknownTag = "Unknown tag in diff file - possibly created by a more recent RorEdar";
inline constexpr const char* MsgWrongOriginal = "Original file is not the file the diff was created with.";
inline constexpr const char* MsgCorrupt = "CRC failure : New derived file is corrupt.\nPatch file could be invalid";
inline constexpr const char* MsgTooLarge = "File is too large (2 GiB or more): ";
inline constexpr const char* MsgDeclaresTooLarge = "Patch file declares a file too large (2 GiB or more): ";
// Followed by the path of the patch or the original file.
inline constexpr const char* MsgCannotOpen = "Cannot open file ";
// Followed by the path of the new file. Its leading blank is part of the text
// that users have always seen; it stays as it is.
inline constexpr const char* MsgCannotOpenNew = " Cannot open file ";
// Followed by the folder, ": ", the bytes needed and those available.
inline constexpr const char* MsgNoFreeSpace = "Not enough free space in ";

// Captions of the phases.
inline constexpr const char* CaptionPass1 = "Pass 1 of 3:";
inline constexpr const char* CaptionPass2 = "Pass 2 of 3:";
inline constexpr const char* CaptionPass3 = "Pass 3 of 3:";
// The second matcher's phases, and those of a compact body.
inline constexpr const char* CaptionBestSorting = "Pass 1 of 2:";
inline constexpr const char* CaptionBestMatching = "Pass 2 of 2:";
inline constexpr const char* CaptionCompactSorting = "Sorting:";
inline constexpr const char* CaptionCompactMatching = "Matching:";
inline constexpr const char* CaptionCompactCompressing = "Compressing:";
inline constexpr const char* CaptionChecking = "Checking:";
inline constexpr const char* CaptionApplying = "Apply diff:";

// A sealed patch.
inline constexpr const char* MsgSealMismatch = "Patch file is damaged (its seal does not match)";
inline constexpr const char* MsgSealMisplaced = "Patch file is damaged (its seal does not follow the end bytes)";
inline constexpr const char* MsgNotSealed = "Patch file is not sealed";

// A compact body that cannot be read as it stands.
// How every failure of a compact body begins.
inline constexpr const char* CompactFailureStart = "Compact patch body is";
inline constexpr const char* MsgCompactCut = "Compact patch body is cut short";
inline constexpr const char* MsgCompactLengths = "Compact patch body is damaged: its stream lengths do not add up";
inline constexpr const char* MsgCompactStreamTooLarge =
    "Compact patch body is damaged: a stream holds more than its header states";
inline constexpr const char* MsgCompactStreamDamaged =
    "Compact patch body is damaged: a compressed stream cannot be decompressed";
inline constexpr const char* MsgCompactBadControl = "Compact patch body is damaged: an operation is malformed";
inline constexpr const char* MsgCompactPastNewLength =
    "Compact patch body is damaged: an operation reaches past the new length";
inline constexpr const char* MsgCompactPastOriginal =
    "Compact patch body is damaged: a copy reaches past the end of the original";
inline constexpr const char* MsgCompactShort =
    "Compact patch body is damaged: its operations end before the new file is complete";
inline constexpr const char* MsgCompactLeftover =
    "Compact patch body is damaged: data is left over after the new file is complete";
inline constexpr const char* MsgCompactModel =
    "Compact patch body is damaged: its program model does not fit the original";
inline constexpr const char* MsgCompactNoEnd = "Compact patch body is damaged: the end byte after it is missing";

}  // namespace RorEdar
