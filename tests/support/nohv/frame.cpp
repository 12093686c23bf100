// The server frame's screen table, padding and screen-saver values, for programs that link the
// protocol core without the frame. Values as the frame starts with them.
#include "generation.h"
#include "screen.h"
#include "window.h"

ScreenInfoRec screenInfo;
PaddingInfo pixmapPadding[33];
int saverTimeout = 600000;
int saverInterval = 600000;
int saverPreferBlanking = 1;
int saverAllowExposures = 1;
const int defaultScreenSaverTime = 600000;
const int defaultScreenSaverInterval = 600000;
const int defaultScreenSaverBlanking = 1;
const int defaultScreenSaverAllowExposures = 1;
