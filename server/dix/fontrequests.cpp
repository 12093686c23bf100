// Opening, closing, querying and listing fonts over the font path. Each open or list request
// keeps its own state while path elements answer, sleeping the client while one is busy; the
// state always ends with the client awake and everything released.
#include <cstdlib>
#include <cstring>

#include "dixpriv.h"
#include "font.h"
#include "fontlib.h"
#include "os.h"
#include "resource.h"
#include "screen.h"

namespace {

// Core protocol request numbers. They pick the reply swapper and go into protocol errors, which a
// worker may write long after the request was dispatched.
constexpr int OpenFontOpcode = 45;
constexpr int ListFontsOpcode = 49;
constexpr int ListFontsWithInfoOpcode = 50;
// Aliases that lead to aliases: a cycle of them would never end.
constexpr int MaxAliasHops = 20;

// The head every request state starts with, so that a client's close-down finds its states.
struct FontWorkRec {
    // Each state must keep this record as its first member: FinishFontWorkOfClient hands a worker
    // the FontWorkRec pointer, and the worker casts it to its whole state.
    FontWorkRec *next;
    ClientPtr client;
    // The workers return TRUE both when they go to sleep and when they finish, so the result does
    // not tell whether the state still exists.
    Bool (*worker)(ClientPtr client, pointer state);
    // Set just before the worker's last run; it makes the worker skip its replies and go straight
    // to the clean-up.
    Bool clientGone;
};
// Head of a singly linked list, newest first, of the states that have been tracked and not yet
// freed.
FontWorkRec *pendingWork = nullptr;

// Must come before the worker's first run, because that run may already finish and free the state.
void TrackWork(FontWorkRec *work, ClientPtr client, Bool (*worker)(ClientPtr, pointer)) {
    work->client = client;
    work->worker = worker;
    work->clientGone = FALSE;
    work->next = pendingWork;
    pendingWork = work;
}

void UntrackWork(FontWorkRec *work) {
    // Walking the links rather than the records lets the head and an inner record be removed
    // alike. A record that is not in the list changes nothing.
    for (FontWorkRec **link = &pendingWork; *link; link = &(*link)->next) {
        if (*link == work) {
            *link = work->next;
            return;
        }
    }
}

// A worker can learn of a close-down in two ways: through FinishFontWorkOfClient, or through the
// client's own mark when it is run again after a sleep.
bool ClientGone(const FontWorkRec *work) {
    return work->clientGone || work->client->gone;
}

void UseElements(FontPathElementPtr *elements, int count) {
    for (int i = 0; i < count; i++) UsePathElement(elements[i]);
}

// Gives back one reference per element and then the array itself, undoing CopyFontPath.
void ReleaseElements(FontPathElementPtr *elements, int count) {
    for (int i = 0; i < count; i++) ReleasePathElement(elements[i], FALSE);
    xrelease(elements);
}

// A copy of the current path, each element with one more reference.
FontPathElementPtr *CopyFontPath(int *count) {
    *count = fontPath.count;
    // Null with a count of 0 is an empty path, which is valid; null with a count of -1 is a failed
    // allocation. Callers must test the count, not the pointer.
    if (fontPath.count == 0) return nullptr;
    auto *elements = static_cast<FontPathElementPtr *>(
        xalloc(sizeof(FontPathElementPtr) * static_cast<size_t>(fontPath.count)));
    if (!elements) {
        *count = -1;
        return nullptr;
    }
    std::memcpy(elements, fontPath.elements, sizeof(FontPathElementPtr) * static_cast<size_t>(fontPath.count));
    // The references keep the elements alive while a request sleeps, even if the current path is
    // replaced meanwhile.
    UseElements(elements, fontPath.count);
    return elements;
}

// Adds a terminator to a counted name, so the copy suits both the calls that take a length and
// those that use strlen. The caller owns the result, and null means no memory.
char *CopyName(const char *name, int length) {
    auto *copy = static_cast<char *>(xalloc(static_cast<size_t>(length) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, name, static_cast<size_t>(length));
    copy[length] = '\0';
    return copy;
}

void ElementClientDied(ClientPtr client, FontPathElementPtr *elements, int count, int current) {
    // A search that has run through its elements has current equal to count, and then no element
    // is left to tell.
    if (current < 0 || current >= count) return;
    ClientDiedFunc died = fontPathElementTypes[elements[current]->type].ClientDiedProc;
    if (died) died(client, elements[current]);
}

// Swaps by opcode when the client's byte order differs and a swapper exists. Names are plain
// bytes, so they go past this function straight to QueueClientOutput.
void WriteReply(ClientPtr client, int opcode, int bytes, void *reply) {
    if (client->byteSwapped && ReplySwapTable[opcode])
        ReplySwapTable[opcode](client, bytes, reply);
    else
        QueueClientOutput(client, bytes, reply);
}

// ---- Open ------------------------------------------------------------------------------------

struct OpenFontState {
    FontWorkRec work;
    // Index of the element being asked. It outlives a sleep, so the worker resumes at the element
    // that was busy.
    int current;
    int count;
    FontPathElementPtr *elements;
    Mask flags;
    // Makes sure that several suspensions put the client to sleep once, and that the end wakes it
    // only if it slept.
    Bool slept;
    char *origName; // as asked, for the name cache
    int origLength;
    // The id the client chose. It receives the font on success and names the failed request in an
    // error.
    XID fontId;
    char *name; // replaced by an alias's target
    int length;
    int aliasHops;
};

void FreeOpenFontState(OpenFontState *c) {
    // Unlinked first, while the record is still valid memory; otherwise a later close-down would
    // walk into freed storage.
    UntrackWork(&c->work);
    ReleaseElements(c->elements, c->count);
    xrelease(c->name);
    xrelease(c->origName);
    xrelease(c);
}

// One more reference; the first realizes the font on every screen.
int UseOpenedFont(FontPtr font, FontPathElementPtr fpe) {
    font->fpe = fpe;
    // An element may return a font that is already open. It is realized and holds its element
    // already, so the count is all that changes.
    if (++font->refcnt != 1) return Successful;
    // This reference belongs to the open font, apart from the request's own, and CloseFont gives
    // it back with the last use.
    UsePathElement(fpe);
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->RealizeFontProc && !screen->RealizeFontProc(screen, font)) {
            // The count is 1 here, so CloseFont takes it to zero, closes the font in its element
            // and returns the element reference.
            CloseFont(font, 0);
            return AllocError;
        }
    }
    return Successful;
}

