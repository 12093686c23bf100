// The requests target on the HaloView back end's screen: drawing, images, pixmaps, cursors and
// top-level windows through the back end and the emulated desktop.
#define TIV_FUZZ_HV 1
#include "requests.cpp"
