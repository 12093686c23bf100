// Window properties: the data store through which clients exchange titles, hints, selections
// and cut buffers. Every change is announced with PropertyNotify.
#include "property.h"

#include <cstring>

#include "client.h"
#include "ddxhooks.h"
#include "propertypriv.h"
#include "events.h"
#include "os.h"
#include "window.h"

namespace {

// Stores, changes and removes the properties in the list on a window's optional record, and tells
// interested clients of each change. StoreWindowProperty creates, replaces or extends an entry and
// then sends the event. RemoveWindowProperty unlinks, notifies and frees, in that order. An
// optional record is added for the first property and may be dropped when the last one is
// unlinked, so its pointer must not be kept across those calls.
constexpr int PropertyNotify = 28;

// Gives the list head by reference so that callers can relink it. The window must have an optional
// record; callers check or create it first.
PropertyRec *&PropertyList(WindowRec *w) {
    return w->windOpt->propertyList;
}

EventRec PropertyEvent(WindowRec *w, Atom name, int state) {
    EventRec ev = {};
    ev.bytes[0] = PropertyNotify;
    PutCard32(ev.bytes, 4, w->drawable.id);
    PutCard32(ev.bytes, 8, name);
    PutCard32(ev.bytes, 12, serverTime.milliseconds);
    ev.bytes[16] = static_cast<CARD8>(state);
    return ev;
}

} // namespace

// A null predecessor means either the head of the list or not found; the return value tells which.
PropertyRec *FindProperty(WindowRec *w, Atom name, PropertyRec **previous) {
    if (previous) *previous = nullptr;
    if (!w->windOpt) return nullptr;
    PropertyRec *prev = nullptr;
    for (PropertyRec *p = w->windOpt->propertyList; p; prev = p, p = p->next) {
        if (p->name == name) {
            if (previous) *previous = prev;
            return p;
        }
    }
    return nullptr;
}

void NotifyProperty(WindowRec *w, Atom name, int state) {
    EventRec ev = PropertyEvent(w, name, state);
    DeliverWindowEvent(w, &ev, 1, nullptr);
}

// Takes the property out of the window's list, letting the window drop an optional record
// that only held the list.
void UnlinkProperty(WindowRec *w, PropertyRec *p, PropertyRec *prev) {
    if (prev)
        prev->next = p->next;
    else
        PropertyList(w) = p->next;
    // May drop the record that holds the list head, so the head must not be used after this.
    if (!PropertyList(w)) DropUnneededOptional(w);
}

void FreeProperty(PropertyRec *p) {
    xrelease(p->data);
    xrelease(p);
}

// Copies the value; the caller keeps its buffer. The unit is format / 8 bytes, so 3 units of
// format 16 are 6 bytes. Failures return before the property's data changes and send no event;
// success notifies even when no units were added.
int StoreWindowProperty(WindowRec *w, Atom name, Atom type, int format, int mode, CARD32 units,
                        const void *value) {
    const size_t unit = static_cast<size_t>(format) / 8;
    const size_t bytes = static_cast<size_t>(units) * unit;
    PropertyRec *p = FindProperty(w, name);
    if (!p) {
        // Every mode makes a property that does not exist.
        if (bytes > MaxPropertyBytes) return BadAlloc;
        if (!w->windOpt && !AddWindowOptional(w)) return BadAlloc;
        p = static_cast<PropertyRec *>(xalloc(sizeof(PropertyRec)));
        if (!p) return BadAlloc;
        p->data = nullptr;
        if (bytes) {
            p->data = static_cast<uint8_t *>(xalloc(bytes));
            if (!p->data) {
                xrelease(p);
                return BadAlloc;
            }
            std::memcpy(p->data, value, bytes);
        }
        // Linked only once complete, so a failed allocation never leaves a half-built entry in the
        // list.
        p->name = name;
        p->type = type;
        p->format = static_cast<INT16>(format);
        p->size = units;
        p->next = PropertyList(w);
        PropertyList(w) = p;
    } else if (mode == PropModeReplace) {
        if (bytes > MaxPropertyBytes) return BadAlloc;
        const size_t oldBytes = static_cast<size_t>(p->size) * (p->format / 8);
        // Empty data is kept as a null pointer, and later branches test for that before reusing or
        // copying it.
        if (bytes == 0) {
            xrelease(p->data);
            // With an unchanged byte count the existing buffer is simply overwritten.
            p->data = nullptr;
        } else if (oldBytes != bytes || !p->data) {
            auto *data = static_cast<uint8_t *>(xrealloc(p->data, bytes));
            if (!data) return BadAlloc;
            p->data = data;
        }
        if (bytes) std::memcpy(p->data, value, bytes);
        p->size = units;
        p->type = type;
        p->format = static_cast<INT16>(format);
    } else {
        // Extending needs the same type and format, as the old data stays in place; replacing may
        // change both.
        if (p->format != format || p->type != type) return BadMatch;
        if (units) {
            // Sizes are counted in 64 bits: the sum of two 32-bit unit counts must not wrap.
            const size_t oldBytes = static_cast<size_t>(p->size) * unit;
            const size_t total = oldBytes + bytes;
            if (total > MaxPropertyBytes || static_cast<uint64_t>(p->size) + units > 0xFFFFFFFFu)
                return BadAlloc;
            if (mode == PropModeAppend) {
                auto *data = static_cast<uint8_t *>(xrealloc(p->data, total));
                if (!data) return BadAlloc;
                std::memcpy(data + oldBytes, value, bytes);
                p->data = data;
            } else {
                // Prepending needs a fresh buffer because the old data moves up: with 2 new and 4
                // old bytes, the new go to 0 and the old to 2.
                auto *data = static_cast<uint8_t *>(xalloc(total));
                if (!data) return BadAlloc;
                if (oldBytes) std::memcpy(data + bytes, p->data, oldBytes);
                std::memcpy(data, value, bytes);
                xrelease(p->data);
                p->data = data;
            }
            p->size += units;
        }
    }
    EventRec ev = PropertyEvent(w, name, PropertyNewValue);
    DeliverWindowEvent(w, &ev, 1, nullptr);
    hvSelectionEventHook(w, &ev);
    return Success;
}

int RemoveWindowProperty(WindowRec *w, Atom name) {
    PropertyRec *prev;
    PropertyRec *p = FindProperty(w, name, &prev);
    if (!p) return Success;
    UnlinkProperty(w, p, prev);
    // Sent after unlinking, so the property is already gone from the list, and before freeing.
    NotifyProperty(w, name, PropertyDelete);
    FreeProperty(p);
    return Success;
}

// Unlinks directly instead of through UnlinkProperty, which could drop the optional record while
// the loop still reads its head.
void RemoveAllWindowProperties(WindowRec *w) {
    if (!w->windOpt) return;
    while (PropertyRec *p = PropertyList(w)) {
        PropertyList(w) = p->next;
        NotifyProperty(w, p->name, PropertyDelete);
        FreeProperty(p);
    }
}
