// Request input and reply output buffering: one complete request at a time out of each
// connection's input buffer, replies collected in an output buffer and written in one vectored
// write, sockets that cannot take more output, and the flush before the server waits again.
// HaloView thread only.
#include <cerrno>
#include <cstring>
#include <new>

#include "halo/doscalls.h"
#include "halo/wirelib.h"
#include "osint.h"
#include "outqueue.h"
#include "tiv/assert.h"

// Reads request bytes into a growable buffer per connection and hands out pointers into it, not
// copies; a request is stepped over only when the next read for that connection begins. Replies
// gather in a small output buffer until it is full or FlushPendingOutput runs, and both ways end
// in SendClientOutput, which queues whatever the socket refuses. Connections borrow their buffers
// from two spare lists and return them once empty. The shared socket masks record which slots hold
// a complete unread request, collected replies or blocked output, so they must change together
// with the buffers.
constexpr int InputReservation = MAXREQUESTBYTES; // address space reserved per input buffer
constexpr int PageBytes = 4096;
constexpr int OutputBufferBytes = 4096;
constexpr int SpareBufferLimit = 8192; // larger buffers are freed rather than kept as spares
constexpr int IdleShrinkBytes = 65536; // an emptied input buffer above this is cut back first
constexpr int MaxRequestsPerTurn = 10;
constexpr int WriteVectorElements = 16; // per vectored write: queued chunks, then the rest

// Bytes [base, base + count) have been read from the socket; the request in hand starts at
// readPointer and is lastRequestLength long. All of it lies inside the committed pages.
struct InputBufferRec {
    InputBufferRec *next;
    uint8_t *base;
    uint8_t *readPointer;
    int count;
    int lastRequestLength;
    // Usable bytes from base, as last asked for. It need not be a page multiple; ResizeCommitted
    // rounds it up when it compares page counts.
    int committedSize;
};

[[maybe_unused]] static bool InsideCommitted(const InputBufferRec *b) {
    return b->base <= b->readPointer &&
           b->readPointer + b->lastRequestLength <= b->base + b->count &&
           b->count <= b->committedSize;
}

struct OutputBufferRec {
    // Links spare buffers only; it is null while a connection holds the buffer.
    OutputBufferRec *next;
    int size;
    uint8_t *data;
    int count;
    long largestWrite; // the largest single write held here since the buffer was last empty
    // Output the socket could not take yet; it goes out before the bytes in data.
    OutputQueue pending;
};

static InputBufferRec *spareInputBuffers = nullptr;
static OutputBufferRec *spareOutputBuffers = nullptr;
// The connection whose buffer holds nothing beyond the request last handed out. That request may
// still be in use, so the buffer is taken back only when another connection needs input.
static OsConnectionRec *drainedConnection = nullptr;
// Requests handed out since the last yield; at MaxRequestsPerTurn the client has to give way to
// others.
int requestsThisTurn = 0;
// Zero bytes that bring a length up to a multiple of 4, indexed by length & 3: a length of 5 gives
// index 1 and 3 pad bytes, 8 in all.
static const int padLength[4] = {0, 3, 2, 1};
std::atomic<int> outputPendingFlag{0};
std::atomic<int> criticalOutputFlag{0};
// Unsent bytes a client may pile up beyond its largest single write before it is closed; 16 MiB by
// default.
size_t maxClientOutputBytes = 16u << 20;

static bool WouldBlock(int error) {
    // A cancel meant for the select (SOCEINTR) is no failure of the connection either.
    return error == ErrWouldBlock || error == SOCEWOULDBLOCK || error == SOCEINTR;
}

// Ends the client's turn when no complete request is left in its buffer. With its bufferedInput
// bit cleared, the slot depends on new socket data to be served again.
static void YieldTurn(int slot) {
    yieldRequested = 1;
    requestsThisTurn = 0;
    MaskClear(bufferedInput, slot);
}

