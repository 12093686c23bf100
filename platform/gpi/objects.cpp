// Handles, device contexts, presentation spaces, attributes, bitmaps as objects, colour
// tables and palettes.
#include "gpi_internal.h"

#include <cmath>
#include <cstring>

namespace halo::gpi {

namespace {

struct Tables {
    ULONG next = 0x1000;
    std::map<ULONG, std::unique_ptr<DC>> dcs;
    std::map<ULONG, std::unique_ptr<PS>> spaces;
    std::map<ULONG, std::unique_ptr<Bitmap>> bitmaps;
    std::map<ULONG, std::unique_ptr<RegionObj>> regions;
    std::map<ULONG, std::unique_ptr<Palette>> palettes;
    int32_t bitmapLimit = 0;
};
Tables &T() {
    static Tables *t = new Tables;
    return *t;
}

template <class M> auto Find(M &m, ULONG h) -> decltype(m.begin()->second.get()) {
    auto it = m.find(h);
    return it == m.end() ? nullptr : it->second.get();
}

void DefaultAttrs(PS *ps) {
    uint8_t white = uint8_t((1u << (DeviceBits(ps) == 1 ? 1 : DeviceBits(ps))) - 1);
    for (Bundle *b : {&ps->line, &ps->chr, &ps->area, &ps->image, &ps->marker}) {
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

bool ValidMix(LONG m) {
    return m >= 0 && m <= 17 && m != 3;
}

const uint32_t kMono[2] = {0x000000, 0xFFFFFF};

} // namespace

ULONG NewHandle() {
    return T().next++;
}
Bitmap *FindBitmap(HBITMAP h) {
    return Find(T().bitmaps, h);
}
PS *FindPS(HPS h) {
    return Find(T().spaces, h);
}
DC *FindDC(HDC h) {
    return Find(T().dcs, h);
}
RegionObj *FindRegion(HRGN h) {
    return Find(T().regions, h);
}
Palette *FindPalette(HPAL h) {
    return Find(T().palettes, h);
}

PS *CheckPS(HPS h) {
    PS *ps = FindPS(h);
    if (!ps) gfx::ReportError(PMERR_INV_HPS, "invalid presentation-space handle");
    return ps;
}

int DeviceBits(PS *ps) {
    if (ps->dc && ps->dc->kind == DCKind::Memory)
        return ps->bitmap ? ps->bitmap->bits : gfx::Display().bits;
    return gfx::Display().bits;
}

uint32_t IndexToRGB(PS *ps, uint32_t index, int bits) {
    if (ps && !ps->rgbMode && index < ps->colorTable.size())
        return ps->colorTable[index] & 0xFFFFFF;
    if (ps && ps->palette && index < ps->palette->entries.size())
        return ps->palette->entries[index] & 0xFFFFFF;
    if (bits == 1) return kMono[index & 1];
    return gfx::DefaultPalette()[index & 0xFF];
}

namespace {
uint32_t colourSerial = 1; // a space's table made at 0 was never made
} // namespace

void ColoursChanged() {
    colourSerial++;
}

const uint32_t *RGBTableOf(PS *ps, int bits) {
    PS::RGBTable &t = ps->rgbTable;
    const uint32_t display = gfx::DisplaySerial();
    if (t.colours != colourSerial || t.display != display || t.bits != bits) {
        for (uint32_t i = 0; i < 256; i++) t.rgb[i] = IndexToRGB(ps, i, bits);
        t.colours = colourSerial;
        t.display = display;
        t.bits = bits;
    }
    return t.rgb;
}

namespace {
uint32_t Dist(uint32_t a, uint32_t b) {
    int dr = int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF);
    int dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF);
    int db = int(a & 0xFF) - int(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}
} // namespace

// Nearest index of the space's colours (first on ties).
uint8_t NearestIndex(PS *ps, uint32_t rgb, int bits) {
    uint32_t n = 1u << bits, best = 0, bestD = UINT32_MAX;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t d = Dist(IndexToRGB(ps, i, bits), rgb);
        if (d < bestD) bestD = d, best = i;
        if (!d) break;
    }
    return uint8_t(best);
}

uint8_t ColorIndex(PS *ps, LONG color, uint8_t mask) {
    int bits = DeviceBits(ps);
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
    if (ps->rgbMode) return uint8_t(NearestIndex(ps, uint32_t(color), bits) & mask);
    return uint8_t(uint32_t(color) & mask);
}

// --------------------------------------------------------------------------------------
// Targets
// --------------------------------------------------------------------------------------
Region VisibleDeviceRegion(PS *ps) {
    Region vis;
    if (!ps->dc) return vis;
    switch (ps->dc->kind) {
        case DCKind::Memory:
            if (ps->bitmap) vis = Region(Rect{0, 0, ps->bitmap->width, ps->bitmap->height});
            break;
        case DCKind::Screen:
            vis = Region(Rect{0, 0, gfx::Display().width, gfx::Display().height});
            break;
        case DCKind::Window: {
            int32_t x, y, cx, cy;
            Region v;
            if (gfx::QueryWindowSurface(ps->dc->hwnd, &x, &y, &cx, &cy, &v)) vis = v;
            break;
        }
    }
    if (ps->clip) vis = vis.Intersect(ps->clip->region);
    return vis;
}

namespace {
uint32_t g_regionStamp = 0;
} // namespace

void TouchRegion(RegionObj *r) {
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

static bool ComputeTarget(PS *ps, Target *t);

const Target *GetTarget(PS *ps) {
    TargetKey key;
    key.dc = ps->dc ? ps->dc->handle : 0;
    key.bitmap = ps->bitmap ? ps->bitmap->handle : 0;
    if (ps->clip) {
        key.clip = ps->clip->handle;
        key.clipStamp = ps->clip->stamp;
    }
    if (ps->dc && ps->dc->kind != DCKind::Memory) {
        key.display = gfx::DisplaySerial();
        if (ps->dc->kind == DCKind::Window) key.surface = gfx::WindowSurfaceSerial(ps->dc->hwnd);
    }
    PS::TargetCache *c = ps->cache.get();
    if (!c || !(c->key == key)) {
        if (!c) {
            ps->cache = std::make_shared<PS::TargetCache>();
            c = ps->cache.get();
        }
        ComputeTarget(ps, &c->target);
        c->key = key;
    }
    return c->target.ok ? &c->target : nullptr;
}

bool GetTarget(PS *ps, Target *t) {
    const Target *c = GetTarget(ps);
    if (!c) {
        *t = Target{};
        return false;
    }
    *t = *c;
    return true;
}

static bool ComputeTarget(PS *ps, Target *t) {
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
            const gfx::DisplayProfile &d = gfx::Display();
            t->surf =
                Surface{gfx::FramebufferBase(), gfx::FramebufferStride(), d.width, d.height, 8,
                        gfx::DepthMask()};
            t->mask = gfx::DepthMask();
            t->screen = true;
            if (ps->dc->kind == DCKind::Screen) {
                t->bounds = Rect{0, 0, d.width, d.height};
                vis = Region(t->bounds);
            } else {
                int32_t cx, cy;
                if (!gfx::QueryWindowSurface(ps->dc->hwnd, &t->ox, &t->oy, &cx, &cy, &vis))
                    return false;
                t->bounds = Rect{0, 0, cx, cy};
            }
            break;
        }
    }
    if (ps->clip) vis = vis.Intersect(ps->clip->region);
    vis.Offset(t->ox, t->oy);
    Rect sb{0, 0, t->surf.width, t->surf.height};
    auto clip = std::make_shared<ClipList>();
    clip->rects.reserve(vis.Rects().size());
    for (const Rect &r : vis.Rects()) {
        Rect c = Intersect(r, sb);
        if (!c.Empty()) clip->rects.push_back(c);
    }
    clip->Index();
    t->clip = std::move(clip);
    t->ok = true;
    return true;
}

