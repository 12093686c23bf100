// The SHAPE extension: non-rectangular windows.
#pragma once

#include "client.h"
#include "events.h"
#include "resource.h"
#include "window.h"

// One client's ShapeNotify selection on one window: a resource of the client (it goes when
// the client goes), linked from the window's list (which goes with the window).
struct ShapeSelectionRec {
    ShapeSelectionRec *next;
    ClientPtr client;
    WindowPtr window;
    XID id;
};

extern int shapeMajorOpcode;
extern int shapeEventBase;
extern RESTYPE shapeSelectionType;
extern RESTYPE shapeListType;

// Combines `source` (taken over; none removes the shape) into the window's shape of `kind`
// (0 bounding, 1 clip) after moving it by dx, dy; recomputes the window and tells the
// selecting clients. A root is left alone.
int ApplyShapeOperation(ClientPtr client, WindowPtr window, int kind, RegionPtr source, int op,
                        int dx, int dy);
void DeliverShapeNotify(WindowPtr window, int kind);
void SwapShapeNotifyEvent(const EventRec *from, EventRec *to);
int FreeShapeSelection(pointer value, XID id);
int FreeShapeSelectionList(pointer value, XID id);