static void MarkBuffered(ClientPtr client, int slot) {
    // During another client's grab the set in use is the grabber's alone: the input waits,
    // with the rest of the set put aside, for the grab to end.
    if (grabbingClientIndex && grabbingClientIndex != client->index) {
        MaskSet(savedBufferedInput, slot);
        return;
    }
    MaskSet(bufferedInput, slot);
    // These bytes have already left the socket, so a select would not report them; a wait in
    // progress has to be broken off.
    CancelSocketSelect();
}

// ---------------------------------------------------------------------------------------------
// Input buffers

static uint8_t *ResizeCommitted(uint8_t *base, int newSize, int *committed) {
    // Rounds up to whole pages: 5000 becomes 8192, while 4096 stays 4096. Going from 5000 to 6000
    // therefore needs no system call, as both round to 8192.
    int newRounded = (newSize + PageBytes - 1) & ~(PageBytes - 1);
    int curRounded = (*committed + PageBytes - 1) & ~(PageBytes - 1);
    APIRET rc = NO_ERROR;
    if (newRounded > curRounded)
        rc = DosSetMem(base + curRounded, static_cast<ULONG>(newRounded - curRounded),
                       PAG_COMMIT | PAG_READ | PAG_WRITE);
    else if (newRounded < curRounded)
        rc =
            DosSetMem(base + newRounded, static_cast<ULONG>(curRounded - newRounded), PAG_DECOMMIT);
    if (rc != NO_ERROR) {
        TRACE("IO ==> ERROR: DosSetMem() bufPtr %p newsz %xx cursz %xx newRnd %xx curRnd %xx "
              "rc=%d.\n",
              static_cast<void *>(base), newSize, *committed, newRounded, curRounded,
              static_cast<int>(rc));
        DosFreeMem(base);
        *committed = 0;
        return nullptr;
    }
    *committed = newSize;
    return base;
}

static InputBufferRec *AllocateInputBuffer() {
    auto *b = static_cast<InputBufferRec *>(xalloc(sizeof(InputBufferRec)));
    if (!b) return nullptr;
    void *base = nullptr;
    // Without PAG_COMMIT this only reserves addresses. Room for the largest request is set aside
    // now, so later growth happens in place; just the first page gets memory below.
    APIRET rc = DosAllocMem(&base, InputReservation, PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR) {
        TRACE("AllocateInputBuffer() DosAllocMem(&%p,%xx) rc=%d.\n", base, InputReservation,
              static_cast<int>(rc));
        xrelease(b);
        return nullptr;
    }
    rc = DosSetMem(base, PageBytes, PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR) {
        TRACE("AllocateInputBuffer() DosSetMem(%p,%xx) rc=%d.\n", base, PageBytes,
              static_cast<int>(rc));
        DosFreeMem(base);
        xrelease(b);
        return nullptr;
    }
    b->next = nullptr;
    b->base = static_cast<uint8_t *>(base);
    b->readPointer = b->base;
    b->count = 0;
    b->lastRequestLength = 0;
    b->committedSize = PageBytes;
    return b;
}

static void FreeInputBuffer(InputBufferRec *b) {
    if (b->base) DosFreeMem(b->base);
    xrelease(b);
}

// After a failed resize the reservation is gone: the record must never be used again.
static void DiscardInput(OsConnectionRec *oc) {
    InputBufferRec *b = oc->input;
    oc->input = nullptr;
    if (drainedConnection == oc) drainedConnection = nullptr;
    if (b) {
        // ResizeCommitted has already freed the memory. A null base keeps FreeInputBuffer from
        // freeing it again, so only the record is released.
        b->base = nullptr;
        FreeInputBuffer(b);
    }
}

// Returns false once the input buffer has been lost. oc->input is then null, and callers must not
// touch their own copy of the pointer again.
static bool Resize(OsConnectionRec *oc, int newSize) {
    InputBufferRec *b = oc->input;
    if (!ResizeCommitted(b->base, newSize, &b->committedSize)) {
        DiscardInput(oc);
        return false;
    }
    return true;
}