void Damage(const Target &t, const Rect &r) {
    if (t.screen) gfx::NoteDamage(r);
}

// --------------------------------------------------------------------------------------
// Painters
// --------------------------------------------------------------------------------------
bool AreaPattern(PS *ps, const Target &t, Pattern *pat, Surface *) {
    uint8_t fg = ColorIndex(ps, ps->area.color, t.mask);
    uint8_t bg = ColorIndex(ps, ps->area.backColor, t.mask);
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

void SpanPainter::Box(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!ok || w <= 0 || h <= 0) return;
    if (collect) {
        for (int32_t k = 0; k < h; k++) collect->push_back({x, y + k, w});
        return;
    }
    Rect r{x + t.ox, y + t.oy, x + t.ox + w, y + t.oy + h};
    if (twoPass) {
        Source src;
        src.solid = true;
        src.value = fgValue;
        if (ropFg != RopDestination) RasterBlit(t.surf, r, *t.clip, &src, &pat, uint8_t(ropFg));
        src.value = bgValue;
        if (ropBg != RopDestination) RasterBlit(t.surf, r, *t.clip, &src, &pat, uint8_t(ropBg));
    } else {
        RasterBlit(t.surf, r, *t.clip, nullptr, &pat, uint8_t(rop));
    }
    Damage(t, r);
}

SpanPainter LinePainter(PS *ps) {
    SpanPainter sp;
    sp.ps = ps;
    if (!GetTarget(ps, &sp.t)) return sp;
    sp.pat.value = ColorIndex(ps, ps->line.color, sp.t.mask);
    int rop = MixToRop(ps->line.mix);
    sp.rop = rop < 0 ? ROP_PATCOPY : rop;
    sp.ok = ps->lineType != LINETYPE_INVISIBLE;
    return sp;
}

// p ? mix(s, d) : d, or with back set p ? d : mix(s, d): a mix applied through a mask.
int MaskedMixRop(LONG mix, bool back) {
    int m = MixToRop(mix);
    if (m < 0) m = ROP_PATCOPY;
    int rop = 0;
    for (int idx = 0; idx < 8; idx++) {
        int p = idx >> 2 & 1, s = idx >> 1 & 1, d = idx & 1;
        int f = (m >> (4 * s + d)) & 1;
        int bit = back ? (p ? d : f) : (p ? f : d);
        rop |= bit << idx;
    }
    return rop;
}

SpanPainter AreaPainter(PS *ps) {
    SpanPainter sp;
    sp.ps = ps;
    if (!GetTarget(ps, &sp.t)) return sp;
    AreaPattern(ps, sp.t, &sp.pat, nullptr);
    int rop = MixToRop(ps->area.mix);
    sp.rop = rop < 0 ? ROP_PATCOPY : rop;
    if (sp.pat.kind == Pattern::Mono) {
        sp.twoPass = true;
        sp.fgValue = sp.pat.fg;
        sp.bgValue = sp.pat.bg;
        sp.pat.fg = 0xFF;
        sp.pat.bg = 0x00;
        sp.ropFg = MaskedMixRop(ps->area.mix, false);
        sp.ropBg = MaskedMixRop(ps->area.backMix, true);
    }
    sp.ok = true;
    return sp;
}

// --------------------------------------------------------------------------------------
// Device contexts and spaces
// --------------------------------------------------------------------------------------
DC *NewDC(DCKind kind, HWND hwnd) {
    auto dc = std::make_unique<DC>();
    dc->handle = NewHandle();
    dc->kind = kind;
    dc->hwnd = hwnd;
    DC *p = dc.get();
    T().dcs[p->handle] = std::move(dc);
    return p;
}

