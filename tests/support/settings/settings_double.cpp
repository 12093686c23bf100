// The settings of the profile and the command line that the protocol core and the window
// layer read, at their start values.
#include "extension.h"
#include "window.h"

int shapeExtensionSetting = 1;
int noSaveUnders = 0;
int initialBackingStore = 0;
int OldBugs = 1;
