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
inline constexpr const char* CaptionChecking = "Checking:";
inline constexpr const char* CaptionApplying = "Apply diff:";

// A sealed patch.
inline constexpr const char* MsgSealMismatch = "Patch file is damaged (its seal does not match)";
inline constexpr const char* MsgSealMisplaced = "Patch file is damaged (its seal does not follow the end bytes)";
inline constexpr const char* MsgNotSealed = "Patch file is not sealed";

}  // namespace RorEdar
