#pragma once
// Window messages, notification codes, result codes and flags exchanged with
// the wizard's windows. The numbers are the framework's own.
#include "platform/core/types.h"

using INT_PTR = std::intptr_t;

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT CN_COMMAND = 0;
constexpr UINT BN_CLICKED = 0;

// Property sheet.
constexpr UINT PSM_SETWIZBUTTONS = 0x470;
constexpr DWORD PSWIZB_BACK = 1;
constexpr DWORD PSWIZB_NEXT = 2;
constexpr DWORD PSWIZB_FINISH = 4;
constexpr DWORD PSWIZB_DISABLEDFINISH = 8;
constexpr DWORD PSH_WIZARD = 0x20;

// Progress bar.
constexpr UINT PBM_SETRANGE = 0x401;
constexpr UINT PBM_SETPOS = 0x402;
constexpr UINT PBM_GETPOS = 0x408;

// Message boxes.
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_TYPEMASK = 0x0F;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;

// Results of modal windows; the wizard's buttons carry these ids too.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int ID_WIZBACK = 0x3023;
constexpr int ID_WIZNEXT = 0x3024;
constexpr int ID_WIZFINISH = 0x3025;
#define ID_HELP 0xE146

// File dialogs.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002;
constexpr DWORD OFN_HIDEREADONLY = 0x0004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x0800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;

constexpr WPARAM MAKEWPARAM(UINT low, UINT high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }
constexpr UINT LOWORD(WPARAM value) { return static_cast<UINT>(value & 0xFFFF); }
constexpr UINT HIWORD(WPARAM value) { return static_cast<UINT>((value >> 16) & 0xFFFF); }

// LPARAM is 64 bits wide here, so a range keeps both 32-bit bounds whole:
// progress ranges above 65,535 survive PBM_SETRANGE.
constexpr LPARAM MAKELPARAM(LONG low, LONG high) {
    return static_cast<LPARAM>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                               static_cast<std::uint32_t>(low));
}
constexpr LONG LOLONG(LPARAM value) { return static_cast<LONG>(static_cast<std::uint32_t>(value)); }
constexpr LONG HILONG(LPARAM value) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
}
