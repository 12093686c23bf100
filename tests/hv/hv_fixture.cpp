/*
 * Brings up one emulated desktop and screen per process and gives tests drawables, GCs and pel
 * read-back on top of it. Backend::Get does the start-up, and the GC, window and Reference
 * constructors go through it for their screen. A GC draws through its ops after Validate has
 * matched it to a drawable. X rows count down from the top while the presentation spaces, bitmaps
 * and framebuffer count up from the bottom, so TestWindow and the read-back functions flip y.
 * Reference records hits through one file-level pointer, so one instance should be in use at a
 * time.
 */
#include "hv_fixture.h"

#include <cstdio>

#include "client.h"
#include "gc.h"
#include "ddxhooks.h"
#include "resource.h"
#include "miline.h"

namespace hvtest {

namespace {

MRESULT EXPENTRY ClientProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(h, msg, mp1, mp2);
}

// mkdtemp rewrites the X's in place, hence the writable array. A transcript path already in the
// environment is kept, and if no directory can be made the variable stays unset.
void MakeDesktop() {
    char dir[] = "/tmp/hvtest-XXXXXX";
    if (!getenv("HALO_TRANSCRIPT") && mkdtemp(dir)) {
        setenv("HALO_TRANSCRIPT", (std::string(dir) + "/transcript").c_str(), 1);
    }
    setenv("HALO_BOX_AUTOANSWER", "1", 1);
    hvAnchorBlock = WinInitialize(0);
    WinCreateMsgQueue(hvAnchorBlock, 100);
    // The last argument reserves 36 bytes of per-window data; TestWindow stores its WindowRec
    // pointer there.
    WinRegisterClass(hvAnchorBlock, "hvTestClient", ClientProc, 0, 36);
}

} // namespace

namespace {
bool made = false;
}

// Has to be set before the first Get: the start-up runs once, so a later assignment has no effect.
void (*Backend::beforeScreen)() = nullptr;

bool Backend::Made() {
    return made;
}

// The first call runs the whole start-up inside the initialiser of a local static, and later calls
// return the same object. It is heap-made and not deleted, so it stays usable while other statics
// are destroyed.
Backend &Backend::Get() {
    static Backend *b = [] {
        // Set before any start-up work, so Made() is already true inside the beforeScreen hook.
        made = true;
        auto *be = new Backend;
        MakeDesktop();
        static ClientRec serverClient{};
        serverClient.index = 0;
        InitClientResourceTable(&serverClient);
        generationNumber = 1;
        // The window and GC layers hand out the private indices, as in the server.
        ResetWindowPrivateCount();
        ResetGCPrivateCount();
        generationSteps.NewWindowPrivateIndex = NewWindowPrivateIndex;
        generationSteps.NewGCPrivateIndex = NewGCPrivateIndex;
        screenInfo = {};
        screenInfo.arraySize = MAXSCREENS;
        screenInfo.numPixmapFormats = 2;
        // Depth, bits per pel and scan-line padding in bits: depths 1 and 8, both with rows padded
        // to 32 bits.
        screenInfo.formats[0] = PixmapFormatRec{1, 1, 32};
        screenInfo.formats[1] = PixmapFormatRec{8, 8, 32};
        hvInitDisplayInfo();
        if (beforeScreen) beforeScreen();
        int index = AddScreen(hvScreenInit, 0, nullptr);
        // A failed AddScreen shows up as a null screen, not as an abort here.
        be->screen = index >= 0 ? screenInfo.screens[index] : nullptr;
        return be;
    }();
    return *b;
}

