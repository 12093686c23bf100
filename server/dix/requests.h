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
