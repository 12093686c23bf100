// PushPixels by one blit against the span road (which reads the stencil and fills its runs):
// every fill style, functions and plane masks, stencils that fit the transfer bitmap and one
// that does not, into a pixmap and a window.
#include <functional>

#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

constexpr int W = 40, H = 30;

using PelFn = std::function<int(int x, int y)>;

void Paint(DrawablePtr d, int depth, int width, int height, const PelFn &value) {
    hvtest::PaintPels(d, depth, width, height, value);
}

// A window has no pels of its own to read, so they come from the screen at its position. Both
// branches give rows of W pels, provided the pixmap was made W x H, as PushTable does.
std::vector<uint8_t> Read(DrawablePtr d) {
    if (d->type == DRAWABLE_WINDOW) return hvtest::ScreenPels(d->x, d->y, W, H);
    return hvtest::PixmapPels(reinterpret_cast<PixmapPtr>(d));
}

// A 1-bit stencil with runs of uneven length, made by combining two patterns with exclusive or. At
// (0,0) both hold, so the pel is 0; at (2,0) only the second does, so it is 1. The caller destroys
// the pixmap.
PixmapPtr Stencil(int width, int height) {
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, width, height, 1);
    Paint(&p->drawable, 1, width, height,
          [](int x, int y) { return ((x * 5 + y * 3) % 11 < 6) != ((x / 4 + y) % 5 == 0); });
    return p;
}

struct Shape {
    int width, height, x, y; // stencil size and where its top-left goes, drawable-relative
};
// Fits the 1-bit transfer bitmap; wider than it (the stencil takes the stipple itself); one
// that reaches past the drawable's top-left.
const Shape kShapes[] = {{23, 17, 5, 4}, {520, 12, -3, 9}, {30, 40, -6, -8}};

// Draws each combination twice on the same background, once with hvPushPixels and once with
// gfbPushPixels, and compares all the pels. Every combination runs with hvFastShadedText off and
// on.
void PushTable(bool window) {
    Backend::Get();
    std::unique_ptr<TestWindow> win;
    PixmapPtr pixmap = nullptr;
    DrawablePtr d;
    if (window) {
        win = std::make_unique<TestWindow>(320, 240, W, H);
        d = win->drawable();
    } else {
        pixmap = hvCreatePixmap(Backend::Get().screen, W, H, 8);
        d = &pixmap->drawable;
    }
    // A tile and a stipple that make patterns (8 x 8), and two that do not.
    PixmapPtr tiles[2] = {hvCreatePixmap(Backend::Get().screen, 8, 8, 8),
                          hvCreatePixmap(Backend::Get().screen, 6, 5, 8)};
    PixmapPtr stipples[2] = {hvCreatePixmap(Backend::Get().screen, 8, 8, 1),
                             hvCreatePixmap(Backend::Get().screen, 7, 5, 1)};
    // The tile's values spread over all eight bits, so errors in the raster function or the plane
    // mask become visible.
    for (PixmapPtr t : tiles)
        Paint(&t->drawable, 8, t->drawable.width, t->drawable.height,
              [](int x, int y) { return (x * 37 + y * 11 + 5) & 0xFF; });
    for (PixmapPtr s : stipples)
        Paint(&s->drawable, 1, s->drawable.width, s->drawable.height,
              [](int x, int y) { return (x + 2 * y) % 3 == 0; });
    // Counts every combination that differs, although only the first few are described.
    int failures = 0;
    for (int fast : {0, 1})
        for (int style = 0; style < 4; style++)
            for (int k : {0, 1})
                for (const Shape &s : kShapes)
                    for (int f : {3, 6, 1, 13})
                        for (CARD32 pm : {0xFFu, 0x0Fu}) {
                            // A solid fill uses neither tile nor stipple, so the second pair would
                            // only repeat the first.
                            if (style == miFillSolid && k) continue;
                            PixmapPtr tile = tiles[k], stipple = stipples[k];
                            std::vector<uint8_t> result[2];
                            for (int road = 0; road < 2; road++) {
                                hvFastShadedText = fast;
                                // Functions such as 6 combine with what is already there, so each
                                // road has to start from the same fresh background and not from
                                // the other's result.
                                Paint(d, 8, W, H,
                                      [](int x, int y) { return (x * 29 + y * 71 + 3) & 0xFF; });
                                // A new stencil for each road, so neither depends on the state in
                                // which the other left it.
                                PixmapPtr stencil = Stencil(s.width, s.height);
                                TestGC gc(8);
                                gc->function = uint8_t(f);
                                gc->planeMask = pm;
                                gc->fgPixel = 0xA5;
                                gc->bgPixel = 0x3C;
                                gc->fillStyle = unsigned(style);
                                // Makes the GC take its tile from the pixmap set next and not as a
                                // single pel value.
                                gc->pixelTile = 0;
                                gc->tile.pixmap = tile;
                                gc->stipple = stipple;
                                // An origin off the corner shows whether both roads start the
                                // pattern at the same place: an 8 x 8 tile begins anew at x = 3,
                                // 11, 19 and so on.
                                gc->tileStippleOrigin = SpanPoint{3, 2};
                                // Comes after all the fields are set. The push then takes absolute
                                // coordinates, which is why the drawable's own position is added
                                // to the shape's.
                                gc.Validate(d);
                                (road ? gfbPushPixels : hvPushPixels)(gc.get(), stencil, d, s.width,
                                                                      s.height, d->x + s.x,
                                                                      d->y + s.y);
                                result[road] = Read(d);
                                hvDestroyPixmap(stencil);
                            }
                            hvFastShadedText = 0;
                            // The counter rises only when the results differ, because && stops
                            // before it otherwise. Five reports at most keep a broad failure
                            // readable.
                            if (result[0] != result[1] && ++failures <= 5) {
                                // Finds the first pel that differs; the search ends because the
                                // results are known to be unequal. With W = 40, index 85 is pel
                                // (5,2).
                                int at = 0;
                                while (result[0][size_t(at)] == result[1][size_t(at)]) at++;
                                ADD_FAILURE()
                                    << "fast " << fast << " style " << style << " pattern " << !k
                                    << " shape " << s.width << "x" << s.height << " f " << f
                                    << " pm " << pm << ": pel (" << at % W << "," << at / W << ") "
                                    << int(result[1][size_t(at)]) << ", span road "
                                    << int(result[0][size_t(at)]);
                            }
                        }
    EXPECT_EQ(failures, 0);
    // The tiles and stipples outlive every GC that refers to them, since each GC ends with its
    // pass through the loop. For a window target pixmap is null, and win frees the window itself.
    for (PixmapPtr p : {tiles[0], tiles[1], stipples[0], stipples[1]}) hvDestroyPixmap(p);
    if (pixmap) hvDestroyPixmap(pixmap);
}

TEST(PushPixels, IntoAPixmapAsTheSpanRoadDraws) {
    PushTable(false);
}

TEST(PushPixels, IntoAWindowAsTheSpanRoadDraws) {
    PushTable(true);
}

} // namespace