PS *NewPS(DC *dc, ULONG options) {
    auto ps = std::make_unique<PS>();
    ps->handle = NewHandle();
    ps->dc = dc;
    ps->micro = (options & GPIT_MICRO) != 0;
    PS *p = ps.get();
    T().spaces[p->handle] = std::move(ps);
    if (dc && !dc->ps) dc->ps = p;
    DefaultAttrs(p);
    return p;
}

void DestroyPSObject(PS *ps);

bool DeleteBitmapObject(Bitmap *b);

} // namespace halo::gpi

using namespace halo::gpi;
using halo::gfx::Lock;
using halo::gfx::ReportError;

extern "C" {

HDC APIENTRY DevOpenDC(HAB, LONG lType, PCSZ, LONG, PDEVOPENDATA, HDC) {
    Lock lock;
    if (lType != OD_MEMORY && lType != OD_INFO && lType != OD_DIRECT && lType != OD_QUEUED)
        return Fail<HDC>(PMERR_INV_PARAMETER, "unsupported device type", 0);
    // Only memory devices exist here; the others answer like the display and draw nothing.
    return NewDC(DCKind::Memory, 0)->handle;
}

HMF APIENTRY DevCloseDC(HDC hdc) {
    Lock lock;
    DC *dc = FindDC(hdc);
    if (!dc) return Fail<HMF>(PMERR_INV_HDC, "invalid device-context handle", DEV_ERROR);
    for (auto &kv : T().spaces)
        if (kv.second->dc == dc) kv.second->dc = nullptr;
    T().dcs.erase(hdc);
    return DEV_OK;
}

BOOL APIENTRY DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray) {
    Lock lock;
    if (!FindDC(hdc)) return Fail<BOOL>(PMERR_INV_HDC, "invalid device-context handle", FALSE);
    if (lStart < 0 || lCount < 0 || (lCount && !alArray))
        return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid capability range", FALSE);
    const halo::gfx::DisplayProfile &d = halo::gfx::Display();
    LONG ppm = LONG(std::lround(d.dpi * 10000.0 / 254.0));
    LONG caps[CAPS_COUNT] = {};
    caps[CAPS_FAMILY] = 0;
    caps[CAPS_IO_CAPS] = 2;
    caps[CAPS_TECHNOLOGY] = 2; // raster display
    caps[CAPS_DRIVER_VERSION] = 0x0300;
    caps[CAPS_HEIGHT] = d.height;
    caps[CAPS_WIDTH] = d.width;
    caps[CAPS_HEIGHT_IN_CHARS] = d.height / 16;
    caps[CAPS_WIDTH_IN_CHARS] = d.width / 8;
    caps[CAPS_VERTICAL_RESOLUTION] = ppm;
    caps[CAPS_HORIZONTAL_RESOLUTION] = ppm;
    caps[CAPS_CHAR_HEIGHT] = 16;
    caps[CAPS_CHAR_WIDTH] = 8;
    caps[CAPS_SMALL_CHAR_HEIGHT] = 12;
    caps[CAPS_SMALL_CHAR_WIDTH] = 6;
    const int32_t bits = halo::gfx::ReportedBits(d);
    caps[CAPS_COLORS] = bits >= 31 ? 0x7FFFFFFF : LONG(1L << bits);
    caps[CAPS_COLOR_PLANES] = 1;
    caps[CAPS_COLOR_BITCOUNT] = bits;
    caps[CAPS_COLOR_TABLE_SUPPORT] =
        CAPS_COLTABL_RGB_8 | CAPS_COLTABL_RGB_8_PLUS | (d.colorTables ? CAPS_COLTABL_REALIZE : 0);
    caps[CAPS_MOUSE_BUTTONS] = 3;
    caps[CAPS_FOREGROUND_MIX_SUPPORT] = 0x3FFF7;
    caps[CAPS_BACKGROUND_MIX_SUPPORT] = 0x3FFF7;
    caps[CAPS_WINDOW_BYTE_ALIGNMENT] = 1;
    caps[CAPS_BITMAP_FORMATS] = 4;
    caps[CAPS_RASTER_CAPS] = CAPS_RASTER_BITBLT | CAPS_RASTER_BITBLT_SCALING | CAPS_RASTER_SET_PEL;
    caps[CAPS_MARKER_HEIGHT] = 8;
    caps[CAPS_MARKER_WIDTH] = 8;
    caps[CAPS_GRAPHICS_SUBSET] = 3;
    caps[CAPS_GRAPHICS_VERSION] = 2;
    caps[CAPS_GRAPHICS_VECTOR_SUBSET] = 2;
    caps[CAPS_ADDITIONAL_GRAPHICS] = (d.colorPointers ? CAPS_COLOR_CURSOR_SUPPORT : 0) |
                                     (d.paletteManager ? CAPS_PALETTE_MANAGER : 0);
    caps[CAPS_PHYS_COLORS] = 1L << 24;
    caps[CAPS_COLOR_INDEX] = bits >= 31 ? 0x7FFFFFFF : LONG((1L << bits) - 1);
    caps[CAPS_GRAPHICS_CHAR_WIDTH] = 8;
    caps[CAPS_GRAPHICS_CHAR_HEIGHT] = 16;
    caps[CAPS_HORIZONTAL_FONT_RES] = d.dpi;
    caps[CAPS_VERTICAL_FONT_RES] = d.dpi;
    caps[CAPS_LINEWIDTH_THICK] = 1;
    for (LONG i = 0; i < lCount; i++) {
        int64_t at = int64_t(lStart) + i;
        alArray[i] = at < CAPS_COUNT ? caps[at] : 0;
    }
    return TRUE;
}

