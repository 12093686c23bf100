// The stage of the GC, font and cursor tests: one recording screen in the screen table, the
// server's client and one client with resource rows, and helpers for pixmap resources.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dix_double.h"
#include "gc.h"
#include "resource.h"
#include "screen.h"
#include "screen/fake_screen.h"

namespace gcfonttest {

// A request: opcode, data byte, length in 4-byte units, then the body padded to 4 bytes.
struct Request {
    std::vector<uint8_t> bytes;
    Request(CARD8 opcode, CARD8 data = 0) : bytes(4, 0) {
        bytes[0] = opcode;
        bytes[1] = data;
    }
    Request &U16(CARD16 v) {
        bytes.resize(bytes.size() + 2);
        PutCard16(bytes.data(), bytes.size() - 2, v);
        return *this;
    }
    Request &U32(CARD32 v) {
        bytes.resize(bytes.size() + 4);
        PutCard32(bytes.data(), bytes.size() - 4, v);
        return *this;
    }
    Request &Text(const std::string &s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Pads to 4 bytes and writes the length (or a given one).
    uint8_t *Done(int length = -1) {
        while (bytes.size() % 4) bytes.push_back(0);
        PutCard16(bytes.data(), 2, static_cast<CARD16>(length < 0 ? bytes.size() / 4 : length));
        return bytes.data();
    }
};


// The recording GC functions with a clip change that takes the rectangles over, as a back end
// does (the recorder keeps none).
GCFuncTable *ClipTakingFuncs();

class Stage : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A pixmap of the fake screen registered under `id` for the client.
    PixmapPtr AddPixmap(XID id, int depth, int width = 8, int height = 8);
    XID ClientId(XID low) const { return client->idBase | low; }

    std::unique_ptr<screentest::FakeScreen> fake;
    ClientPtr server = nullptr;
    ClientPtr client = nullptr;
};

} // namespace gcfonttest
