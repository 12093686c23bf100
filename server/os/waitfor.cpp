// The socket thread's wait for input: one select per call over the listeners and the clients
// being served, with the block handlers before it and the wake-up handlers after it.
#include <cerrno>

#include "halo/doscalls.h"
#include "halo/wirelib.h"
#include "osint.h"

// Socket thread. The sets belong to the HaloView thread, which holds the process lock while it
// runs; everything that reads or changes them here does so inside the critical section.
int WaitForSomething(int *ready) {
    SocketMask readable = {};
    int result = 0;

    DosEnterCritSec();
    if (serverExceptionFlags) {
        DosExitCritSec();
        return -1;
    } else {
        // Buffered input is served at once, but the others are still polled: a client that
        // keeps its buffer full must not starve every other socket and the listener.
        SocketMask buffered = bufferedInput;
        SelectTimeout zero = {0, 0};
        SelectTimeout refusal = {0, 0};
        SelectTimeout *timeout = nullptr;
        bool remembered =
            osUpcalls.RememberedWindowEvents && osUpcalls.RememberedWindowEvents() != 0;
        if (!MaskEmpty(buffered) || WorkQueuePending() || outputPendingFlag || remembered)
            timeout = &zero;
        long refusalMs = RefusalTimeoutMs();
        if (!timeout && refusalMs >= 0) {
            refusal = {refusalMs / 1000, (refusalMs % 1000) * 1000};
            timeout = &refusal;
        }
        SocketMask readSet = selectSockets;
        SocketMask writeSet = writeBlockedSockets;
        bool haveWriteSet = anyWriteBlocked != 0;
        selectCancelSocket = LowestSocketOfMask(MAXSOCKETS, readSet);
        RunBlockHandlers(&timeout, readSet.bits);
        // Slots dropped after a failed select stay out even when a block handler adds them.
        readSet = MaskAndNot(readSet, staleSockets);
        SocketMask selectedSet = readSet;
        bool wakeups = blockHandlerCount > 0 || osUpcalls.ScreenWakeupHandlers;
        DosExitCritSec();

        result = SelectDescriptors(MAXSOCKETS, readSet.bits, haveWriteSet ? writeSet.bits : nullptr,
                                   nullptr, timeout);
        int error = SocketError();

        DosEnterCritSec();
        selectCancelSocket = 0;
        if (result >= 0)
            lastReadyMask = readSet;
        else
            lastReadyMask = {};
        // A poll made only because input was buffered, that found nothing new, stands for no
        // select at all: no wake-up hand-over for it.
        bool onlyBuffered = !MaskEmpty(buffered) && result == 0;
        if (result >= 0 && wakeups && !onlyBuffered) {
            SocketMask mask = lastReadyMask;
            DosExitCritSec();
            if (osUpcalls.HandOverWakeup)
                osUpcalls.HandOverWakeup(result, mask.bits);
            else
                RunWakeupHandlers(result, mask.bits);
            DosEnterCritSec();
        }
        if (result >= 0 && RefusalsDue(lastReadyMask))
            QueueWorkItem(FinishRefusals, nullptr, nullptr);
        if (result < 0) {
            if (error == ErrBadSlot || error == SOCENOTSOCK)
                CheckClientSockets(selectedSet);
            else if (error != SOCEINTR)
                ErrorF("WaitForSomething(): select: errno=%d\n", error);
        }
        if (serverExceptionFlags) {
            DosExitCritSec();
            return -1;
        }
        if (result > 0 && haveWriteSet && !MaskEmpty(writeSet)) {
            // These sockets take output again: the dispatcher flushes them.
            writeSet = MaskAnd(writeSet, writeBlockedSockets);
            pendingOutputSockets = MaskOr(pendingOutputSockets, writeSet);
            writeBlockedSockets = MaskAndNot(writeBlockedSockets, writeSet);
            if (MaskEmpty(writeBlockedSockets)) anyWriteBlocked = 0;
            if (!MaskEmpty(writeSet)) outputPendingFlag = 1;
        }
        if (result > 0) readable = MaskAnd(clientSockets, lastReadyMask);
        readable = MaskOr(readable, MaskAnd(buffered, bufferedInput));
        SocketMask listeners = MaskAnd(lastReadyMask, WellKnownConnections);
        if (result > 0 && !MaskEmpty(listeners)) {
            uintptr_t packed = listeners.bits[0] | (static_cast<uint64_t>(listeners.bits[1]) << 32);
            QueueWorkItem(Establishnewconnections, nullptr, reinterpret_cast<pointer>(packed));
        }
    }
    int n = 0;
    for (int slot; (slot = MaskTakeLowest(readable)) >= 0;)
        if (socketToClient[slot] != 0) ready[n++] = socketToClient[slot];
    DosExitCritSec();
    return n;
}
