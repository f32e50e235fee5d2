/*
 * Keeps three tables keyed by id, of dialog templates, bitmaps and icons. Registration objects
 * fill them from their constructors, and the lookup functions return null or an empty record for
 * an unknown id. Registering an id again replaces its entry.
 */
#include <map>

#include "platform/ui/dialog_template.h"

namespace {
// A function-local static is built on first use, so registration objects may run during static
// initialisation in whatever order.
std::map<UINT, const DialogTemplate*>& Dialogs() {
    static std::map<UINT, const DialogTemplate*> table;
    return table;
}
std::map<UINT, BitmapResource>& Bitmaps() {
    static std::map<UINT, BitmapResource> table;
    return table;
}
std::map<UINT, IconResource>& Icons() {
    static std::map<UINT, IconResource> table;
    return table;
}
BitmapResource FindIn(const std::map<UINT, BitmapResource>& table, UINT id) {
    auto it = table.find(id);
    return it == table.end() ? BitmapResource{nullptr, 0} : it->second;
}
}  // namespace

AFX_DIALOGINIT::AFX_DIALOGINIT(const DialogTemplate* dialog) { Dialogs()[dialog->id] = dialog; }

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    auto it = Dialogs().find(id);
    return it == Dialogs().end() ? nullptr : it->second;
}

AFX_BITMAPINIT::AFX_BITMAPINIT(UINT id, const BYTE* bmpData, std::size_t size) {
    Bitmaps()[id] = BitmapResource{bmpData, size};
}

BitmapResource AfxFindBitmapResource(UINT id) { return FindIn(Bitmaps(), id); }

AFX_ICONINIT::AFX_ICONINIT(UINT id, const BYTE* icoData, std::size_t size) {
    Icons()[id] = IconResource{icoData, size};
}

IconResource AfxFindIconResource(UINT id) { return FindIn(Icons(), id); }
