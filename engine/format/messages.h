#pragma once
// The texts the engine reports through its progress reporter; callers and
// tests compare them byte for byte.
namespace RorEdar {

inline constexpr const char* MsgBadHeader = "Incorrect difference header";
inline constexpr const char* MsgAborting = "Aborting";
inline constexpr const char* MsgUnknownTag = "Unknown tag in diff file - possibly created by a more recent RorEdar";
inline constexpr const char* MsgWrongOriginal = "Original file is not the file the diff was created with.";
inline constexpr const char* MsgCorrupt = "CRC failure : New derived file is corrupt.\nPatch file could be invalid";
inline constexpr const char* MsgTooLarge = "File is too large (2 GiB or more): ";
inline constexpr const char* MsgDeclaresTooLarge = "Patch file declares a file too large (2 GiB or more): ";

// A sealed patch.
inline constexpr const char* MsgSealMismatch = "Patch file is damaged (its seal does not match)";
inline constexpr const char* MsgSealMisplaced = "Patch file is damaged (its seal does not follow the end bytes)";
inline constexpr const char* MsgNotSealed = "Patch file is not sealed";

}  // namespace RorEdar
