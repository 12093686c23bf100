#!/usr/bin/env python3
"""Writes the seeds of the requests targets into corpus/requests and corpus/requests_hv (the
back end's screen, whose root has another id): one client's requests in each
byte order (first byte: bit 0 most significant first, bit 1 the set-up is part of the input,
bit 2 the requests run from buffers of their exact length, bit 3 an innocent client is there)."""
import os
import struct
import sys

ROOTS = {'requests': 0x21, 'requests_hv': 0x23}  # each target's root window
BASE = 0x400000    # the first client's resource ids


def req(o, major, data, body):
    body += b'\0' * (-len(body) % 4)
    return struct.pack(o + 'BBH', major, data, 1 + len(body) // 4) + body


def seeds(o, ROOT):
    p = lambda fmt, *v: struct.pack(o + fmt, *v)
    w, w2, pix, gc, cur = BASE | 1, BASE | 2, BASE | 3, BASE | 4, BASE | 5
    window = req(o, 1, 8, p('IIhhHHHHIIII', w, ROOT, 0, 0, 100, 80, 0, 1, 0, 0x800 | 0x2,
                            0x00ff00, 0x8003))  # CreateWindow, background pixel + event mask
    child = req(o, 1, 0, p('IIhhHHHHII', w2, w, -5, 70, 20, 20, 1, 1, 0, 0))
    out = {
        'windows': window + child + req(o, 8, 0, p('I', w)) + req(o, 9, 0, p('I', w))
        + req(o, 12, 0, p('IHH', w2, 0x0f, 0) + p('iiII', 3, 4, 30, 40))  # ConfigureWindow
        + req(o, 15, 0, p('I', w)) + req(o, 3, 0, p('I', w2)) + req(o, 7, 0, p('IIhh', w2, ROOT, 1, 2))
        + req(o, 40, 0, p('IIhh', w, ROOT, 5, 5)) + req(o, 4, 0, p('I', w)),
        'properties': window
        + req(o, 16, 0, p('HH', 7, 0) + b'TIVTEST')  # InternAtom
        + req(o, 18, 0, p('IIIBxxxI', w, 39, 31, 8, 5) + b'hello')  # ChangeProperty
        + req(o, 18, 2, p('IIIBxxxI', w, 40, 19, 32, 2) + p('II', 1, 2))
        + req(o, 18, 1, p('IIIBxxxI', w, 40, 19, 32, 1) + p('I', 0))
        + req(o, 20, 0, p('IIIII', w, 39, 0, 1, 2))  # GetProperty
        + req(o, 20, 1, p('IIIII', w, 40, 19, 0, 100))
        + req(o, 21, 0, p('I', w)) + req(o, 19, 0, p('II', w, 39))
        + req(o, 114, 0, p('IHh', w, 2, 1) + p('II', 39, 40))  # RotateProperties
        + req(o, 17, 0, p('I', 1)),
        'selections': window + req(o, 22, 0, p('III', w, 1, 0)) + req(o, 23, 0, p('I', 1))
        + req(o, 24, 0, p('IIIII', w, 1, 31, 39, 0))
        + req(o, 25, 1, p('II', w, 0xffffff) + bytes([2]) + b'\0' * 31),  # SendEvent
        'images': window + req(o, 53, 8, p('IIHH', pix, w, 16, 16))  # CreatePixmap
        + req(o, 55, 0, p('IIII', gc, pix, 0x4 | 0x8, 1) + p('I', 0))  # CreateGC
        + req(o, 72, 2, p('IIHHhhBBxx', pix, gc, 4, 2, 1, 1, 0, 8) + bytes(range(8)))  # PutImage
        + req(o, 72, 0, p('IIHHhhBBxx', pix, gc, 8, 2, 0, 0, 3, 1) + bytes(8))
        + req(o, 73, 2, p('IhhHHI', pix, 0, 0, 4, 4, 0xffffffff))  # GetImage
        + req(o, 62, 0, p('IIIhhhhHH', pix, w, gc, 0, 0, 1, 1, 8, 8))  # CopyArea
        + req(o, 54, 0, p('I', pix)),
        'input': window + req(o, 26, 1, p('IHBBII', w, 0x4, 1, 1, 0, 0) + p('I', 0))  # GrabPointer
        + req(o, 31, 1, p('IIBBxx', w, 0, 1, 1)) + req(o, 38, 0, p('I', w))
        + req(o, 42, 1, p('II', w, 0)) + req(o, 43, 0, b'') + req(o, 44, 0, b'')
        + req(o, 101, 0, p('BBxx', 8, 2)) + req(o, 27, 0, p('I', 0)) + req(o, 36, 0, b'')
        + req(o, 37, 0, b''),
        'misc': req(o, 98, 0, p('HH', 5, 0) + b'SHAPE') + req(o, 99, 0, b'')
        + req(o, 49, 0, p('II', 0, 255) + b'*') + req(o, 45, 0, p('IHxx', BASE | 9, 5) + b'fixed')
        + req(o, 47, 0, p('I', BASE | 9)) + req(o, 52, 0, b'') + req(o, 108, 0, b'')
        + req(o, 110, 0, b'') + req(o, 112, 0, p('B', 0)) + req(o, 127, 0, b'')
        + req(o, 85, 0, p('IHxx', 0x20, 3) + b'red'),
        # SHAPE (major 128): rectangles, a bitmap mask, combine, offset, queries, selection.
        'shape': window + child + req(o, 53, 1, p('IIHH', pix, w, 8, 8))  # a bitmap
        + req(o, 128, 0, b'') + req(o, 128, 6, p('IBxxx', w, 1))  # QueryVersion, SelectInput
        + req(o, 128, 1, p('BBBxIhh', 0, 0, 0, w, 2, 2) + p('hhHH', 0, 0, 50, 40)
              + p('hhHH', 10, 50, 20, 20))  # Rectangles, Set, Bounding, unsorted
        + req(o, 128, 1, p('BBBxIhh', 1, 1, 3, w, 0, 0) + p('hhHH', 0, 0, 5, 5))  # YXBanded
        + req(o, 128, 2, p('BBxxIhhI', 3, 0, w, 1, 1, pix))  # Mask, Subtract
        + req(o, 128, 2, p('BBxxIhhI', 0, 1, w2, 0, 0, 0))  # Mask none
        + req(o, 128, 3, p('BBBxIhhI', 2, 0, 1, w2, -3, 4, w))  # Combine, Intersect
        + req(o, 128, 3, p('BBBxIhhI', 4, 1, 0, w2, 0, 0, w))  # Invert
        + req(o, 128, 4, p('BxxxIhh', 0, w, -7, 9))  # Offset
        + req(o, 128, 5, p('I', w)) + req(o, 128, 7, p('I', w))  # QueryExtents, InputSelected
        + req(o, 128, 8, p('IBxxx', w, 0)) + req(o, 128, 8, p('IBxxx', w2, 1))  # GetRectangles
        + req(o, 12, 0, p('IHH', w, 0x0c, 0) + p('II', 300, 200))  # resize the shaped window
        + req(o, 128, 6, p('IBxxx', w, 0)) + req(o, 4, 0, p('I', w)),
        # Fonts of the target's font path: aliases, a two-byte font, text, glyph cursors.
        'fonts': window + req(o, 45, 0, p('IHxx', BASE | 9, 5) + b'fixed')  # OpenFont
        + req(o, 45, 0, p('IHxx', BASE | 10, 4) + b'wide') + req(o, 45, 0, p('IHxx', BASE | 11, 6) + b'cursor')
        + req(o, 45, 0, p('IHxx', BASE | 12, 5) + b'small')
        + req(o, 47, 0, p('I', BASE | 9)) + req(o, 47, 0, p('I', BASE | 10))  # QueryFont
        + req(o, 48, 1, p('I', BASE | 10) + b'\0A\x01\x02\x00')  # QueryTextExtents, odd length
        + req(o, 49, 0, p('HH', 100, 1) + b'*') + req(o, 50, 0, p('HH', 100, 1) + b'*')  # ListFonts
        + req(o, 50, 0, p('HH', 2, 5) + b'f*x?d')
        + req(o, 55, 0, p('IIII', gc, w, 0x4000, BASE | 9))  # CreateGC with the font
        + req(o, 74, 0, p('IIhh', w, gc, 5, 20) + b'\x03\x00abc' + b'\xff' + struct.pack('>I', BASE | 10)  # font shifts are MSB first
              + b'\x02\x05\x00A\x01\x00')  # PolyText8 with a font shift
        + req(o, 75, 0, p('IIhh', w, gc, 5, 40) + b'\x02\x00\x00A\x01\x02')  # PolyText16
        + req(o, 76, 3, p('IIhh', w, gc, 0, 60) + b'abc')  # ImageText8
        + req(o, 77, 2, p('IIhh', w, gc, -3, 70) + b'\x00A\xff\xff')  # ImageText16
        + req(o, 94, 0, p('IIIHHHHHHHH', cur, BASE | 11, BASE | 11, 68, 69, 0xffff, 0, 0, 0, 0, 0))
        + req(o, 94, 0, p('IIIHHHHHHHH', BASE | 6, BASE | 9, 0, 65, 0xfff0, 0, 0, 0, 0, 0, 0))
        + req(o, 2, 0, p('II', w, 0x4000) + p('I', cur))  # the window's cursor
        + req(o, 52, 0, b'') + req(o, 51, 0, p('Hxx', 2) + b'\x04/tmp\x03bad')  # SetFontPath
        + req(o, 51, 0, p('Hxx', 0)) + req(o, 46, 0, p('I', BASE | 9)) + req(o, 46, 0, p('I', BASE | 12)),
        # Grabs and sent events.
        'grabs': window + child + req(o, 8, 0, p('I', w))
        + req(o, 28, 1, p('IHBBIIBxH', w, 0x4 | 0x8, 1, 1, 0, 0, 1, 0x8000))  # GrabButton any mods
        + req(o, 33, 1, p('IHBBBxxx', w, 0x8000, 50, 1, 0))  # GrabKey
        + req(o, 33, 0, p('IHBBBxxx', w2, 4, 0, 0, 1))  # GrabKey AnyKey
        + req(o, 26, 0, p('IHBBII', w2, 0x4, 0, 0, w, 0) + p('I', 0))  # GrabPointer confined
        + req(o, 30, 0, p('IIH', 0, 0, 0x44))  # ChangeActivePointerGrab
        + req(o, 35, 1, p('I', 0)) + req(o, 35, 6, p('I', 0))  # AllowEvents
        + req(o, 41, 0, p('IIhhHHhh', 0, w2, 0, 0, 0, 0, 3, 3))  # WarpPointer
        + req(o, 42, 2, p('II', w2, 0))  # SetInputFocus
        + req(o, 25, 1, p('II', 0, 0x4) + bytes([4, 1]) + b'\0' * 30)  # SendEvent PointerWindow
        + req(o, 25, 1, p('II', 1, 0xffff) + bytes([0x82]) + b'\0' * 31)  # InputFocus, sent bit
        + req(o, 25, 0, p('II', w2, 0) + bytes([33, 32]) + b'\0' * 30)  # ClientMessage
        + req(o, 32, 0, p('I', 0)) + req(o, 27, 0, p('I', 0))
        + req(o, 34, 0, p('IHxx', w, 0x8000)) + req(o, 29, 0, p('IHxx', w, 0x8000))
        + req(o, 31, 0, p('IIBBxx', w, 0, 0, 0)) + req(o, 10, 0, p('I', w)) + req(o, 4, 0, p('I', w)),
        # Property lengths at and past their limits.
        'big_properties': window
        + req(o, 18, 0, p('IIIBxxxI', w, 39, 31, 32, 0xffffffff) + p('I', 7))  # too long for it
        + req(o, 18, 0, p('IIIBxxxI', w, 39, 31, 16, 0x80000000) + p('I', 7))
        + req(o, 18, 0, p('IIIBxxxI', w, 39, 31, 8, 4 * 200) + b'x' * 800)
        + req(o, 18, 2, p('IIIBxxxI', w, 39, 31, 8, 4 * 200) + b'y' * 800)  # Append
        + req(o, 18, 1, p('IIIBxxxI', w, 39, 31, 8, 0))  # Prepend nothing
        + req(o, 18, 1, p('IIIBxxxI', w, 39, 19, 32, 1) + p('I', 1))  # Prepend of another type
        + req(o, 20, 0, p('IIIII', w, 39, 0, 0xffffffff, 0xffffffff))  # GetProperty far out
        + req(o, 20, 1, p('IIIII', w, 39, 0, 100, 0x7fffffff))  # delete after the read
        + req(o, 20, 0, p('IIIII', w, 40, 0, 0, 0)) + req(o, 21, 0, p('I', w))
        + req(o, 114, 0, p('IHh', w, 2, -32768) + p('II', 39, 40))
        + req(o, 114, 0, p('IHh', w, 2, 1) + p('II', 39, 39)),
        # Many resources, ids at the edges of the client's range and beyond it.
        'resources': b''.join(req(o, 53, 1, p('IIHH', BASE | i, ROOT, 1 + i, 1)) for i in range(1, 40))
        + req(o, 53, 1, p('IIHH', BASE | 0x1fffff, ROOT, 1, 1)) + req(o, 53, 1, p('IIHH', 0x200000, ROOT, 1, 1))
        + req(o, 53, 1, p('IIHH', BASE | 1, ROOT, 1, 1))  # in use
        + req(o, 53, 8, p('IIHH', BASE | 50, ROOT, 0, 1)) + req(o, 53, 3, p('IIHH', BASE | 51, ROOT, 1, 1))
        + req(o, 53, 8, p('IIHH', BASE | 52, ROOT, 0xffff, 0xffff))  # too large
        + b''.join(req(o, 55, 0, p('IIII', BASE | (100 + i), BASE | i, 0x8, i)) for i in range(1, 20))
        + req(o, 57, 0, p('III', BASE | 101, BASE | 102, 0x7fffff)) + req(o, 56, 0, p('II', BASE | 103, 0x7fffff))
        + b''.join(req(o, 54, 0, p('I', BASE | i)) for i in range(1, 40, 2))
        + req(o, 60, 0, p('I', BASE | 101)) + req(o, 60, 0, p('I', BASE | 101)),
        # Colormaps of the default visual.
        'colors': req(o, 78, 1, p('III', BASE | 20, ROOT, 0x20))  # CreateColormap AllocAll
        + req(o, 78, 0, p('III', BASE | 21, ROOT, 0x20))
        + req(o, 84, 0, p('IHHHxx', BASE | 21, 0xffff, 0, 0x8000))  # AllocColor
        + req(o, 85, 0, p('IHxx', BASE | 21, 4) + b'blue') + req(o, 85, 0, p('IHxx', BASE | 21, 7) + b'no such')
        + req(o, 86, 1, p('IHH', BASE | 21, 4, 1)) + req(o, 87, 0, p('IHHHH', BASE | 21, 2, 1, 1, 1))
        + req(o, 89, 0, p('I', BASE | 20) + p('IHHHBx', 3, 1, 2, 3, 7) + p('IHHHBx', 0xffffffff, 1, 2, 3, 7))
        + req(o, 90, 7, p('IIH', BASE | 20, 5, 3) + b'red')  # StoreNamedColor
        + req(o, 91, 0, p('I', BASE | 20) + p('III', 0, 5, 0xffffffff))  # QueryColors
        + req(o, 92, 0, p('IH', BASE | 21, 5) + b'white')
        + req(o, 88, 0, p('II', BASE | 21, 0) + p('II', 1, 0xffffffff))  # FreeColors
        + req(o, 81, 0, p('I', BASE | 20)) + req(o, 83, 0, p('I', ROOT))
        + req(o, 80, 0, p('II', BASE | 22, BASE | 21))  # CopyColormapAndFree
        + req(o, 82, 0, p('I', BASE | 20)) + req(o, 79, 0, p('I', BASE | 20)) + req(o, 79, 0, p('I', 0x20)),
        # Drawing: wide and dashed lines, arcs, polygons, planes, clips.
        'drawing': window + req(o, 53, 8, p('IIHH', pix, w, 64, 64))
        + req(o, 55, 0, p('IIII', gc, pix, 0x10 | 0x20 | 0x40 | 0x80, 5) + p('IIII', 1, 2, 1, 1))  # wide dashed
        + req(o, 58, 0, p('IHH', gc, 3, 3) + bytes([1, 200, 7]))  # SetDashes
        + req(o, 59, 1, p('Ihh', gc, 2, -2) + p('hhHH', 0, 0, 30, 30) + p('hhHH', 10, 10, 0x7fff, 5))  # SetClipRectangles
        + req(o, 65, 0, p('II', pix, gc) + p('hh', 0, 0) + p('hh', 60, 10) + p('hh', -32768, 32767) + p('hh', 0, 0))  # PolyLine
        + req(o, 65, 1, p('II', pix, gc) + p('hh', 5, 5) + p('hh', 0, 0) + p('hh', 1, 1))  # relative
        + req(o, 66, 0, p('II', pix, gc) + p('hhhh', 1, 1, 60, 60) + p('hhhh', 3, 3, 3, 3))  # PolySegment
        + req(o, 67, 0, p('II', pix, gc) + p('hhHH', -5, -5, 0xffff, 0xffff))  # PolyRectangle
        + req(o, 68, 0, p('II', pix, gc) + p('hhHHhh', 0, 0, 50, 40, 0, 360 * 64) + p('hhHHhh', 10, 10, 0x7fff, 3, 100, -9000))
        + req(o, 69, 0, p('IIBBxx', pix, gc, 0, 1) + p('hhhhhhhh', 0, 0, 60, 5, 3, 60, 30, -40))  # FillPoly
        + req(o, 71, 0, p('II', pix, gc) + p('hhHHhh', 0, 0, 64, 64, 0, 23040))  # PolyFillArc
        + req(o, 64, 0, p('II', pix, gc) + p('hh', 1, 1) + p('hh', -1, 64))  # PolyPoint
        + req(o, 63, 0, p('IIIhhhhHHI', pix, w, gc, 0, 0, 0, 0, 64, 64, 0x80))  # CopyPlane
        + req(o, 61, 1, p('IhhHH', w, -10, -10, 0, 0))  # ClearArea with exposures
        + req(o, 56, 0, p('II', gc, 0x100 | 0x400 | 0x800) + p('III', 2, pix, 3))  # fill tiled
        + req(o, 70, 0, p('II', pix, gc) + p('hhHH', 0, 0, 64, 64))
        + req(o, 73, 1, p('IhhHHI', pix, 0, 0, 64, 64, 0xff)),  # GetImage XYPixmap
    }
    return out


def main():
    for target, root in ROOTS.items():
        write(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', target), root)
    return 0


def write(out, root):
    os.makedirs(out, exist_ok=True)
    for order, flag in (('<', 0), ('>', 1)):
        tag = 'msb' if flag else 'lsb'
        for name, body in seeds(order, root).items():
            for mode, suffix in ((0, ''), (4, '_exact'), (8, '_beside')):
                with open(os.path.join(out, f'{name}_{tag}{suffix}'), 'wb') as f:
                    f.write(bytes([flag | mode]) + body)
        # The set-up as the input writes it: a name and data of the standard sizes.
        setup = (b'B' if flag else b'l')[1:] + b'\0' + struct.pack(order + 'HHHHxx', 11, 0, 4, 2) \
            + b'MIT-' + b'ab\0\0' + req(order, 43, 0, b'')
        with open(os.path.join(out, f'setup_raw_{tag}'), 'wb') as f:
            f.write(bytes([flag | 2]) + setup)


if __name__ == '__main__':
    sys.exit(main())
