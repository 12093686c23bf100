// A connection's byte stream through the real OS layer, dispatcher, request handlers and event
// layer on the recording screen, as a loopback client sends it. The first input byte chooses:
//   bit 0  the byte order (set: most significant byte first);
//   bit 1  the rest is the whole stream, set-up included; clear: a valid set-up goes first and
//          the rest are requests.
// The client then stops writing; the server must serve what it can, close the connection and
// free the client, every time.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atom.h"
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "events.h"
#include "generation.h"
#include "input.h"
#include "loopback_core.h"
#include "mi.h"
#include "os.h"
#include "os_env.h"
#include "raw_client.h"
#include "resource.h"
#include "screen.h"
#include "screen/fake_screen.h"
#include "selection.h"
#include "window.h"

// What the frame and the clipboard bridge give the protocol core here.
Bool hvMessagePending() {
    return FALSE;
}
void hvInitRegionHrgn(RegionPtr region) {
    region->HVpPS = nullptr;
    region->HVnext = region->HVprev = nullptr;
    region->HVhrgn = 0;
    region->HVvalid = region->HVclipp = 0;
}
void hvFreeRegionHrgn(RegionPtr region) {
    region->HVhrgn = 0;
    region->HVvalid = region->HVclipp = 0;
}
int hvSelectionEventHook(WindowPtr, EventRec *) {
    return 0;
}
void hvSelectionOwnerQueried(Atom, XID) {}
void hvSetWithdrawnState(WindowPtr) {}
void hvClipboardToCutBuffer(WindowPtr, Atom) {}

namespace {

screentest::FakeScreen *fake;
WindowPtr roots[MAXSCREENS];
std::string display;
std::vector<KeySym> symbols(248 * 2, 0);

int PointerProc(DeviceIntPtr d, int code) {
    if (code == DEVICE_INIT) {
        static const CARD8 map[6] = {0, 1, 2, 3, 4, 5};
        return InitPointerDeviceClasses(d, map, 5, nullptr, nullptr, 0) ? Success : BadAlloc;
    }
    d->on = code == DEVICE_ON;
    return Success;
}

int KeyboardProc(DeviceIntPtr d, int code) {
    if (code == DEVICE_INIT) {
        KeySymbolMapRec table{symbols.data(), 8, 255, 2};
        CARD8 modifiers[256] = {};
        modifiers[50] = 0x1;
        modifiers[37] = 0x4;
        return InitKeyboardDeviceClasses(d, &table, modifiers, nullptr, nullptr) ? Success
                                                                                 : BadAlloc;
    }
    d->on = code == DEVICE_ON;
    return Success;
}

// True while some client of the input still has its connection.
bool ClientsLive() {
    for (int slot = 1; slot < clientSlotsInUse; slot++)
        if (clientTable[slot] && !clientTable[slot]->gone) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    debugLevel = 0;
    if (!loopback::Begin()) std::abort();
    InitAtomTable();
    InstallCoreRequests();
    FillRequestVectorDefaults();

    fake = new screentest::FakeScreen(0, 640, 480, 8);
    screenInfo = {};
    screenInfo.numPixmapFormats = 2;
    screenInfo.formats[0] = {1, 1, 32};
    screenInfo.formats[1] = {8, 8, 32};
    screenInfo.bitmapScanlineUnit = 32;
    screenInfo.bitmapScanlinePad = 32;
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.screenCount = 1;
    screenInfo.screens[0] = fake->ptr();
    (*fake)->defColormap = 0x55;
    fake->validateTree = miRecomputeClipTree;
    screenSaverOn = 1;
    WindowTable = roots;
    if (!CreateRootWindow(fake->ptr())) std::abort();
    MapWindow(WindowTable[0], internalClient);
    if (!BuildSetupBlock()) std::abort();
    saverTimeout = saverInterval = 600000;

    StartEventLayer();
    SetCorePointer(NewInputDevice(PointerProc, TRUE));
    SetCoreKeyboard(NewInputDevice(KeyboardProc, TRUE));
    if (StartInputDevices() != Success) std::abort();
    StartSprite(WindowTable[0]);

    loopback::Listen(display);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool msb = data[0] & 1, rawSetup = data[0] & 2;
    std::vector<uint8_t> stream;
    if (!rawSetup) {
        stream.assign(12, 0);
        stream[0] = msb ? 'B' : 'l';
        loopback::WireOrder{msb}.Put16(stream, 2, 11);
    } else {
        stream.push_back(msb ? 'B' : 'l');
    }
    stream.insert(stream.end(), data + 1, data + size);

    accessControlDisabled = 1; // a SetAccessControl of the last input would refuse this one
    RawClient raw(ListenPort());
    if (!raw.connected()) std::abort();
    raw.Send(stream);
    shutdown(raw.fd(), SHUT_WR);

    // The server reads to the end, answers, and closes; what it writes is drained meanwhile.
    bool closed = false;
    bool done = loopback::PumpUntil(
        [&] {
            if (!closed) raw.ReceiveUntilClosed(1, &closed);
            return closed && !ClientsLive();
        },
        20000);
    if (!done) {
        std::fprintf(stderr, "the server kept the connection open after its client stopped "
                             "(stream %s, server grab %d)\n",
                     closed ? "closed" : "open", serverGrabActive);
        for (int slot = 1; slot < clientSlotsInUse; slot++)
            if (ClientPtr c = clientTable[slot])
                std::fprintf(stderr, "client %d: gone %d, exception %d, set up %d\n", slot,
                             c->gone, c->noClientException, c->requestVector != InitialRequestVector);
        std::abort();
    }
    // Resources kept by a close-down mode go now, as a KillClient would take them.
    for (int slot = 1; slot < clientSlotsInUse; slot++)
        if (clientTable[slot]) CloseDownClient(clientTable[slot]);
    return 0;
}
