// Core request handlers of the protocol core; the vectors place them by opcode.
#pragma once

#include "client.h"

// Windows and coordinates.
int ProcCreateWindow(ClientPtr client);
int ProcChangeWindowAttributes(ClientPtr client);
int ProcGetWindowAttributes(ClientPtr client);
int ProcDestroyWindow(ClientPtr client);
int ProcDestroySubwindows(ClientPtr client);
int ProcChangeSaveSet(ClientPtr client);
int ProcReparentWindow(ClientPtr client);
int ProcMapWindow(ClientPtr client);
int ProcMapSubwindows(ClientPtr client);
int ProcUnmapWindow(ClientPtr client);
int ProcUnmapSubwindows(ClientPtr client);
int ProcConfigureWindow(ClientPtr client);
int ProcCirculateWindow(ClientPtr client);
int ProcGetGeometry(ClientPtr client);
int ProcQueryTree(ClientPtr client);
int ProcTranslateCoords(ClientPtr client);

// Atoms.
int ProcInternAtom(ClientPtr client);
// The reply carries the name's byte count as well as its padded length, since the name is not
// ended by a NUL.
int ProcGetAtomName(ClientPtr client);

// Pixmaps.
int ProcCreatePixmap(ClientPtr client);
int ProcFreePixmap(ClientPtr client);

// Server-wide settings: screen saver and host access.
int ProcSetScreenSaver(ClientPtr client);
int ProcGetScreenSaver(ClientPtr client);
int ProcForceScreenSaver(ClientPtr client);
int ProcChangeHosts(ClientPtr client);
int ProcListHosts(ClientPtr client);
int ProcChangeAccessControl(ClientPtr client);

// Drawing, images and text.
int ProcClearToBackground(ClientPtr client);
int ProcCopyArea(ClientPtr client);
// One word longer than ProcCopyArea, for the plane. Source and destination depths may differ here,
// while ProcCopyArea requires them to be equal.
int ProcCopyPlane(ClientPtr client);
int ProcPolyPoint(ClientPtr client);
int ProcPolyLine(ClientPtr client);
int ProcPolySegment(ClientPtr client);
int ProcPolyRectangle(ClientPtr client);
int ProcPolyArc(ClientPtr client);
// Its points start at byte 16, four bytes later than in the other point requests, because shape
// and mode come first.
int ProcFillPoly(ClientPtr client);
int ProcPolyFillRectangle(ClientPtr client);
int ProcPolyFillArc(ClientPtr client);
// The request length must be exactly what format, size and left pad imply; longer is refused as
// well as shorter.
int ProcPutImage(ClientPtr client);
// Sends its reply header before reading any pixels, so failures have to be found before that.
int ProcGetImage(ClientPtr client);
int ProcPolyText8(ClientPtr client);
int ProcPolyText16(ClientPtr client);
int ProcImageText8(ClientPtr client);
// The count is one byte, so a request draws at most 255 characters.
int ProcImageText16(ClientPtr client);

// Cursors from bitmaps, best sizes.
int ProcCreateCursor(ClientPtr client);
int ProcQueryBestSize(ClientPtr client);