// The back end comes up first, because the private index that sizes the array is handed out during
// start-up. The array ends at that slot, and the slots before it stay null.
TestGC::TestGC(int depth) {
    ScreenPtr s = Backend::Get().screen;
    priv = std::make_unique<hvGCPriv>();
    privates.assign(size_t(hvGCPrivateIndex + 1), nullptr);
    privates[size_t(hvGCPrivateIndex)] = priv.get();
    gc.privates = privates.data();
    gc.screen = s;
    gc.depth = uint8_t(depth);
    gc.function = 3; // copy
    gc.planeMask = ~0u;
    gc.fgPixel = 0;
    gc.bgPixel = 1;
    gc.lineStyle = miLineSolid;
    gc.capStyle = miCapButt;
    gc.joinStyle = miJoinMiter;
    gc.fillStyle = miFillSolid;
    // A constructor cannot use ASSERT, so a failure is recorded and the test goes on; the
    // destructor therefore checks funcs.
    EXPECT_TRUE(s->CreateGCProc(&gc));
}

TestGC::~TestGC() {
    if (gc.funcs) {
        gc.funcs->DestroyClipProc(&gc);
        gc.funcs->DestroyGCProc(&gc);
    }
}

// Merges the caller's changes with the pending changedBits, then clears those and records the
// drawable's serial. Writing a field through operator-> sets no changed bit, so after such a write
// call this again with a mask that covers the field; the default does.
void TestGC::Validate(DrawablePtr drawable, Mask changes) {
    if ((gc.serial & 0x7FFFFFFF) != drawable->serial) changes |= gc.changedBits;
    gc.funcs->ValidateGCProc(&gc, changes | gc.changedBits, drawable);
    gc.changedBits = 0;
    gc.serial = drawable->serial;
}

TestWindow::TestWindow(int x, int y, int width, int height) {
    ScreenPtr s = Backend::Get().screen;
    const int H = s->height;
    info = std::make_unique<hvWindowInfo>();
    devPriv.assign(size_t(hvWindowPrivateIndex + 1), nullptr);
    devPriv[size_t(hvWindowPrivateIndex)] = info.get();
    win.devPriv = devPriv.data();
    DrawableRec &d = win.drawable;
    d.type = DRAWABLE_WINDOW;
    d.class_ = 1;
    d.depth = s->rootDepth;
    d.bppixel = 8;
    d.x = int16_t(x);
    d.y = int16_t(y);
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.screen = s;
    d.serial = NewSerialNumber();
    // The far edges are exclusive: x 300 with width 600 gives 300 to 900.
    Box16Rec box{int16_t(x), int16_t(y), int16_t(x + width), int16_t(y + height)};
    miInitRegion(&win.clipList, &box, 1);
    miInitRegion(&win.borderClip, &box, 1);
    miInitRegion(&win.winSize, &box, 1);
    miInitRegion(&win.borderSize, &box, 1);
    // The PS rectangle is anchored at its bottom-left corner. On a screen 768 high, a window at y
    // 200 with height 20 gets PS.y = 768 - 200 - 20 = 548.
    info->PS = hvRectRec{int16_t(x), int16_t(H - y - height), uint16_t(width), uint16_t(height)};
    info->TX = x - info->PS.x;
    // The window's top row counted from its bottom edge, height - 1; with the numbers above, 768 -
    // 548 - 200 - 1 = 19. AY is the same flip for screen rows: 219 - 200 is also 19.
    info->TY = H - info->PS.y - y - 1;
    info->AY = H - info->PS.y - 1;
    info->topLevelHV = 1;
    frame = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, info->PS.x, info->PS.y,
                            width, height, 0, HWND_TOP, 1, nullptr, nullptr);
    info->hwnd = frame;
    info->hdc = WinOpenWindowDC(frame);
    // The platform window keeps the address of win, so this object must stay where it is; copying
    // is deleted for that reason too.
    WinSetWindowPtr(frame, hvWordXWindow, &win);
}

