// Block and wake-up handlers, the work queue and the client sleep queue: how other layers hook
// into the wait-and-dispatch cycle.
#include "halo/doscalls.h"
#include "osint.h"

// Holds three hooks into the server's cycle: an array of handler pairs run around the wait, a
// linked queue of work items, and a list of sleeping clients whose resume procedures run as work
// items. Callbacks may remove entries while a walk is under way, so removal during a walk only
// marks the entry and the walk itself disposes of it. A sleep record and its queued work item
// refer to one record, and the signalled and woken flags settle which side frees it.
struct BlockHandlerRec {
    BlockHandlerProcPtr blockHandler;
    WakeupHandlerProcPtr wakeupHandler;
    pointer blockData;
    Bool deleted;
};

static BlockHandlerRec *blockHandlers = nullptr;
int blockHandlerCount = 0;
static int blockHandlerCapacity = 0;
// Counts nested runs; entries may be moved only while it is 0.
static int handlersRunning = 0;
static Bool handlerDeleted = FALSE;

Bool AddBlockWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup, pointer data) {
    if (blockHandlerCount >= blockHandlerCapacity) {
        auto *grown = static_cast<BlockHandlerRec *>(
            xrealloc(blockHandlers, sizeof(BlockHandlerRec) * (blockHandlerCount + 1)));
        // A failed xrealloc leaves the old array in use, so the handlers already registered stay.
        if (!grown) return FALSE;
        blockHandlers = grown;
        blockHandlerCapacity = blockHandlerCount + 1;
    }
    blockHandlers[blockHandlerCount++] = {block, wakeup, data, FALSE};
    return TRUE;
}

static void RemoveHandlerAt(int i) {
    for (int j = i + 1; j < blockHandlerCount; j++) blockHandlers[j - 1] = blockHandlers[j];
    blockHandlerCount--;
}

// Removes the first entry that matches in all three values; a pair registered twice must be
// deleted twice.
void DeleteBlockWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup,
                               pointer data) {
    for (int i = 0; i < blockHandlerCount; i++) {
        BlockHandlerRec &h = blockHandlers[i];
        if (h.blockHandler == block && h.wakeupHandler == wakeup && h.blockData == data) {
            // Shifting the array now would make the running loop skip an entry, so the entry is
            // only marked and SweepDeletedHandlers removes it later.
            if (handlersRunning) {
                h.deleted = TRUE;
                handlerDeleted = TRUE;
            } else {
                RemoveHandlerAt(i);
            }
            return;
        }
    }
}

void ClearBlockWakeupHandlers() {
    xrelease(blockHandlers);
    blockHandlers = nullptr;
    blockHandlerCount = blockHandlerCapacity = 0;
    handlerDeleted = FALSE;
}

static void SweepDeletedHandlers() {
    if (!handlerDeleted) return;
    // The index stays put after a removal, because the next entry has moved into its place.
    for (int i = 0; i < blockHandlerCount;) {
        if (blockHandlers[i].deleted)
            RemoveHandlerAt(i);
        else
            i++;
    }
    handlerDeleted = FALSE;
}

// Screen handlers run first, then the list from oldest to newest; RunWakeupHandlers goes the
// opposite way, so the pairs nest.
void RunBlockHandlers(pointer timeout, pointer readMask) {
    ++handlersRunning;
    if (osUpcalls.ScreenBlockHandlers) osUpcalls.ScreenBlockHandlers(timeout, readMask);
    // The count and the array are read afresh at each step, as a handler may add another and
    // xrealloc may move the array. A handler added this way still runs in this pass.
    for (int i = 0; i < blockHandlerCount; i++)
        if (!blockHandlers[i].deleted)
            blockHandlers[i].blockHandler(blockHandlers[i].blockData, timeout, readMask);
    // Only the outermost run sweeps, since an outer loop may still be holding an index.
    if (--handlersRunning == 0) SweepDeletedHandlers();
}

void RunWakeupHandlers(int result, pointer readMask) {
    ++handlersRunning;
    for (int i = blockHandlerCount - 1; i >= 0; i--) {
        if (i >= blockHandlerCount) continue; // entries added or removed by a handler
        if (!blockHandlers[i].deleted)
            blockHandlers[i].wakeupHandler(blockHandlers[i].blockData, result, readMask);
    }
    if (osUpcalls.ScreenWakeupHandlers) osUpcalls.ScreenWakeupHandlers(result, readMask);
    if (--handlersRunning == 0) SweepDeletedHandlers();
}

// ---------------------------------------------------------------------------------------------
// Work queue. Extended by the socket thread inside the critical section and by the HaloView
// thread, which holds the process lock; run by the HaloView thread only.

struct WorkItemRec {
    WorkItemRec *next;
    WorkProcPtr proc;
    ClientPtr client;
    pointer closure;
    bool deleted;
};

struct SleepingClientRec {
    SleepingClientRec *next;
    ClientPtr client;
    ClientSleepProcPtr resume;
    pointer closure;
    bool signalled; // a resume is queued
    bool woken;     // left the sleep queue while its resume was queued
};

static WorkItemRec *workQueue = nullptr;
// Points at the last item's next field, or at workQueue when the queue is empty, so adding takes
// no walk.
static WorkItemRec **workQueueTail = &workQueue;
static std::atomic<int> workQueueLength{0};
static bool workQueueRunning = false;
static SleepingClientRec *sleepQueue = nullptr;

