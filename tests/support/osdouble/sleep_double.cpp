/*
 * Keeps each sleeping client's resume procedure and closure in one map and counts signals in
 * another. A signal only counts and tells whether the client sleeps; the resume runs when
 * RunResume is called. Both maps last until ResetSleepers, while the clock moves one millisecond
 * per reading and is not reset.
 */
#include "sleep_double.h"

#include <map>

#include "os.h"

char *defaultFontPath = nullptr;

namespace {
struct Sleeper {
    ClientSleepProcPtr resume;
    pointer closure;
};
std::map<ClientPtr, Sleeper> sleepers;
std::map<ClientPtr, int> signals;
CARD32 millis = 1000;
} // namespace

Bool PutClientToSleep(ClientPtr client, ClientSleepProcPtr resume, pointer closure) {
    sleepers[client] = {resume, closure};
    return TRUE;
}
Bool SignalSleepingClient(ClientPtr client) {
    signals[client]++;
    return sleepers.count(client) != 0;
}
void WakeSleepingClient(ClientPtr client) {
    sleepers.erase(client);
}
Bool AddBlockWakeupHandlers(BlockHandlerProcPtr, WakeupHandlerProcPtr, pointer) {
    return TRUE;
}
void DeleteBlockWakeupHandlers(BlockHandlerProcPtr, WakeupHandlerProcPtr, pointer) {}
CARD32 ServerMilliseconds() {
    return ++millis;
}

namespace ostest {
bool Sleeping(ClientPtr client) {
    return sleepers.count(client) != 0;
}
void RunResume(ClientPtr client) {
    auto it = sleepers.find(client);
    if (it == sleepers.end()) return;
    // Copied first, because the resume may call WakeSleepingClient, which erases this entry.
    Sleeper s = it->second;
    s.resume(client, s.closure);
}
int SignalsOf(ClientPtr client) {
    return signals[client];
}
void ResetSleepers() {
    sleepers.clear();
    signals.clear();
}
} // namespace ostest