HPS APIENTRY GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions) {
    Lock lock;
    DC *dc = nullptr;
    if (hdc) {
        dc = FindDC(hdc);
        if (!dc) return Fail<HPS>(PMERR_INV_HDC, "invalid device-context handle", 0);
    }
    if ((flOptions & GPIA_ASSOC) && !dc)
        return Fail<HPS>(PMERR_INV_HDC, "an associated space needs a device context", 0);
    if ((flOptions & GPIT_MICRO) && !dc)
        return Fail<HPS>(PMERR_INV_HDC, "a micro space must be associated", 0);
    return NewPS(dc, flOptions)->handle;
}

BOOL APIENTRY GpiDestroyPS(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    DestroyPSObject(ps);
    return TRUE;
}

HDC APIENTRY GpiQueryDevice(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return HDC(0xFFFFFFFF);
    return ps->dc ? ps->dc->handle : 0;
}

BOOL APIENTRY GpiAssociate(HPS hps, HDC hdc) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (!hdc) {
        if (ps->bitmap) ps->bitmap->selectedIn = nullptr, ps->bitmap = nullptr;
        if (ps->dc && ps->dc->ps == ps) ps->dc->ps = nullptr;
        ps->dc = nullptr;
        return TRUE;
    }
    DC *dc = FindDC(hdc);
    if (!dc) return Fail<BOOL>(PMERR_INV_HDC, "invalid device-context handle", FALSE);
    // The device left behind must not keep a link to a space that may be destroyed later.
    if (ps->dc && ps->dc != dc && ps->dc->ps == ps) ps->dc->ps = nullptr;
    ps->dc = dc;
    if (!dc->ps) dc->ps = ps;
    return TRUE;
}

BOOL APIENTRY GpiResetPS(HPS hps, ULONG) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    DefaultAttrs(ps);
    return TRUE;
}

BOOL APIENTRY GpiQueryDeviceBitmapFormats(HPS hps, LONG lCount, PLONG alArray) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (lCount < 0 || (lCount && !alArray))
        return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid format array", FALSE);
    LONG bits = halo::gfx::ReportedBits(halo::gfx::Display());
    LONG formats[8] = {1, bits, 1, 1, 1, bits == 8 ? 4 : 8, 1, bits == 8 ? 8 : 4};
    for (LONG i = 0; i < lCount; i++) alArray[i] = i < 8 ? formats[i] : 0;
    return TRUE;
}

// ------------------------------------------------------------------------------------------
// Attributes
// ------------------------------------------------------------------------------------------
BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (lColor == CLR_DEFAULT) lColor = 0;
    for (Bundle *b : {&ps->line, &ps->chr, &ps->area, &ps->image, &ps->marker}) b->color = lColor;
    return TRUE;
}

BOOL APIENTRY GpiSetBackColor(HPS hps, LONG lColor) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (lColor == CLR_DEFAULT) lColor = LONG((1u << DeviceBits(ps)) - 1);
    for (Bundle *b : {&ps->line, &ps->chr, &ps->area, &ps->image, &ps->marker})
        b->backColor = lColor;
    return TRUE;
}

BOOL APIENTRY GpiSetMix(HPS hps, LONG lMixMode) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (!ValidMix(lMixMode)) return Fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid mix", FALSE);
    if (lMixMode == FM_DEFAULT) lMixMode = FM_OVERPAINT;
    for (Bundle *b : {&ps->line, &ps->chr, &ps->area, &ps->image, &ps->marker}) b->mix = lMixMode;
    return TRUE;
}

BOOL APIENTRY GpiSetBackMix(HPS hps, LONG lMixMode) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (!ValidMix(lMixMode)) return Fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid background mix", FALSE);
    if (lMixMode == BM_DEFAULT) lMixMode = BM_LEAVEALONE;
    for (Bundle *b : {&ps->line, &ps->chr, &ps->area, &ps->image, &ps->marker})
        b->backMix = lMixMode;
    return TRUE;
}

LONG APIENTRY GpiQueryColor(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    return ps ? ps->line.color : -1;
}
LONG APIENTRY GpiQueryBackColor(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    return ps ? ps->line.backColor : -1;
}
LONG APIENTRY GpiQueryMix(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    return ps ? ps->line.mix : -1;
}
LONG APIENTRY GpiQueryBackMix(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    return ps ? ps->line.backMix : -1;
}

