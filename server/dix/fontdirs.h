// The font layer's check of font directories before the font library reads them.
#pragma once

#include <string>

// Checks every font file the directory's index names. Returns 0 when all pass (libraryPath is
// the directory), the number of broken files when a private copy without them was made
// (libraryPath names it, *record holds it for ReleaseCheckedDirectory), or -1 when such a copy
// could not be made.
int CheckFontDirectory(const char *hostPath, std::string *libraryPath, void **record);
void ReleaseCheckedDirectory(void *record);
