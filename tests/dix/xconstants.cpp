// The protocol's own constants, from X11/X.h, which cannot share a file with the server
// headers; constants_test compares the server's copies against them.
#include <X11/X.h>

extern const int xErrorCodes[] = {Success,   BadRequest, BadValue,         BadWindow, BadPixmap,
                                  BadAtom,   BadCursor,  BadFont,          BadMatch,  BadDrawable,
                                  BadAccess, BadAlloc,   BadColor,         BadGC,     BadIDChoice,
                                  BadName,   BadLength,  BadImplementation};
extern const int xCloseModes[] = {DestroyAll, RetainPermanent, RetainTemporary};
extern const int xEventTypes[] = {KeyPress, KeymapNotify, ClientMessage, MappingNotify};
