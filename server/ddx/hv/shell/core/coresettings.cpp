// The settings of the profile and the command line that the protocol core and the window
// layer read, at their start values. A library of their own: every program that links the
// protocol core links it after it, with or without the rest of the back end.
#include "extension.h"
#include "window.h"

int shapeExtensionSetting = 1; // Shape: register the SHAPE extension
int OldBugs = 1;               // relaxed event-mask checks and stacking rule
int noSaveUnders = 0;          // -su
int initialBackingStore = 0;   // -wm: windows ask for backing store WhenMapped
