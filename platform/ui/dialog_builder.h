#pragma once
// Builds Qt widgets from dialog templates. Dialog units map onto pixels with
// base units of 6 x 13 pixels (x = dlu * 6 / 4, y = dlu * 13 / 8), so a
// 79 x 159 picture control is exactly its 118 x 258 bitmap.
#include <vector>

#include <QFont>
#include <QRect>

#include "platform/ui/dialog_template.h"

class QWidget;

constexpr int DialogBaseUnitX = 6;
constexpr int DialogBaseUnitY = 13;

constexpr int DluToPixelsX(int dlu) { return dlu * DialogBaseUnitX / 4; }
constexpr int DluToPixelsY(int dlu) { return dlu * DialogBaseUnitY / 8; }
QRect DialogItemRect(const DialogItem& item);
// The template's own size, grown to hold every item.
QSize DialogPixelSize(const DialogTemplate& dialog);

// The largest sans-serif font, no taller than a template line, with which
// every text of the templates fits its rectangle.
QFont ChooseDialogFont(const std::vector<const DialogTemplate*>& dialogs);
// The texts of dialog that do not fit with font (empty when all fit).
std::vector<const DialogItem*> ItemsThatDoNotFit(const DialogTemplate& dialog, const QFont& font);

// One widget per item, in template order (which is also Qt's tab order),
// each carrying its control id. Group boxes stay behind the controls they
// frame.
void CreateDialogItems(const DialogTemplate& dialog, QWidget* page);
QWidget* CreateDialogItem(const DialogItem& item, QWidget* parent);
