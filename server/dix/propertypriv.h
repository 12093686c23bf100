// What the property requests share with the property store.
#pragma once

#include "property.h"

struct WindowRec;

// The window's property of that name, and the one before it in the list (or null).
PropertyRec *FindProperty(WindowRec *window, Atom name, PropertyRec **previous = nullptr);
// PropertyNotify with the state to the window's selectors.
void NotifyProperty(WindowRec *window, Atom name, int state);
// Takes the property out of the window's list; the window drops an optional record that
// only held the list.
void UnlinkProperty(WindowRec *window, PropertyRec *property, PropertyRec *previous);
void FreeProperty(PropertyRec *property);
