// A check that a font file is safe to hand to the font library: the library's PCF reader trusts
// the file's table of contents and the sizes its tables state, so a few hostile bytes can make
// it read far outside the file or allocate without bound. Needs no server header.
#pragma once

#include <cstddef>

// True when the font library may open the file at hostPath: a regular file whose content, after
// the decompression a .gz or .bz2 file gets, is either no PCF at all (the library's other
// readers, or its refusal, deal with it) or a PCF whose table of contents and tables are
// consistent with the file's length. False for anything that cannot be read or checked.
bool CheckFontFile(const char *hostPath);

// The same check over a file's bytes; a compressed file is decompressed first.
bool CheckFontData(const unsigned char *data, size_t size);

// The check of an uncompressed PCF; false as well for bytes that are no PCF at all.
bool CheckPcfData(const unsigned char *data, size_t size);
