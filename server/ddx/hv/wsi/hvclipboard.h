// The clipboard and selection bridge's own steps: text conversions, bitmap copies and the
// requests it builds and runs through the protocol core's handlers. The hooks the protocol
// core calls are in ddxhooks.h.
#pragma once

#include "xio.h"

// States of a bridge slot besides those the control window reads (ddxhooks.h).
constexpr int TIV_AWAITING_GET_SELECTION_OWNER = 2;
constexpr int TIV_PROCESSING_SELECTION_REQUEST = 6;

// The window the bridge owns selections with and keeps the cut buffers on: the root made last.
WindowPtr hvBridgeWindow();

// Copies in[0..length) to out, a carriage return before every line feed, then a zero; stops
// while fewer than outSize - 2 bytes are written. Bytes written including the zero. Size out
// as length + hvCountNewlines + 8.
int hvCopyToCRLF(char *out, int outSize, const char *in, int length);
// Copies every byte but carriage returns, without a terminator; bytes written.
int hvCopyDropCR(char *out, int outSize, const char *in, int length);
int hvCountNewlines(const char *in, int length);

// A copy of the bitmap for the other side (the display's depth; a 1-bit one stays 1-bit
// unless deep), or 0.
HBITMAP hvCopyBitmap(HBITMAP bitmap, Bool deep);
// A pixmap of the server's own client that takes the bitmap over; its id, or 0.
XID hvBitmapToPixmap(HBITMAP bitmap);

// Built requests. Each answers the handler's status; a request that would not fit the
// protocol's 16-bit length is not built (BadLength).
int hvChangeProperty(WindowPtr window, Atom property, Atom type, int format, int mode,
                     const void *data, CARD32 count);
int hvConvertSelection(WindowPtr requestor, Atom selection, Atom target, Atom property,
                       CARD32 time);
int hvSendSelectionNotify(WindowPtr requestor, Atom selection, Atom target, Atom property,
                          CARD32 time);

// Window titles: COMPOUND_TEXT (Latin-1, JIS X 0201 and JIS X 0208 in Shift-JIS) into at most
// outSize - 1 bytes and a zero; bytes written without the zero.
int hvCompoundTextToLocal(char *out, int outSize, const uint8_t *in, int length);
// The Shift-JIS pair of a JIS X 0208 pair (both bytes 0x21 to 0x7E).
void hvJisToShiftJis(uint8_t *first, uint8_t *second);
// The longest frame title, with its "X: " and without the zero.
constexpr int hvMaxTitleLength = 255;
