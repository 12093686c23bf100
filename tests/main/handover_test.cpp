// The socket thread's hand-over when the HaloView thread's queue is full: it is retried until
// the queue has room, and ends the process with a diagnostic when it never does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hvframe.h"
#include "proc/child.h"

namespace {

std::atomic<int> served{0};

// A server window on a queue of `capacity` messages, already full.
void MakeFullServerWindow(LONG capacity) {
    hvAnchorBlock = WinInitialize(0);
    hvMessageQueue = WinCreateMsgQueue(hvAnchorBlock, capacity);
    WinRegisterClass(hvAnchorBlock, "hvServerWindow", hvServerWindowProc, 0, 0);
    hwndServer = WinCreateWindow(HWND_OBJECT, "hvServerWindow", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
    DosCreateEventSem(nullptr, &threadEventSem, 0, TRUE);
    shellHooks.DispatchReadyClients = [](int) { served++; };
    while (WinPostMsg(hwndServer, WM_NULL, nullptr, nullptr)) {
    }
}

TEST(HandOver, AFullQueueIsRetriedUntilTheHaloViewThreadMakesRoom) {
    auto child = testsupport::Child::Start([](int) {
        MakeFullServerWindow(2);
        std::atomic<int> result{-1};
        std::thread socketThread([&] { result = HandOver(WM_SEM4, nullptr) ? 1 : 0; });
        // Serve until the hand-over has been handled; bounded.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QMSG msg;
        while (result < 0 && std::chrono::steady_clock::now() < end) {
            if (WinPeekMsg(hvAnchorBlock, &msg, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hvAnchorBlock, &msg);
            else
                std::this_thread::yield();
        }
        socketThread.join();
        return result == 1 && served == 1 ? 0 : 10 + result;
    });
    EXPECT_EQ(child.WaitFor(90000), 0);
}

TEST(HandOver, AQueueThatStaysFullEndsTheProcessWithADiagnostic) {
    auto child = testsupport::Child::Start([](int fd) {
        dup2(fd, 2);
        MakeFullServerWindow(1);
        std::thread socketThread([] { HandOver(WM_SEM4, nullptr); });
        socketThread.join(); // the HaloView thread never serves: the process ends in there
        return 0;
    });
    std::string said;
    for (std::string line; !(line = child.ReadLine(60000)).empty();) said += line + "\n";
    EXPECT_EQ(child.WaitFor(90000), 1) << said;
    EXPECT_NE(said.find("could not hand message 0x28 to the server window"), std::string::npos)
        << said;
}

} // namespace
