// Writable colour cells: groups of cells a client alone may change, arranged so that every
// combination of the returned plane masks with each returned pixel is one of its cells, and
// StoreColors, which writes colours into them.
#include <bit>
#include <cstring>

#include "client.h"
#include "colormap.h"
#include "colormappriv.h"
#include "gc.h"
#include "os.h"
#include "resource.h"

// The cell numbers base + s for every combination s of the mask's bits, increasing.
template <typename F> static bool ForEachSubmask(Pixel mask, F &&f) {
    // Subtracting the mask carries through the gaps between its bits. With mask 5 (binary 101) s
    // runs 0, 1, 4, 5 and then wraps to 0, which ends the loop. A zero mask still gives one call,
    // with s = 0. A callback that answers false stops the walk, and that answer is passed on.
    Pixel s = 0;
    do {
        if (!f(s)) return false;
        s = (s - mask) & mask;
    } while (s != 0);
    return true;
}

// The base must have no bit of the mask set, so that base + s equals base | s, and base + mask
// must lie inside the table. Neither is checked here; FindFreeCellGroup sees to both.
static bool GroupFree(const ColorEntryRec *table, Pixel base, Pixel mask) {
    return ForEachSubmask(mask, [&](Pixel s) { return table[base + s].useCount == 0; });
}

// Marks the groups writable and writes the bases first, then, base by base from the last
// found, the group's other cells in increasing order.
static void TakeGroups(ColorEntryRec *table, const CARD32 *bases, int c, Pixel mask,
                       CARD32 *out) {
    // The callers take the first c entries of out as the pixels they return, so the order matters.
    // For bases 0 and 4 with mask 3, out becomes 0, 4, 5, 6, 7, 1, 2, 3. It needs room for c << p
    // entries, p being the number of bits in the mask.
    int n = 0;
    for (int i = 0; i < c; i++) out[n++] = bases[i];
    for (int i = c - 1; i >= 0; i--) {
        ForEachSubmask(mask, [&](Pixel s) {
            ColorEntryRec &cell = table[bases[i] + s];
            // -1 marks a cell as writable by its holder: StoreColors refuses a cell with another
            // count, and the read-only search passes it by because it matches positive counts
            // alone.
            cell.useCount = -1;
            cell.isShared = FALSE;
            if (s) out[n++] = bases[i] + s;
            return true;
        });
    }
}