static void GiveBackInput(OsConnectionRec *oc) {
    InputBufferRec *b = oc->input;
    oc->input = nullptr;
    if (!b) return;
    // A buffer grown past the limit would tie up committed memory while idle, so it goes back to
    // the system.
    if (b->committedSize > SpareBufferLimit || !b->base) {
        FreeInputBuffer(b);
        return;
    }
    b->readPointer = b->base;
    b->count = 0;
    b->lastRequestLength = 0;
    b->next = spareInputBuffers;
    spareInputBuffers = b;
}

// Makes sure oc has an input buffer, trying its own, then a spare, then a new one. Another
// connection's drained buffer is put back first, so that one can often be reused at once. oc's own
// drained mark is dropped too, since its buffer is about to be filled again.
static bool TakeInputBuffer(OsConnectionRec *oc) {
    if (drainedConnection && drainedConnection != oc) GiveBackInput(drainedConnection);
    drainedConnection = nullptr;
    if (oc->input) return true;
    if (spareInputBuffers) {
        oc->input = spareInputBuffers;
        spareInputBuffers = spareInputBuffers->next;
        oc->input->next = nullptr;
        return true;
    }
    oc->input = AllocateInputBuffer();
    return oc->input != nullptr;
}

// Returns the request length in 4-byte units from bytes 2 and 3, in the client's byte order. For a
// swapped client, 0 and 3 mean 3 units, or 12 bytes. At least 4 bytes must be present.
static int LengthField(ClientPtr client, const uint8_t *request) {
    return client->byteSwapped ? (request[2] << 8) | request[3] : request[2] | (request[3] << 8);
}

// Returns the length of the next complete request and points requestData at it, 0 when more bytes
// must arrive first, or -1 when the connection is finished. At most one socket read is made per
// call. The pointer holds only until the next read, since that may move, shrink or give away the
// buffer.
int ReadRequestFromClient(ClientPtr client) {
    OsConnectionRec *oc = client->connection;
    if (!oc || oc->ioFailed || !TakeInputBuffer(oc)) {
        requestsThisTurn = 0;
        return -1;
    }
    InputBufferRec *b = oc->input;
    int slot = oc->socketSlot;

    // The previous request is dropped only now, because its handler was working on these bytes in
    // place.
    b->readPointer += b->lastRequestLength;
    int available = static_cast<int>(b->base + b->count - b->readPointer);
    int needed = 0;
    if (available >= 4) needed = LengthField(client, b->readPointer) * 4;
    if (available < 4 || available < needed) {
        b->lastRequestLength = 0;
        // Without a full header the length is unknown, so the first goal is just the 4 bytes that
        // contain it.
        if (available < 4 || needed == 0) needed = 4;
        if (needed > MAXREQUESTBYTES) {
            requestsThisTurn = 0;
            return -1;
        }
        // The bytes stay put if the whole request fits where it starts. With 4096 committed, a
        // start at offset 4000 and 200 needed, it would end at 4200, so the 96 bytes on hand move
        // to the front. An empty buffer simply restarts at base.
        if (!(available > 0 && b->readPointer + needed - b->base <= b->committedSize)) {
            if (available > 0 && b->readPointer != b->base)
                memmove(b->base, b->readPointer, static_cast<size_t>(available));
            bool ok = true;
            // Shrinking is possible here because no unread bytes can be lost. It gives back the
            // memory of an earlier very large request.
            if (available == 0 && b->committedSize > IdleShrinkBytes)
                ok = Resize(oc, needed > PageBytes ? needed : PageBytes);
            if (ok && b->committedSize < needed) ok = Resize(oc, needed);
            if (!ok) {
                requestsThisTurn = 0;
                return -1;
            }
            b->readPointer = b->base;
            b->count = available;
        }
        // At least one byte is free here, because the incomplete request fits the committed size.
        // A read result of 0 therefore does not come from a full buffer, and is treated like a
        // failure.
        int room = b->committedSize - b->count;
        int n = ReadSocketSlot(slot, b->base + b->count, room > MaxSocketIo ? MaxSocketIo : room);
        if (n < 0 && WouldBlock(SocketError())) {
            YieldTurn(slot);
            return 0;
        }
        if (n <= 0) {
            requestsThisTurn = 0;
            return -1;
        }
        b->count += n;
        available += n;
        // A large buffer that now holds less than a page is cut back. The bytes read so far
        // survive, and if the header turns out to announce more, the next call grows the buffer
        // again.
        if (b->committedSize > SpareBufferLimit && b->count < PageBytes && needed < PageBytes) {
            if (!Resize(oc, PageBytes)) {
                requestsThisTurn = 0;
                return -1;
            }
        }
        // The read may have completed the header, so the length is worked out afresh before
        // deciding whether the request is all there.
        if (available >= 4) needed = LengthField(client, b->readPointer) * 4;
        if (available < 4 || available < needed) {
            YieldTurn(slot);
            return 0;
        }
    }

    // A length field of 0 counts as one 4-byte unit; otherwise the read pointer would never move
    // past it.
    if (needed == 0) needed = 4;
    b->lastRequestLength = needed;
    // Looks ahead to see if another complete request follows. With 20 bytes available and 8
    // needed, a next length of 12 ends exactly at 20 and is marked buffered, while 16 would end at
    // 24 and must wait for the socket.
    if (available >= needed + 4) {
        int next = LengthField(client, b->readPointer + needed) * 4;
        if (next == 0) next = 4;
        if (available >= needed + next)
            MarkBuffered(client, slot);
        else
            YieldTurn(slot);
    } else {
        // Only an exact fit leaves the buffer drained. One to three left-over bytes begin the next
        // request and must stay with this connection.
        if (available == needed) drainedConnection = oc;
        YieldTurn(slot);
    }
    // A client with many requests buffered yields after ten. Its bufferedInput bit stays set, so
    // the rest are still found later.
    if (++requestsThisTurn >= MaxRequestsPerTurn) {
        yieldRequested = 1;
        requestsThisTurn = 0;
    }
    TIV_ASSERT(InsideCommitted(b));
    client->requestData = b->readPointer;
    return needed;
}

