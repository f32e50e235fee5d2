#pragma once
// Dialog templates as data: a page is built from one of these, each item a
// control placed at its rectangle in dialog units. Items are in template order,
// which is also the tab order.
#include <cstddef>

#include "platform/core/types.h"

enum class DialogItemKind {
    Picture,        // shows the bitmap resource `resource`
    Static,         // left-aligned, wraps, begins a group
    StaticOneLine,  // left-aligned, no wrap, cut off at the right edge
    StaticPath,     // as StaticOneLine, but a text too long is elided in the middle, whole in a tooltip
    Edit,           // single line, bordered, read-only, scrolls horizontally, tab stop
    PushButton,     // tab stop
    GroupBox,
    ProgressBar,  // bordered
};

struct DialogItem {
    DialogItemKind kind;
    int id;            // -1: no identifier
    const char* text;  // null: none
    int x, y, cx, cy;  // dialog units
    UINT resource;     // bitmap id for pictures, else 0
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    int cx, cy;            // dialog units
    const char* fontName;  // as the template names it
    int fontPointSize;
    const DialogItem* items;
    int itemCount;
};

// Templates, like strings and bitmaps, are resources: registered during static
// initialisation, looked up by number.
struct AFX_DIALOGINIT {
    explicit AFX_DIALOGINIT(const DialogTemplate* dialog);
};
const DialogTemplate* AfxFindDialogTemplate(UINT id);  // null when absent

// A bitmap resource: the bytes of a BMP file.
struct AFX_BITMAPINIT {
    AFX_BITMAPINIT(UINT id, const BYTE* bmpData, std::size_t size);
};
struct BitmapResource {
    const BYTE* data;
    std::size_t size;
};
BitmapResource AfxFindBitmapResource(UINT id);  // data null when absent

// An icon group resource: the bytes of an .ico file holding all its pictures.
struct AFX_ICONINIT {
    AFX_ICONINIT(UINT id, const BYTE* icoData, std::size_t size);
};
using IconResource = BitmapResource;
IconResource AfxFindIconResource(UINT id);  // data null when absent

// The icon group of the windows' title bars.
constexpr UINT IDR_MAINFRAME = 128;