// Runs first from OpenFont and again whenever the sleeping client is signalled. It asks the
// elements in order: an unknown name moves on to the next, an alias starts over with its target, a
// busy element suspends the request, and anything else ends the loop.
Bool DoOpenFont(ClientPtr client, pointer closure) {
    auto *c = static_cast<OpenFontState *>(closure);
    int status = Successful;
    FontPtr font = nullptr;
    if (ClientGone(&c->work)) {
        ElementClientDied(client, c->elements, c->count, c->current);
        // The status is still Successful, so nothing is written to the client that went; only the
        // clean-up runs.
        goto done;
    }
    while (c->current < c->count) {
        FontPathElementPtr fpe = c->elements[c->current];
        char *alias = nullptr;
        font = nullptr;
        status = fontPathElementTypes[fpe->type].OpenFontProc(
            client, fpe, c->flags, c->name, c->length, FontGlyphFormat, FontGlyphFormatMask,
            c->fontId, &font, &alias);
        if (status == FontNameAlias && alias) {
            // Twenty hops are followed and the twenty-first fails. Without the limit, two aliases
            // naming each other would restart this loop forever.
            if (++c->aliasHops > MaxAliasHops) {
                status = BadFontName;
                break;
            }
            // The target is copied before the old name is released, so a failed allocation leaves
            // a valid name for FreeOpenFontState.
            char *target = CopyName(alias, static_cast<int>(std::strlen(alias)));
            if (!target) {
                status = AllocError;
                break;
            }
            xrelease(c->name);
            c->name = target;
            c->length = static_cast<int>(std::strlen(target));
            // The target may live in any element, including one before the element that held the
            // alias.
            c->current = 0;
            continue;
        }
        // An alias without its target says nothing this element can give.
        if (status == BadFontName || status == FontNameAlias) {
            // Kept as the status so that running out of elements reports a bad name, also when the
            // last answer was an alias without a target.
            status = BadFontName;
            c->current++;
            continue;
        }
        if (status == Suspended) {
            if (!c->slept) {
                c->slept = TRUE;
                PutClientToSleep(client, DoOpenFont, c);
            }
            // The state stays tracked and intact. The next run repeats the call to the same
            // element with the same arguments.
            return TRUE;
        }
        break;
    }
    // With an empty path the loop does not run and the status is still Successful. This turns it
    // into a bad name and also keeps the element index below within range.
    if (c->current >= c->count && status == Successful) status = BadFontName;
    if (status == Successful && !font) status = BadFontName;
    if (status == Successful) {
        status = UseOpenedFont(font, c->elements[c->current]);
        if (status == Successful) {
            if (!AddResource(c->fontId, RT_FONT, font)) {
                status = AllocError;
            } else if (fontNameCache && font->info.cachable) {
                // Cached under the name that was asked for, not the alias's target, so the next
                // open of the same alias finds the font without following it again.
                FontLibCachePattern(fontNameCache, c->origName, c->origLength, font);
            }
        }
    }
done:
    // OpenFont has already promised Success, so a failure must be written as an error here. The
    // server's own client gets none; OpenDefaultFont looks for the resource instead.
    if (status != Successful && client != clientTable[0] && !ClientGone(&c->work)) {
        WriteProtocolError(client, OpenFontOpcode, 0, c->fontId,
                           static_cast<CARD8>(FontStatusToError(status)));
        if (LogFonts) ErrorF("ProcOpenFont  !!! FAILED err=%xx\n", status);
    }
    if (c->slept) WakeSleepingClient(client);
    FreeOpenFontState(c);
    return TRUE;
}

