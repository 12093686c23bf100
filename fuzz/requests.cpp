// A connection's byte stream through the real OS layer, dispatcher, request handlers and event
// layer on the recording screen, as a loopback client sends it. The first input byte chooses:
//   bit 0  the byte order (set: most significant byte first);
//   bit 1  the rest is the whole stream, set-up included; clear: a valid set-up goes first and
//          the rest are requests.
//   bit 2  the requests are run one by one from buffers of their exact length, as the dispatcher
//          runs them (a handler that reads past its request is caught);
//   bit 3  an innocent client of the other byte order, with a window, is there first and must
//          still be answered afterwards.
// The client then stops writing; the server must serve what it can, close the connection and
// free the client, every time. The font path holds a few of the system's fonts (one of them a
// two-byte font, and the cursor font) under an alias or two.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "atom.h"
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "events.h"
#include "extension.h"
#include "font.h"
#include "generation.h"
#include "input.h"
#include "loopback_core.h"
#include "mi.h"
#include "os.h"
#include "os_env.h"
#include "raw_client.h"
#include "resource.h"
#include "screen.h"
#include "selection.h"
#include "window.h"

#ifdef TIV_FUZZ_HV
#include "hv_fixture.h"
#else
#include "screen/fake_screen.h"

// What the frame and the clipboard bridge give the protocol core here.
Bool hvMessagePending() {
    return FALSE;
}
int hvSelectionEventHook(WindowPtr, EventRec *) {
    return 0;
}
void hvSelectionOwnerQueried(Atom, XID) {}
void hvSetWithdrawnState(WindowPtr) {}
void hvClipboardToCutBuffer(WindowPtr, Atom) {}
#endif

namespace {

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

constexpr XID kInnocentWindow = 0x400001; // the innocent client's, in the first slot

std::string fontDir;

// A font folder with copies of a few of the system's fonts (few enough that listing all of
// them with their properties stays quick) and one the index names that is not there.
bool MakeFontDir() {
    namespace fs = std::filesystem;
    const fs::path system = "/usr/share/fonts/X11/misc";
    struct Entry {
        const char *file, *name;
    } const entries[] = {
        {"6x13-ISO8859-1.pcf.gz", "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"},
        {"5x8.pcf.gz", "-misc-fixed-medium-r-normal--8-80-75-75-c-50-iso10646-1"},
        {"cursor.pcf.gz", "cursor"},
        {"gone.pcf.gz", "-misc-gone-medium-r-normal--13-120-75-75-c-60-iso8859-1"},
    };
    char dir[] = "/tmp/tiv-fuzz-fonts-XXXXXX";
    if (!mkdtemp(dir)) return false;
    fontDir = dir;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(fontDir, ec);
    });
    std::ofstream list(fontDir + "/fonts.dir");
    list << std::size(entries) << "\n";
    for (const Entry &e : entries) {
        std::error_code ec;
        if (fs::exists(system / e.file)) fs::copy_file(system / e.file, fontDir + "/" + e.file, ec);
        if (ec) return false;
        list << e.file << " " << e.name << "\n";
    }
    std::ofstream(fontDir + "/fonts.alias")
        << "fixed -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n"
           "small fixed\n"
           "wide -misc-fixed-medium-r-normal--8-80-75-75-c-50-iso10646-1\n";
    return static_cast<bool>(list.flush());
}

