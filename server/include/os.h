// The OS layer as the other layers see it: memory, clock, log and boxes, request input and
// reply output, the wait for input, the work queue and sleeping clients, block and wake-up
// handlers, host access and authorization, the colour database.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <strings.h> // bcopy, bzero, bcmp, ffs: the BSD byte routines the server calls

#include "misc.h"

struct ClientRec;
typedef ClientRec *ClientPtr;
struct OsConnectionRec;
struct ScreenRec;

// ---------------------------------------------------------------------------------------------
// Memory. Blocks are malloc-compatible (the font library frees them with free).

// While set on the allocating thread, a failed xalloc/xrealloc ends the server with
// "Out of memory". Set it just before an allocation that must succeed, clear it right after.
extern thread_local int allocationFatal;

// Sizes of 0, and sizes above PTRDIFF_MAX (a negative int passed in), give NULL without a
// fatal error. Sizes are rounded up to a multiple of 4.
void *xalloc(size_t size);
// Size 0 frees the block and gives NULL; a size above PTRDIFF_MAX gives NULL and leaves the
// block alone. On failure the old block stays valid.
void *xrealloc(void *ptr, size_t size);
void xrelease(void *ptr);

// ---------------------------------------------------------------------------------------------
// Clock and life cycle.

// Milliseconds since the process started; strictly increasing across calls from any thread.
CARD32 ServerMilliseconds();
inline CARD32 GetTimeInMillis() {
    return ServerMilliseconds();
}
extern std::atomic<CARD32> serverStartMs;
extern std::atomic<CARD32> lastServerMs;
// Set serverStartMs to 0, read the clock once and keep that reading as serverStartMs.
void StartServerClock();

constexpr CARD8 ServerResetRequested = 0x01;
constexpr CARD8 ServerTerminateRequested = 0x02;
// Bit 0 reset, bit 1 terminate; any bit ends the serving loop of this generation.
extern std::atomic<CARD8> serverExceptionFlags;
// Ends the current client's turn in the dispatcher.
extern std::atomic<CARD8> yieldRequested;

void RequestServerReset();
[[noreturn]] void AbortProcess();

// The value of an environment variable without trailing blanks (trimmed in place), or NULL.
char *GetEnvTrimmed(const char *name);
bool IsDirectory(const char *path);

// ---------------------------------------------------------------------------------------------
// Log, messages and fatal errors.

extern FILE *logFile;
extern int logOpen;
extern char *logDirectory; // -logpath, else the profile's LogPath, else ETC
extern int logDirectoryFromProfile;
extern char *xFilesPath;
extern char *rgbPath; // colour database; the profile or -co may set it
extern int rgbPathFromProfile;
extern char *defaultFontPath; // the profile or -fp may set it
extern int defaultFontPathFromProfile;
extern int debugLevel; // 0: ErrorF writes nothing
extern int crlfMode;   // a final line feed is logged as CR LF
extern int flushLogWrites;
extern int messageLevel;                   // 0: MessageF writes nothing
extern std::atomic<int> traceEnabled;      // every layer's trace switch
extern std::atomic<int> eventTraceEnabled; // event-delivery tracing of -trace
extern int LogFonts;   // trace font requests (-logfonts, the profile)
extern int logStrings; // trace text-drawing requests (-logstrings)

