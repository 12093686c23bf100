// The dispatch loop: each hand-over of ready clients is served here, one complete request at
// a time, with a turn of at most ten requests per client and an early return whenever the
// HaloView side has a message waiting. Also the server's current time and the server grab.
#include "dispatch.h"

#include "ddxhooks.h"
#include "extension.h"
#include "os.h"

constexpr int MaxRequestBytes = 65536;

Bool serverGrabActive = FALSE;
ClientPtr serverGrabClient = nullptr;

static int servingPosition = 0;
// The client whose turn an early return cut short, -1 after a whole pass. The next pass begins
// with the clients below it and comes round to it last: were each pass to begin at the top of
// the list again, a stream of HaloView messages (which other clients' window requests make)
// would keep the clients at its foot from ever being served.
static int resumeBelow = -1;

// Entries 0-2 name the set-up slots, entry opcode + 3 the core requests.
static const char *const RequestNameTable[131] = {
    "BadRequest",
    "InitialConnection",
    "EstablishConnection",
    "0!!!",
    "CreateWindow",
    "ChangeWindowAttributes",
    "GetWindowAttributes",
    "DestroyWindow",
    "DestroySubwindows",
    "ChangeSaveSet",
    "ReparentWindow",
    "MapWindow",
    "MapSubwindows",
    "UnmapWindow",
    "UnmapSubwindows",
    "ConfigureWindow",
    "CirculateWindow",
    "GetGeometry",
    "QueryTree",
    "InternAtom",
    "GetAtomName",
    "ChangeProperty",
    "DeleteProperty",
    "GetProperty",
    "ListProperties",
    "SetSelectionOwner",
    "GetSelectionOwner",
    "ConvertSelection",
    "SendEvent",
    "GrabPointer",
    "UngrabPointer",
    "GrabButton",
    "UngrabButton",
    "ChangeActivePointerGrab",
    "GrabKeyboard",
    "UngrabKeyboard",
    "GrabKey",
    "UngrabKey",
    "AllowEvents",
    "GrabServer",
    "UngrabServer",
    "QueryPointer",
    "GetMotionEvents",
    "TranslateCoords",
    "WarpPointer",
    "SetInputFocus",
    "GetInputFocus",
    "QueryKeymap",
    "OpenFont",
    "CloseFont",
    "QueryFont",
    "QueryTextExtents",
    "ListFonts",
    "ListFontsWithInfo",
    "SetFontPath",
    "GetFontPath",
    "CreatePixmap",
    "FreePixmap",
    "CreateGC",
    "ChangeGC",
    "CopyGC",
    "SetDashes",
    "SetClipRectangles",
    "FreeGC",
    "ClearToBackground",
    "CopyArea",
    "CopyPlane",
    "PolyPoint",
    "PolyLine",
    "PolySegment",
    "PolyRectangle",
    "PolyArc",
    "FillPoly",
    "PolyFillRectangle",
    "PolyFillArc",
    "PutImage",
    "GetImage",
    "PolyText",
    "PolyText",
    "ImageText",
    "ImageText",
    "CreateColormap",
    "FreeColormap",
    "CopyColormapAndFree",
    "InstallColormap",
    "UninstallColormap",
    "ListInstalledColormaps",
    "AllocColor",
    "AllocNamedColor",
    "AllocColorCells",
    "AllocColorPlanes",
    "FreeColors",
    "StoreColors",
    "StoreNamedColor",
    "QueryColors",
    "LookupColor",
    "CreateCursor",
    "CreateGlyphCursor",
    "FreeCursor",
    "RecolorCursor",
    "QueryBestSize",
    "QueryExtension",
    "ListExtensions",
    "ChangeKeyboardMapping",
    "GetKeyboardMapping",
    "ChangeKeyboardControl",
    "GetKeyboardControl",
    "Bell",
    "ChangePointerControl",
    "GetPointerControl",
    "SetScreenSaver",
    "GetScreenSaver",
    "ChangeHosts",
    "ListHosts",
    "ChangeAccessControl",
    "ChangeCloseDownMode",
    "KillClient",
    "RotateProperties",
    "ForceScreenSaver",
    "SetPointerMapping",
    "GetPointerMapping",
    "SetModifierMapping",
    "GetModifierMapping",
    "0!!!",
    "0!!!",
    "0!!!",
    "0!!!",
    "0!!!",
    "0!!!",
    "0!!!",
    "NoOperation",
};

const char *RequestName(int major, Bool initial) {
    if (major < 0 || major > 255) return "Unknown";
    if (initial) return major < 3 ? RequestNameTable[major] : RequestNameTable[0];
    if (major < 128) return RequestNameTable[major + 3];
    int index = major - EXTENSION_BASE;
    if (index < numExtensions && extensions[index] && extensions[index]->name)
        return extensions[index]->name;
    return "Unknown";
}

// ---------------------------------------------------------------------------------------------
// Serving

static ClientPtr ClientAt(const int *ready, int position) {
    int index = ready[position];
    if (index <= 0 || index >= MAXCLIENTS) return nullptr;
    return clientTable[index];
}