// Puts bytes in front of the unread input, so that they are read next, and drops the current
// request. Returns FALSE if the result would exceed MAXREQUESTBYTES or no memory can be had.
Bool PushBackRequestBytes(ClientPtr client, const void *bytes, int length) {
    OsConnectionRec *oc = client->connection;
    if (!oc || length < 0 || !TakeInputBuffer(oc)) return FALSE;
    InputBufferRec *b = oc->input;
    b->readPointer += b->lastRequestLength;
    b->lastRequestLength = 0;
    int available = static_cast<int>(b->base + b->count - b->readPointer);
    int total = length + available;
    if (total > MAXREQUESTBYTES) return FALSE;
    if (b->committedSize < total) {
        if (!Resize(oc, total)) return FALSE;
        b->readPointer = b->base + b->count - available;
    }
    // Space already consumed before readPointer is reused first. If 12 bytes go back and only 8
    // lie free in front, the unread bytes move up by 4; the resize above made sure that they still
    // fit.
    int shortfall = length - static_cast<int>(b->readPointer - b->base);
    if (shortfall > 0) {
        memmove(b->readPointer + shortfall, b->readPointer, static_cast<size_t>(available));
        b->readPointer += shortfall;
        b->count += shortfall;
    }
    b->readPointer -= length;
    memcpy(b->readPointer, bytes, static_cast<size_t>(length));
    TIV_ASSERT(InsideCommitted(b));
    if (total > 3 && total >= LengthField(client, b->readPointer) * 4)
        MarkBuffered(client, oc->socketSlot);
    else
        YieldTurn(oc->socketSlot);
    return TRUE;
}

// Makes the next ReadRequestFromClient return the same request again, by not counting it as
// consumed.
void RereadCurrentRequest(ClientPtr client) {
    OsConnectionRec *oc = client->connection;
    if (!oc || !oc->input) return;
    InputBufferRec *b = oc->input;
    // The request is unread again. If the mark stayed, another connection's read would give the
    // buffer away and the request would be lost.
    if (drainedConnection == oc) drainedConnection = nullptr;
    b->lastRequestLength = 0;
    int available = static_cast<int>(b->base + b->count - b->readPointer);
    if (available > 3 && available >= LengthField(client, b->readPointer) * 4) {
        MarkBuffered(client, oc->socketSlot);
        yieldRequested = 1;
        requestsThisTurn = 0;
    } else {
        YieldTurn(oc->socketSlot);
    }
}