// Finds c bases whose groups under a mask of p bits are all free in a table of `size` cells
// with `planes` planes, takes them, and answers the mask; false when there is no such group.
static bool FindFreeCellGroup(ColorEntryRec *table, int size, int planes, int c, int p,
                              Bool contiguous, CARD32 *out, Pixel *maskOut) {
    if (c <= 0) {
        *maskOut = 0;
        return true;
    }
    if (p == 0) {
        int n = 0;
        for (int i = 0; i < size && n < c; i++) {
            if (table[i].useCount != 0) continue;
            table[i].useCount = -1;
            table[i].isShared = FALSE;
            out[n++] = static_cast<CARD32>(i);
        }
        if (n < c) {
            // The free count can exceed the truly free cells while uncharged ones exist.
            for (int i = 0; i < n; i++) table[out[i]].useCount = 0;
            return false;
        }
        *maskOut = 0;
        return true;
    }
    if (p > planes || p >= 32) return false;
    auto *bases = static_cast<CARD32 *>(xalloc(c * sizeof(CARD32)));
    if (!bases) return false;
    const uint64_t limit = static_cast<uint64_t>(size);
    // Adjacent bits are tried first, for both kinds of request, sliding the mask up from the
    // lowest plane. With 8 planes and p = 2 the masks are 3, 6, 12 and so on to 0xC0. The c bases
    // must share one mask, so found starts again at zero for each.
    for (int k = 0; k <= planes - p; k++) {
        const Pixel mask = ((Pixel{1} << p) - 1) << k;
        int found = 0;
        for (uint64_t base = 0; base + mask < limit;) {
            if (GroupFree(table, static_cast<Pixel>(base), mask)) {
                bases[found++] = static_cast<CARD32>(base);
                if (found == c) {
                    // Nothing in the table has been marked until here, so a mask that yields too
                    // few groups needs no undoing.
                    TakeGroups(table, bases, c, mask, out);
                    *maskOut = mask;
                    xrelease(bases);
                    return true;
                }
            }
            base++;
            // Jumps over numbers that contain mask bits. Stepping by one reaches the mask's lowest
            // bit first, and adding the mask then carries out of it: with mask 6, base goes 0, 1,
            // then 2 becomes 8. This works because the mask's bits are adjacent; the search
            // further down has to test base by base.
            if (base & mask) base += mask;
        }
    }
    // Stops when no mask with gaps is left to try: the caller insists on adjacent bits, a single
    // bit has no gap, two planes have no room for one, and p equal to planes allows just the mask
    // already tried.
    if (contiguous || p == 1 || planes < 3 || planes - p - 1 < 0) {
        xrelease(bases);
        return false;
    }
    // The smallest and largest masks of p bits that have a gap. For 4 planes and p = 2, first is 5
    // (0101) and last is 10 (1010). The number 6 between them has adjacent bits; it is tried again
    // and fails as before, since the table has not changed.
    const uint64_t first = (uint64_t{3} << (p - 1)) - 1;
    const uint64_t last = (uint64_t{1} << (planes - p - 1)) +
                          (((uint64_t{1} << (p - 1)) - 1) << (planes - p + 1));
    for (uint64_t m = first; m <= last; m++) {
        if (std::popcount(m) != p) continue;
        const Pixel mask = static_cast<Pixel>(m);
        int found = 0;
        for (uint64_t base = 0; base + mask < limit; base++) {
            if (base & mask) continue;
            if (!GroupFree(table, static_cast<Pixel>(base), mask)) continue;
            bases[found++] = static_cast<CARD32>(base);
            if (found == c) {
                TakeGroups(table, bases, c, mask, out);
                *maskOut = mask;
                xrelease(bases);
                return true;
            }
        }
    }
    xrelease(bases);
    return false;
}

// Undoes TakeGroups for cells not yet charged. The free count stays as it is, because the callers
// lower it after the last step that can fail.
static void GiveBack(ColorEntryRec *table, const CARD32 *cells, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) table[cells[i]].useCount = 0;
}

// Grows the client's list of the channel to hold `more` entries beyond its count.
static bool Reserve(Channel &ch, int client, uint64_t more) {
    // The Channel is a copy, but its lists and counts point into the colormap, so storing the new
    // address updates the map. The count stays put until the caller has copied its cells in.
    size_t bytes = (static_cast<size_t>(ch.counts[client]) + more) * sizeof(CARD32);
    auto *list = static_cast<CARD32 *>(xrealloc(ch.lists[client], bytes));
    if (!list) return false;
    ch.lists[client] = list;
    return true;
}

// Works in a fixed order: check the free count, mark the cells, make room in the client's list,
// then charge the client. A failed step undoes the marking. first receives the list position where
// the new cells begin, which ShareComponentColors needs.
static int AllocPseudoCells(int client, ColormapPtr map, int c, int p, Bool contiguous,
                            Pixel *pixels, Pixel *maskOut, int *first) {
    // 64 bits: c << p overflows 32 for large plane counts.
    if (p < 0 || p >= 32 || c < 0) return BadAlloc;
    const uint64_t n = static_cast<uint64_t>(c) << p;
    // Three colours with 2 planes need 3 << 2 = 12 cells. A negative free count is read as none.
    // Passing this test also means that n fits the 32-bit counters changed below.
    if (static_cast<uint64_t>(map->redFree < 0 ? 0 : map->redFree) < n) return BadAlloc;
    Channel ch = ChannelOf(map, 3);
    auto *cells = static_cast<CARD32 *>(xalloc(n ? n * sizeof(CARD32) : 4));
    if (!cells) return BadAlloc;
    Pixel mask = 0;
    if (!FindFreeCellGroup(ch.cells, ch.size, map->visual->nplanes, c, p, contiguous, cells,
                           &mask)) {
        xrelease(cells);
        return BadAlloc;
    }
    if (!Reserve(ch, client, n)) {
        GiveBack(ch.cells, cells, n);
        xrelease(cells);
        return BadAlloc;
    }
    *first = ch.counts[client];
    std::memcpy(ch.lists[client] + ch.counts[client], cells, n * sizeof(CARD32));
    ch.counts[client] += static_cast<int32_t>(n);
    map->redFree -= static_cast<int32_t>(n);
    for (int i = 0; i < c; i++) pixels[i] = cells[i];
    *maskOut = mask;
    xrelease(cells);
    return Success;
}