static Bool RunSleepResume(ClientPtr client, pointer closure);

// An item for a sleeper also settles its record: a woken record has already left the sleep queue,
// so this is the last pointer to it; otherwise clearing signalled allows a new signal to be
// queued.
static void DisposeWorkItem(WorkItemRec *item) {
    if (item->proc == RunSleepResume) {
        auto *rec = static_cast<SleepingClientRec *>(item->closure);
        if (rec->woken)
            xrelease(rec);
        else
            rec->signalled = false;
    }
    xrelease(item);
    workQueueLength--;
}

Bool QueueWorkItem(WorkProcPtr proc, ClientPtr client, pointer closure) {
    auto *item = static_cast<WorkItemRec *>(xalloc(sizeof(WorkItemRec)));
    if (!item) return FALSE;
    *item = {nullptr, proc, client, closure, false};
    *workQueueTail = item;
    workQueueTail = &item->next;
    workQueueLength++;
    // Ends a select in progress, so that the new item does not wait for network traffic.
    CancelSocketSelect();
    return TRUE;
}

bool WorkQueuePending() {
    return workQueueLength.load() > 0;
}

// Runs each item once, in order. An item whose procedure returns false stays in place for the next
// run, and items added by a procedure are reached in the same pass.
void RunWorkQueue() {
    workQueueRunning = true;
    WorkItemRec **link = &workQueue;
    while (WorkItemRec *item = *link) {
        // The mark is tested before the call, to skip items of a forgotten client, and again after
        // it, since the procedure may have deleted its own item.
        bool done = item->deleted || item->proc(item->client, item->closure) || item->deleted;
        if (done) {
            *link = item->next;
            // When the last item goes, the tail must move back to its link, or the next addition
            // would write into freed memory.
            if (workQueueTail == &item->next) workQueueTail = link;
            DisposeWorkItem(item);
        } else {
            link = &item->next;
        }
    }
    workQueueRunning = false;
}

void DeleteClientWorkItems(ClientPtr client) {
    WorkItemRec **link = &workQueue;
    while (WorkItemRec *item = *link) {
        if (item->client != client || item->deleted) {
            link = &item->next;
            continue;
        }
        if (workQueueRunning) {
            // The walk unlinks it; the item being run may be this one.
            item->deleted = true;
            link = &item->next;
            continue;
        }
        *link = item->next;
        if (workQueueTail == &item->next) workQueueTail = link;
        DisposeWorkItem(item);
    }
}

// ---------------------------------------------------------------------------------------------
// Client sleep queue

static Bool RunSleepResume(ClientPtr client, pointer closure) {
    auto *rec = static_cast<SleepingClientRec *>(closure);
    // The client was woken before its resume ran: report the item as done without calling the
    // procedure.
    if (rec->woken) return TRUE;
    return rec->resume(client, rec->closure);
}

// The client is suspended only once the record exists, so a failed allocation leaves it running.
// New records go to the front.
Bool PutClientToSleep(ClientPtr client, ClientSleepProcPtr resume, pointer closure) {
    auto *rec = static_cast<SleepingClientRec *>(xalloc(sizeof(SleepingClientRec)));
    if (!rec) return FALSE;
    SuspendClientInput(client);
    *rec = {sleepQueue, client, resume, closure, false, false};
    sleepQueue = rec;
    return TRUE;
}

static SleepingClientRec *FirstRecordOf(ClientPtr client) {
    for (SleepingClientRec *rec = sleepQueue; rec; rec = rec->next)
        if (rec->client == client) return rec;
    return nullptr;
}

// Queues the resume but leaves the client asleep; only WakeSleepingClient or ForgetSleepingClient
// takes the record off the queue. If the item cannot be queued, signalled stays false and a later
// signal may try again.
Bool SignalSleepingClient(ClientPtr client) {
    SleepingClientRec *rec = FirstRecordOf(client);
    if (!rec) return FALSE;
    if (rec->signalled) return TRUE; // one queued resume serves every signal before it runs
    if (!QueueWorkItem(RunSleepResume, client, rec)) return FALSE;
    rec->signalled = true;
    return TRUE;
}

// Unlinks the record; a record that a queued resume still points at is freed with that item.
static void DropRecord(SleepingClientRec **link) {
    SleepingClientRec *rec = *link;
    *link = rec->next;
    if (rec->signalled)
        rec->woken = true;
    else
        xrelease(rec);
}

// Wakes one record, the newest of that client, and gives input back unless the client is already
// gone.
void WakeSleepingClient(ClientPtr client) {
    for (SleepingClientRec **link = &sleepQueue; *link; link = &(*link)->next) {
        if ((*link)->client == client) {
            DropRecord(link);
            if (!client->gone) ResumeClientInput(client);
            return;
        }
    }
}

Bool IsClientSleeping(ClientPtr client) {
    return FirstRecordOf(client) != nullptr;
}

// Drops all records of the client, then its work items. A record with a queued resume is only
// marked woken by the first step and is freed when its item is disposed of.
void ForgetSleepingClient(ClientPtr client) {
    for (SleepingClientRec **link = &sleepQueue; *link;) {
        if ((*link)->client == client)
            DropRecord(link);
        else
            link = &(*link)->next;
    }
    DeleteClientWorkItems(client);
}