// ---- List ------------------------------------------------------------------------------------

struct ListFontsState {
    FontWorkRec work;
    int current;
    int count;
    FontPathElementPtr *elements;
    // Gathers the names of all elements across sleeps; the single reply is built when the search
    // is over.
    FontNamesPtr names;
    char *pattern;
    // The limit for the whole request, not for one element.
    int maxNames;
    int patternLength;
    Bool slept;
};

void FreeListFontsState(ListFontsState *c) {
    UntrackWork(&c->work);
    ReleaseElements(c->elements, c->count);
    if (c->names) FontLibFreeNames(c->names);
    xrelease(c->pattern);
    xrelease(c);
}

void SendListFontsReply(ClientPtr client, FontNamesPtr names) {
    size_t bytes = 0;
    // The first pass gives an upper bound for the block, since the second may cut a name to 255
    // bytes. The exact size is taken from the write pointer afterwards.
    for (int i = 0; i < names->nnames; i++) bytes += static_cast<size_t>(names->length[i]) + 1;
    uint8_t local[32768];
    uint8_t *block = bytes <= sizeof local ? local : static_cast<uint8_t *>(xalloc(bytes));
    if (!block) {
        WriteProtocolError(client, ListFontsOpcode, 0, 0, BadAlloc);
        return;
    }
    uint8_t *p = block;
    for (int i = 0; i < names->nnames; i++) {
        // The length goes out in one byte, so a longer name is cut rather than letting its length
        // wrap.
        int n = names->length[i] > 255 ? 255 : names->length[i];
        *p++ = static_cast<uint8_t>(n);
        std::memcpy(p, names->names[i], static_cast<size_t>(n));
        p += n;
    }
    bytes = static_cast<size_t>(p - block);
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Names of 5 and 4 bytes make a block of 6 + 5 = 11 bytes, sent as a length of (11 + 3) / 4 =
    // 3 units.
    PutCard32(reply, 4, static_cast<CARD32>((bytes + 3) / 4));
    PutCard16(reply, 8, static_cast<CARD16>(names->nnames));
    WriteReply(client, ListFontsOpcode, sizeof reply, reply);
    QueueClientOutput(client, static_cast<int>(bytes), block);
    if (block != local) xrelease(block);
}

Bool ListFontsWorker(ClientPtr client, pointer closure) {
    auto *c = static_cast<ListFontsState *>(closure);
    int status = Successful;
    if (ClientGone(&c->work)) {
        ElementClientDied(client, c->elements, c->count, c->current);
        goto done;
    }
    // Stops when either the elements or the allowance run out. A limit of 0 or an empty path skips
    // the loop, and the client gets a reply with no names.
    while (c->current < c->count && c->names->nnames < c->maxNames) {
        FontPathElementPtr fpe = c->elements[c->current];
        // Each element is offered what is left of the limit: with 50 allowed and 20 already found,
        // the next may add 30.
        status = fontPathElementTypes[fpe->type].ListFontsProc(
            client, fpe, c->pattern, c->patternLength, c->maxNames - c->names->nnames, c->names);
        if (status == Suspended) {
            if (!c->slept) {
                c->slept = TRUE;
                PutClientToSleep(client, ListFontsWorker, c);
            }
            return TRUE;
        }
        // One element's failure ends the whole listing: the client gets an error and the names
        // found so far are dropped.
        if (status != Successful) break;
        c->current++;
    }
    if (status == Successful)
        SendListFontsReply(client, c->names);
    else
        WriteProtocolError(client, ListFontsOpcode, 0, 0,
                           static_cast<CARD8>(FontStatusToError(status)));
done:
    if (c->slept) WakeSleepingClient(client);
    FreeListFontsState(c);
    return TRUE;
}