void ErrorF(const char *format, ...) __attribute__((format(printf, 1, 2)));
void VErrorF(const char *format, va_list args);
void MessageF(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A trace line, written only while tracing is on. Trace texts are the server's own, word for word
// with their odd spellings and spacing (people grep logs for them): keep them as they stand.
#define TRACE(...)                                                                                 \
    do {                                                                                           \
        if (traceEnabled) ErrorF(__VA_ARGS__);                                                     \
    } while (0)
[[noreturn]] void ServerFatalError(const char *format, ...) __attribute__((format(printf, 1, 2)));
#define FatalError ServerFatalError
int InformationBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
int ErrorBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
void FlushLogFile();
void ReportSystemError(const char *prefix);
void InitPathsAndLog(int argc, char **argv);
// Closes the log (the exception handler does so just before the process ends).
void CloseLogFile();
// The log's host descriptor (-1 while it is closed), for writers that must not go through
// ErrorF (a fault handler, the window-tree dump), and the log's path as it was opened.
int LogFileDescriptor();
const char *LogFilePath();

// Message-box answers: the platform's window services return the same numbers (and define
// them as macros, which take the place of these where its header comes first).
#ifndef MBID_OK
constexpr int MBID_OK = 1;
constexpr int MBID_YES = 6;
constexpr int MBID_NO = 7;
#endif

// ---------------------------------------------------------------------------------------------
// What the OS layer needs from the layers above it. The entry fills this table before the
// first generation; a slot left empty is skipped (or behaves as noted).
struct OsUpcallTable {
    // Connection set-up: a new client record for an accepted connection, or nullptr to refuse.
    ClientPtr (*CreateClient)(OsConnectionRec *connection);
    void (*CloseDownClient)(ClientPtr client);
    void (*MarkClientForClose)(ClientPtr client);
    // Shows a box and returns the button id; empty: the text goes to stderr, answer MBID_OK.
    int (*MessageBox)(unsigned style, const char *title, const char *text);
    void (*AbortDDX)();
    void (*RemoveExceptionHandler)();
    void (*LogSystemInfo)();
    // Screens' block and wake-up procedures, run before and after the registered handlers.
    void (*ScreenBlockHandlers)(void *timeout, void *readMask);
    void (*ScreenWakeupHandlers)(int result, void *readMask);
    // Socket thread: hand the select result over so that RunWakeupHandlers(result, readMask)
    // runs on the HaloView thread, and wait for it. Empty: it runs on the calling thread.
    void (*HandOverWakeup)(int result, void *readMask);
    // Non-zero while a redirected window request waits for the dispatcher.
    int (*RememberedWindowEvents)();
    // XDMCP client.
    void (*StartXdmcp)(const char *displayNumberText);
    void (*RestartXdmcp)();
    void (*XdmcpAddConnectionAddress)(const void *address, int length);
    void (*XdmcpAddBroadcastAddress)(const void *sockaddr, int length);
    void (*XdmcpClientAdmitted)();
    void (*XdmcpRegisterAuthorization)(const char *name, int length);
};
extern OsUpcallTable osUpcalls;

// ---------------------------------------------------------------------------------------------
// Colour database and generation start.

void OsInit();
int OsLookupColor(int screen, const char *name, unsigned length, CARD16 *red, CARD16 *green,
                  CARD16 *blue);

// ---------------------------------------------------------------------------------------------
// Connections and the socket descriptor layer.

constexpr int MAXSOCKETS = 64;
// The display number as text ("0" until the command line sets it). Defined here.
extern const char *displayNumberText;
// -pn: a failed TCP listener is not fatal by itself.
extern int partialNetworkOk;
// The XDMCP options at argv[index]: the arguments they consume, 0 when it is none of them.
int ProcessXdmcpOptions(int argc, char **argv, int index);
// The display number, or -1 when the text is not 1 to 5 digits with 6000 + n <= 65535.
int ParseDisplayNumber(const char *text);
// The TCP port the listener is bound to (0 when none), for tests and the log.
int ListenPort();

void CreateWellKnownSockets();
void ResetWellKnownSockets();
// Closes the listeners and the socket library's state at process end.
void CloseWellKnownConnections();
void CancelListenerWait();
// The lower-case "new" and "connections" are the routine's established name (trace lines carry
// it too): kept on purpose.
Bool Establishnewconnections(ClientPtr client, pointer readyMask);
void CloseDownConnection(ClientPtr client);
int ListenOnlyToClient(ClientPtr client);
void ResumeAllClients();
void SuspendClientInput(ClientPtr client);
void ResumeClientInput(ClientPtr client);
// HaloView thread: closes the clients whose sockets the socket thread found bad.
void CloseBadClients();

// Descriptor layer (also used by the font library and XDMCP).
int AllocSocketSlot(int handle);
void CloseSocketSlot(int slot);
void CancelSocketSlot(int slot);
int ReadSocketSlot(int slot, void *buffer, int size);
int WriteSocketSlot(int slot, const void *data, int length);
struct SocketIoVec {
    const void *base;
    int length;
};
int WriteSocketSlotVector(int slot, const SocketIoVec *vector, int count);
struct SelectTimeout {
    long seconds;
    long microseconds;
};
int SelectDescriptors(int count, CARD32 *readMask, CARD32 *writeMask, CARD32 *exceptMask,
                      const SelectTimeout *timeout);
int SocketHandleOfSlot(int slot);

// ---------------------------------------------------------------------------------------------
// Request input and reply output (HaloView thread).

constexpr int MAXREQUESTBYTES = 262144;
int ReadRequestFromClient(ClientPtr client);
Bool PushBackRequestBytes(ClientPtr client, const void *bytes, int length);
void RereadCurrentRequest(ClientPtr client);
int QueueClientOutput(ClientPtr client, int length, const void *bytes);
inline int WriteToClient(ClientPtr client, int length, const void *bytes) {
    return QueueClientOutput(client, length, bytes);
}
void FlushPendingOutput();
void MarkCriticalOutput();
void FlushCriticalOutput();
void FreeSpareBuffers();
// Output a client does not read is kept up to this many bytes; beyond it the client is closed.
extern size_t maxClientOutputBytes;
extern std::atomic<int> outputPendingFlag;
extern std::atomic<int> criticalOutputFlag;
extern int requestsThisTurn;

// ---------------------------------------------------------------------------------------------
// Waiting for input (socket thread). Returns the number of client indices written to ready
// (at most 64), or -1 when a reset or terminate is requested.
int WaitForSomething(int *ready);

// ---------------------------------------------------------------------------------------------
// Block and wake-up handlers, work queue, sleeping clients.

// The time-out argument is a SelectTimeout ** (NULL inside: wait without limit) that a block
// handler may point at a shorter time-out of its own; the read mask is CARD32[2], slot n in
// bit n % 32 of word n / 32.
typedef void (*BlockHandlerProcPtr)(pointer data, pointer timeout, pointer readMask);
typedef void (*WakeupHandlerProcPtr)(pointer data, int result, pointer readMask);
Bool AddBlockWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup, pointer data);
void DeleteBlockWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup,
                               pointer data);
