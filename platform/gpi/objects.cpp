// The object tables and their handles, colour lookups, the drawing target of a space, the
// painters, and making and destroying the objects the other services ask for.
#include "gpi_internal.h"

#include <cmath>
#include <cstring>

namespace halo::gpi {

// Keeps the tables behind the object handles and works out, for a space, which pels it may paint
// and in which colours. The table set is allocated once and stays for the life of the process, and
// lookups return borrowed pointers into it. A painter takes a copy of the target that getTarget
// caches per space and sends its boxes to rasterBlit. The caches rely on serials, so code that
// changes colours or a region must call coloursChanged or touchRegion afterwards.
Tables &tables() {
    static Tables *t = new Tables;
    return *t;
}

// Needs ps->dc set beforehand, because the default background is the highest index at the device's
// depth: 1 for a mono bitmap, 255 at 8 bits.
void defaultAttrs(PS *ps) {
    uint8_t white = uint8_t((1u << (deviceBits(ps) == 1 ? 1 : deviceBits(ps))) - 1);
    for (Bundle *b : ps->Bundles()) {
        b->color = 0;
        b->backColor = white;
        b->mix = FM_OVERPAINT;
        b->backMix = BM_LEAVEALONE;
    }
    ps->lineType = LINETYPE_DEFAULT;
    ps->areaSet = LCID_DEFAULT;
    ps->areaSymbol = PATSYM_DEFAULT;
    ps->areaRef = {0, 0};
    ps->pos = {};
    ps->arc = {1, 1, 0, 0};
    double id[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(ps->m, id, sizeof id);
    ps->inArea = false;
    ps->figures.clear();
}

bool validMix(LONG m) {
    return m >= 0 && m <= 17 && m != 3;
}

const uint32_t kMono[2] = {0x000000, 0xFFFFFF};

ULONG newHandle() {
    return tables().next++;
}
Bitmap *findBitmap(HBITMAP h) {
    return findIn(tables().bitmaps, h);
}
// Two slots are tried before the table, so work that alternates between two spaces hits both. A
// third space pushes out the older entry. Handle 0 skips the slots because an emptied slot also
// holds 0.
PS *findPS(HPS h) {
    Tables &t = tables();
    auto &recent = t.recentSpaces;
    if (h && recent[0].first == h) return recent[0].second;
    if (h && recent[1].first == h) return recent[1].second;
    PS *ps = findIn(t.spaces, h);
    if (ps) {
        recent[1] = recent[0];
        recent[0] = {h, ps};
    }
    return ps;
}
DC *findDC(HDC h) {
    return findIn(tables().dcs, h);
}
RegionObj *findRegion(HRGN h) {
    return findIn(tables().regions, h);
}
Palette *findPalette(HPAL h) {
    return findIn(tables().palettes, h);
}

PS *checkPS(HPS h) {
    PS *ps = findPS(h);
    if (!ps) gfx::reportError(PMERR_INV_HPS, "invalid presentation-space handle");
    return ps;
}

int deviceBits(PS *ps) {
    if (ps->dc && ps->dc->kind == DCKind::Memory)
        return ps->bitmap ? ps->bitmap->bits : gfx::displayProfile().bits;
    return gfx::displayProfile().bits;
}

// The sources are tried in order, and an index past the end of one falls through to the next: with
// a colour table of 16 entries, index 20 goes on to the palette. The space may be null.
uint32_t indexToRGB(PS *ps, uint32_t index, int bits) {
    if (ps && !ps->rgbMode && index < ps->colorTable.size())
        return ps->colorTable[index] & 0xFFFFFF;
    if (ps && ps->palette && index < ps->palette->entries.size())
        return ps->palette->entries[index] & 0xFFFFFF;
    if (bits == 1) return kMono[index & 1];
    return gfx::defaultPalette()[index & 0xFF];
}

namespace {
uint32_t colourSerial = 1; // a space's table made at 0 was never made
} // namespace

// Has to follow a change to whatever indexToRGB reads from a space (mode, colour table, palette),
// or rgbTableOf goes on returning old colours. The serial is shared, so other spaces rebuild their
// tables too.
void coloursChanged() {
    colourSerial++;
}

// The result points into the space itself, and a later call with another depth overwrites the same
// entries. The space must not be null here.
const uint32_t *rgbTableOf(PS *ps, int bits) {
    PS::RGBTable &t = ps->rgbTable;
    const uint32_t display = gfx::displaySerial();
    if (t.colours != colourSerial || t.display != display || t.bits != bits) {
        for (uint32_t i = 0; i < 256; i++) t.rgb[i] = indexToRGB(ps, i, bits);
        t.colours = colourSerial;
        t.display = display;
        t.bits = bits;
    }
    return t.rgb;
}

namespace {
uint32_t dist(uint32_t a, uint32_t b) {
    int dr = int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF);
    int dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF);
    int db = int(a & 0xFF) - int(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}
} // namespace

// Nearest index of the space's colours (first on ties).
uint8_t nearestIndex(PS *ps, uint32_t rgb, int bits) {
    uint32_t n = 1u << bits, best = 0, bestD = UINT32_MAX;
    // The space's kept table: a bitmap load asks this for every colour of its header.
    const uint32_t *table = ps && bits <= 8 ? rgbTableOf(ps, bits) : nullptr;
    for (uint32_t i = 0; i < n; i++) {
        // Example with the mono pair: 0x808080 lies 3 * 128 * 128 = 49152 from black and 3 * 127 *
        // 127 = 48387 from white, so index 1 wins.
        uint32_t d = dist(table ? table[i] : indexToRGB(ps, i, bits), rgb);
        if (d < bestD) bestD = d, best = i;
        if (!d) break;
    }
    return uint8_t(best);
}

// The special negative values are settled before the mode is looked at, so they mean the same in
// RGB mode. A plain index is cut to the mask rather than refused: 300 under 0xFF becomes 44.
uint8_t colorIndex(PS *ps, LONG color, uint8_t mask) {
    int bits = deviceBits(ps);
    switch (color) {
        case -1:
            return 0; // black
        case -2:
            return mask; // white
        case -4:
            return mask; // all ones
        case -5:
            return 0; // all zeros
        default:
            break;
    }
    if (ps->rgbMode) return uint8_t(nearestIndex(ps, uint32_t(color), bits) & mask);
    return uint8_t(uint32_t(color) & mask);
}

// --------------------------------------------------------------------------------------
// Targets
// --------------------------------------------------------------------------------------
Region visibleDeviceRegion(PS *ps) {
    Region vis;
    if (!ps->dc) return vis;
    switch (ps->dc->kind) {
        case DCKind::Memory:
            if (ps->bitmap) vis = Region(Rect{0, 0, ps->bitmap->width, ps->bitmap->height});
            break;
        case DCKind::Screen:
            vis = Region(Rect{0, 0, gfx::displayProfile().width, gfx::displayProfile().height});
            break;
        case DCKind::Window: {
            int32_t x, y, cx, cy;
            Region v;
            if (gfx::queryWindowSurface(ps->dc->hwnd, &x, &y, &cx, &cy, &v)) vis = v;
            break;
        }
    }
    if (ps->clip) vis = vis.Intersect(ps->clip->region);
    return vis;
}

namespace {
uint32_t g_regionStamp = 0;
} // namespace

// Must follow each change to a region's rectangles: the handle stays the same, so without a new
// stamp getTarget would keep the old clip list. In the key, stamp 0 goes with having no clip.
void touchRegion(RegionObj *r) {
    r->stamp = ++g_regionStamp;
}

// What a space's target is computed from: its device, bitmap and clip region as they were,
// and for window and screen spaces the window's surface and the display.
struct TargetKey {
    ULONG dc = 0, bitmap = 0, clip = 0;
    uint32_t clipStamp = 0, surface = 0, display = 0;
    bool operator==(const TargetKey &) const = default;
};
struct PS::TargetCache {
    TargetKey key;
    Target target;
};

static bool computeTarget(PS *ps, Target *t);

const Target *getTarget(PS *ps) {
    TargetKey key;
    key.dc = ps->dc ? ps->dc->handle : 0;
    key.bitmap = ps->bitmap ? ps->bitmap->handle : 0;
    if (ps->clip) {
        key.clip = ps->clip->handle;
        key.clipStamp = ps->clip->stamp;
    }
    // A memory space does not depend on the display, so its serials stay 0 and a display change
    // costs it no rebuild.
    if (ps->dc && ps->dc->kind != DCKind::Memory) {
        key.display = gfx::displaySerial();
        if (ps->dc->kind == DCKind::Window) key.surface = gfx::windowSurfaceSerial(ps->dc->hwnd);
    }
    PS::TargetCache *c = ps->cache.get();
    // A new cache is computed without comparing keys, since its all-zero key would match a space
    // that has no device, bitmap or clip.
    if (!c || !(c->key == key)) {
        if (!c) {
            ps->cache = std::make_shared<PS::TargetCache>();
            c = ps->cache.get();
        }
        computeTarget(ps, &c->target);
        c->key = key;
    }
    return c->target.ok ? &c->target : nullptr;
}

// The copy shares the clip list with the cache. That is sound because a rebuild makes a new list
// instead of altering the old one, so a painter can go on using its copy.
bool getTarget(PS *ps, Target *t) {
    const Target *c = getTarget(ps);
    if (!c) {
        *t = Target{};
        return false;
    }
    *t = *c;
    return true;
}

static bool computeTarget(PS *ps, Target *t) {
    *t = Target{};
    t->clip = std::make_shared<ClipList>();
    if (!ps->dc) return false;
    Region vis;
    switch (ps->dc->kind) {
        case DCKind::Memory:
            if (!ps->bitmap) return false;
            t->surf = ps->bitmap->surf;
            t->bounds = Rect{0, 0, ps->bitmap->width, ps->bitmap->height};
            t->mask = uint8_t((1u << ps->bitmap->bits) - 1);
            vis = Region(t->bounds);
            break;
        case DCKind::Screen:
        case DCKind::Window: {
            const gfx::DisplayProfile &d = gfx::displayProfile();
            t->surf =
                Surface{gfx::framebufferBase(), gfx::framebufferStride(), d.width, d.height, 8,
                        gfx::depthMask()};
            t->mask = gfx::depthMask();
            t->screen = true;
            if (ps->dc->kind == DCKind::Screen) {
                t->bounds = Rect{0, 0, d.width, d.height};
                vis = Region(t->bounds);
            } else {
                int32_t cx, cy;
                if (!gfx::queryWindowSurface(ps->dc->hwnd, &t->ox, &t->oy, &cx, &cy, &vis))
                    return false;
                t->bounds = Rect{0, 0, cx, cy};
            }
            break;
        }
    }
    // Both regions are still relative to the device's origin, so they have to be intersected
    // before the shift to surface coordinates. For a window at x 100, a clip from 0 to 50 ends up
    // as 100 to 150.
    if (ps->clip) vis = vis.Intersect(ps->clip->region);
    vis.Offset(t->ox, t->oy);
    Rect sb{0, 0, t->surf.width, t->surf.height};
    auto clip = std::make_shared<ClipList>();
    clip->rects.reserve(vis.Rects().size());
    for (const Rect &r : vis.Rects()) {
        Rect c = intersect(r, sb);
        if (!c.Empty()) clip->rects.push_back(c);
    }
    clip->Index();
    t->clip = std::move(clip);
    t->ok = true;
    return true;
}

void damage(const Target &t, const Rect &r) {
    if (t.screen) gfx::noteDamage(r);
}

// --------------------------------------------------------------------------------------
// Painters
// --------------------------------------------------------------------------------------
bool areaPattern(PS *ps, const Target &t, Pattern *pat, Surface *) {
    uint8_t fg = colorIndex(ps, ps->area.color, t.mask);
    uint8_t bg = colorIndex(ps, ps->area.backColor, t.mask);
    *pat = Pattern{};
    pat->value = fg;
    if (ps->areaSet != LCID_DEFAULT) {
        auto it = ps->setIds.find(ps->areaSet);
        if (it != ps->setIds.end() && it->second) {
            Bitmap *b = it->second;
            pat->kind = b->bits == 1 ? Pattern::Mono : Pattern::Deep;
            pat->bits = &b->surf;
            pat->fg = fg;
            pat->bg = bg;
            // Only the phase matters: reduced, far reference points cannot overflow.
            auto phase = [](int64_t ref, int32_t size) { return int32_t(ref % size); };
            // The pattern moves with the window, so the offset is added before the reduction:
            // reference 10 with ox 100 and width 8 gives 110 % 8 = 6. A negative sum gives a
            // negative phase.
            pat->refX = phase(int64_t(ps->areaRef.x) + t.ox, b->width);
            pat->refY = phase(int64_t(ps->areaRef.y) + t.oy, b->height);
            return true;
        }
    }
    if (ps->areaSymbol == PATSYM_NOSHADE || ps->areaSymbol == PATSYM_BLANK) pat->value = bg;
    return true;
}

void SpanPainter::Span(int32_t x, int32_t y, int32_t w) {
    Box(x, y, w, 1);
}

// Takes coordinates of the space and adds the target's offset itself. Collected rows are stored
// without that offset, so they can go through a painter later without being shifted twice.
void SpanPainter::Box(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!ok || w <= 0 || h <= 0) return;
    if (collect) {
        for (int32_t k = 0; k < h; k++) collect->push_back({x, y + k, w});
        return;
    }
    Rect r{x + t.ox, y + t.oy, x + t.ox + w, y + t.oy + h};
    // The mono pattern acts as a mask here: the first pass paints the foreground through it, the
    // second the background through its complement. A pass that would leave the destination
    // unchanged is skipped.
    if (twoPass) {
        Source src;
        src.solid = true;
        src.value = fgValue;
        if (ropFg != kRopDestination) rasterBlit(t.surf, r, *t.clip, &src, &pat, uint8_t(ropFg));
        src.value = bgValue;
        if (ropBg != kRopDestination) rasterBlit(t.surf, r, *t.clip, &src, &pat, uint8_t(ropBg));
    } else {
        rasterBlit(t.surf, r, *t.clip, nullptr, &pat, uint8_t(rop));
    }
    damage(t, r);
}

