// The stage of the GC, font and cursor tests: one recording screen in the screen table, the
// server's client and one client with resource rows, and helpers for pixmap resources.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "dix_double.h"
#include "gc.h"
#include "resource.h"
#include "screen.h"
#include "screen/fake_screen.h"

namespace gcfonttest {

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