// ---- List with information -------------------------------------------------------------------

struct ListSearch {
    // Borrowed: it points at the state's ownPattern or aliasPattern and is not freed through the
    // search.
    char *pattern;
    int patternLength;
    int current;
    int maxNames;
    // True between a successful start and the element's end-of-list answer. While it is true the
    // element holds a list that must be stepped to its end.
    Bool listStarted;
    // The element's own handle for the listing, filled in by its start call and handed back with
    // each next call.
    pointer privateData;
};

struct ListWithInfoState {
    FontWorkRec work;
    int count;
    FontPathElementPtr *elements;
    // One buffer serves all the fonts of the listing; replySize is its capacity, and it grows when
    // a font has more properties than those before.
    uint8_t *reply;
    size_t replySize;
    ListSearch current;
    // The outer search, set aside while an alias is followed. It is meaningful while haveSaved is
    // true and is resumed where it stopped.
    ListSearch saved;
    int savedNumFonts;
    Bool haveSaved;
    Bool slept;
    // The name under which a font found through an alias is listed, since the client should see
    // the alias and not its target.
    char *savedName;
    int aliasHops;
    char *ownPattern;   // the request's pattern
    char *aliasPattern; // the target of the alias being followed
    FontInfoRec info; // the record offered to the elements
};

void FreeListWithInfoState(ListWithInfoState *c) {
    UntrackWork(&c->work);
    ReleaseElements(c->elements, c->count);
    xrelease(c->reply);
    xrelease(c->ownPattern);
    xrelease(c->aliasPattern);
    xrelease(c->savedName);
    xrelease(c);
}

// Writes the 12-byte record used for the bounds and for each character. Negative measures keep
// their two's complement bits in the 16-bit fields.
void PutCharMetrics(uint8_t *p, const CharMetricsRec &m) {
    PutCard16(p, 0, static_cast<CARD16>(m.leftSideBearing));
    PutCard16(p, 2, static_cast<CARD16>(m.rightSideBearing));
    PutCard16(p, 4, static_cast<CARD16>(m.characterWidth));
    PutCard16(p, 6, static_cast<CARD16>(m.ascent));
    PutCard16(p, 8, static_cast<CARD16>(m.descent));
    PutCard16(p, 10, m.attributes);
}

// Bytes 8 to 55 of a QueryFont or ListFontsWithInfo reply, and the properties from byte 60.
void PutFontInfo(uint8_t *reply, const FontInfoRec &info) {
    // The caller must have cleared the buffer: bytes 20 to 23 and 36 to 39 are skipped here. Bytes
    // 56 to 59 are the caller's to fill, with a character count in one reply and a font count in
    // the other.
    PutCharMetrics(reply + 8, info.minbounds);
    PutCharMetrics(reply + 24, info.maxbounds);
    PutCard16(reply, 40, info.firstCol);
    PutCard16(reply, 42, info.lastCol);
    PutCard16(reply, 44, info.defaultCh);
    PutCard16(reply, 46, static_cast<CARD16>(info.nprops));
    reply[48] = static_cast<uint8_t>(info.drawDirection);
    reply[49] = static_cast<uint8_t>(info.firstRow);
    reply[50] = static_cast<uint8_t>(info.lastRow);
    reply[51] = static_cast<uint8_t>(info.allExist);
    PutCard16(reply, 52, static_cast<CARD16>(info.fontAscent));
    PutCard16(reply, 54, static_cast<CARD16>(info.fontDescent));
    for (int i = 0; i < info.nprops; i++) {
        // Each property takes 8 bytes, name then value: number 2 has its name at 76 and its value
        // at 80.
        PutCard32(reply, 60 + 8 * static_cast<size_t>(i), static_cast<CARD32>(info.props[i].name));
        PutCard32(reply, 64 + 8 * static_cast<size_t>(i), static_cast<CARD32>(info.props[i].value));
    }
}