// Runs the search once per channel and joins the three answers. The three counts are tested before
// a cell is marked, and the three lists are grown before one is charged, so the closing loop has
// no step that can fail.
static int AllocDirectCells(int client, ColormapPtr map, int c, const int planes[3],
                            Bool contiguous, Pixel *pixels, Pixel masks[3]) {
    if (c < 0) return BadAlloc;
    uint64_t n[3];
    Channel ch[3];
    for (int k = 0; k < 3; k++) {
        if (planes[k] < 0 || planes[k] >= 32) return BadAlloc;
        n[k] = static_cast<uint64_t>(c) << planes[k];
        ch[k] = ChannelOf(map, k);
        if (static_cast<uint64_t>(*ch[k].freeCount < 0 ? 0 : *ch[k].freeCount) < n[k])
            return BadAlloc;
    }
    for (int i = 0; i < c; i++) pixels[i] = 0;
    CARD32 *cells[3] = {};
    bool found[3] = {};
    bool ok = true;
    for (int k = 0; k < 3 && ok; k++) {
        cells[k] = static_cast<CARD32 *>(xalloc(n[k] ? n[k] * sizeof(CARD32) : 4));
        if (!cells[k]) {
            ok = false;
            break;
        }
        // A channel's planes are the bits of its own mask.
        found[k] = FindFreeCellGroup(ch[k].cells, ch[k].size, std::popcount(ch[k].mask), c,
                                     planes[k], contiguous, cells[k], &masks[k]);
        ok = found[k];
    }
    for (int k = 0; k < 3 && ok; k++) ok = Reserve(ch[k], client, n[k]);
    if (!ok) {
        for (int k = 0; k < 3; k++) {
            if (found[k]) GiveBack(ch[k].cells, cells[k], n[k]);
            xrelease(cells[k]);
        }
        return BadAlloc;
    }
    for (int k = 0; k < 3; k++) {
        // The search and the client's lists work with plain table indices; just the masks and
        // pixels given to the caller are shifted to the channel's place.
        masks[k] = Shl(masks[k], ch[k].offset);
        std::memcpy(ch[k].lists[client] + ch[k].counts[client], cells[k], n[k] * sizeof(CARD32));
        ch[k].counts[client] += static_cast<int32_t>(n[k]);
        *ch[k].freeCount -= static_cast<int32_t>(n[k]);
        // Pixel i joins the i-th base of the three channels. With offsets 16, 8 and 0, bases 2, 3
        // and 1 make 0x020301.
        for (int i = 0; i < c; i++) pixels[i] |= Shl(cells[k][i], ch[k].offset);
        xrelease(cells[k]);
    }
    return Success;
}

// The k-th set bit of a mask (k from 0), or 0.
static Pixel NthBit(Pixel mask, int k) {
    // Drops the lowest set bit until k reaches zero, then isolates the lowest one left. For mask
    // 10 (1010) and k = 1, bit value 2 goes and 8 is returned.
    for (; mask; mask &= mask - 1)
        if (k-- == 0) return mask & (~mask + 1);
    return 0;
}