// Starts from a copy of the parent's info, so hwnd, hdc and the PS rectangle are shared, while
// frame stays 0 and ownership stays with the parent. The parent must outlive the child. Clip lists
// are not adjusted: the child is not cut to the parent, nor the parent around the child.
TestWindow::TestWindow(TestWindow &parent, int dx, int dy, int width, int height) {
    ScreenPtr s = Backend::Get().screen;
    info = std::make_unique<hvWindowInfo>(*parent.info);
    info->pPS = nullptr;
    devPriv.assign(size_t(hvWindowPrivateIndex + 1), nullptr);
    devPriv[size_t(hvWindowPrivateIndex)] = info.get();
    win.devPriv = devPriv.data();
    win.parent = &parent.win;
    DrawableRec &d = win.drawable;
    d = parent.win.drawable;
    d.x = int16_t(parent.win.drawable.x + dx);
    d.y = int16_t(parent.win.drawable.y + dy);
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.serial = NewSerialNumber();
    Box16Rec box{d.x, d.y, int16_t(d.x + width), int16_t(d.y + height)};
    miInitRegion(&win.clipList, &box, 1);
    miInitRegion(&win.borderClip, &box, 1);
    miInitRegion(&win.winSize, &box, 1);
    miInitRegion(&win.borderSize, &box, 1);
    info->topLevelHV = 0;
    info->TX = d.x - info->PS.x;
    // Moves the origin down by dy: with a parent TY of 19 and dy 4 this is 15.
    info->TY = s->height - info->PS.y - d.y - 1;
}

// Detaches the drawable from its space first. The space is freed and the window destroyed just by
// the object that owns the frame, and in that order.
TestWindow::~TestWindow() {
    hvDetachDrawablePS(&win.drawable);
    if (frame) {
        hvFreeDrawablePS(&win.drawable);
        WinDestroyWindow(frame);
    }
    miUninitRegion(&win.clipList);
    miUninitRegion(&win.borderClip);
    miUninitRegion(&win.winSize);
    miUninitRegion(&win.borderSize);
}

std::vector<uint8_t> PixmapPels(PixmapPtr pixmap) {
    HPS hps = hvGetUnclippedPS(&pixmap->drawable);
    const int w = pixmap->drawable.width, h = pixmap->drawable.height;
    const int bits = pixmap->drawable.depth == 1 ? 1 : 8;
    // Room for the header and 256 four-byte colour entries, as the query also writes the colour
    // table.
    std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER2) + 256 * 4);
    auto *bi = reinterpret_cast<BITMAPINFO2 *>(header.data());
    hvFillBitmapHeader(reinterpret_cast<BITMAPINFOHEADER2 *>(bi), w, h, bits);
    // Rows round up to four bytes: 37 pels take 8 bytes at 1 bit and 40 at 8 bits.
    const int stride = ((w * bits + 31) / 32) * 4;
    std::vector<uint8_t> raw(size_t(stride) * h);
    GpiQueryBitmapBits(hps, 0, h, raw.data(), bi);
    std::vector<uint8_t> out(size_t(w) * h);
    for (int y = 0; y < h; y++) {
        // Bitmap rows come bottom-up, so y 0 is the last row in the buffer.
        const uint8_t *row = raw.data() + size_t(h - 1 - y) * stride;
        for (int x = 0; x < w; x++)
            out[size_t(y) * w + x] = bits == 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return out;
}

// Reads one byte per pel straight from memory without clipping, so the rectangle must lie on the
// screen.
std::vector<uint8_t> ScreenPels(int x, int y, int width, int height) {
    const uint8_t *fb = halo::gfx::framebufferBase();
    const int stride = halo::gfx::framebufferStride();
    const int H = Backend::Get().screen->height;
    std::vector<uint8_t> out(size_t(width) * height);
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            out[size_t(r) * width + c] = fb[size_t(H - 1 - (y + r)) * stride + (x + c)];
    return out;
}

Pels Changed(const std::vector<uint8_t> &pels, int width, uint8_t background) {
    Pels out;
    for (size_t i = 0; i < pels.size(); i++)
        if (pels[i] != background) out.insert({int(i % width), int(i / width)});
    return out;
}

void FillPixmap(PixmapPtr pixmap, uint8_t v) {
    TestGC gc(pixmap->drawable.depth);
    gc->fgPixel = v;
    gc.Validate(&pixmap->drawable);
    RectangleRec all{0, 0, pixmap->drawable.width, pixmap->drawable.height};
    hvPolyFillRect(&pixmap->drawable, gc.get(), 1, &all);
}

