// Basic types and helpers of the server, shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t XID;
typedef uint32_t Atom;
typedef uint32_t Mask;
typedef uint32_t CARD32;
typedef uint16_t CARD16;
typedef uint8_t CARD8;
typedef int32_t INT32;
typedef int16_t INT16;
typedef int8_t INT8;
typedef uint32_t Time;
typedef uint32_t Pixel;
typedef uint32_t KeySym;
typedef uint8_t KeyCode;
typedef int Bool;
typedef void *pointer;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Wire data: the server keeps protocol data least significant byte first, whatever the
// host; these read and write 16/32-bit fields at byte offsets of a buffer.
inline CARD16 GetCard16(const void *buf, size_t off) {
    const CARD8 *p = static_cast<const CARD8 *>(buf) + off;
    return static_cast<CARD16>(p[0] | (p[1] << 8));
}
inline INT16 GetInt16(const void *buf, size_t off) {
    return static_cast<INT16>(GetCard16(buf, off));
}
inline CARD32 GetCard32(const void *buf, size_t off) {
    const CARD8 *p = static_cast<const CARD8 *>(buf) + off;
    return static_cast<CARD32>(p[0]) | (static_cast<CARD32>(p[1]) << 8) |
           (static_cast<CARD32>(p[2]) << 16) | (static_cast<CARD32>(p[3]) << 24);
}
inline void PutCard16(void *buf, size_t off, CARD16 v) {
    CARD8 *p = static_cast<CARD8 *>(buf) + off;
    p[0] = static_cast<CARD8>(v);
    p[1] = static_cast<CARD8>(v >> 8);
}
inline void PutCard32(void *buf, size_t off, CARD32 v) {
    CARD8 *p = static_cast<CARD8 *>(buf) + off;
    p[0] = static_cast<CARD8>(v);
    p[1] = static_cast<CARD8>(v >> 8);
    p[2] = static_cast<CARD8>(v >> 16);
    p[3] = static_cast<CARD8>(v >> 24);
}
// Reverse the bytes of a 16- or 32-bit field in place.
inline void SwapShortAt(void *buf, size_t off) {
    CARD8 *p = static_cast<CARD8 *>(buf) + off;
    CARD8 t = p[0];
    p[0] = p[1];
    p[1] = t;
}
inline void SwapLongAt(void *buf, size_t off) {
    CARD8 *p = static_cast<CARD8 *>(buf) + off;
    CARD8 t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}
// Padding that brings n bytes to a multiple of 4.
inline int PadLength(int n) {
    return (4 - (n & 3)) & 3;
}

// A protocol time: the 32-bit milliseconds plus the number of times they wrapped.
struct TimeStampRec {
    CARD32 months;
    CARD32 milliseconds;
};
// -1 when a is earlier, 0 when equal, 1 when later.
int CompareTimes(TimeStampRec a, TimeStampRec b);
// The full time of a 32-bit client time, taken near the server's current time.
TimeStampRec ExpandClientTime(CARD32 clientTime);
extern TimeStampRec serverTime;

// Copies `length` bytes lower-casing ASCII and Latin-1 letters, then writes a NUL.
void LowerLatin1Copy(unsigned char *dest, const unsigned char *source, int length);
// The empty procedure of slots without work; the second form is the delete procedure
// of resource type 0.
void NoOpProc();
int NoOpProc(pointer value, XID id);

// Protocol status and error codes. X11/X.h cannot be included next to these typedefs
// (it makes XID 64 bits wide), so the codes live here; X11/Xproto.h and X11/Xatom.h can be.
constexpr int Success = 0;
constexpr int BadRequest = 1;
constexpr int BadValue = 2;
constexpr int BadWindow = 3;
constexpr int BadPixmap = 4;
constexpr int BadAtom = 5;
constexpr int BadCursor = 6;
constexpr int BadFont = 7;
constexpr int BadMatch = 8;
constexpr int BadDrawable = 9;
constexpr int BadAccess = 10;
constexpr int BadAlloc = 11;
constexpr int BadColor = 12;
constexpr int BadGC = 13;
constexpr int BadIDChoice = 14;
constexpr int BadName = 15;
constexpr int BadLength = 16;
constexpr int BadImplementation = 17;
