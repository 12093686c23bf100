// The libXfont2 entry points fontscan uses. The library's public headers declare only its
// server-facing API; these come from the static archive libXfont2.a, so they are declared here,
// in one place. Includes the X protocol headers: include this from .cpp files only.
#pragma once

extern "C" {
// The headers name a parameter and a field "private".
#define private xfont_private
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
#undef private

// A buffered font file; the library's own type, opaque to us.
typedef struct _BufFile *FontFilePtr;

// Opens a font file by host path (and pushes a decompressor for .gz, .Z and .bz2 names).
FontFilePtr FontFileOpen(const char *name);
void FontFileClose(FontFilePtr file);

// Read a bitmap font's header and properties into *pFontInfo; Successful on success. The
// property arrays are allocated with malloc and belong to the caller.
int pcfReadFontInfo(FontInfoPtr pFontInfo, FontFilePtr file);
int bdfReadFontInfo(FontInfoPtr pFontInfo, FontFilePtr file);

// A font directory as the library reads it from fonts.dir and the alias file (tests and the
// fuzzer check what fontscan writes with it); opaque to us.
typedef struct _FontDirectory *FontDirectoryPtr;
int FontFileReadDirectory(const char *directory, FontDirectoryPtr *pdir);
void FontFileFreeDir(FontDirectoryPtr dir);

// Latin-1 lower-casing of length bytes from source into dest.
void CopyISOLatin1Lowered(char *dest, const char *source, int length);

// The library's own atom table, used when the host has none of its own.
Atom __libxfont_internal__MakeAtom(const char *string, unsigned len, int makeit);
int __libxfont_internal__ValidAtom(Atom atom);
const char *__libxfont_internal__NameForAtom(Atom atom);
}
