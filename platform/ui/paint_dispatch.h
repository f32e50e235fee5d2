#pragma once
// Lets the windows repaint while a long operation holds the UI thread:
// handles pending paint, timer and posted events, never user input (clicks
// and keys wait until the operation returns).
void AfxPumpPaintMessages();