// Steps a started listing to its end, so that the element frees what it holds for it.
void DrainSearch(ClientPtr client, ListWithInfoState *c, ListSearch *search) {
    // A search that was not started, or whose elements have run out, holds nothing to give back.
    if (!search->listStarted || search->current >= c->count) return;
    FontPathElementPtr fpe = c->elements[search->current];
    // The bound keeps an element that does not report an end from holding the server here.
    for (int rounds = 0; rounds < 100000; rounds++) {
        char *name = nullptr;
        int nameLength = 0, numFonts = 0;
        FontInfoPtr info = &c->info;
        // Cleared for each round, so that the frees below see null or this round's arrays and not
        // pointers already freed.
        std::memset(&c->info, 0, sizeof c->info);
        int status = fontPathElementTypes[fpe->type].NextListWithInfoProc(
            client, fpe, &name, &nameLength, &info, &numFonts, search->privateData);
        // If the element pointed info at something else, the arrays are not ours to free.
        if (status == Successful && info == &c->info) {
            std::free(c->info.props);
            std::free(c->info.isStringProp);
        }
        // A font the element could not read leaves the rest of its list standing.
        if (status != Successful && status != FontNameAlias && status != AllocError) break;
    }
    search->listStarted = FALSE;
}

// A resumable walk that sends one reply per font and a closing reply at the end. Everything that
// must survive a sleep is in the state: the current search, and the outer one while an alias is
// followed. Each turn starts an element if needed, asks it for one entry, and handles that as an
// alias, an end of list or a font.
Bool ListFontsWithInfoWorker(ClientPtr client, pointer closure) {
    auto *c = static_cast<ListWithInfoState *>(closure);
    int status = Successful;
    if (ClientGone(&c->work)) {
        ElementClientDied(client, c->elements, c->count, c->current.current);
        goto done;
    }
    client->replySwapProc = ReplySwapTable[ListFontsWithInfoOpcode];
    while (c->current.current < c->count) {
        FontPathElementPtr fpe = c->elements[c->current.current];
        const FPETypeRec &type = fontPathElementTypes[fpe->type];
        // After a sleep in the next call the list is already started, and starting it again would
        // begin a second one.
        if (!c->current.listStarted) {
            status = type.StartListWithInfoProc(client, fpe, c->current.pattern,
                                                c->current.patternLength, c->current.maxNames,
                                                &c->current.privateData);
            if (status == Suspended) {
                if (!c->slept) {
                    c->slept = TRUE;
                    PutClientToSleep(client, ListFontsWithInfoWorker, c);
                }
                return TRUE;
            }
            if (status == Successful) c->current.listStarted = TRUE;
        }
        char *name = nullptr;
        int nameLength = 0;
        int numFonts = 0;
        FontInfoPtr info = &c->info;
        // A failed start skips the next call and lets its status be judged by the same branches
        // below. When the list was started earlier, the status is still Successful from the
        // previous turn.
        if (status == Successful) {
            std::memset(&c->info, 0, sizeof c->info);
            status = type.NextListWithInfoProc(client, fpe, &name, &nameLength, &info, &numFonts,
                                               c->current.privateData);
            if (status == Suspended) {
                if (!c->slept) {
                    c->slept = TRUE;
                    PutClientToSleep(client, ListFontsWithInfoWorker, c);
                }
                return TRUE;
            }
        }
        if (status == FontNameAlias) {
            // The element hands back the alias's target as the name. The library leaves the
            // information record alone; were it replaced, it would hold the alias's own name.
            const bool following = c->haveSaved;
            if (!following) {
                // The copy includes the started flag and the element's handle, so the outer
                // listing can go on with the entry after the alias.
                c->saved = c->current;
                c->savedNumFonts = numFonts;
                xrelease(c->savedName);
                if (info != &c->info) {
                    const char *aliasName = reinterpret_cast<const char *>(info);
                    c->savedName = CopyName(aliasName, static_cast<int>(std::strlen(aliasName)));
                } else {
                    c->savedName = CopyName(name, nameLength);
                }
                c->haveSaved = TRUE;
                // Hops are counted per alias of the outer listing, so a long list with many
                // aliases does not use up the limit.
                c->aliasHops = 0;
            }
            char *copy = CopyName(name, nameLength);
            if (!copy || !c->savedName) {
                xrelease(copy);
                status = AllocError;
                break;
            }
            // An alias met while following one: the search that met it is not the saved one,
            // and goes to its end before the next begins, or its element's list is lost.
            if (following) DrainSearch(client, c, &c->current);
            // The old target can go only now: until the drain ended, the current search still
            // pointed at it.
            xrelease(c->aliasPattern);
            c->aliasPattern = copy;
            // The target is sought from the first element with a limit of 1, because an alias
            // stands for a single font.
            c->current = {copy, nameLength, 0, 1, FALSE, nullptr};
            // A cycle of aliases ends here: the alias lists as not found.
            if (++c->aliasHops > MaxAliasHops) c->current.current = c->count;
            status = Successful;
            if (c->current.current < c->count) continue;
            status = BadFontName;
        }
        if (status == BadFontName) {
            // BadFontName is the element's end-of-list answer, so it has released its list and
            // must not be drained.
            c->current.listStarted = FALSE;
            c->current.current++;
            // The alias search is over when it has given its font or has no elements left; then
            // the outer search takes over again.
            if (c->haveSaved && (c->current.maxNames == 0 || c->current.current >= c->count)) {
                // Charges the outer limit for what the alias gave. With 10 left outside, a found
                // font leaves 1 - 0 = 1 used and 9 remaining; a target not found uses 0 and keeps
                // 10.
                int used = 1 - c->current.maxNames;
                c->current = c->saved;
                c->current.maxNames -= used;
                c->haveSaved = FALSE;
            }
            // The resumed outer search may have reached its limit with its list still started; the
            // drain after the loop ends it.
            if (c->current.maxNames == 0) break;
            status = Successful;
            continue;
        }
        // Other failures end the listing early but send no error: the client still gets the
        // closing reply.
        if (status != Successful) break;

        // A font: one reply with its information.
        size_t needed = 60 + 8 * static_cast<size_t>(info->nprops);
        if (c->replySize < needed) {
            // Kept apart from c->reply until it succeeds, so the old buffer is still there to be
            // freed on failure.
            auto *grown = static_cast<uint8_t *>(xrealloc(c->reply, needed));
            if (!grown) {
                status = AllocError;
                break;
            }
            c->reply = grown;
            c->replySize = needed;
        }
        // The metrics and properties are the target's, while the name and the font count are those
        // noted when the alias was met.
        if (c->haveSaved) {
            numFonts = c->savedNumFonts;
            name = c->savedName;
            nameLength = static_cast<int>(std::strlen(c->savedName));
        }
        if (nameLength > 255) nameLength = 255;
        std::memset(c->reply, 0, needed);
        c->reply[0] = 1;
        c->reply[1] = static_cast<uint8_t>(nameLength);
        PutCard16(c->reply, 2, static_cast<CARD16>(client->sequenceNumber));
        // The fixed part beyond 32 bytes is 28. With 20 properties and a 5-byte name this is (160
        // + 28 + 5 + 3) / 4 = 49 units, name padding included.
        PutCard32(c->reply, 4, static_cast<CARD32>((8 * info->nprops + 28 + nameLength + 3) / 4));
        PutFontInfo(c->reply, *info);
        PutCard32(c->reply, 56, static_cast<CARD32>(numFonts));
        WriteReply(client, ListFontsWithInfoOpcode, static_cast<int>(needed), c->reply);
        QueueClientOutput(client, nameLength, name);
        if (info == &c->info) {
            // The library filled our record: its property arrays are its malloc's.
            std::free(c->info.props);
            std::free(c->info.isStringProp);
        }
        // At exactly zero the loop goes round once more, so that the element can report its end
        // and release its list. A count below zero means that it gave more than it was asked for.
        if (--c->current.maxNames < 0) break;
    }
    // A listing stopped before its element said it was done still holds the element's list.
    DrainSearch(client, c, &c->current);
    // An alias may have been in progress when the loop stopped, and then the outer search holds a
    // list of its own.
    if (c->haveSaved) DrainSearch(client, c, &c->saved);
    {
        // The zero name length in byte 1 tells the client that the series is over. The length of 7
        // units is the fixed part again, (60 - 32) / 4.
        uint8_t last[60] = {};
        last[0] = 1;
        PutCard16(last, 2, static_cast<CARD16>(client->sequenceNumber));
        PutCard32(last, 4, 7);
        WriteReply(client, ListFontsWithInfoOpcode, sizeof last, last);
    }
done:
    if (c->slept) WakeSleepingClient(client);
    FreeListWithInfoState(c);
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int OpenFont(ClientPtr client, XID id, Mask flags, unsigned length, const char *name) {
    if (fontNameCache) {
        // A hit skips the path elements altogether: the font is already realized, so the new id
        // just needs a reference of its own.
        auto *cached = static_cast<FontPtr>(FontLibFindCachedPattern(fontNameCache, name, static_cast<int>(length)));
        if (cached) {
            cached->refcnt++;
            return AddResource(id, RT_FONT, cached) ? Success : BadAlloc;
        }
    }
    auto *c = static_cast<OpenFontState *>(xalloc(sizeof(OpenFontState)));
    if (!c) return BadAlloc;
    std::memset(c, 0, sizeof *c);
    // Two copies, because following an alias replaces the first while the second remains the cache
    // key.
    c->name = CopyName(name, static_cast<int>(length));
    c->origName = CopyName(name, static_cast<int>(length));
    c->elements = CopyFontPath(&c->count);
    // The state was zeroed, so whatever was not allocated is null or zero here. It is not tracked
    // yet, so the pieces are freed by hand rather than through FreeOpenFontState.
    if (!c->name || !c->origName || c->count < 0) {
        if (c->count > 0) ReleaseElements(c->elements, c->count);
        xrelease(c->name);
        xrelease(c->origName);
        xrelease(c);
        return BadAlloc;
    }
    c->length = c->origLength = static_cast<int>(length);
    c->flags = flags;
    c->fontId = id;
    TrackWork(&c->work, client, DoOpenFont);
    // The worker may free the state before it returns, so c must not be touched after this call.
    DoOpenFont(client, c);
    return Success;
}

int CloseFont(pointer value, XID) {
    auto *font = static_cast<FontPtr>(value);
    if (!font) return Success;
    // Other ids or users still hold the font; the teardown below belongs to the last reference.
    if (--font->refcnt > 0) return Success;
    // Out of the cache first, so that no later OpenFont can find a font that is being torn down.
    if (fontNameCache && font->info.cachable) FontLibRemoveCachedPattern(fontNameCache, font);
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->UnrealizeFontProc) screen->UnrealizeFontProc(screen, font);
    }
    if (font == startupFont) startupFont = nullptr;
    // Read before the element closes the font, because the font record may not be used after that
    // call. The element's reference goes last, since its close procedure still needs it.
    FontPathElementPtr fpe = font->fpe;
    fontPathElementTypes[fpe->type].CloseFontProc(fpe, font);
    ReleasePathElement(fpe, FALSE);
    return Success;
}