BOOL APIENTRY GpiSetAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, ULONG flDefMask,
                          PBUNDLE ppbunAttrs) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if ((flAttrMask & ~flDefMask) && !ppbunAttrs)
        return Fail<BOOL>(PMERR_INV_PARAMETER, "no attribute bundle", FALSE);
    PS def;
    def.dc = ps->dc;
    def.bitmap = ps->bitmap;
    DefaultAttrs(&def);
    Bundle *b, *d;
    ULONG known;
    switch (lPrimType) {
        case PRIM_LINE:
            b = &ps->line, d = &def.line, known = 0x1FF;
            break;
        case PRIM_CHAR:
            b = &ps->chr, d = &def.chr, known = 0x7FFF;
            break;
        case PRIM_MARKER:
            b = &ps->marker, d = &def.marker, known = 0x7F;
            break;
        case PRIM_AREA:
            b = &ps->area, d = &def.area, known = 0x7F;
            break;
        case PRIM_IMAGE:
            b = &ps->image, d = &def.image, known = 0x0F;
            break;
        default:
            return Fail<BOOL>(PMERR_INV_PRIMITIVE_TYPE, "invalid primitive type", FALSE);
    }
    if ((flAttrMask | flDefMask) & ~known)
        return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid attribute mask", FALSE);
    // Every bundle starts with colour, background colour, mix and background mix.
    struct Head {
        LONG color, backColor;
        USHORT mix, backMix;
    } h{};
    if (ppbunAttrs) std::memcpy(&h, ppbunAttrs, sizeof h);
    if ((flAttrMask & ~flDefMask & 0x4) && !ValidMix(h.mix))
        return Fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid mix", FALSE);
    if ((flAttrMask & ~flDefMask & 0x8) && !ValidMix(h.backMix))
        return Fail<BOOL>(PMERR_INV_MIX_ATTR, "invalid background mix", FALSE);
    auto pick = [&](ULONG bit) { return (flDefMask & bit) ? 2 : (flAttrMask & bit) ? 1 : 0; };
    if (int p = pick(0x1)) b->color = p == 2 || h.color == CLR_DEFAULT ? d->color : h.color;
    if (int p = pick(0x2))
        b->backColor = p == 2 || h.backColor == CLR_DEFAULT ? d->backColor : h.backColor;
    if (int p = pick(0x4)) b->mix = p == 2 || h.mix == FM_DEFAULT ? d->mix : h.mix;
    if (int p = pick(0x8)) b->backMix = p == 2 || h.backMix == BM_DEFAULT ? d->backMix : h.backMix;
    if (lPrimType == PRIM_AREA) {
        const AREABUNDLE *a = static_cast<const AREABUNDLE *>(ppbunAttrs);
        if (int p = pick(ABB_SET)) ps->areaSet = p == 2 ? LCID_DEFAULT : a->usSet;
        if (int p = pick(ABB_SYMBOL)) ps->areaSymbol = p == 2 ? PATSYM_DEFAULT : a->usSymbol;
        if (int p = pick(ABB_REF_POINT)) ps->areaRef = p == 2 ? POINTL{0, 0} : a->ptlRefPoint;
    } else if (lPrimType == PRIM_LINE) {
        const LINEBUNDLE *l = static_cast<const LINEBUNDLE *>(ppbunAttrs);
        if (int p = pick(LBB_TYPE)) ps->lineType = p == 2 ? LINETYPE_DEFAULT : l->usType;
    }
    return TRUE;
}

LONG APIENTRY GpiQueryAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, PBUNDLE ppbunAttrs) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return GPI_ALTERROR;
    if (!ppbunAttrs) return Fail<LONG>(PMERR_INV_PARAMETER, "no attribute bundle", GPI_ALTERROR);
    Bundle *b;
    switch (lPrimType) {
        case PRIM_LINE:
            b = &ps->line;
            break;
        case PRIM_CHAR:
            b = &ps->chr;
            break;
        case PRIM_MARKER:
            b = &ps->marker;
            break;
        case PRIM_AREA:
            b = &ps->area;
            break;
        case PRIM_IMAGE:
            b = &ps->image;
            break;
        default:
            return Fail<LONG>(PMERR_INV_PRIMITIVE_TYPE, "invalid primitive type", GPI_ALTERROR);
    }
    IMAGEBUNDLE *h = static_cast<IMAGEBUNDLE *>(ppbunAttrs);
    if (flAttrMask & 1) h->lColor = b->color;
    if (flAttrMask & 2) h->lBackColor = b->backColor;
    if (flAttrMask & 4) h->usMixMode = USHORT(b->mix);
    if (flAttrMask & 8) h->usBackMixMode = USHORT(b->backMix);
    if (lPrimType == PRIM_AREA) {
        AREABUNDLE *a = static_cast<AREABUNDLE *>(ppbunAttrs);
        if (flAttrMask & ABB_SET) a->usSet = USHORT(ps->areaSet);
        if (flAttrMask & ABB_SYMBOL) a->usSymbol = USHORT(ps->areaSymbol);
        if (flAttrMask & ABB_REF_POINT) a->ptlRefPoint = ps->areaRef;
    } else if (lPrimType == PRIM_LINE) {
        LINEBUNDLE *l = static_cast<LINEBUNDLE *>(ppbunAttrs);
        if (flAttrMask & LBB_TYPE) l->usType = USHORT(ps->lineType);
    }
    return LONG(flAttrMask);
}

BOOL APIENTRY GpiSetLineType(HPS hps, LONG lLineType) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (lLineType < LINETYPE_DEFAULT || lLineType > LINETYPE_ALTERNATE)
        return Fail<BOOL>(PMERR_INV_LINE_TYPE, "invalid line type", FALSE);
    ps->lineType = lLineType;
    return TRUE;
}

LONG APIENTRY GpiQueryLineType(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    return ps ? ps->lineType : -1;
}

// ------------------------------------------------------------------------------------------
// Bitmap objects
// ------------------------------------------------------------------------------------------
HBITMAP APIENTRY GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions,
                                 PBYTE pbInitData, PBITMAPINFO2 pbmiInfoTable) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return 0;
    if (!pbmpNew || pbmpNew->cbFix < 16)
        return Fail<HBITMAP>(PMERR_INV_PARAMETER, "invalid bitmap header", 0);
    ULONG cx = pbmpNew->cx, cy = pbmpNew->cy;
    int bits = pbmpNew->cBitCount;
    if (pbmpNew->cPlanes != 1 || (bits != 1 && bits != 4 && bits != 8))
        return Fail<HBITMAP>(PMERR_INV_BITMAP_FORMAT, "unsupported bitmap format", 0);
    if (cx == 0 || cy == 0) return Fail<HBITMAP>(PMERR_INV_PARAMETER, "empty bitmap", 0);
    int storeBits = bits == 1 ? 1 : 8;
    uint64_t stride = storeBits == 1 ? ((uint64_t(cx) + 31) / 32) * 4 : (uint64_t(cx) + 3) & ~3ull;
    if (cx > 32767 || cy > 32767 || stride * cy > (uint64_t(256) << 20))
        return Fail<HBITMAP>(PMERR_INSUFFICIENT_MEMORY, "bitmap too large", 0);
    Tables &t = T();
    if (t.bitmapLimit > 0 && int32_t(t.bitmaps.size()) >= t.bitmapLimit)
        return Fail<HBITMAP>(PMERR_BITMAP_HANDLES_EXHAUSTED, "no more bitmap handles", 0);
    auto b = std::make_unique<Bitmap>();
    b->handle = NewHandle();
    b->width = int32_t(cx);
    b->height = int32_t(cy);
    b->bits = bits;
    b->data.assign(size_t(stride * cy), 0);
    b->surf = Surface{b->data.data(), int32_t(stride), b->width,
                      b->height,      storeBits,       uint8_t(bits == 4 ? 0x0F : 0xFF)};
    Bitmap *bp = b.get();
    t.bitmaps[bp->handle] = std::move(b);
    if ((flOptions & CBM_INIT) && pbInitData && pbmiInfoTable) {
        SetBitsInto(ps, bp, 0, bp->height, pbInitData, pbmiInfoTable);
    }
    return bp->handle;
}

BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm) {
    Lock lock;
    Bitmap *b = FindBitmap(hbm);
    if (!b) return Fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (b->selectedIn || b->setIdRefs)
        return Fail<BOOL>(PMERR_BITMAP_IS_SELECTED, "bitmap is selected", FALSE);
    T().bitmaps.erase(hbm);
    return TRUE;
}

HBITMAP APIENTRY GpiSetBitmap(HPS hps, HBITMAP hbm) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return HBM_ERROR;
    if (!ps->dc || ps->dc->kind != DCKind::Memory)
        return Fail<HBITMAP>(PMERR_INV_HDC, "not a memory device", HBM_ERROR);
    Bitmap *b = nullptr;
    if (hbm) {
        b = FindBitmap(hbm);
        if (!b) return Fail<HBITMAP>(PMERR_INV_HBITMAP, "invalid bitmap handle", HBM_ERROR);
        if (b->selectedIn && b->selectedIn != ps)
            return Fail<HBITMAP>(PMERR_BITMAP_IS_SELECTED, "bitmap selected elsewhere", HBM_ERROR);
    }
    HBITMAP old = ps->bitmap ? ps->bitmap->handle : 0;
    if (ps->bitmap) ps->bitmap->selectedIn = nullptr;
    ps->bitmap = b;
    if (b) b->selectedIn = ps;
    return old;
}

BOOL APIENTRY GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData) {
    Lock lock;
    Bitmap *b = FindBitmap(hbm);
    if (!b) return Fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (!pbmpData) return Fail<BOOL>(PMERR_INV_PARAMETER, "no header", FALSE);
    pbmpData->cbFix = sizeof(BITMAPINFOHEADER);
    pbmpData->cx = USHORT(b->width);
    pbmpData->cy = USHORT(b->height);
    pbmpData->cPlanes = 1;
    pbmpData->cBitCount = USHORT(b->bits);
    return TRUE;
}

BOOL APIENTRY GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 p) {
    Lock lock;
    Bitmap *b = FindBitmap(hbm);
    if (!b) return Fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (!p || p->cbFix < 16) return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid header", FALSE);
    BITMAPINFOHEADER2 h{};
    h.cbFix = 64;
    h.cx = ULONG(b->width);
    h.cy = ULONG(b->height);
    h.cPlanes = 1;
    h.cBitCount = USHORT(b->bits);
    h.cxResolution = h.cyResolution = 3780;
    ULONG n = std::min<ULONG>(p->cbFix, 64);
    std::memcpy(reinterpret_cast<BYTE *>(p) + 4, reinterpret_cast<BYTE *>(&h) + 4, n - 4);
    return TRUE;
}

BOOL APIENTRY GpiSetBitmapId(HPS hps, HBITMAP hbm, LONG lLcid) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    Bitmap *b = FindBitmap(hbm);
    if (!b) return Fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (lLcid < 1 || lLcid > 254) return Fail<BOOL>(PMERR_INV_LOCAL_ID, "invalid local id", FALSE);
    if (ps->setIds.count(lLcid)) return Fail<BOOL>(PMERR_INV_LOCAL_ID, "local id in use", FALSE);
    ps->setIds[lLcid] = b;
    b->setIdRefs++;
    return TRUE;
}

BOOL APIENTRY GpiDeleteSetId(HPS hps, LONG lLcid) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    auto it = ps->setIds.find(lLcid);
    if (it == ps->setIds.end()) return Fail<BOOL>(PMERR_INV_LOCAL_ID, "local id not in use", FALSE);
    it->second->setIdRefs--;
    ps->setIds.erase(it);
    if (ps->areaSet == lLcid) ps->areaSet = LCID_DEFAULT;
    return TRUE;
}

BOOL APIENTRY GpiSetPatternSet(HPS hps, LONG lSet) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (lSet != LCID_DEFAULT && !ps->setIds.count(lSet))
        return Fail<BOOL>(PMERR_INV_LOCAL_ID, "no such pattern set", FALSE);
    ps->areaSet = lSet;
    return TRUE;
}

LONG APIENTRY GpiQueryPatternSet(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    return ps ? ps->areaSet : GPI_ALTERROR;
}

// ------------------------------------------------------------------------------------------
// Colour tables
// ------------------------------------------------------------------------------------------
LONG APIENTRY GpiQueryRealColors(HPS hps, ULONG flOptions, LONG lStart, LONG lCount,
                                 PLONG alColors) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return GPI_ALTERROR;
    if (lStart < 0 || lCount < 0 || (lCount && !alColors))
        return Fail<LONG>(PMERR_INV_PARAMETER, "invalid colour range", GPI_ALTERROR);
    int bits = DeviceBits(ps);
    LONG n = 1L << bits;
    const uint32_t *phys = halo::gfx::PhysicalPalette();
    LONG given = 0;
    bool index = flOptions & LCOLOPT_INDEX;
    for (LONG i = lStart; i < n && given < lCount; i++) {
        uint32_t rgb = bits == 1 ? kMono[i] : phys[i];
        if (index) {
            if (given + 2 > lCount) break;
            alColors[given++] = i;
        }
        alColors[given++] = LONG(rgb);
    }
    return given;
}

BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart,
                                     LONG lCount, PLONG alTable) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (lStart < 0 || lCount < 0 || (lCount && !alTable && lFormat != LCOLF_RGB))
        return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid colour table", FALSE);
    int bits = DeviceBits(ps);
    uint32_t n = 1u << bits;
    ColoursChanged();
    if (flOptions & LCOL_RESET) {
        ps->colorTable.clear();
        ps->rgbMode = false;
    }
    switch (lFormat) {
        case LCOLF_RGB:
            ps->rgbMode = true;
            ps->colorTable.clear();
            break;
        case LCOLF_CONSECRGB:
        case LCOLF_PALETTE:
        case LCOLF_DEFAULT: {
            ps->rgbMode = false;
            if (ps->colorTable.empty())
                for (uint32_t i = 0; i < n; i++)
                    ps->colorTable.push_back(IndexToRGB(nullptr, i, bits));
            for (LONG i = 0; i < lCount && int64_t(lStart) + i < n; i++)
                ps->colorTable[size_t(lStart + i)] = uint32_t(alTable[i]) & 0xFFFFFF;
            break;
        }
        case LCOLF_INDRGB: {
            ps->rgbMode = false;
            if (ps->colorTable.empty())
                for (uint32_t i = 0; i < n; i++)
                    ps->colorTable.push_back(IndexToRGB(nullptr, i, bits));
            for (LONG i = 0; i + 1 < lCount; i += 2)
                if (alTable[i] >= 0 && uint32_t(alTable[i]) < n)
                    ps->colorTable[size_t(alTable[i])] = uint32_t(alTable[i + 1]) & 0xFFFFFF;
            break;
        }
        default:
            return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid colour-table format", FALSE);
    }
    ps->realizable = (flOptions & LCOL_REALIZABLE) != 0;
    if (ps->realized && ps->dc && ps->dc->kind != DCKind::Memory && !ps->colorTable.empty())
        halo::gfx::SetPhysicalPalette(0, uint32_t(ps->colorTable.size()), ps->colorTable.data());
    return TRUE;
}

LONG APIENTRY GpiQueryLogColorTable(HPS hps, ULONG flOptions, LONG lStart, LONG lCount,
                                    PLONG alArray) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return QLCT_ERROR;
    if (ps->rgbMode) return QLCT_RGB;
    if (lStart < 0 || lCount < 0 || (lCount && !alArray))
        return Fail<LONG>(PMERR_INV_PARAMETER, "invalid colour range", QLCT_ERROR);
    int bits = DeviceBits(ps);
    LONG n = 1L << bits, given = 0;
    bool index = flOptions & LCOLOPT_INDEX;
    for (LONG i = lStart; i < n && given < lCount; i++) {
        if (index) {
            if (given + 2 > lCount) break;
            alArray[given++] = i;
        }
        alArray[given++] = LONG(IndexToRGB(ps, uint32_t(i), bits));
    }
    return given;
}

BOOL APIENTRY GpiRealizeColorTable(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (!halo::gfx::Display().colorTables)
        return Fail<BOOL>(PMERR_INV_PARAMETER, "the display cannot realise colour tables", FALSE);
    if (ps->rgbMode || !ps->realizable)
        return Fail<BOOL>(PMERR_INV_COLOR_ATTR, "the colour table is not realizable", FALSE);
    ps->realized = true;
    if (ps->dc && ps->dc->kind != DCKind::Memory && !ps->colorTable.empty())
        halo::gfx::SetPhysicalPalette(0, uint32_t(ps->colorTable.size()), ps->colorTable.data());
    return TRUE;
}

BOOL APIENTRY GpiUnrealizeColorTable(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return FALSE;
    if (ps->realized && ps->dc && ps->dc->kind != DCKind::Memory)
        halo::gfx::RestoreDefaultPalette();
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
        return Fail<HPAL>(PMERR_INV_PARAMETER, "invalid palette", 0);
    auto p = std::make_unique<Palette>();
    p->handle = NewHandle();
    p->options = flOptions;
    p->entries.assign(aulTable, aulTable + ulCount);
    HPAL h = p->handle;
    T().palettes[h] = std::move(p);
    return h;
}

BOOL APIENTRY GpiDeletePalette(HPAL hpal) {
    Lock lock;
    Palette *p = FindPalette(hpal);
    if (!p) return Fail<BOOL>(PMERR_INV_HPAL, "invalid palette handle", FALSE);
    if (!p->selectedIn.empty()) return Fail<BOOL>(PMERR_INV_HPAL, "palette is selected", FALSE);
    T().palettes.erase(hpal);
    return TRUE;
}

HPAL APIENTRY GpiSelectPalette(HPS hps, HPAL hpal) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return PAL_ERROR;
    Palette *p = nullptr;
    if (hpal) {
        p = FindPalette(hpal);
        if (!p) return Fail<HPAL>(PMERR_INV_HPAL, "invalid palette handle", PAL_ERROR);
    }
    HPAL old = ps->palette ? ps->palette->handle : 0;
    if (ps->palette) {
        auto &v = ps->palette->selectedIn;
        v.erase(std::remove(v.begin(), v.end(), ps), v.end());
    }
    ps->palette = p;
    if (p) p->selectedIn.push_back(ps);
    ColoursChanged();
    return old;
}