// One failed request: the error, or the close-down of a client that is marked for closing or
// has not finished connection set-up (no error event is ever written before set-up is done).
static void RequestFailed(ClientPtr client, int major, int status) {
    TRACE("@@@ ERROR returned from previous X-function result(%ld)\n", static_cast<long>(status));
    if (client->noClientException != 0 || client->requestVector == InitialRequestVector) {
        TRACE("@@@ calling CloseDownClient, noClientException\n");
        CloseDownClient(client);
        return;
    }
    CARD16 minor = major >= EXTENSION_BASE ? ExtensionMinorOpcode(client) : 0;
    WriteProtocolError(client, static_cast<CARD8>(major), minor, client->badValue,
                       static_cast<CARD8>(status));
}

// Serves one client's turn. False when the dispatcher must return at once.
static bool ServeClient(const int *ready, int position) {
    ClientPtr client = ClientAt(ready, position);
    int index = client->index;
    yieldRequested = 0;
    // A turn that ended on an error or a waiting message left its count behind.
    requestsThisTurn = 0;
    for (;;) {
        if (yieldRequested) break;
        FlushCriticalOutput();
        // A request may have closed this client, or left it as a gone record whose resources
        // are retained: neither has requests to read.
        if (ClientAt(ready, position) != client || client->gone) break;
        int r = ReadRequestFromClient(client);
        if (r == 0) break;
        if (r < 0) {
            TRACE("@@@ calling CloseDownClient, ReadRequestFromClient result<0 (%ld)\n",
                  static_cast<long>(r));
            CloseDownClient(client);
            break;
        }
        client->sequenceNumber++;
        const CARD8 *request = client->requestData;
        int major = request[0];
        Bool initial = client->requestVector == InitialRequestVector;
        if (traceEnabled) {
            if (initial)
                ErrorF("@@@ request MAJOROP %d '%s' %d#%ld-%p %lx DT %x CLIENT %p %ld\n", major,
                       RequestName(major, TRUE), index, static_cast<long>(client->sequenceNumber),
                       static_cast<const void *>(request), static_cast<unsigned long>(r),
                       request[1], static_cast<void *>(client),
                       static_cast<long>(ServerMilliseconds()));
            else
                ErrorF("@@@ request MAJOROP %d '%s' %d#%ld-%p %lx DT %x %ld\n", major,
                       RequestName(major, FALSE), index, static_cast<long>(client->sequenceNumber),
                       static_cast<const void *>(request), static_cast<unsigned long>(r),
                       request[1], static_cast<long>(ServerMilliseconds()));
        }
        int status = r > MaxRequestBytes ? BadLength : client->requestVector[major](client);
        TRACE("@@@ returning MAJOROP %d result (%ld) %ld\n", major, static_cast<long>(status),
              static_cast<long>(ServerMilliseconds()));
        // KillClient may have freed the requester itself: it must not be touched again.
        if (ClientAt(ready, position) != client) break;
        if (status != Success) {
            RequestFailed(client, major, status);
            break;
        }
        if (client->noClientException != 0 && !client->gone) {
            // Marked for closing (an output failure, say) by a request that still succeeded.
            CloseDownClient(client);
            break;
        }
        if (hvRememberWindowEvent) hvDoRememberedEvent();
        if (hvMessagePending()) return false;
    }
    return true;
}

void DispatchReadyClients(const int *ready, int count) {
    servingPosition = count;
    if (WorkQueuePending()) {
        RunWorkQueue();
        if (hvMessagePending()) return;
    }
    // Down the list twice, round from where the last pass stopped: first the clients below
    // that one, then the others.
    const int below = resumeBelow;
    bool grabbed = false;
    for (int sweep = below < 0 ? 1 : 0; sweep < 2 && !grabbed; sweep++) {
        servingPosition = count;
        while (!serverExceptionFlags && --servingPosition >= 0) {
            ClientPtr client = ClientAt(ready, servingPosition);
            if (client == nullptr || client->gone) continue;
            if (sweep == 0 && client->index >= below) continue;
            if (sweep == 1 && below >= 0 && client->index < below) continue;
            // Under a grab the pass ends at the first other client; the OS layer keeps the
            // others out of later ready lists until the grab ends.
            if (serverGrabActive && client != serverGrabClient) {
                grabbed = true;
                break;
            }
            const int index = client->index; // a request may free the client
            if (!ServeClient(ready, servingPosition)) {
                resumeBelow = index;
                return;
            }
            FlushPendingOutput();
            if (hvMessagePending()) {
                resumeBelow = index;
                return;
            }
        }
    }
    resumeBelow = -1;
    // Once per drain: a work item that is not done yet runs again on the next hand-over,
    // which follows at once while work is queued.
    if (WorkQueuePending()) RunWorkQueue();
    for (int n = hvRememberWindowEvent; n > 0 && hvRememberWindowEvent && !hvMessagePending(); n--)
        hvDoRememberedEvent();
    if (outputPendingFlag) FlushPendingOutput();
}

// ---------------------------------------------------------------------------------------------
// The server grab

int ProcGrabServer(ClientPtr client) {
    if (GetCard16(client->requestData, 2) != 1) return BadLength;
    // A second grab by the holder changes nothing.
    ListenOnlyToClient(client);
    serverGrabActive = TRUE;
    serverGrabClient = client;
    return client->noClientException;
}

int ProcUngrabServer(ClientPtr client) {
    if (GetCard16(client->requestData, 2) != 1) return BadLength;
    serverGrabActive = FALSE;
    serverGrabClient = nullptr;
    ResumeAllClients();
    return client->noClientException;
}
