// The HaloView fonts, from the desktop presentation space. Kept apart from the window
// services, whose header repeats some of the graphics constants.
#include <cstring>
#include <exception>
#include <vector>

#include "halohost.h"
#include "halo/hvgpi.h"

namespace {

// The field may fill all FACESIZE characters without a terminator, so the length is bounded.
std::string faceText(const CHAR *field) {
    return std::string(field, strnlen(field, FACESIZE));
}

} // namespace

// Without a buffer or a positive count it asks for zero fonts and returns the raw result.
// Otherwise it copies up to *count fonts to out and returns what GpiQueryFonts gave. *count
// changes only after a successful fetch.
long haloQueryFonts(void *ctx, long *count, HvFontMetrics *out) {
    auto &s = *static_cast<HaloHostState *>(ctx);
    if (!out || *count <= 0) {
        LONG none = 0;
        return GpiQueryFonts(s.hps, QF_PUBLIC, nullptr, &none, 0, nullptr);
    }
    std::vector<FONTMETRICS> metrics;
    try {
        metrics.resize(static_cast<size_t>(*count));
    } catch (const std::exception &) {
        // A count too large to allocate becomes an error code, so no exception reaches the caller.
        return GPI_ALTERROR;
    }
    LONG n = static_cast<LONG>(*count);
    LONG left = GpiQueryFonts(s.hps, QF_PUBLIC, nullptr, &n, sizeof(FONTMETRICS), metrics.data());
    if (left == GPI_ALTERROR) return -1;
    if (n < 0) n = 0;
    // Together with the check for negatives, this keeps the loop inside both metrics and out.
    if (n > *count) n = static_cast<LONG>(*count);
    for (LONG i = 0; i < n; i++) {
        const FONTMETRICS &m = metrics[static_cast<size_t>(i)];
        HvFontMetrics &f = out[i];
        f.family = faceText(m.szFamilyname);
        f.face = faceText(m.szFacename);
        f.codePage = m.usCodePage;
        f.avgCharWidth = m.lAveCharWidth;
        f.charSlope = m.sCharSlope;
        f.weightClass = m.usWeightClass;
        f.widthClass = m.usWidthClass;
        f.xDeviceRes = m.sXDeviceRes;
        f.yDeviceRes = m.sYDeviceRes;
        f.nominalPointSize = m.sNominalPointSize;
        f.typeFlags = m.fsType;
        f.defnFlags = m.fsDefn;
        f.match = m.lMatch;
    }
    *count = n;
    return left;
}