SpanPainter linePainter(PS *ps) {
    SpanPainter sp;
    sp.ps = ps;
    if (!getTarget(ps, &sp.t)) return sp;
    sp.pat.value = colorIndex(ps, ps->line.color, sp.t.mask);
    int rop = mixToRop(ps->line.mix);
    sp.rop = rop < 0 ? ROP_PATCOPY : rop;
    sp.ok = ps->lineType != LINETYPE_INVISIBLE;
    return sp;
}

// p ? mix(s, d) : d, or with back set p ? d : mix(s, d): a mix applied through a mask.
int maskedMixRop(LONG mix, bool back) {
    int m = mixToRop(mix);
    if (m < 0) m = ROP_PATCOPY;
    int rop = 0;
    for (int idx = 0; idx < 8; idx++) {
        int p = idx >> 2 & 1, s = idx >> 1 & 1, d = idx & 1;
        // The colour is the pattern operand in mixToRop's result, so bit 4 * s + d holds the
        // outcome for source bit 0. A mix of 0xF0 means f = s, which gives 0xCA for the front and
        // 0xAC for the back. A mix that keeps d gives 0xAA for both.
        int f = (m >> (4 * s + d)) & 1;
        int bit = back ? (p ? d : f) : (p ? f : d);
        rop |= bit << idx;
    }
    return rop;
}

