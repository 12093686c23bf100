// Colour tables and palettes.
#include "gpi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace halo::gpi;
using halo::gfx::Lock;
using halo::gfx::reportError;

extern "C" {

// Reads and changes the colours a space draws with, in two separate forms: a logical table kept on
// the space itself (colorTable, or plain RGB values while rgbMode is set) and palettes reached
// through handles. Every entry point takes the Lock first and checks its handles before it touches
// state. Calls that change a table, a palette or a selection report it through coloursChanged().
// The physical palette is written when a table or palette is realized, and again when a realized
// one is edited; GpiUnrealizeColorTable restores the default one.
LONG APIENTRY GpiQueryRealColors(HPS hps, ULONG flOptions, LONG lStart, LONG lCount,
                                 PLONG alColors) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ALTERROR;
    if (lStart < 0 || lCount < 0 || (lCount && !alColors))
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid colour range", GPI_ALTERROR);
    int bits = deviceBits(ps);
    // The number of indexes the device has, so 4 bits give 16. A start at or past it returns 0
    // colours, not an error.
    LONG n = 1L << bits;
    const uint32_t *phys = halo::gfx::physicalPalette();
    LONG given = 0;
    bool index = flOptions & LCOLOPT_INDEX;
    for (LONG i = lStart; i < n && given < lCount; i++) {
        uint32_t rgb = bits == 1 ? kMono[i] : phys[i];
        if (index) {
            // With LCOLOPT_INDEX a colour takes two elements, its index and then its RGB value. A
            // pair is not split: an lCount of 5 yields two pairs and the result 4.
            if (given + 2 > lCount) break;
            alColors[given++] = i;
        }
        alColors[given++] = LONG(rgb);
    }
    return given;
}

// Edits the logical table in place, so without LCOL_RESET the entries a call does not name keep
// their values in the indexed formats. A null table with a nonzero count passes for LCOLF_RGB
// alone, which reads no entries.
BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart,
                                     LONG lCount, PLONG alTable) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (lStart < 0 || lCount < 0 || (lCount && !alTable && lFormat != LCOLF_RGB))
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid colour table", FALSE);
    int bits = deviceBits(ps);
    uint32_t n = 1u << bits;
    coloursChanged();
    if (flOptions & LCOL_RESET) {
        ps->colorTable.clear();
        ps->rgbMode = false;
    }
    switch (lFormat) {
        // In RGB mode the table stays empty, which also keeps the palette write at the end of this
        // function from running.
        case LCOLF_RGB:
            ps->rgbMode = true;
            ps->colorTable.clear();
            break;
        case LCOLF_CONSECRGB:
        case LCOLF_PALETTE:
        case LCOLF_DEFAULT: {
            ps->rgbMode = false;
            // The first edit fills all n entries, so that the partial writes below land on
            // existing elements.
            if (ps->colorTable.empty())
                for (uint32_t i = 0; i < n; i++)
                    ps->colorTable.push_back(indexToRGB(nullptr, i, bits));
            // The 64-bit sum cannot overflow, and entries past the device's colours are dropped.
            // With 16 colours, a start of 14 and a count of 5, entries 14 and 15 are set and three
            // are ignored.
            for (LONG i = 0; i < lCount && int64_t(lStart) + i < n; i++)
                ps->colorTable[size_t(lStart + i)] = uint32_t(alTable[i]) & 0xFFFFFF;
            break;
        }
        case LCOLF_INDRGB: {
            ps->rgbMode = false;
            if (ps->colorTable.empty())
                for (uint32_t i = 0; i < n; i++)
                    ps->colorTable.push_back(indexToRGB(nullptr, i, bits));
            // The array holds index and colour pairs. An odd last element is ignored, and a pair
            // whose index is out of range is skipped without failing the call.
            for (LONG i = 0; i + 1 < lCount; i += 2)
                if (alTable[i] >= 0 && uint32_t(alTable[i]) < n)
                    ps->colorTable[size_t(alTable[i])] = uint32_t(alTable[i + 1]) & 0xFFFFFF;
            break;
        }
        default:
            return fail<BOOL>(PMERR_INV_PARAMETER, "invalid colour-table format", FALSE);
    }
    // Replaced on each successful call, so a later edit without LCOL_REALIZABLE makes
    // GpiRealizeColorTable refuse the table.
    ps->realizable = (flOptions & LCOL_REALIZABLE) != 0;
    // A table that is already realized is sent again, so the display follows the edit. Memory
    // devices do not touch the physical palette.
    if (ps->realized && ps->dc && ps->dc->kind != DCKind::Memory && !ps->colorTable.empty())
        halo::gfx::setPhysicalPalette(0, uint32_t(ps->colorTable.size()), ps->colorTable.data());
    return TRUE;
}