int QueryFontCharInfoCount(FontPtr font) {
    const FontInfoRec &info = font->info;
    // An inverted range counts as no characters instead of giving a negative or false product.
    // Otherwise the count is columns times rows: columns 33 to 126 in rows 48 to 116 give 94 * 69
    // = 6486.
    if (info.lastCol < info.firstCol || info.lastRow < info.firstRow) return 0;
    return (info.lastCol - info.firstCol + 1) * (info.lastRow - info.firstRow + 1);
}

size_t QueryFontReplySize(FontPtr font, int nCharInfos) {
    return 60 + 8 * static_cast<size_t>(font->info.nprops) + 12 * static_cast<size_t>(nCharInfos);
}

void QueryFont(FontPtr font, uint8_t *reply, int nCharInfos) {
    const FontInfoRec &info = font->info;
    // Starts at 8 to keep the head that the caller wrote. The buffer must have been sized with the
    // same nCharInfos.
    std::memset(reply + 8, 0, QueryFontReplySize(font, nCharInfos) - 8);
    PutFontInfo(reply, info);
    PutCard32(reply, 56, static_cast<CARD32>(nCharInfos));
    uint8_t *out = reply + 60 + 8 * static_cast<size_t>(info.nprops);

    // The glyph procedures answer a missing character with the default character: a code
    // whose answer is the default character's own record is reported as missing.
    CharMetricsRec *defaultMetrics = nullptr;
    {
        // Two-byte codes go row first, so the high byte of the default character leads.
        unsigned char code[2] = {static_cast<unsigned char>(info.defaultCh >> 8),
                                 static_cast<unsigned char>(info.defaultCh)};
        unsigned long n = 0;
        CharMetricsRec *m = nullptr;
        font->get_metrics(font, 1, code, TwoD16Bit, &n, &m);
        if (n == 1) defaultMetrics = m;
    }
    int written = 0;
    // Rows are the outer loop, so a record's place follows from its code: (row - firstRow) *
    // columns + col - firstCol. The written limit keeps the output within the sized buffer, and a
    // count of 0 writes no records.
    for (unsigned row = info.firstRow; row <= info.lastRow && written < nCharInfos; row++) {
        for (unsigned col = info.firstCol; col <= info.lastCol && col < 256 && written < nCharInfos;
             col++) {
            unsigned char code[2] = {static_cast<unsigned char>(row), static_cast<unsigned char>(col)};
            unsigned long n = 0;
            CharMetricsRec *m = nullptr;
            font->get_metrics(font, 1, code, TwoD16Bit, &n, &m);
            bool isDefault = ((row << 8) | col) == info.defaultCh;
            // The test compares record addresses, not values, so a real character with the same
            // measures as the default is still reported. The default character itself is exempt,
            // or it would count as missing.
            if (n == 1 && m && (m != defaultMetrics || isDefault)) PutCharMetrics(out, *m);
            // Advances for missing characters too: their records stay zero, and the later ones
            // keep their places.
            out += 12;
            written++;
        }
    }
}