// Every cell of an AllocColorPlanes group shares one component value per combination of
// that component's plane bits; the client's new cells are the list entries from `first`.
static bool ShareComponentColors(ColormapPtr map, int client, const Pixel *pixels, int c,
                                 const int planes[3], const Pixel masks[3], int first) {
    // Works on the single-table maps, after AllocPseudoCells has listed the cells. One colour with
    // one plane for each component gives 8 cells and 2 + 2 + 2 = 6 records, so a store to one
    // component of a cell reaches the 4 cells that point at the same record.
    Channel ch = ChannelOf(map, 3);
    const int cellCount = c << (planes[0] + planes[1] + planes[2]);
    const CARD32 *cells = ch.lists[client] + first;
    const int records = (c << planes[0]) + (c << planes[1]) + (c << planes[2]);
    auto *made = static_cast<SharedColorRec **>(xalloc(records * sizeof(SharedColorRec *)));
    if (!made) return false;
    // The records are all made before a cell is altered, so running out of memory leaves the cells
    // ordinary writable ones, which the caller can free in the usual way.
    for (int i = 0; i < records; i++) {
        made[i] = static_cast<SharedColorRec *>(xalloc(sizeof(SharedColorRec)));
        if (!made[i]) {
            for (int j = 0; j < i; j++) xrelease(made[j]);
            xrelease(made);
            return false;
        }
    }
    int next = 0;
    for (int b = 0; b < c; b++) {
        const Pixel q = pixels[b];
        for (int k = 0; k < 3; k++) {
            const Pixel others = masks[(k + 1) % 3] | masks[(k + 2) % 3];
            const int otherPlanes = planes[(k + 1) % 3] + planes[(k + 2) % 3];
            ForEachSubmask(masks[k], [&](Pixel v) {
                SharedColorRec *rec = made[next++];
                rec->value = 0;
                // The count is the number of cells that will point here, one per combination of
                // the other two components' bits: with one plane each, 1 << 2 = 4. ReleaseCell
                // counts it down again.
                rec->useCount = static_cast<int16_t>(1 << otherPlanes);
                for (int i = 0; i < cellCount; i++) {
                    const Pixel x = cells[i];
                    // Stripping the other components' bits leaves the base plus this component's
                    // bits. With base 8 and masks 1, 2 and 4, cells 9, 11, 13 and 15 reduce to 9
                    // for red, and share that record.
                    if ((x & ~others) != (q | v)) continue;
                    ColorEntryRec &cell = ch.cells[x];
                    // The first pass to reach a cell switches it from its own colour to three
                    // record pointers; later passes must not clear what earlier ones have set.
                    if (!cell.isShared) {
                        cell.co.shared = {nullptr, nullptr, nullptr};
                        cell.isShared = TRUE;
                    }
                    (k == 0 ? cell.co.shared.red : k == 1 ? cell.co.shared.green
                                                          : cell.co.shared.blue) = rec;
                }
                return true;
            });
        }
    }
    xrelease(made);
    return true;
}

// Makes the client's ColormapClientRec when the map needs one for it (see AllocColor).
static int PrepareRecord(ColormapPtr map, int client, ColormapClientRec **record) {
    *record = nullptr;
    // A null record tells FinishRecord that there is nothing to register. Having the memory before
    // cells are taken means that its lack costs no undoing.
    if (!NeedsClientRecord(map, client)) return Success;
    *record = static_cast<ColormapClientRec *>(xalloc(sizeof(ColormapClientRec)));
    return *record ? Success : BadAlloc;
}

static int FinishRecord(ColormapPtr map, int client, ColormapClientRec *record, int result) {
    if (!record) return result;
    if (result != Success) {
        xrelease(record);
        return result;
    }
    // A refused resource gives back every cell the client holds in the map.
    return RegisterClientColors(map, client, record) ? Success : BadAlloc;
}

