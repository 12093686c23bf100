// A real libX11 client's view of the server, gathered by one session. Only plain types here:
// Xlib's headers cannot meet the server's.
#pragma once

#include <string>
#include <vector>

struct XlibSession {
    bool opened = false;
    std::string vendor;
    int release = 0;
    int protocolMajor = 0;
    int protocolMinor = 0;
    int screens = 0;
    int width = 0, height = 0, widthMM = 0, heightMM = 0;
    int defaultDepth = 0;
    unsigned long root = 0;
    unsigned long defaultVisual = 0;
    unsigned long whitePixel = 0;
    unsigned long defaultColormap = 0;
    int minKeycode = 0, maxKeycode = 0;
    std::vector<int> formatDepths;
    bool shapePresent = true;
    int extensionCount = -1;
    // The error a request without a handler brought: code, major opcode, serial matched.
    int errorCode = 0;
    int errorMajor = 0;
    bool errorSerialMatches = false;
};

// Opens `display`, reads what the connection set-up said, makes a few requests, closes.
XlibSession RunXlibSession(const std::string &display);
