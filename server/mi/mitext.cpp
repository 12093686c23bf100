// PolyText and ImageText: the characters' glyphs looked up in the GC's font and handed to
// the GC's glyph operations.

#include "ddxhooks.h"
#include "font.h"
#include "mi.h"
#include "os.h"

namespace {

enum class TextOp { Poly, Image };

// A string of one request item is at most 255 characters; longer ones take the heap.
constexpr int kStackGlyphs = 256;

// Returns where the next item starts. For Poly that is x plus the widths of the glyphs found,
// while for Image it is x unchanged. An empty string, a missing font or a failed allocation draws
// nothing and also returns x.
int drawText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const void *chars,
             int kind, TextOp op) {
    FontPtr font = gc->font;
    if (count <= 0 || !font) return x;
    CharInfoPtr local[kStackGlyphs];
    CharInfoPtr *glyphs = local;
    if (count > kStackGlyphs) {
        glyphs = static_cast<CharInfoPtr *>(xalloc(sizeof(CharInfoPtr) * static_cast<size_t>(count)));
        if (!glyphs) return x;
    }
    hvFontPrep(gc, count, chars, kind);
    // Eight-bit strings use linear indexing. Sixteen-bit ones are looked up by row and column only
    // when the font has a last row above zero.
    const FontEncoding encoding =
        kind == 8 ? Linear8Bit : (font->info.lastRow ? TwoD16Bit : Linear16Bit);
    unsigned long found = 0;
    font->get_glyphs(font, static_cast<unsigned long>(count),
                     static_cast<unsigned char *>(const_cast<void *>(chars)), encoding, &found,
                     glyphs);
    // The font reports how many glyphs it stored, which may be fewer than count. Capping the
    // number keeps the loops and the glyph operation inside the array.
    if (found > static_cast<unsigned long>(count)) found = static_cast<unsigned long>(count);
    int64_t end = x;
    if (found) {
        const auto n = static_cast<unsigned>(found);
        if (op == TextOp::Poly) {
            gc->ops->PolyGlyphBlt(drawable, gc, x, y, n, glyphs, nullptr);
            // The sum is 64-bit, so many wide glyphs cannot wrap it before the final clamp. From x
            // = 10, widths 6, 6 and 7 end at 29.
            for (unsigned i = 0; i < n; i++) end += glyphs[i]->metrics.characterWidth;
        } else {
            gc->ops->ImageGlyphBlt(drawable, gc, x, y, n, glyphs, nullptr);
        }
    }
    if (glyphs != local) xrelease(glyphs);
    // The next item's start stays where a coordinate can reach.
    return static_cast<int>(end < INT32_MIN ? INT32_MIN : (end > INT32_MAX ? INT32_MAX : end));
}

} // namespace

int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char *chars) {
    return drawText(drawable, gc, x, y, count, chars, 8, TextOp::Poly);
}

int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count,
                 unsigned short *chars) {
    return drawText(drawable, gc, x, y, count, chars, 16, TextOp::Poly);
}

void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char *chars) {
    drawText(drawable, gc, x, y, count, chars, 8, TextOp::Image);
}

void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count,
                   unsigned short *chars) {
    drawText(drawable, gc, x, y, count, chars, 16, TextOp::Image);
}
