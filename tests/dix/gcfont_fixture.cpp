/*
 * Builds a recording screen of depth 8 and two clients for each test and takes them down again.
 * Setup clears the dix state, enters the screen in the table, makes the clients, and then replaces
 * the pixmap delete hook, so that pixmaps added as resources go back to the screen that made them.
 * Teardown keeps the screen alive until the dix state is reset.
 */
#include "gcfont_fixture.h"

#include "font.h"
#include "os.h"

// Back-end region hooks the band-region code calls.
void hvInitRegionHrgn(RegionPtr region) {
    region->HVpPS = nullptr;
    region->HVnext = region->HVprev = nullptr;
    region->HVhrgn = 0;
    region->HVvalid = region->HVclipp = 0;
}
void hvFreeRegionHrgn(RegionPtr) {}

namespace {
// Pixmaps of the fake screen stay the screen's: the resource only forgets them.
int DropPixmapResource(pointer value, XID) {
    auto *pixmap = static_cast<PixmapPtr>(value);
    pixmap->drawable.screen->DestroyPixmapProc(pixmap);
    return 0;
}
} // namespace

namespace gcfonttest {

namespace {
int TakeClip(GCPtr gc, int kind, pointer value, int n) {
    int rc = screentest::recordingGCFuncs.ChangeClipProc(gc, kind, value, n);
    // Kinds from CT_UNSORTED up carry an allocated rectangle list, which the receiver owns; a
    // region or pixmap is not such a block.
    if (kind >= CT_UNSORTED) xrelease(value);
    return rc;
}
} // namespace

GCFuncTable *ClipTakingFuncs() {
    static GCFuncTable funcs;
    funcs = screentest::recordingGCFuncs;
    funcs.ChangeClipProc = TakeClip;
    return &funcs;
}

void Stage::SetUp() {
    dixtest::ResetDix();
    fake = std::make_unique<screentest::FakeScreen>(0, 1024, 768, 8);
    screenInfo = {};
    screenInfo.screenCount = 1;
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.screens[0] = fake->ptr();
    server = dixtest::MakeClient(0);
    client = dixtest::MakeClient(1);
    ASSERT_NE(client, nullptr);
    // Pixmap resources release through the screen in these tests.
    ResourceTypeTable[RT_PIXMAP & TypeMask] = DropPixmapResource;
    fake->screen.scratchGCsInUse = ~0u;
    startupFont = nullptr;
}

void Stage::TearDown() {
    for (GCPtr &gc : fake->screen.scratchGCs) gc = nullptr;
    dixtest::ResetDix();
    // Goes after the reset, because deleting a pixmap resource calls through its screen.
    fake.reset();
    screenInfo = {};
}

PixmapPtr Stage::AddPixmap(XID id, int depth, int width, int height) {
    PixmapPtr pixmap = fake->ptr()->CreatePixmapProc(fake->ptr(), width, height, depth);
    EXPECT_TRUE(AddResource(id, RT_PIXMAP, pixmap));
    return pixmap;
}

} // namespace gcfonttest
