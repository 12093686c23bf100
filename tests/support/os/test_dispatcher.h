// A small dispatcher standing in for the protocol core: it creates and closes client records
// for the OS layer, serves ready clients one request at a time, answers a tiny test protocol,
// and records every request it was handed. It runs either on the calling thread (Pump) or as
// the server's two threads with their hand-over (Start/Stop).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "client.h"
#include "os.h"
#include "osdep.h"

// The test protocol. Every request is answered only as its opcode says.
enum TestOpcode : uint8_t {
    OpEcho = 1,       // the request's own bytes come back
    OpReplyBytes = 2, // body word 0 (least significant byte first): that many pattern bytes
    OpSilent = 3,     // no answer
};

// The bytes OpReplyBytes sends: byte i is (i * 7 + seed) & 0xFF.
std::vector<uint8_t> PatternBytes(uint32_t count, uint8_t seed);

struct ClientLog {
    std::vector<std::vector<uint8_t>> requests;
    int yieldsAfter = 0; // requests handed out in the longest turn
    bool closed = false;
};

class TestDispatcher {
public:
    static TestDispatcher &Get();

    // Fresh OS-layer state, our upcalls, and a listener for a free display.
    void Begin(bool threaded = false);
    // Closes every client and the listener; leaves the OS layer empty for the next test.
    void End();
    int port() const { return ListenPort(); }

    // Single-threaded: one wait (at most timeoutMs) and one dispatch on this thread.
    int Pump(int timeoutMs = 50);
    // Pumps until pred() holds or the time runs out.
    bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 5000, int pumpMs = 20);

    // Threaded: the socket thread waits, this object's HaloView thread dispatches.
    void Start();
    void Stop();
    // Waits until the socket thread has ended the loop by itself (reset or terminate).
    void Join();
    // Runs fn on the HaloView thread (or here when not threaded) and waits for it.
    void RunOnServer(const std::function<void()> &fn);
    // Waits until pred(), evaluated on the HaloView thread, holds.
    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

    void Dispatch(const int *ready, int count);

    // Behaviour switches.
    bool refuseClients = false;
    bool swappedClients = false;
    std::function<void(ClientPtr, const uint8_t *, int)> handler; // replaces the protocol

    // What happened (read on the HaloView thread, or after Stop).
    std::vector<ClientLog> logs; // by order of connection
    int LogOf(ClientPtr client) const;
    std::vector<ClientPtr> LiveClients() const;
    int liveCount = 0;
    int wakeupHandOvers = 0;
    int serveHandOvers = 0;

    static ClientPtr CreateClient(OsConnectionRec *oc);
    static void CloseDownClient(ClientPtr client);
    static void MarkClientForClose(ClientPtr client);

private:
    enum class Kind { Wakeup, Serve, Call, Quit };
    struct Message {
        Kind kind;
        int result = 0;
        void *mask = nullptr;
        const std::function<void()> *fn = nullptr;
        bool *done = nullptr;
    };
    void HandOver(Message m);
    static void HandOverWakeup(int result, void *mask);
    void SocketThreadBody();
    void HaloViewThreadBody();
    void Answer(ClientPtr client, const uint8_t *request, int length);

    bool threaded_ = false;
    std::atomic<bool> haloEnded_{false};
    std::thread socketThread_, haloThread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> queue_;
    std::condition_variable callDone_;
    uint32_t handOverSem_ = 0;
    std::map<ClientPtr, int> logIndex_;
    int turnCount_ = 0;
};
