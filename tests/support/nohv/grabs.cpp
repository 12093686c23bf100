// Without the back end no other program holds the pointer: a grab is never refused. Tests of
// the event layer replace this alone.
#include "ddxhooks.h"

Bool dixCannotGrabHVPointer() {
    return FALSE;
}
