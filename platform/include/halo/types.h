// Basic types shared by every platform module header.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned long ULONG_PTR_T; // internal: pointer-sized unsigned

typedef uint32_t ULONG; // 32-bit, as on the platform (never holds a pointer)
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef char *PSZ;
typedef const char *PCSZ;
typedef ULONG BOOL;
typedef ULONG APIRET;
typedef void *PVOID;
typedef ULONG *PULONG;
typedef LONG *PLONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are 32-bit, non-zero, never reused within a process.
typedef ULONG LHANDLE;
typedef LHANDLE HWND, HAB, HMQ, HPS, HDC, HBITMAP, HRGN, HPAL, HPOINTER, HMODULE, HEV, HMTX, HFILE,
    HDIR, HSWITCH, HAPP, HINI, HTIMER;
typedef HWND *PHWND;

// Message parameters and results are pointer-sized.
typedef void *MPARAM;
typedef void *MRESULT;
typedef uintptr_t ERRORID;

#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROM2SHORT(s1, s2)                                                                       \
    ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | ((ULONG)(USHORT)(s2) << 16)))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define PVOIDFROMMP(mp) ((void *)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))

struct POINTL {
    LONG x;
    LONG y;
};
typedef POINTL *PPOINTL;

// right and top are exclusive, as everywhere on the platform.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};
typedef RECTL *PRECTL;

struct SIZEL {
    LONG cx;
    LONG cy;
};
typedef SIZEL *PSIZEL;

// More basic types of the kernel interfaces.
typedef ULONG TID, PID;
typedef TID *PTID;
typedef PID *PPID;
typedef ULONG BOOL32;
typedef BOOL32 *PBOOL32;
typedef BOOL *PBOOL;
typedef void **PPVOID;
typedef CHAR *PCHAR;
typedef BYTE *PBYTE;
typedef USHORT *PUSHORT;
typedef HEV *PHEV;
typedef HMTX *PHMTX;
typedef HFILE *PHFILE;
typedef HDIR *PHDIR;
typedef HMODULE *PHMODULE;
typedef ULONG_PTR_T ULONG_PTR; // pointer-sized argument (thread parameters and the like)

#define NULLHANDLE ((LHANDLE)0)

// Calling-convention markers of the platform's interfaces; nothing special on this host.
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef EXPENTRY
#define EXPENTRY
#endif

// An entry point as returned by DosQueryProcAddr; callers cast it to the real type.
typedef intptr_t(APIENTRY *PFN)(void);
