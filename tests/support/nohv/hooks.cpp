// No-op back-end hooks for programs that link the protocol core without the back end. No test
// replaces these; a hook that some test defines itself goes in a file of its own (windows.cpp,
// remembered.cpp), since a test that needs one symbol of a file gets all of them.
#include "ddxhooks.h"
#include "input.h"
#include "window.h"

int hvFakeWindowFlag = 0;

void hvDoFocusEvents(WindowPtr, WindowPtr, WindowPtr, int) {}

// No pointer capture to keep in step with X grabs.
void dixGrabHVPointer(WindowPtr) {}
void dixUngrabHVPointer() {}
void dixGrabHVKeyboard(WindowPtr) {}
void dixUngrabHVKeyboard() {}

// Every key may be a modifier.
Bool LegalModifier(unsigned, InputDeviceRec *) {
    return TRUE;
}