int ListFonts(ClientPtr client, const uint8_t *pattern, unsigned length, unsigned maxNames) {
    auto *c = static_cast<ListFontsState *>(xalloc(sizeof(ListFontsState)));
    if (!c) return BadAlloc;
    std::memset(c, 0, sizeof *c);
    c->pattern = CopyName(reinterpret_cast<const char *>(pattern), static_cast<int>(length));
    // Starts with room for 1 to 100 names, so a limit of 65535 does not reserve that many at once:
    // 0 gives 1 and 65535 gives 100. The client's real limit is kept in maxNames.
    c->names = static_cast<FontNamesPtr>(FontLibMakeNames(maxNames < 1 ? 1 : maxNames < 100 ? maxNames : 100));
    c->elements = CopyFontPath(&c->count);
    if (!c->pattern || !c->names || c->count < 0) {
        if (c->count > 0) ReleaseElements(c->elements, c->count);
        if (c->names) FontLibFreeNames(c->names);
        xrelease(c->pattern);
        xrelease(c);
        return BadAlloc;
    }
    c->patternLength = static_cast<int>(length);
    c->maxNames = static_cast<int>(maxNames);
    // Tracked once the state is complete, because the free function that the worker ends with
    // expects its pieces to be in place.
    TrackWork(&c->work, client, ListFontsWorker);
    ListFontsWorker(client, c);
    return Success;
}

