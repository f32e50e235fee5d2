#pragma once
// The drawings of the wizard's resources.
#include "wizard/resources/paint/canvas.h"

inline constexpr int WizardPictureWidth = 118;
inline constexpr int WizardPictureHeight = 258;

// The picture down the left edge of every page: a desktop computer with
// compact discs, floppy disks and a globe on a dark cyan ground.
PixelCanvas DrawWizardPicture();
// The program's icon at `size` pixels square: the computer with the globe on
// its screen, on a transparent ground. 16 pixels has a layout of its own; 32
// and up are one layout, scaled.
PixelCanvas DrawProgramIcon(int size);