// ---------------------------------------------------------------------------------------------
// Output buffers

static OutputBufferRec *NewOutputBuffer() {
    void *memory = xalloc(sizeof(OutputBufferRec));
    if (!memory) return nullptr;
    // The pending queue is a C++ object inside raw memory, so it is constructed here and destroyed
    // by hand before each release of the record.
    auto *o = new (memory) OutputBufferRec;
    o->data = static_cast<uint8_t *>(xalloc(OutputBufferBytes));
    if (!o->data) {
        o->~OutputBufferRec();
        xrelease(o);
        return nullptr;
    }
    o->next = nullptr;
    o->size = OutputBufferBytes;
    o->count = 0;
    o->largestWrite = 0;
    return o;
}

static void FreeOutputBuffer(OutputBufferRec *o) {
    xrelease(o->data);
    o->~OutputBufferRec();
    xrelease(o);
}

// The connection cannot be written any more. The slot stays ours (and in the socket sets)
// until the client is closed, so no newcomer can inherit it.
static int FailOutput(ClientPtr client, OsConnectionRec *oc) {
    oc->ioFailed = 1;
    if (oc->output) {
        // Nothing can be delivered any more, so unsent bytes are dropped now; the buffer itself
        // stays attached until ReleaseConnectionBuffers.
        oc->output->count = 0;
        oc->output->pending.Clear();
    }
    int slot = oc->socketSlot;
    MaskClear(pendingOutputSockets, slot);
    MaskClear(writeBlockedSockets, slot);
    // anyWriteBlocked stands for "the mask is not empty" and has to be updated whenever a bit is
    // cleared.
    if (MaskEmpty(writeBlockedSockets)) anyWriteBlocked = 0;
    if (osUpcalls.MarkClientForClose) osUpcalls.MarkClientForClose(client);
    return -1;
}

// Takes one reply and returns its length without the pad, or -1 if the connection cannot be
// written. Success means the bytes were accepted, not that they were sent. A length of 0 succeeds
// even without a client.
int QueueClientOutput(ClientPtr client, int length, const void *bytes) {
    OsConnectionRec *oc = client ? client->connection : nullptr;
    if (length == 0) return 0;
    if (!oc || oc->ioFailed || length < 0) return -1;
    OutputBufferRec *o = oc->output;
    if (!o) {
        if (spareOutputBuffers) {
            o = spareOutputBuffers;
            spareOutputBuffers = o->next;
            o->next = nullptr;
            o->count = 0;
            o->largestWrite = 0;
        } else {
            o = NewOutputBuffer();
        }
        if (!o) {
            TRACE(">>> soclose 3 socket %d\n", oc->socketSlot);
            return FailOutput(client, oc);
        }
        oc->output = o;
    }
    int pad = padLength[length & 3];
    // A reply that does not fit goes out together with the collected bytes, without being copied
    // first. With 4000 collected and 100 more, 4100 exceeds 4096, so both leave in one vectored
    // write.
    if (static_cast<long>(o->count) + length + pad > o->size) {
        // Only this connection's output is written now; the others stay pending.
        MaskClear(pendingOutputSockets, oc->socketSlot);
        return SendClientOutput(client, oc, bytes, length);
    }
    outputPendingFlag = 1;
    MaskSet(pendingOutputSockets, oc->socketSlot);
    CancelSocketSelect();
    memcpy(o->data + o->count, bytes, static_cast<size_t>(length));
    memset(o->data + o->count + length, 0, static_cast<size_t>(pad));
    o->count += length + pad;
    return length;
}