void ClearBlockWakeupHandlers();
void RunBlockHandlers(pointer timeout, pointer readMask);
void RunWakeupHandlers(int result, pointer readMask);

typedef Bool (*WorkProcPtr)(ClientPtr client, pointer closure);
Bool QueueWorkItem(WorkProcPtr proc, ClientPtr client, pointer closure);
// Runs every queued item once; items that return false stay queued for the next run.
void RunWorkQueue();
bool WorkQueuePending();
// Drops the work items of a client that is being freed.
void DeleteClientWorkItems(ClientPtr client);

typedef Bool (*ClientSleepProcPtr)(ClientPtr client, pointer closure);
Bool PutClientToSleep(ClientPtr client, ClientSleepProcPtr resume, pointer closure);
Bool SignalSleepingClient(ClientPtr client);
void WakeSleepingClient(ClientPtr client);
Bool IsClientSleeping(ClientPtr client);
// Drops every sleep record and queued resume of a client that is being freed.
void ForgetSleepingClient(ClientPtr client);

// ---------------------------------------------------------------------------------------------
// Host access control.

constexpr int FamilyInternet = 0;
constexpr int FamilyLocalHost = 256;
extern int accessControlDisabled; // -ac
extern int HostTimeout;           // seconds per name lookup (profile)

void DefineSelf(int slot);
void ResetHosts(const char *displayText);
int HostNotAllowed(const void *sockaddr, int length);
Bool ClientMayChangeHosts(ClientPtr client);
int InsertAccessHost(ClientPtr client, int family, int length, const void *address);
int DeleteAccessHost(ClientPtr client, int family, int length, const void *address);
// Fills *data (xalloc'ed, NULL when empty) with the wire records of the list.
int ListAccessHosts(CARD8 **data, int *nHosts, int *length, Bool *enabled);
int SetAccessControl(ClientPtr client, int mode);
void EnableLocalAccess();
void SetXdmcpAccessMode();
void AddSelfAddress(const void *sockaddr, int length);
// Puts every self address on the access list (a display manager that sent no cookie).
void AddSelfAddressesToList();
int AddAccessHost(int family, const void *address, int length);

// ---------------------------------------------------------------------------------------------
// Authorization and admission.

// NULL when admitted, else the reason text for the set-up failure.
const char *AuthorizeConnection(ClientPtr client, unsigned nameLength, const char *name,
                                unsigned dataLength, const char *data);
int CheckClientAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                             const char *data);
int StoreAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                       const char *data);
void ResetAuthProtocols();
void RegisterAuthProtocolsWithXdmcp();