// Groups the pels by value, so there is one validation and one FillSpans call per distinct value,
// made of spans one pel wide.
void PaintPels(DrawablePtr d, int depth, int width, int height,
               const std::function<int(int x, int y)> &value) {
    std::map<int, std::pair<std::vector<SpanPoint>, std::vector<int>>> byValue;
    // Spans for a window are in screen coordinates, so its origin is added; a pixmap's start at 0.
    const int ox = d->type == DRAWABLE_WINDOW ? d->x : 0;
    const int oy = d->type == DRAWABLE_WINDOW ? d->y : 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            auto &[pts, ws] = byValue[value(x, y)];
            pts.push_back(SpanPoint{int16_t(x + ox), int16_t(y + oy)});
            ws.push_back(1);
        }
    TestGC gc(depth);
    for (auto &[v, spans] : byValue) {
        gc->fgPixel = CARD32(v);
        gc.Validate(d);
        gc->ops->FillSpans(d, gc.get(), int(spans.first.size()), spans.first.data(),
                           spans.second.data(), 0);
    }
}

namespace {

// The operations below get no Reference argument and find it here. The newest one constructed
// receives the hits.
Reference *current;

void RefSpans(DrawablePtr, GCPtr, int n, SpanPoint *points, int *widths, int) {
    for (int i = 0; i < n; i++)
        for (int x = points[i].x; x < points[i].x + widths[i]; x++) {
            // A count, not a flag, lets a test notice a pel painted twice. Points and rectangles
            // count too but record no colour.
            current->hits[{x, points[i].y}]++;
            current->colour[{x, points[i].y}] = current->gc.fgPixel;
        }
}

void RefValidate(GCPtr, Mask, DrawablePtr) {}

// In previous mode the points after the first are offsets: (5,5), (1,0), (0,2) hit (5,5), (6,5)
// and (6,7).
void RefPoints(DrawablePtr, GCPtr, int mode, int n, SpanPoint *points) {
    int x = 0, y = 0;
    for (int i = 0; i < n; i++) {
        if (mode == miCoordModePrevious && i > 0)
            x += points[i].x, y += points[i].y;
        else
            x = points[i].x, y = points[i].y;
        current->hits[{x, y}]++;
    }
}

void RefRects(DrawablePtr, GCPtr, int n, RectangleRec *rects) {
    for (int i = 0; i < n; i++)
        for (int y = rects[i].y; y < rects[i].y + rects[i].height; y++)
            for (int x = rects[i].x; x < rects[i].x + rects[i].width; x++) current->hits[{x, y}]++;
}

} // namespace

Reference::Reference(int width, int height) {
    current = this;
    pixmap.drawable.type = DRAWABLE_PIXMAP;
    pixmap.drawable.depth = 8;
    pixmap.drawable.width = uint16_t(width);
    pixmap.drawable.height = uint16_t(height);
    pixmap.drawable.screen = Backend::Get().screen;
    ops.FillSpans = RefSpans;
    ops.PolyPoint = RefPoints;
    ops.PolyFillRect = RefRects;
    ops.Polylines = miZeroPolylines;
    gc.ops = &ops;
    funcs.ValidateGCProc = RefValidate;
    gc.funcs = &funcs;
    gc.screen = pixmap.drawable.screen;
    gc.depth = 8;
    gc.function = 3;
    gc.planeMask = ~0u;
    gc.capStyle = miCapButt;
}

// The recorders do not clip, so hits outside the pixmap stay in the map and are dropped here.
Pels Reference::pels() const {
    Pels out;
    for (const auto &[p, n] : hits)
        if (n > 0 && p.first >= 0 && p.second >= 0 && p.first < pixmap.drawable.width &&
            p.second < pixmap.drawable.height)
            out.insert(p);
    return out;
}

} // namespace hvtest