// The font path as this target set it, whatever the last input's SetFontPath made of it.
void RestoreFontPath() {
    std::string wire = fontDir; // the path's elements are kept in the system's own form
    std::replace(wire.begin(), wire.end(), '/', '\\');
    int count = 0, length = 0;
    const uint8_t *now = GetFontPath(&count, &length);
    if (now && count == 1 && static_cast<size_t>(now[0]) == wire.size() &&
        std::memcmp(now + 1, wire.data(), wire.size()) == 0)
        return;
    if (SetFontPathFromString(fontDir.c_str()) != Success) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    debugLevel = 0;
    if (!loopback::Begin()) std::abort();
#ifdef TIV_FUZZ_HV
    // The HaloView back end's screen on the emulated desktop, made before the extension and
    // the font layer take their resource types.
    ScreenPtr screen = hvtest::Backend::Get().screen;
    if (!screen) std::abort();
#endif
    InitAtomTable();
    InstallCoreRequests();
    FillRequestVectorDefaults();
    StartExtensions(); // SHAPE, at the first extension major
    StartFontLayer();
    if (!MakeFontDir()) std::abort();
    defaultFontPath = fontDir.data();
    RestoreFontPath();

    screenSaverOn = 1;
    WindowTable = roots;
#ifdef TIV_FUZZ_HV
    // The root is a HaloView window.
    CreateScratchGCs(0);
    WinRegisterClass(hvAnchorBlock, "hvClientWindow", ClientWindowProc, 0, 36);
    if (!CreateRootWindow(screen)) std::abort();
    screen->CreateWindowProc(WindowTable[0]);
#else
    auto *fake = new screentest::FakeScreen(0, 640, 480, 8);
    fake->InstallAsOnlyScreen();
    fake->validateTree = miRecomputeClipTree;
    (*fake)->defColormap = 0x55;
    if (!CreateRootWindow(fake->ptr())) std::abort();
#endif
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

namespace {

// A set-up in one byte order, and the reply's resource id base.
std::vector<uint8_t> SetupPrefix(bool msb) {
    std::vector<uint8_t> prefix(12, 0);
    prefix[0] = msb ? 'B' : 'l';
    loopback::WireOrder{msb}.Put16(prefix, 2, 11);
    return prefix;
}

// A connection to the server; a connect a signal interrupted is tried again.
std::unique_ptr<RawClient> Connect() {
    for (int attempt = 0; attempt < 5; attempt++) {
        auto raw = std::make_unique<RawClient>(ListenPort());
        if (raw->connected()) return raw;
        if (errno != EINTR) break;
    }
    std::perror("the server refused the connection");
    std::abort();
}

// The first client that completed set-up and is still connected, after `after`.
ClientPtr LiveClientAfter(int after) {
    for (int slot = after + 1; slot < clientSlotsInUse; slot++)
        if (clientTable[slot] && !clientTable[slot]->gone &&
            clientTable[slot]->requestVector != InitialRequestVector)
            return clientTable[slot];
    return nullptr;
}

// Runs each request of `data` on the client as the dispatcher would, from a buffer of exactly
// the request's length, so that a handler reading past its request is caught.
void RunDirect(ClientPtr client, uint8_t *data, size_t size, bool msb) {
    const int slot = client->index;
    size_t at = 0;
    while (at + 4 <= size) {
        unsigned units = msb ? (data[at + 2] << 8) | data[at + 3]
                             : data[at + 2] | (data[at + 3] << 8);
        // A zero length is read as one unit, as the OS layer reads it (no big requests).
        size_t bytes = 4u * std::max(units, 1u);
        if (size - at < bytes) {
            // Only whole requests reach a handler: a short tail says its own length.
            units = static_cast<unsigned>((size - at) / 4);
            data[at + 2] = static_cast<uint8_t>(msb ? units >> 8 : units);
            data[at + 3] = static_cast<uint8_t>(msb ? units : units >> 8);
            bytes = 4u * units;
        }
        std::unique_ptr<uint8_t[]> request(new uint8_t[bytes]);
        std::memcpy(request.get(), data + at, bytes);
        at += bytes;
        client->requestData = request.get();
        client->sequenceNumber++;
        const int major = request[0];
        int status = client->requestVector[major](client);
        if (clientTable[slot] != client) return; // it killed itself
        client->requestData = nullptr;
        if (status != Success) {
            if (client->noClientException != 0) break;
            WriteProtocolError(client, static_cast<CARD8>(major), 0, client->badValue,
                               static_cast<CARD8>(status));
        }
        if (client->noClientException != 0 || client->gone) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool msb = data[0] & 1, rawSetup = data[0] & 2, direct = data[0] & 4,
               innocent = data[0] & 8;
    accessControlDisabled = 1; // a SetAccessControl of the last input would refuse this one

    // An innocent client of the other byte order with a window and a property on it, which
    // nothing the fuzzed client sends may change.
    std::unique_ptr<RawClient> other;
    const bool otherMsb = !msb;
    const loopback::WireOrder oo{otherMsb};
    if (innocent) {
        other = Connect();
        std::vector<uint8_t> s = SetupPrefix(otherMsb);
        std::vector<uint8_t> window(36, 0), property(32, 0);
        window[0] = 1;
        oo.Put16(window, 2, 9);
        oo.Put32(window, 4, kInnocentWindow);
        oo.Put32(window, 8, WindowTable[0]->drawable.id);
        oo.Put16(window, 16, 10);
        oo.Put16(window, 18, 10);
        oo.Put16(window, 22, 1);     // InputOutput
        oo.Put32(window, 28, 0x800); // its event mask:
        oo.Put32(window, 32, 0x400000); // property changes
        property[0] = 18;
        oo.Put16(property, 2, 8);
        oo.Put32(property, 4, kInnocentWindow);
        oo.Put32(property, 8, 39); // WM_NAME
        oo.Put32(property, 12, 31); // STRING
        property[16] = 8;
        oo.Put32(property, 20, 5);
        std::memcpy(&property[24], "hello", 5);
        s.insert(s.end(), window.begin(), window.end());
        s.insert(s.end(), property.begin(), property.end());
        other->Send(s);
        if (!loopback::PumpUntil([] { return LiveClientAfter(0) != nullptr; })) std::abort();
        // Its set-up reply is read with the property's later.
    }

    std::vector<uint8_t> stream;
    if (rawSetup && !direct) {
        stream.push_back(msb ? 'B' : 'l');
        stream.insert(stream.end(), data + 1, data + size);
    } else {
        stream = SetupPrefix(msb);
        if (!direct) stream.insert(stream.end(), data + 1, data + size);
    }

    std::unique_ptr<RawClient> connection = Connect();
    RawClient &raw = *connection;
    raw.Send(stream);
    if (direct) {
        const int after = innocent ? LiveClientAfter(0)->index : 0;
        ClientPtr client = nullptr;
        loopback::PumpUntil([&] { return (client = LiveClientAfter(after)) != nullptr; });
        if (client == nullptr) std::abort();
        std::vector<uint8_t> requests(data + 1, data + size);
        RunDirect(client, requests.data(), requests.size(), msb);
    }
    shutdown(raw.fd(), SHUT_WR);

    // The server reads to the end, answers, and closes; what it writes is drained meanwhile.
    bool closed = false;
    bool done = loopback::PumpUntil(
        [&] {
            if (!closed) raw.ReceiveUntilClosed(1, &closed);
            for (int slot = 1; slot < clientSlotsInUse; slot++) {
                ClientPtr c = clientTable[slot];
                if (c && !c->gone && !(innocent && c == LiveClientAfter(0))) return false;
            }
            return closed;
        },
        20000);
    if (!done) {
        std::fprintf(stderr, "the server kept the connection open after its client stopped "
                             "(stream %s, server grab %d, exception flags %d)\n",
                     closed ? "closed" : "open", serverGrabActive, int(serverExceptionFlags));
        for (int slot = 1; slot < clientSlotsInUse; slot++)
            if (ClientPtr c = clientTable[slot])
                std::fprintf(stderr, "client %d: gone %d, exception %d, set up %d\n", slot,
                             c->gone, c->noClientException,
                             c->requestVector != InitialRequestVector);
        std::abort();
    }

    if (innocent) {
        // It is still served: a GetInputFocus is answered, unless the fuzzed client killed it
        // (any client may change its windows and properties, or kill it).
        std::vector<uint8_t> ask(4, 0);
        ask[0] = 43;
        oo.Put16(ask, 2, 1);
        other->Send(ask);
        std::vector<uint8_t> header = loopback::Read(*other, 8);
        if (header.size() == 8)
            loopback::Read(*other, 4 * static_cast<size_t>(oo.Get16(header, 6)));
        for (;;) { // events and errors the fuzzed client made it get come first
            std::vector<uint8_t> answer = loopback::Read(*other, 32);
            if (answer.size() == 32 && answer[0] == 1) break;
            if (answer.size() < 32) {
                bool killed = LiveClientAfter(0) == nullptr || LiveClientAfter(0)->index != 1;
                if (!killed) {
                    std::fprintf(stderr, "the innocent client got no answer\n");
                    std::abort();
                }
                break;
            }
        }
        other.reset();
        loopback::PumpUntil([] { return LiveClientAfter(0) == nullptr; });
    }
    // Resources kept by a close-down mode go now, as a KillClient would take them.
    for (int slot = 1; slot < clientSlotsInUse; slot++)
        if (clientTable[slot]) CloseDownClient(clientTable[slot]);
    RestoreFontPath();
#ifdef TIV_FUZZ_HV
    // What the desktop posted (paints, frame changes) is handled as the message loop would.
    QMSG message;
    for (int n = 0; n < 100000 && WinPeekMsg(hvAnchorBlock, &message, NULLHANDLE, 0, 0, PM_REMOVE); n++)
        WinDispatchMsg(hvAnchorBlock, &message);
#endif
    return 0;
}