HPAL APIENTRY GpiQueryPalette(HPS hps) {
    Lock lock;
    PS *ps = CheckPS(hps);
    if (!ps) return PAL_ERROR;
    return ps->palette ? ps->palette->handle : 0;
}

LONG APIENTRY GpiQueryPaletteInfo(HPAL hpal, HPS hps, ULONG, ULONG ulStart, ULONG ulCount,
                                  PULONG aulArray) {
    Lock lock;
    Palette *p = nullptr;
    if (hpal) {
        p = FindPalette(hpal);
        if (!p) return Fail<LONG>(PMERR_INV_HPAL, "invalid palette handle", LONG(PAL_ERROR));
    } else {
        PS *ps = CheckPS(hps);
        if (!ps) return LONG(PAL_ERROR);
        p = ps->palette;
        if (!p) return Fail<LONG>(PMERR_INV_HPAL, "no palette selected", LONG(PAL_ERROR));
    }
    if (ulCount && !aulArray) return Fail<LONG>(PMERR_INV_PARAMETER, "no array", LONG(PAL_ERROR));
    if (ulCount == 0) return LONG(p->entries.size());
    LONG given = 0;
    for (ULONG i = ulStart; i < p->entries.size() && ULONG(given) < ulCount; i++)
        aulArray[given++] = p->entries[i];
    return given;
}

namespace {
void ShowPalette(Palette *p, ULONG start, ULONG count) {
    std::vector<uint32_t> rgb;
    for (ULONG i = start; i < start + count && i < p->entries.size(); i++) {
        uint32_t e = p->entries[i];
        if ((e >> 24) & PC_EXPLICIT) continue;
        halo::gfx::SetPhysicalPalette(i, 1, &e);
    }
}
} // namespace

BOOL APIENTRY GpiSetPaletteEntries(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount,
                                   PULONG aulTable) {
    Lock lock;
    Palette *p = FindPalette(hpal);
    if (!p) return Fail<BOOL>(PMERR_INV_HPAL, "invalid palette handle", FALSE);
    if (ulFormat != LCOLF_CONSECRGB || (ulCount && !aulTable) || ulStart > 255 ||
        ulCount > 256 - ulStart)
        return Fail<BOOL>(PMERR_INV_PARAMETER, "invalid palette entries", FALSE);
    if (p->entries.size() < ulStart + ulCount) p->entries.resize(ulStart + ulCount);
    for (ULONG i = 0; i < ulCount; i++) p->entries[ulStart + i] = aulTable[i];
    ColoursChanged();
    if (p->realized) ShowPalette(p, ulStart, ulCount);
    return TRUE;
}

LONG APIENTRY GpiAnimatePalette(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount,
                                PULONG aulTable) {
    Lock lock;
    Palette *p = FindPalette(hpal);
    if (!p) return Fail<LONG>(PMERR_INV_HPAL, "invalid palette handle", LONG(PAL_ERROR));
    if (ulFormat != LCOLF_CONSECRGB || (ulCount && !aulTable) || ulStart > 255 ||
        ulCount > 256 - ulStart)
        return Fail<LONG>(PMERR_INV_PARAMETER, "invalid palette entries", LONG(PAL_ERROR));
    if (p->entries.size() < ulStart + ulCount) p->entries.resize(ulStart + ulCount);
    for (ULONG i = 0; i < ulCount; i++) p->entries[ulStart + i] = aulTable[i];
    ColoursChanged();
    // The displayed colours change at once.
    p->realized = true;
    ShowPalette(p, ulStart, ulCount);
    return LONG(ulCount);
}

} // extern "C"

namespace halo::gpi {

void DestroyPSObject(PS *ps) {
    if (ps->bitmap) ps->bitmap->selectedIn = nullptr;
    for (auto &kv : ps->setIds) kv.second->setIdRefs--;
    if (ps->clip) {
        ps->clip->clipOf = nullptr;
        T().regions.erase(ps->clip->handle);
    }
    if (ps->palette) {
        auto &v = ps->palette->selectedIn;
        v.erase(std::remove(v.begin(), v.end(), ps), v.end());
    }
    if (ps->dc && ps->dc->ps == ps) ps->dc->ps = nullptr;
    T().spaces.erase(ps->handle);
}

DC *CreateDCObject(DCKind kind, HWND hwnd) {
    return NewDC(kind, hwnd);
}
PS *CreatePSObject(DC *dc) {
    return NewPS(dc, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
}

RegionObj *CreateRegionObject(const Region &r) {
    auto o = std::make_unique<RegionObj>();
    o->handle = NewHandle();
    o->region = r;
    TouchRegion(o.get());
    RegionObj *p = o.get();
    T().regions[p->handle] = std::move(o);
    return p;
}
void DeleteRegionObject(RegionObj *r) {
    T().regions.erase(r->handle);
}

int32_t BitmapCount() {
    return int32_t(T().bitmaps.size());
}
void SetBitmapLimitValue(int32_t n) {
    T().bitmapLimit = n;
}

Bitmap *CreateBitmapObject(int32_t w, int32_t h, int bits) {
    BITMAPINFOHEADER2 hdr{};
    hdr.cbFix = 64;
    hdr.cx = ULONG(w);
    hdr.cy = ULONG(h);
    hdr.cPlanes = 1;
    hdr.cBitCount = USHORT(bits);
    // A bitmap needs no space of its own; a scratch one makes the call complete.
    static PS *scratch = nullptr;
    if (!scratch) scratch = NewPS(NewDC(DCKind::Memory, 0), 0);
    HBITMAP hb = GpiCreateBitmap(scratch->handle, &hdr, 0, nullptr, nullptr);
    return hb ? FindBitmap(hb) : nullptr;
}

} // namespace halo::gpi