LONG APIENTRY GpiQueryLogColorTable(HPS hps, ULONG flOptions, LONG lStart, LONG lCount,
                                    PLONG alArray) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return QLCT_ERROR;
    // Tested before the range, so a space in RGB mode answers QLCT_RGB even for a bad range or
    // array.
    if (ps->rgbMode) return QLCT_RGB;
    if (lStart < 0 || lCount < 0 || (lCount && !alArray))
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid colour range", QLCT_ERROR);
    int bits = deviceBits(ps);
    LONG n = 1L << bits, given = 0;
    bool index = flOptions & LCOLOPT_INDEX;
    for (LONG i = lStart; i < n && given < lCount; i++) {
        if (index) {
            if (given + 2 > lCount) break;
            alArray[given++] = i;
        }
        // Goes through indexToRGB because colorTable is empty until the first indexed edit.
        alArray[given++] = LONG(indexToRGB(ps, uint32_t(i), bits));
    }
    return given;
}

BOOL APIENTRY GpiRealizeColorTable(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!halo::gfx::displayProfile().colorTables)
        return fail<BOOL>(PMERR_INV_PARAMETER, "the display cannot realise colour tables", FALSE);
    // Needs a table whose latest GpiCreateLogColorTable call carried LCOL_REALIZABLE.
    if (ps->rgbMode || !ps->realizable)
        return fail<BOOL>(PMERR_INV_COLOR_ATTR, "the colour table is not realizable", FALSE);
    // Set even if nothing can be loaded yet. With an empty table, the next indexed edit then sends
    // its colours to the display.
    ps->realized = true;
    if (ps->dc && ps->dc->kind != DCKind::Memory && !ps->colorTable.empty())
        halo::gfx::setPhysicalPalette(0, uint32_t(ps->colorTable.size()), ps->colorTable.data());
    return TRUE;
}

BOOL APIENTRY GpiUnrealizeColorTable(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    // The default palette comes back only if this space had realized its table on a device other
    // than memory. The flag is dropped in either case, so a second call restores nothing.
    if (ps->realized && ps->dc && ps->dc->kind != DCKind::Memory)
        halo::gfx::restoreDefaultPalette();
    ps->realized = false;
    return TRUE;
}

// ------------------------------------------------------------------------------------------
// Palettes
// ------------------------------------------------------------------------------------------
HPAL APIENTRY GpiCreatePalette(HAB, ULONG flOptions, ULONG ulFormat, ULONG ulCount,
                               PULONG aulTable) {
    Lock lock;
    if (ulFormat != LCOLF_CONSECRGB || ulCount == 0 || ulCount > 256 || !aulTable)
        return fail<HPAL>(PMERR_INV_PARAMETER, "invalid palette", 0);
    auto p = std::make_unique<Palette>();
    p->handle = newHandle();
    p->options = flOptions;
    // The entries are copied with their top byte, unlike those of the logical table, because
    // showPalette tests flags in it.
    p->entries.assign(aulTable, aulTable + ulCount);
    // Read before the move, which leaves p null.
    HPAL h = p->handle;
    tables().palettes[h] = std::move(p);
    return h;
}

BOOL APIENTRY GpiDeletePalette(HPAL hpal) {
    Lock lock;
    Palette *p = findPalette(hpal);
    if (!p) return fail<BOOL>(PMERR_INV_HPAL, "invalid palette handle", FALSE);
    // Spaces hold plain pointers to their palette, so deleting a selected one would leave them
    // dangling.
    if (!p->selectedIn.empty()) return fail<BOOL>(PMERR_INV_HPAL, "palette is selected", FALSE);
    tables().palettes.erase(hpal);
    return TRUE;
}

HPAL APIENTRY GpiSelectPalette(HPS hps, HPAL hpal) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return PAL_ERROR;
    Palette *p = nullptr;
    // A zero handle deselects. A bad handle returns here, before the old selection has been
    // touched.
    if (hpal) {
        p = findPalette(hpal);
        if (!p) return fail<HPAL>(PMERR_INV_HPAL, "invalid palette handle", PAL_ERROR);
    }
    HPAL old = ps->palette ? ps->palette->handle : 0;
    if (ps->palette) {
        // Taking the space out of the old list before adding it to the new one keeps a single
        // entry per space, also when the same palette is selected again.
        auto &v = ps->palette->selectedIn;
        v.erase(std::remove(v.begin(), v.end(), ps), v.end());
    }
    ps->palette = p;
    if (p) p->selectedIn.push_back(ps);
    coloursChanged();
    return old;
}