int AllocColorCells(int client, ColormapPtr map, int colors, int planes, Bool contiguous,
                    Pixel *pixels, Pixel *masks) {
    if (!(map->visualClass & 1)) return BadAlloc;
    ColormapClientRec *record;
    if (PrepareRecord(map, client, &record) != Success) return BadAlloc;
    int result;
    if (map->visualClass == DirectColor) {
        // The channels get the same number of planes, and a returned mask joins one bit from each
        // of them. Channel masks 0x030000, 0x000300 and 0x000003 give 0x010101 and 0x020202.
        const int p3[3] = {planes, planes, planes};
        Pixel m[3] = {};
        result = AllocDirectCells(client, map, colors, p3, contiguous, pixels, m);
        if (result == Success)
            for (int k = 0; k < planes; k++)
                masks[k] = NthBit(m[0], k) | NthBit(m[1], k) | NthBit(m[2], k);
    } else {
        Pixel mask = 0;
        int first = 0;
        result = AllocPseudoCells(client, map, colors, planes, contiguous, pixels, &mask, &first);
        if (result == Success)
            for (int k = 0; k < planes; k++) masks[k] = NthBit(mask, k);
    }
    return FinishRecord(map, client, record, result);
}

int AllocColorPlanes(int client, ColormapPtr map, int colors, int red, int green, int blue,
                     Bool contiguous, Pixel *pixels, Pixel *redMask, Pixel *greenMask,
                     Pixel *blueMask) {
    if (!(map->visualClass & 1)) return BadAlloc;
    ColormapClientRec *record;
    if (PrepareRecord(map, client, &record) != Success) return BadAlloc;
    const int p3[3] = {red, green, blue};
    Pixel m[3] = {};
    int result;
    if (map->visualClass == DirectColor) {
        result = AllocDirectCells(client, map, colors, p3, contiguous, pixels, m);
    } else {
        Pixel mask = 0;
        int first = 0;
        // Added in 64 bits because three large int values could overflow, and tested before the
        // cast back to int.
        const int64_t sum = static_cast<int64_t>(red) + green + blue;
        result = sum < 0 || sum >= 32 ? BadAlloc
                                      : AllocPseudoCells(client, map, colors, static_cast<int>(sum),
                                                         contiguous, pixels, &mask, &first);
        if (result == Success) {
            // The lowest bits go to red, the next to green, the rest to blue.
            for (int k = 0; k < red + green + blue; k++)
                m[k < red ? 0 : k < red + green ? 1 : 2] |= NthBit(mask, k);
            if (!ShareComponentColors(map, client, pixels, colors, p3, m, first)) {
                // Freeing with the whole mask names the full groups, so this takes back both the
                // cells and their list entries.
                FreeColors(map, client, colors, pixels, mask);
                result = BadAlloc;
            }
        }
    }
    if (result == Success) {
        *redMask = m[0];
        *greenMask = m[1];
        *blueMask = m[2];
    }
    return FinishRecord(map, client, record, result);
}

// ---------------------------------------------------------------------------------------------
// Storing colours.

static CARD16 &ItemComponent(ColorItemRec &item, int k) {
    return k == 0 ? item.red : k == 1 ? item.green : item.blue;
}

