// The server's current time and the check for pending device input. Kept apart from the
// dispatcher so that the input layers can refresh the time without the serving loop.
#include "dispatch.h"
#include "os.h"

static int idleWords[2] = {0, 0};
static const int *inputPendingHead = &idleWords[0];
static const int *inputPendingTail = &idleWords[1];

static TimeStampRec CurrentTime() {
    CARD32 ms = ServerMilliseconds();
    TimeStampRec now = {serverTime.months, ms};
    if (ms < serverTime.milliseconds) now.months++;
    return now;
}

void RefreshCurrentTime() {
    TimeStampRec now = CurrentTime();
    if (CompareTimes(now, serverTime) == 1) serverTime = now;
}

void RefreshCurrentTimeIfIdle() {
    if (*inputPendingHead == *inputPendingTail) serverTime = CurrentTime();
}

void SetInputPendingCheck(int *head, int *tail) {
    inputPendingHead = head;
    inputPendingTail = tail;
}