HPAL APIENTRY GpiQueryPalette(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return PAL_ERROR;
    return ps->palette ? ps->palette->handle : 0;
}

LONG APIENTRY GpiQueryPaletteInfo(HPAL hpal, HPS hps, ULONG, ULONG ulStart, ULONG ulCount,
                                  PULONG aulArray) {
    Lock lock;
    Palette *p = nullptr;
    // A zero palette handle means the one selected in hps; hps is not checked otherwise.
    if (hpal) {
        p = findPalette(hpal);
        if (!p) return fail<LONG>(PMERR_INV_HPAL, "invalid palette handle", LONG(PAL_ERROR));
    } else {
        PS *ps = checkPS(hps);
        if (!ps) return LONG(PAL_ERROR);
        p = ps->palette;
        if (!p) return fail<LONG>(PMERR_INV_HPAL, "no palette selected", LONG(PAL_ERROR));
    }
    if (ulCount && !aulArray) return fail<LONG>(PMERR_INV_PARAMETER, "no array", LONG(PAL_ERROR));
    // A count of zero asks for the number of entries and ignores ulStart.
    if (ulCount == 0) return LONG(p->entries.size());
    LONG given = 0;
    // A range past the end is cut short: 16 entries, start 14 and count 10 return 2.
    for (ULONG i = ulStart; i < p->entries.size() && ULONG(given) < ulCount; i++)
        aulArray[given++] = p->entries[i];
    return given;
}

namespace {
// Writes palette entries to the physical slots of the same index. Both callers have checked that
// start + count is at most 256, so the sum cannot wrap.
void showPalette(Palette *p, ULONG start, ULONG count) {
    std::vector<uint32_t> rgb;
    for (ULONG i = start; i < start + count && i < p->entries.size(); i++) {
        uint32_t e = p->entries[i];
        // The slot of a PC_EXPLICIT entry keeps the colour it has.
        if ((e >> 24) & PC_EXPLICIT) continue;
        halo::gfx::setPhysicalPalette(i, 1, &e);
    }
}
} // namespace

BOOL APIENTRY GpiSetPaletteEntries(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount,
                                   PULONG aulTable) {
    Lock lock;
    Palette *p = findPalette(hpal);
    if (!p) return fail<BOOL>(PMERR_INV_HPAL, "invalid palette handle", FALSE);
    // Written as a subtraction because ulStart + ulCount could wrap around. The test of ulStart
    // comes first and keeps 256 - ulStart at 1 or more; a start of 250 allows 6 entries.
    if (ulFormat != LCOLF_CONSECRGB || (ulCount && !aulTable) || ulStart > 255 ||
        ulCount > 256 - ulStart)
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid palette entries", FALSE);
    // Grows the palette when needed and fills any gap with zeros: 16 entries, start 20 and count 2
    // give 22 entries, with 16 to 19 zero.
    if (p->entries.size() < ulStart + ulCount) p->entries.resize(ulStart + ulCount);
    for (ULONG i = 0; i < ulCount; i++) p->entries[ulStart + i] = aulTable[i];
    coloursChanged();
    if (p->realized) showPalette(p, ulStart, ulCount);
    return TRUE;
}

// Stores entries under the same rules as GpiSetPaletteEntries, but shows them whether or not the
// palette was realized. It leaves the palette marked as realized, so later GpiSetPaletteEntries
// calls reach the display too.
LONG APIENTRY GpiAnimatePalette(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount,
                                PULONG aulTable) {
    Lock lock;
    Palette *p = findPalette(hpal);
    if (!p) return fail<LONG>(PMERR_INV_HPAL, "invalid palette handle", LONG(PAL_ERROR));
    if (ulFormat != LCOLF_CONSECRGB || (ulCount && !aulTable) || ulStart > 255 ||
        ulCount > 256 - ulStart)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid palette entries", LONG(PAL_ERROR));
    if (p->entries.size() < ulStart + ulCount) p->entries.resize(ulStart + ulCount);
    for (ULONG i = 0; i < ulCount; i++) p->entries[ulStart + i] = aulTable[i];
    coloursChanged();
    // The displayed colours change at once.
    p->realized = true;
    showPalette(p, ulStart, ulCount);
    return LONG(ulCount);
}

} // extern "C"
