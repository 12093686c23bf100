// No window request is ever remembered without the back end's frames.
#include "ddxhooks.h"

CARD16 hvRememberWindowEvent = 0;
void hvDoRememberedEvent() {}