SpanPainter areaPainter(PS *ps) {
    SpanPainter sp;
    sp.ps = ps;
    if (!getTarget(ps, &sp.t)) return sp;
    areaPattern(ps, sp.t, &sp.pat, nullptr);
    int rop = mixToRop(ps->area.mix);
    sp.rop = rop < 0 ? ROP_PATCOPY : rop;
    // The colours move to fgValue and bgValue, to be passed as solid sources, before the pattern's
    // own pair is overwritten. All ones and all zeros make each bit of a pel take the same side of
    // the mask.
    if (sp.pat.kind == Pattern::Mono) {
        sp.twoPass = true;
        sp.fgValue = sp.pat.fg;
        sp.bgValue = sp.pat.bg;
        sp.pat.fg = 0xFF;
        sp.pat.bg = 0x00;
        sp.ropFg = maskedMixRop(ps->area.mix, false);
        sp.ropBg = maskedMixRop(ps->area.backMix, true);
    }
    sp.ok = true;
    return sp;
}

// --------------------------------------------------------------------------------------
// Device contexts and spaces
// --------------------------------------------------------------------------------------
DC *newDC(DCKind kind, HWND hwnd) {
    auto dc = std::make_unique<DC>();
    dc->handle = newHandle();
    dc->kind = kind;
    dc->hwnd = hwnd;
    DC *p = dc.get();
    tables().dcs[p->handle] = std::move(dc);
    return p;
}

