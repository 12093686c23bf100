// The sizes of the back end's window and GC privates, which the frame reserves on every
// screen. On their own, so that a program with the frame needs nothing else of the back end.
#include "xio.h"

const size_t hvWindowInfoSize = sizeof(hvWindowInfo);
const size_t hvGCPrivSize = sizeof(hvGCPriv);
