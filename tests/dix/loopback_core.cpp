/*
 * Runs the server's client, socket and dispatch code inside the test process, where one thread is
 * both server and test. Begin sets up the state of a first generation, Listen opens the sockets,
 * and End takes it all down. Waiting is done by PumpUntil, which alternates a condition with one
 * server round, so the server goes on answering while the test waits for bytes or for a child
 * program.
 */
#include "loopback_core.h"

#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client.h"
#include "dispatch.h"
#include "extension.h"
#include "os.h"
#include "os_env.h"
#include "raw_client.h"
#include "resource.h"
#include "window.h"

namespace loopback {

namespace {

// Keeps each wait of the single-threaded server short.
constexpr long kPumpMs = 20;
// Outlives the handler, because the caller's timeout pointer is left aimed at it.
SelectTimeout pumpTimeout;
void BoundWait(pointer, pointer timeout, pointer) {
    auto **t = static_cast<SelectTimeout **>(timeout);
    // A null timeout means no limit and becomes -1, which is then bounded. A wait of 500 ms is cut
    // to 20, and one of 5 ms is left alone.
    long ms = *t ? (*t)->seconds * 1000 + (*t)->microseconds / 1000 : -1;
    if (ms < 0 || ms > kPumpMs) {
        pumpTimeout = {0, kPumpMs * 1000};
        *t = &pumpTimeout;
    }
}
void NoWakeup(pointer, int, pointer) {}

} // namespace

bool Begin() {
    accessControlDisabled = 1;
    serverExceptionFlags = 0;
    yieldRequested = 0;
    osUpcalls = {};
    osUpcalls.CreateClient = CreateClient;
    osUpcalls.CloseDownClient = CloseDownClient;
    osUpcalls.MarkClientForClose = MarkClientForClose;
    ClearBlockWakeupHandlers();
    AddBlockWakeupHandlers(BoundWait, NoWakeup, nullptr);

    // The server's own client and the tables, as the first generation makes them.
    internalClient = static_cast<ClientPtr>(xalloc(sizeof(ClientRec)));
    std::memset(internalClient, 0, sizeof(ClientRec));
    internalClient->closeMode = CloseRetainPermanent;
    for (ClientPtr &c : clientTable) c = nullptr;
    clientTable[0] = internalClient;
    // Slot 0 is the server's own client, so real clients start at slot 1.
    clientSlotsInUse = 1;
    lowestFreeSlot = 1;
    connectedClients = 0;
    return InitClientResourceTable(internalClient);
}

void Listen(std::string &display) {
    // displayNumberText points into the caller's string, which must stay alive and unchanged while
    // that pointer is used.
    display = std::to_string(FreeDisplayNumber());
    displayNumberText = display.c_str();
    CreateWellKnownSockets();
}

void End() {
    // Clients close first and the queued work runs, while the tables and upcalls they may need
    // still stand. The server client's resources are freed before its record is.
    ShutDownAllClients();
    RunWorkQueue();
    FreeResourcesOfAllClients();
    clientTable[0] = nullptr;
    xrelease(internalClient);
    internalClient = nullptr;
    ShutDownExtensions();
    FreeSetupBlock();
    ResumeAllClients();
    CloseWellKnownConnections();
    FreeSpareBuffers();
    ClearBlockWakeupHandlers();
    ResetAuthProtocols();
    serverGrabActive = FALSE;
    serverGrabClient = nullptr;
    WindowTable = nullptr;
    for (auto *v : {InitialRequestVector, RequestVector, SwappedRequestVector})
        for (int op = 0; op < 256; op++) v[op] = nullptr;
    for (auto &slot : ReplySwapTable) slot = nullptr;
    for (auto &slot : EventSwapTable) slot = nullptr;
    osUpcalls = {};
    accessControlDisabled = 0;
}

int Pump() {
    int ready[MAXCLIENTS];
    int n = WaitForSomething(ready);
    // A negative count means there is nothing to dispatch.
    if (n >= 0) DispatchReadyClients(ready, n);
    return n;
}

bool PumpUntil(const std::function<bool()> &pred, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump();
    }
    return true;
}

std::vector<uint8_t> Read(RawClient &raw, size_t n, int timeoutMs) {
    std::vector<uint8_t> got;
    bool closed = false;
    PumpUntil(
        [&] {
            if (closed) return true;
            // Asks just for the bytes still missing, so later data stays unread for the next call.
            // The result is shorter than `n` if the peer closed or time ran out.
            std::vector<uint8_t> more = raw.Receive(n - got.size(), 1, &closed);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= n;
        },
        timeoutMs);
    return got;
}

std::string RunProgram(std::vector<std::string> args, int *status,
                       const std::function<bool()> &done) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the program could not be started.
        _exit(127);
    }
    close(fds[1]);
    // Without this, a read from a quiet child would block the thread that also runs the server.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    *status = -1;
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    };
    PumpUntil(
        [&] {
            drain();
            if (done && done()) return true;
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) != pid) return false;
            // Catches what the child wrote between the first drain and its exit.
            drain();
            *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
            return true;
        },
        30000);
    // Still -1 if `done` ended the wait or the 30 seconds ran out. The child is then killed and
    // waited for, so no zombie remains, and the caller sees -1.
    if (*status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return out;
}

} // namespace loopback