// Checks the items one by one, stores their colours in the map, then passes the good ones to the
// back end in one call. Bad items are skipped, and the result reports the last error met. The
// items array is rewritten: accepted items move to its front, with the components they did not set
// filled in.
int StoreColors(ColormapPtr map, int count, ColorItemRec *items) {
    if (!(map->visualClass & 1) && !(map->flags & BeingCreated)) return BadAccess;
    ScreenRec *screen = map->screen;
    int result = Success;
    int kept = 0;
    // Shared records whose value changed while other cells point at them, with the channel.
    struct Changed {
        SharedColorRec *rec;
        int channel;
    };
    Changed *changed = nullptr;
    int changedCount = 0;
    if (HasChannelTables(map)) {
        VisualRec *v = map->visual;
        const Pixel all = v->redMask | v->greenMask | v->blueMask;
        for (int n = 0; n < count; n++) {
            ColorItemRec item = items[n];
            if (screen->ResolveColorProc)
                screen->ResolveColorProc(&item.red, &item.green, &item.blue, v);
            int error = Success;
            if (item.pixel & ~all) {
                error = BadValue;
            } else {
                // Each channel on its own: a bad one does not undo the others.
                for (int k = 0; k < 3; k++) {
                    Channel ch = ChannelOf(map, k);
                    Pixel i = Shr(item.pixel & ch.mask, ch.offset);
                    if (i >= static_cast<Pixel>(ch.size)) {
                        error = BadValue;
                        continue;
                    }
                    ColorEntryRec &cell = ch.cells[i];
                    if (cell.useCount != -1) {
                        error = BadAccess;
                        continue;
                    }
                    CARD16 &own = k == 0 ? cell.co.color.red
                                         : k == 1 ? cell.co.color.green : cell.co.color.blue;
                    // Flag bit k stands for component k, in the order red, green, blue. A
                    // component not asked for is read back instead, so that the back end gets a
                    // full colour.
                    if (item.flags & (1 << k))
                        own = ItemComponent(item, k);
                    else
                        ItemComponent(item, k) = own;
                }
            }
            if (error != Success) {
                lastErrorValue = item.pixel;
                result = error;
                continue;
            }
            items[kept++] = item;
        }
    } else {
        const Pixel entries = static_cast<Pixel>(map->visual->ColormapEntries);
        // One item can change at most three shared records, hence three slots for each. If this
        // fails, the store still happens and just the updates for the other sharing cells are left
        // out.
        changed = static_cast<Changed *>(xalloc((count > 0 ? count : 1) * 3 * sizeof(Changed)));
        for (int n = 0; n < count; n++) {
            ColorItemRec item = items[n];
            if (item.pixel >= entries) {
                lastErrorValue = item.pixel;
                result = BadValue;
                continue;
            }
            ColorEntryRec &cell = map->redCells[item.pixel];
            if (cell.useCount != -1) {
                result = BadAccess;
                continue;
            }
            if (screen->ResolveColorProc)
                screen->ResolveColorProc(&item.red, &item.green, &item.blue, map->visual);
            for (int k = 0; k < 3; k++) {
                SharedColorRec *shared = nullptr;
                CARD16 *own;
                if (cell.isShared) {
                    shared = k == 0 ? cell.co.shared.red
                                    : k == 1 ? cell.co.shared.green : cell.co.shared.blue;
                    own = &shared->value;
                } else {
                    own = k == 0 ? &cell.co.color.red
                                 : k == 1 ? &cell.co.color.green : &cell.co.color.blue;
                }
                if (item.flags & (1 << k)) {
                    *own = ItemComponent(item, k);
                    if (shared && shared->useCount > 1 && changed)
                        changed[changedCount++] = {shared, k};
                } else {
                    ItemComponent(item, k) = *own;
                }
            }
            items[kept++] = item;
        }
    }
    if (kept && screen->StoreColorsProc) screen->StoreColorsProc(map, kept, items);
    if (changedCount) {
        // The other cells that share a changed component follow it, one update each.
        const int entries = map->visual->ColormapEntries;
        for (int i = 0; i < entries; i++) {
            const ColorEntryRec &cell = map->redCells[i];
            if (!cell.isShared) continue;
            bool stored = false;
            for (int n = 0; n < kept && !stored; n++) stored = items[n].pixel == static_cast<Pixel>(i);
            if (stored) continue;
            CARD8 flags = 0;
            // A cell may point at several changed records; their channels are gathered first, so
            // that it needs a single update.
            for (int j = 0; j < changedCount; j++) {
                const SharedColorRec *mine = changed[j].channel == 0   ? cell.co.shared.red
                                             : changed[j].channel == 1 ? cell.co.shared.green
                                                                       : cell.co.shared.blue;
                if (mine == changed[j].rec) flags |= static_cast<CARD8>(1 << changed[j].channel);
            }
            if (!flags) continue;
            ColorItemRec item = {static_cast<CARD32>(i), cell.co.shared.red->value,
                                 cell.co.shared.green->value, cell.co.shared.blue->value, flags, 0};
            if (screen->StoreColorsProc) screen->StoreColorsProc(map, 1, &item);
        }
    }
    xrelease(changed);
    return result;
}
