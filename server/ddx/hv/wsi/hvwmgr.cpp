// The window-manager side of the frames as far as placing, showing and closing them needs
// it: the pointer shape and the titles.
#include "client.h"
#include "xio.h"

void hvSetTitles(WindowPtr, Bool) {}

void hvSetCurrentPointer() {}