// Writes everything held for the connection plus an optional extra piece. Returns extraLength once
// all is written or safely queued, and -1 on failure. When all is written the output buffer leaves
// the connection, so callers must not keep a pointer to it.
int SendClientOutput(ClientPtr client, OsConnectionRec *oc, const void *extra, int extraLength) {
    OutputBufferRec *o = oc ? oc->output : nullptr;
    if (!o) return 0;
    if (oc->ioFailed) return -1;
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    const uint8_t *extraBytes = static_cast<const uint8_t *>(extra);
    int pad = padLength[extraLength & 3];
    int slot = oc->socketSlot;
    // The stream: what earlier writes left queued, then the collected bytes, the extra bytes
    // and their pad. Queued bytes leave the queue as they are written; tailWritten counts
    // what has gone of the three parts after it.
    OutputQueue &queue = o->pending;
    const uint8_t *partBase[3] = {o->data, extraBytes, zeros};
    const int partLength[3] = {o->count, extraLength, pad};
    long notWritten = queue.Bytes() + o->count + extraLength + pad;
    // The most bytes to offer in one write. It starts as everything left and drops below that only
    // when the socket refuses the size.
    long todo = notWritten;
    long tailWritten = 0;
    bool blocked = false;
    while (notWritten > 0) {
        SocketIoVec vector[WriteVectorElements];
        long fromQueue = 0;
        // Three vector elements are kept free for the collected bytes, the extra bytes and the
        // pad.
        int n = queue.Describe(vector, WriteVectorElements - 3, todo, &fromQueue);
        // The later parts may follow only when the whole queue is in the vector; otherwise they
        // would overtake queued bytes and break the stream order.
        if (fromQueue == queue.Bytes()) {
            long offset = tailWritten;
            long left = todo - fromQueue;
            for (int part = 0; part < 3 && left > 0; part++) {
                // Skips parts already written. With 100 collected bytes, 50 extra and tailWritten
                // at 110, the first part is passed over and the second resumes at byte 10.
                if (offset >= partLength[part]) {
                    offset -= partLength[part];
                    continue;
                }
                long take = partLength[part] - offset;
                if (take > left) take = left;
                vector[n].base = partBase[part] + offset;
                vector[n].length = static_cast<int>(take);
                n++;
                left -= take;
                offset = 0;
            }
        }
        int result = WriteSocketSlotVector(slot, vector, n);
        if (result > 0) {
            // A short write is charged to the queue first, since its bytes come first: 300 written
            // with 200 from the queue consumes those 200 and adds 100 to tailWritten.
            long queued = result < fromQueue ? result : fromQueue;
            queue.Consume(queued);
            tailWritten += result - queued;
            notWritten -= result;
            todo = notWritten;
            continue;
        }
        int error = SocketError();
        if (result == 0 || WouldBlock(error)) {
            blocked = true;
            break;
        }
        if (error == SOCEMSGSIZE) {
            if (todo == 1) {
                blocked = true;
                break;
            }
            todo /= 2;
            continue;
        }
        return FailOutput(client, oc);
    }

    if (!blocked) {
        o->count = 0;
        o->largestWrite = 0;
        if (anyWriteBlocked) {
            MaskClear(writeBlockedSockets, slot);
            if (MaskEmpty(writeBlockedSockets)) anyWriteBlocked = 0;
        }
        // A connection with nothing left to send keeps no output buffer, so a few buffers can
        // serve many clients.
        oc->output = nullptr;
        if (o->size <= SpareBufferLimit) {
            o->next = spareOutputBuffers;
            spareOutputBuffers = o;
        } else {
            FreeOutputBuffer(o);
        }
        return extraLength;
    }

    // A client that never reads would make the server hold its output without bound. One
    // reply larger than the cap (a big image) is no sign of that: the cap counts beyond it.
    if (extraLength > o->largestWrite) o->largestWrite = extraLength;
    // The first test keeps the difference positive before it is cast to an unsigned type. With the
    // default cap and a largest write of 5 MiB, the client is closed only above 21 MiB.
    if (notWritten > o->largestWrite &&
        static_cast<size_t>(notWritten - o->largestWrite) > maxClientOutputBytes) {
        ErrorF("Client %d reads no output; %ld bytes pending, closing it\n", client->index,
               notWritten);
        return FailOutput(client, oc);
    }
    MaskSet(writeBlockedSockets, slot);
    anyWriteBlocked = 1;
    CancelSocketSelect();
    // What is left of the collected, extra and pad bytes joins the queue in stream order:
    // only these bytes are copied, never what was queued before.
    long offset = tailWritten;
    for (int part = 0; part < 3; part++) {
        if (offset >= partLength[part]) {
            offset -= partLength[part];
            continue;
        }
        // extra belongs to the caller and is gone after the return, so the rest must be copied. If
        // that fails the connection is given up, because a gap would garble the reply stream.
        if (!queue.Append(partBase[part] + offset, partLength[part] - offset))
            return FailOutput(client, oc);
        offset = 0;
    }
    // The collected bytes now live in the queue. Emptying data lets new replies gather there, and
    // they still go out after the queue.
    o->count = 0;
    TIV_ASSERT(queue.Bytes() == notWritten);
    return extraLength;
}

