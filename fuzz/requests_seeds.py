#!/usr/bin/env python3
"""Writes the seeds of the requests target into corpus/requests: one client's requests in each
byte order (first byte: bit 0 most significant first, bit 1 the set-up is part of the input,
bit 2 the requests run from buffers of their exact length, bit 3 an innocent client is there)."""
import os
import struct
import sys

ROOT = 0x21        # the root window of the fuzz target's screen
BASE = 0x400000    # the first client's resource ids


def req(o, major, data, body):
    body += b'\0' * (-len(body) % 4)
    return struct.pack(o + 'BBH', major, data, 1 + len(body) // 4) + body


def seeds(o):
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
    }
    return out


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'requests')
    os.makedirs(out, exist_ok=True)
    for order, flag in (('<', 0), ('>', 1)):
        tag = 'msb' if flag else 'lsb'
        for name, body in seeds(order).items():
            for mode, suffix in ((0, ''), (4, '_exact'), (8, '_beside')):
                with open(os.path.join(out, f'{name}_{tag}{suffix}'), 'wb') as f:
                    f.write(bytes([flag | mode]) + body)
        # The set-up as the input writes it: a name and data of the standard sizes.
        setup = (b'B' if flag else b'l')[1:] + b'\0' + struct.pack(order + 'HHHHxx', 11, 0, 4, 2) \
            + b'MIT-' + b'ab\0\0' + req(order, 43, 0, b'')
        with open(os.path.join(out, f'setup_raw_{tag}'), 'wb') as f:
            f.write(bytes([flag | 2]) + setup)
    return 0


if __name__ == '__main__':
    sys.exit(main())