int ListFontsWithInfo(ClientPtr client, unsigned length, const uint8_t *pattern,
                      unsigned maxNames) {
    auto *c = static_cast<ListWithInfoState *>(xalloc(sizeof(ListWithInfoState)));
    if (!c) return BadAlloc;
    std::memset(c, 0, sizeof *c);
    c->ownPattern = CopyName(reinterpret_cast<const char *>(pattern), static_cast<int>(length));
    c->elements = CopyFontPath(&c->count);
    if (!c->ownPattern || c->count < 0) {
        if (c->count > 0) ReleaseElements(c->elements, c->count);
        xrelease(c->ownPattern);
        xrelease(c);
        return BadAlloc;
    }
    // The search borrows ownPattern, which therefore has to last until the state is freed, even
    // while an alias pattern is in use.
    c->current = {c->ownPattern, static_cast<int>(length), 0, static_cast<int>(maxNames), FALSE,
                  nullptr};
    TrackWork(&c->work, client, ListFontsWithInfoWorker);
    ListFontsWithInfoWorker(client, c);
    return Success;
}

// A closing client's font requests end now: their elements hear that it went, and their
// states go.
void FinishFontWorkOfClient(ClientPtr client) {
    for (FontWorkRec *work = pendingWork; work;) {
        if (work->client != client) {
            work = work->next;
            continue;
        }
        work->clientGone = TRUE;
        work->worker(client, work); // frees the state and unlinks it
        // The worker has freed this record, so its next pointer is gone. Starting again from the
        // head ends because each run removes one of the client's records.
        work = pendingWork;
    }
}

Bool OpenDefaultFont(const char *name) {
    XID id = FakeClientID(0);
    // The result is not enough to go by, since a failed open also returns Success; the lookup
    // below decides. It needs the font to be there at once, so an open left waiting would count as
    // a failure.
    OpenFont(clientTable[0], id, FontLoadAll | FontOpenSync,
             static_cast<unsigned>(std::strlen(name)), name);
    auto *font = static_cast<FontPtr>(LookupResourceByType(id, RT_FONT));
    if (!font) return FALSE;
    startupFont = font;
    return TRUE;
}

void TextRequestHook(ClientPtr, FontPtr, int, int, const uint8_t *) {}