// The first space on a DC becomes its ps; later ones use the DC without replacing it. The defaults
// come last because they ask for the depth of ps->dc. The table owns the space, and the returned
// pointer is borrowed.
PS *newPS(DC *dc, ULONG options) {
    auto ps = std::make_unique<PS>();
    ps->handle = newHandle();
    ps->dc = dc;
    ps->micro = (options & GPIT_MICRO) != 0;
    PS *p = ps.get();
    tables().spaces[p->handle] = std::move(ps);
    if (dc && !dc->ps) dc->ps = p;
    defaultAttrs(p);
    return p;
}

// Links to the space are undone before its table entry, which owns it, is erased. Its clip region
// is deleted with it, while bitmaps and palettes are merely released. A space left in recentSpaces
// would let findPS return a freed pointer for the old handle.
void destroyPSObject(PS *ps) {
    if (ps->bitmap) ps->bitmap->selectedIn = nullptr;
    for (auto &kv : ps->setIds) kv.second->setIdRefs--;
    if (ps->clip) {
        ps->clip->clipOf = nullptr;
        tables().regions.erase(ps->clip->handle);
    }
    if (ps->palette) {
        auto &v = ps->palette->selectedIn;
        v.erase(std::remove(v.begin(), v.end(), ps), v.end());
    }
    if (ps->dc && ps->dc->ps == ps) ps->dc->ps = nullptr;
    for (auto &r : tables().recentSpaces)
        if (r.second == ps) r = {};
    tables().spaces.erase(ps->handle);
}