// Counts both queued and collected bytes. The copied argument may be null, and a connection
// without an output buffer reports 0.
long PendingOutputBytes(const OsConnectionRec *oc, long *copied) {
    const OutputBufferRec *o = oc ? oc->output : nullptr;
    if (copied) *copied = o ? o->pending.BytesCopied() : 0;
    return o ? o->pending.Bytes() + o->count : 0;
}

void FlushPendingOutput() {
    if (!outputPendingFlag) return;
    criticalOutputFlag = 0;
    outputPendingFlag = 0;
    // Works on a copy and clears the shared mask first, so that bits set again inside the loop
    // wait for the next flush rather than being visited twice.
    SocketMask pending = pendingOutputSockets;
    pendingOutputSockets = {};
    for (int slot; (slot = MaskTakeLowest(pending)) >= 0;) {
        ClientPtr client = socketClients[slot];
        if (!client || client->gone || !client->connection) continue;
        // This client has another complete request waiting, so its replies are held back to leave
        // together with the next ones. The flag and the bit are set again so that they are not
        // forgotten.
        if (MaskHas(bufferedInput, slot)) {
            MaskSet(pendingOutputSockets, slot);
            outputPendingFlag = 1;
            CancelSocketSelect();
            continue;
        }
        SendClientOutput(client, client->connection, nullptr, 0);
    }
}

void MarkCriticalOutput() {
    criticalOutputFlag = 1;
}

// Flushes early only if MarkCriticalOutput was called since the last flush. FlushPendingOutput
// then handles every pending connection, not just the one that raised the mark.
void FlushCriticalOutput() {
    if (criticalOutputFlag) {
        criticalOutputFlag = 0;
        FlushPendingOutput();
    }
}

// Detaches both buffers from a connection, and keeps each as a spare only if its list is empty.
// Clearing drainedConnection matters, as it would otherwise still point at this record on the next
// read.
void ReleaseConnectionBuffers(OsConnectionRec *oc) {
    if (drainedConnection == oc) drainedConnection = nullptr;
    if (InputBufferRec *b = oc->input) {
        oc->input = nullptr;
        if (!spareInputBuffers && b->base) {
            b->readPointer = b->base;
            b->count = 0;
            b->lastRequestLength = 0;
            b->next = nullptr;
            spareInputBuffers = b;
        } else {
            FreeInputBuffer(b);
        }
    }
    if (OutputBufferRec *o = oc->output) {
        oc->output = nullptr;
        if (!spareOutputBuffers) {
            o->count = 0;
            // Unsent bytes must go before the buffer is shared: QueueClientOutput does not clear
            // the queue of a spare, so they would reach the next client.
            o->pending.Clear();
            o->largestWrite = 0;
            o->next = nullptr;
            spareOutputBuffers = o;
        } else {
            FreeOutputBuffer(o);
        }
    }
}

// Releases only buffers on the spare lists; those held by connections are untouched. Each is
// unlinked before it is freed, since its next field goes with it.
void FreeSpareBuffers() {
    while (InputBufferRec *b = spareInputBuffers) {
        spareInputBuffers = b->next;
        FreeInputBuffer(b);
    }
    while (OutputBufferRec *o = spareOutputBuffers) {
        spareOutputBuffers = o->next;
        FreeOutputBuffer(o);
    }
}