DC *createDCObject(DCKind kind, HWND hwnd) {
    return newDC(kind, hwnd);
}
PS *createPSObject(DC *dc) {
    return newPS(dc, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
}

RegionObj *createRegionObject(const Region &r) {
    auto o = std::make_unique<RegionObj>();
    o->handle = newHandle();
    o->region = r;
    touchRegion(o.get());
    RegionObj *p = o.get();
    tables().regions[p->handle] = std::move(o);
    return p;
}
// The space's clip pointer is not cleared here, so the region must no longer be the clip of a
// space when this is called.
void deleteRegionObject(RegionObj *r) {
    tables().regions.erase(r->handle);
}

int32_t bitmapCount() {
    return int32_t(tables().bitmaps.size());
}
void setBitmapLimitValue(int32_t n) {
    tables().bitmapLimit = n;
}

Bitmap *createBitmapObject(int32_t w, int32_t h, int bits) {
    BITMAPINFOHEADER2 hdr{};
    hdr.cbFix = 64;
    hdr.cx = ULONG(w);
    hdr.cy = ULONG(h);
    hdr.cPlanes = 1;
    hdr.cBitCount = USHORT(bits);
    // A bitmap needs no space of its own; a scratch one makes the call complete.
    static PS *scratch = nullptr;
    // Made at the first call and kept from then on, because GpiCreateBitmap is given a space
    // handle.
    if (!scratch) scratch = newPS(newDC(DCKind::Memory, 0), 0);
    HBITMAP hb = GpiCreateBitmap(scratch->handle, &hdr, 0, nullptr, nullptr);
    return hb ? findBitmap(hb) : nullptr;
}

} // namespace halo::gpi
