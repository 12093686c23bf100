// Colormaps and writable colour cells on the recording screen: read-only sharing, exhaustion,
// cell groups and shared planes, StoreColors, FreeColors' errors, a client's cells at its
// close-down, CopyColormapAndFree, and the ColormapNotify events of install and free.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client.h"
#include "colormap.h"
#include "ddxhooks.h"
#include "dix_double.h"
#include "gc.h"
#include "os.h"
#include "resource.h"
#include "window_fixture.h"

namespace {

// What the back end's colormap procedures were told.
struct DeviceLog {
    std::vector<std::vector<ColorItemRec>> stores; // one entry per StoreColorsProc call
    std::vector<Pixel> restored;                   // hvRestoreDefaultColorCell
    int destroyed = 0;
    int created = 0;
    // What RecCreate answers; FALSE plays a back end that refuses the map.
    Bool createAnswer = TRUE;
    // Not owned, and not cleared when the map is freed, so a test that installs a map resets it
    // before ending.
    ColormapPtr installed = nullptr;
};
// One global log, because the screen procedures take no argument through which a test could pass
// its own. SetUp replaces it with a fresh one.
DeviceLog device;

// Counts the call before answering, so a refused creation is counted too.
Bool RecCreate(ColormapPtr) {
    device.created++;
    return device.createAnswer;
}
void RecDestroy(ColormapPtr) {
    device.destroyed++;
}
// Copies the items, so the log stays valid after the call whatever becomes of the caller's array.
// One entry per call lets a test tell one batch from several single updates.
void RecStore(ColormapPtr, int n, ColorItemRec *items) {
    device.stores.emplace_back(items, items + n);
}
// The back end keeps 6, 6 and 4 bits.
void RecResolve(uint16_t *r, uint16_t *g, uint16_t *b, VisualPtr) {
    *r &= 0xFC00;
    *g &= 0xFC00;
    *b &= 0xF000;
}
// Installs as the back end does: the old map's windows hear Uninstalled, the new one's Installed.
int RecInstall(ColormapPtr map) {
    // Installing the installed map again is no change: it answers 0 and no window is told.
    if (device.installed == map) return 0;
    if (device.installed) {
        XID old = device.installed->id;
        WalkScreenWindows(map->screen, NotifyColormapUninstalled, &old);
    }
    // The switch falls between the two walks: the old map's windows are told while it is still the
    // recorded one, the new map's windows once theirs is.
    device.installed = map;
    XID id = map->id;
    WalkScreenWindows(map->screen, NotifyColormapInstalled, &id);
    return 1;
}
// Uninstalling means installing the default map in its place, so a map that is not installed and
// the default map itself are left alone.
void RecUninstall(ColormapPtr map) {
    if (device.installed != map || map->id == map->screen->defColormap) return;
    auto *def = static_cast<ColormapPtr>(LookupResourceByType(map->screen->defColormap, RT_COLORMAP));
    // Without a default map in the resource table nothing can replace the old one, and it stays
    // recorded as installed.
    if (def) RecInstall(def);
}
// The model holds one installed map at a time, so at most one id is written and the caller's array
// needs room for one.
int RecList(ScreenPtr, XID *ids) {
    if (!device.installed) return 0;
    ids[0] = device.installed->id;
    return 1;
}

} // namespace

// Defined outside the unnamed namespace because the colormap code must be able to link to it. It
// notes which cells went back to their default colour.
void hvRestoreDefaultColorCell(ColormapPtr, Pixel pixel) {
    device.restored.push_back(pixel);
}

// The colour database knows one name.
int OsLookupColor(int, const char *name, unsigned length, CARD16 *red, CARD16 *green,
                  CARD16 *blue) {
    // The name is compared by its length, since in a request it is followed by padding or nothing
    // and not by a NUL. Answering 0 means the name is unknown.
    if (std::string(name, length) != "coral") return 0;
    *red = 0xFFFF;
    *green = 0x7F7F;
    *blue = 0x5050;
    return 1;
}

namespace {

// Value initialisation leaves the channel masks and offsets at zero, which suits the classes with
// a single table; ChannelVisual fills them in for the others.
VisualRec Visual(int cls, int entries, int planes) {
    VisualRec v{};
    // The id depends on the class alone, so two visuals of one class made here share an id and are
    // told apart by their address.
    v.vid = 0x40 + cls;
    v.class_ = static_cast<int16_t>(cls);
    v.bitsPerRGBValue = 8;
    v.ColormapEntries = static_cast<int16_t>(entries);
    v.nplanes = static_cast<int16_t>(planes);
    return v;
}

// Puts the recording procedures on the fake screen and adds a second client, so that charges,
// sharing and close-down can be checked between two clients.
class ColormapTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Cleared after the base set-up, so that nothing done there shows in the counts a test
        // reads.
        device = DeviceLog{};
        ScreenRec &s = fake.screen;
        s.CreateColormapProc = RecCreate;
        s.DestroyColormapProc = RecDestroy;
        s.InstallColormapProc = RecInstall;
        s.UninstallColormapProc = RecUninstall;
        s.ListInstalledColormapsProc = RecList;
        s.StoreColorsProc = RecStore;
        s.ResolveColorProc = RecResolve;
        other = dixtest::MakeClient(2);
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        // Drops the pointer before the base fixture tears down, so that the log names no map while
        // resources go away.
        device.installed = nullptr;
        WindowFixture::TearDown();
    }
    // A map of `owner` (client 1 by default) with a fresh id.
    ColormapPtr MakeMap(VisualRec *v, int alloc = AllocNone, ClientPtr owner = nullptr) {
        if (!owner) owner = client;
        ColormapPtr map = nullptr;
        // Ids count up from 0x100 within the owner's range. Tests that choose their own ids use
        // other values, such as 0x50 or 0x700, to stay clear of them.
        XID id = owner->idBase | nextMap++;
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void.
        // After a failure the caller may get a null map.
        EXPECT_EQ(CreateColormap(id, fake.ptr(), v, &map, alloc, owner->index), Success);
        return map;
    }
    int Alloc(ColormapPtr map, CARD16 r, CARD16 g, CARD16 b, Pixel *pixel, ClientPtr who,
              RGBColor *got = nullptr) {
        // AllocColor reads the wanted colour and writes the granted one through the same pointers,
        // so copies are passed and handed out through got on request. The pixel works both ways
        // too: a free cell named in it on entry is preferred.
        CARD16 rr = r, gg = g, bb = b;
        int result = AllocColor(map, &rr, &gg, &bb, pixel, who->index);
        if (got) *got = {rr, gg, bb};
        return result;
    }
    // Walks all hash buckets of the client's resources and counts the records that tie its cells
    // in other clients' maps to its close-down.
    int CmapEntries(ClientPtr who) {
        int n = 0;
        ClientResourceTableRec &row = clientResources[who->index];
        for (int b = 0; b < row.bucketCount; b++)
            for (ResourceRec *r = row.buckets[b]; r; r = r->next)
                if (r->type == RT_CMAPENTRY) n++;
        return n;
    }
    // Visuals live as long as the maps made on them, to the fixture's end.
    VisualRec &Keep(VisualRec v) { return kept.emplace_back(v); }
    // A deque, because adding to its end leaves the earlier elements where they are. The maps keep
    // pointers to these visuals, which a growing vector would move.
    std::deque<VisualRec> kept;
    VisualRec pseudo = Visual(PseudoColor, 256, 8);
    ClientPtr other = nullptr;
    XID nextMap = 0x100;
};

TEST_F(ColormapTest, SameColourTwiceSharesOneCellUntilBothAreFreed) {
    ColormapPtr map = MakeMap(&pseudo);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(device.created, 1);
    EXPECT_EQ(map->redFree, 256);
    Pixel p1 = 0, p2 = 0;
    RGBColor got{};
    // RecResolve cuts 0x1234 to 0x1000, 0xFFFF to 0xFC00 and 0x5678 to 0x5000. Sharing is decided
    // on these cut values.
    ASSERT_EQ(Alloc(map, 0x1234, 0xFFFF, 0x5678, &p1, client, &got), Success);
    EXPECT_EQ(got.red, 0x1000) << "the colour the back end keeps";
    EXPECT_EQ(got.green, 0xFC00);
    EXPECT_EQ(got.blue, 0x5000);
    ASSERT_EQ(device.stores.size(), 1u);
    EXPECT_EQ(device.stores[0][0].pixel, p1);
    EXPECT_EQ(device.stores[0][0].flags, DoRed | DoGreen | DoBlue);
    // A colour that resolves the same finds the same cell.
    ASSERT_EQ(Alloc(map, 0x13FF, 0xFF00, 0x5FFF, &p2, client), Success);
    EXPECT_EQ(p2, p1);
    EXPECT_EQ(map->redCells[p1].useCount, 2);
    // Two uses but one cell: sharing raises the use count and leaves the number of free cells at
    // 255.
    EXPECT_EQ(map->redFree, 255);
    EXPECT_EQ(device.stores.size(), 1u) << "nothing new for the device";

    ASSERT_EQ(FreeColors(map, client->index, 1, &p1, 0), Success);
    EXPECT_EQ(map->redCells[p1].useCount, 1);
    // The cell still has a user, so its default colour must not come back yet; that waits for the
    // last release.
    EXPECT_TRUE(device.restored.empty());
    ASSERT_EQ(FreeColors(map, client->index, 1, &p1, 0), Success);
    EXPECT_EQ(map->redCells[p1].useCount, 0);
    EXPECT_EQ(map->redFree, 256);
    EXPECT_EQ(device.restored, std::vector<Pixel>({p1}));
    EXPECT_EQ(FreeColors(map, client->index, 1, &p1, 0), BadAccess) << "no longer held";
}

TEST_F(ColormapTest, ExhaustedMapRefusesNewColoursButCursorsGetTheNearest) {
    VisualRec &tiny = Keep(Visual(PseudoColor, 4, 2));
    ColormapPtr map = MakeMap(&tiny);
    // Fills the four cells with reds 0, 0x4000, 0x8000 and 0xC000, all of which pass RecResolve
    // unchanged and so stay distinct.
    for (CARD16 i = 0; i < 4; i++) {
        Pixel p = 0;
        ASSERT_EQ(Alloc(map, static_cast<CARD16>(i * 0x4000), 0, 0, &p, client), Success);
    }
    EXPECT_EQ(map->redFree, 0);
    Pixel p = 0;
    EXPECT_EQ(Alloc(map, 0x7000, 0x1000, 0, &p, client), BadAlloc);
    ColorItemRec cursor = {0, 0x7000, 0x1000, 0, 0, 0};
    // Against 0x7000, cell 2 is off by 0x1000 in red and cell 1 by 0x3000. Green is off by the
    // same 0x1000 for every cell, so red decides.
    AllocColorUncharged(map, &cursor);
    EXPECT_EQ(cursor.pixel, 2u) << "red 0x8000 is nearest to 0x7000";
    EXPECT_EQ(map->redFree, 0);
    EXPECT_EQ(map->redCells[2].useCount, 1) << "an uncharged colour counts for nobody";
}

TEST_F(ColormapTest, UnchargedColourTakesAFreeCellWithoutCharge) {
    ColormapPtr map = MakeMap(&pseudo);
    ColorItemRec cursor = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0};
    AllocColorUncharged(map, &cursor);
    EXPECT_EQ(cursor.pixel, 0u);
    EXPECT_EQ(cursor.red, 0xFFFF) << "the item's own colour stays as it was";
    // The count -2 marks a cell held by an uncharged colour, apart from -1 for a client's writable
    // cell and positive counts for shared ones. The free count does not move, as no client pays
    // for it.
    EXPECT_EQ(map->redCells[0].useCount, -2);
    EXPECT_EQ(map->redFree, 256);
    FreeColorUncharged(map, 0);
    EXPECT_EQ(map->redCells[0].useCount, 0);
    FreeColorUncharged(map, 99999); // beyond the map: nothing
}

TEST_F(ColormapTest, StaticMapGivesTheNearestCellLowerIndexOnTies) {
    VisualRec &stat = Keep(Visual(StaticColor, 4, 2));
    ColormapPtr map = nullptr;
    // Made for the server, client 0, because a client may not ask for a static map with AllocAll,
    // as the end of this test shows.
    ASSERT_EQ(CreateColormap(FakeClientID(0), fake.ptr(), &stat, &map, AllocAll, 0), Success);
    const RGBColor cells[4] = {{0, 0, 0xF000}, {0x8000, 0, 0}, {0, 0x8000, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
    // The recording back end puts no colours into a static map, so the test writes the fixed
    // palette itself.
    for (int i = 0; i < 4; i++) map->redCells[i].co.color = cells[i];
    Pixel p = 0;
    RGBColor got{};
    // Cells 1 and 2 both miss by 0x4000 in one channel and 0x4000 in another; cell 0 has the same
    // two misses plus 0xF000 in blue.
    ASSERT_EQ(Alloc(map, 0x4000, 0x4000, 0, &p, client, &got), Success);
    EXPECT_EQ(p, 1u) << "cells 1 and 2 are equally near; the lower wins";
    EXPECT_EQ(got.red, 0x8000) << "the reply carries the cell's colour";
    EXPECT_EQ(got.green, 0);
    // Nothing matches exactly, but cell 3 is off by just 0x0FFF in each channel.
    EXPECT_EQ(Alloc(map, 0xF000, 0xF000, 0xF000, &p, client), Success);
    EXPECT_EQ(p, 3u);
    // The colours of a static map are fixed, so it has no cell to give out for writing.
    EXPECT_EQ(AllocColorCells(client->index, map, 1, 0, FALSE, &p, nullptr), BadAlloc);
    ColormapPtr refused = nullptr;
    EXPECT_EQ(CreateColormap(client->idBase | 0x900, fake.ptr(), &stat, &refused, AllocAll,
                             client->index),
              BadMatch);
}

// AllocColorCells groups on an empty 256-cell PseudoColor map.
struct CellsCase {
    const char *name;
    int colors, planes;
    Bool contiguous;
    int result;
    // The pixels and plane masks expected on success; both stay empty where a refusal is expected.
    std::vector<Pixel> pixels, masks;
};

// Every case gets a new map, so the expected pixels count from 0. In the first, 3 colours with 2
// planes take 12 cells: groups at 0, 4 and 8, each with the offsets made by masks 1 and 2.
TEST_F(ColormapTest, CellGroupsByCountPlanesAndContiguity) {
    const CellsCase cases[] = {
        {"3 x 2 contiguous", 3, 2, TRUE, Success, {0, 4, 8}, {1, 2}},
        {"lowest free cells", 3, 0, FALSE, Success, {0, 1, 2}, {}},
        {"one plane", 2, 1, FALSE, Success, {0, 2}, {1}},
        {"all planes", 1, 8, TRUE, Success, {0}, {1, 2, 4, 8, 16, 32, 64, 128}},
        {"more than the map", 2, 8, FALSE, BadAlloc, {}, {}},
        {"plane count past 31", 1, 40, FALSE, BadAlloc, {}, {}},
        {"c << p overflows 32 bits", 3, 31, FALSE, BadAlloc, {}, {}},
    };
    for (const CellsCase &c : cases) {
        SCOPED_TRACE(c.name);
        ColormapPtr map = MakeMap(&pseudo);
        // The mask array stops at 32 entries even for the 40-plane case, which must be refused
        // before any mask is written.
        std::vector<Pixel> pixels(c.colors), masks(c.planes > 32 ? 32 : c.planes);
        EXPECT_EQ(AllocColorCells(client->index, map, c.colors, c.planes, c.contiguous,
                                  pixels.data(), masks.data()),
                  c.result);
        if (c.result == Success) {
            EXPECT_EQ(pixels, c.pixels);
            EXPECT_EQ(masks, c.masks);
            // Each colour brings one cell per combination of its planes. The shift is done on
            // success alone; 3 << 31, from the refused cases, would need 33 bits.
            int taken = c.colors << c.planes;
            EXPECT_EQ(map->redFree, 256 - taken);
            EXPECT_EQ(map->redClientCount[client->index], taken);
            // Minus one marks a cell as writable and owned by one client.
            for (Pixel p : pixels) EXPECT_EQ(map->redCells[p].useCount, -1);
        } else {
            // The search must not leave cells marked from a group it gave up on, so every cell is
            // checked and not just the free count.
            EXPECT_EQ(map->redFree, 256) << "a refusal takes nothing";
            for (int i = 0; i < 256; i++) ASSERT_EQ(map->redCells[i].useCount, 0);
        }
        FreeResourceById(map->id, RT_NONE);
    }
}

TEST_F(ColormapTest, NonContiguousPlanesAreTriedOnlyWhenAllowed) {
    VisualRec &small = Keep(Visual(PseudoColor, 8, 3));
    ColormapPtr map = MakeMap(&small);
    // Cells 3 and 6 taken: no group under mask 3 or 6 is left, one under mask 5 is.
    Pixel p = 3;
    // The pixel passed in picks the cell, which lets the test punch holes at 3 and 6.
    ASSERT_EQ(Alloc(map, 0x1000, 0, 0, &p, client), Success);
    ASSERT_EQ(p, 3u);
    p = 6;
    ASSERT_EQ(Alloc(map, 0x2000, 0, 0, &p, client), Success);
    ASSERT_EQ(p, 6u);
    Pixel pixels[1], masks[2];
    EXPECT_EQ(AllocColorCells(client->index, map, 1, 2, TRUE, pixels, masks), BadAlloc);
    EXPECT_EQ(map->redFree, 6);
    // Without the contiguity demand, masks 1 and 4 may be combined, and the group 0, 1, 4, 5
    // avoids both holes.
    ASSERT_EQ(AllocColorCells(client->index, map, 1, 2, FALSE, pixels, masks), Success);
    EXPECT_EQ(pixels[0], 0u) << "cells 0, 1, 4, 5";
    EXPECT_EQ(masks[0], 1u);
    EXPECT_EQ(masks[1], 4u);
    EXPECT_EQ(map->redCells[5].useCount, -1);
    // Cell 2 lies between the chosen ones but under neither mask, so it must stay free.
    EXPECT_EQ(map->redCells[2].useCount, 0);
}

TEST_F(ColormapTest, SharedPlanesFollowEachOther) {
    ColormapPtr map = MakeMap(&pseudo);
    Pixel pixel = 0, r = 0, g = 0, b = 0;
    // One colour with one plane per primary makes 2 * 2 * 2 = 8 cells. The red, green and blue
    // planes get bits 1, 2 and 4.
    ASSERT_EQ(AllocColorPlanes(client->index, map, 1, 1, 1, 1, TRUE, &pixel, &r, &g, &b), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(g, 2u);
    EXPECT_EQ(b, 4u);
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(map->redCells[i].isShared);
        EXPECT_EQ(map->redCells[i].useCount, -1);
    }
    // Cells 0 and 2 share their red (red bit 0 clear), so do 4 and 6.
    EXPECT_EQ(map->redCells[0].co.shared.red, map->redCells[2].co.shared.red);
    EXPECT_NE(map->redCells[0].co.shared.red, map->redCells[1].co.shared.red);
    // Half of the 8 cells have the red bit clear, namely 0, 2, 4 and 6, and all four point to this
    // one record.
    EXPECT_EQ(map->redCells[0].co.shared.red->useCount, 4);
    // Empties the log so that just the calls made by StoreColors are counted.
    device.stores.clear();
    ColorItemRec item = {0, 0xFFFF, 0, 0, DoRed, 0};
    ASSERT_EQ(StoreColors(map, 1, &item), Success);
    ASSERT_EQ(device.stores.size(), 4u) << "the item, then one update per other sharing cell";
    EXPECT_EQ(device.stores[0][0].red, 0xFC00);
    std::vector<Pixel> followers;
    for (size_t i = 1; i < device.stores.size(); i++) {
        followers.push_back(device.stores[i][0].pixel);
        EXPECT_EQ(device.stores[i][0].flags, DoRed);
        EXPECT_EQ(device.stores[i][0].red, 0xFC00);
    }
    // The followers are the other cells without the red bit. The stored pixel itself is not
    // repeated.
    EXPECT_EQ(followers, std::vector<Pixel>({2, 4, 6}));
    RGBColor colors[2];
    // Pixel 6 has the red bit clear and sees the new red; pixel 1 has it set and keeps its own
    // record, still 0.
    Pixel q[2] = {6, 1};
    ASSERT_EQ(QueryColors(map, 2, q, colors), Success);
    EXPECT_EQ(colors[0].red, 0xFC00);
    EXPECT_EQ(colors[1].red, 0);
    // Freeing the group releases every shared record (the sanitizer sees any leak).
    ASSERT_EQ(FreeColors(map, client->index, 1, &pixel, 7), Success);
    // Mask 7 covers all three planes, so one pixel value gives back all 8 cells, and none may
    // still be marked as shared.
    EXPECT_EQ(map->redFree, 256);
    EXPECT_FALSE(map->redCells[3].isShared);
}

TEST_F(ColormapTest, StoreColorsKeepsGoodItemsAndReportsTheLastError) {
    ColormapPtr map = MakeMap(&pseudo);
    Pixel cells[2], ro = 0;
    ASSERT_EQ(AllocColorCells(client->index, map, 2, 0, FALSE, cells, nullptr), Success);
    ASSERT_EQ(Alloc(map, 0x8000, 0x8000, 0x8000, &ro, client), Success);
    // Written straight into the cell, so that green and blue have values a store of red alone must
    // leave as they are.
    map->redCells[cells[1]].co.color = {0x1111, 0x2222, 0x3333};
    device.stores.clear();
    ColorItemRec items[4] = {
        {cells[0], 0xFFFF, 0xFFFF, 0xFFFF, DoRed | DoGreen | DoBlue, 0},
        {ro, 0, 0, 0, DoRed, 0},       // read-only: BadAccess
        {300, 0, 0, 0, DoRed, 0},      // beyond the map: BadValue
        {cells[1], 0xFFFF, 0xFFFF, 0xFFFF, DoRed, 0},
    };
    // The bad items do not stop the loop: item 2 gives BadAccess, item 3 replaces it with BadValue
    // for pixel 300, and item 4 is still stored.
    EXPECT_EQ(StoreColors(map, 4, items), BadValue);
    EXPECT_EQ(lastErrorValue, 300u);
    // The two good items, first and last in the list, reach the device together in one call.
    ASSERT_EQ(device.stores.size(), 1u);
    ASSERT_EQ(device.stores[0].size(), 2u);
    EXPECT_EQ(device.stores[0][0].pixel, cells[0]);
    EXPECT_EQ(device.stores[0][0].green, 0xFC00) << "adjusted as stored";
    EXPECT_EQ(device.stores[0][0].blue, 0xF000);
    EXPECT_EQ(device.stores[0][1].pixel, cells[1]);
    EXPECT_EQ(device.stores[0][1].red, 0xFC00);
    EXPECT_EQ(device.stores[0][1].green, 0x2222) << "only red changes; the device gets the rest";
    EXPECT_EQ(device.stores[0][1].blue, 0x3333);
    EXPECT_EQ(map->redCells[cells[1]].co.color.green, 0x2222);
    EXPECT_EQ(map->redCells[ro].co.color.red, 0x8000);
    VisualRec &stat = Keep(Visual(StaticColor, 4, 2));
    ColormapPtr fixed = nullptr;
    ASSERT_EQ(CreateColormap(FakeClientID(0), fake.ptr(), &stat, &fixed, AllocAll, 0), Success);
    // The pixel is one that was fine in the other map; here the visual class rules out any store.
    EXPECT_EQ(StoreColors(fixed, 1, items), BadAccess);
}

// FreeColors' plane mask and pixel checks.
TEST_F(ColormapTest, FreeColorsWithABadMaskFreesTheValidPart) {
    ColormapPtr map = MakeMap(&pseudo);
    Pixel pixels[1], masks[1];
    ASSERT_EQ(AllocColorCells(client->index, map, 1, 1, TRUE, pixels, masks), Success);
    ASSERT_EQ(masks[0], 1u);
    // Bit 0 is the plane allocated above, while bit 8 lies beyond the 8 planes of the map. The bad
    // bit is reported, and the error value is the whole mask combined with the pixel.
    EXPECT_EQ(FreeColors(map, client->index, 1, pixels, 0x101), BadValue);
    EXPECT_EQ(lastErrorValue, 0x101u | pixels[0]);
    EXPECT_EQ(map->redFree, 256) << "the cells under the valid bits are freed";
    // The cells run from 0 to 255, so this is the first pixel outside.
    Pixel beyond = 256;
    EXPECT_EQ(FreeColors(map, client->index, 1, &beyond, 0), BadValue);
    EXPECT_EQ(lastErrorValue, 256u);
    Pixel none = 0;
    EXPECT_EQ(FreeColors(map, client->index, 0, &none, 0x100), Success) << "no pixels, no error";
    ColormapPtr whole = MakeMap(&pseudo, AllocAll);
    // The cells of a map made with AllocAll belong to it as a whole and cannot be given back one
    // at a time, not even by the owner.
    EXPECT_EQ(FreeColors(whole, client->index, 1, &none, 0), BadAccess);
}

TEST_F(ColormapTest, PixelNamedTwiceDoesNotFreeAnotherClientsShare) {
    ColormapPtr map = MakeMap(&pseudo);
    Pixel mine = 0, theirs = 0;
    ASSERT_EQ(Alloc(map, 0xFFFF, 0, 0, &mine, client), Success);
    ASSERT_EQ(Alloc(map, 0xFFFF, 0, 0, &theirs, other), Success);
    ASSERT_EQ(mine, theirs);
    ASSERT_EQ(map->redCells[mine].useCount, 2);
    // The client holds one share but names it twice. The first naming uses it up, so the second
    // must fail instead of taking the other client's.
    Pixel twice[2] = {mine, mine};
    EXPECT_EQ(FreeColors(map, client->index, 2, twice, 0), BadAccess);
    EXPECT_EQ(map->redCells[mine].useCount, 1) << "the other client still holds it";
    EXPECT_EQ(map->redClientCount[other->index], 1);
}

TEST_F(ColormapTest, ClientsCellsGoWhenItDisconnects) {
    // The map belongs to the first client and the cells to the other, so the close-down of the
    // other must clean up inside a map that lives on.
    ColormapPtr map = MakeMap(&pseudo);
    Pixel a = 0, b = 0, cells[2];
    ASSERT_EQ(Alloc(map, 0x1000, 0, 0, &a, other), Success);
    ASSERT_EQ(Alloc(map, 0x2000, 0, 0, &b, other), Success);
    ASSERT_EQ(AllocColorCells(other->index, map, 2, 0, FALSE, cells, nullptr), Success);
    EXPECT_EQ(CmapEntries(other), 1) << "one record however many allocations";
    EXPECT_EQ(CmapEntries(client), 0) << "the owner needs none";
    // Two read-only colours and two writable cells leave 256 - 4 = 252 free.
    EXPECT_EQ(map->redFree, 252);
    // Freeing the client's resources reaches its one record for this map, and through it all four
    // cells go back.
    FreeResourcesOfClient(other);
    EXPECT_EQ(map->redFree, 256);
    EXPECT_EQ(map->redClientCount[other->index], 0);
    EXPECT_EQ(map->redCells[a].useCount, 0);
}

// Giving the last cell back leaves the record in place, so later allocations find it and do not
// add another.
TEST_F(ColormapTest, AllocFreeCyclesKeepOneRecordPerClient) {
    ColormapPtr map = MakeMap(&pseudo);
    for (int i = 0; i < 5; i++) {
        Pixel p = 0;
        ASSERT_EQ(Alloc(map, 0x1000, 0, 0, &p, other), Success);
        ASSERT_EQ(FreeColors(map, other->index, 1, &p, 0), Success);
    }
    EXPECT_EQ(CmapEntries(other), 1);
}

TEST_F(ColormapTest, RefusedClientRecordGivesThePixelBack) {
    ColormapPtr map = MakeMap(&pseudo);
    // The record itself, then the resource entry: fail each in turn.
    for (long n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        Pixel p = 0;
        // The client's list grows first; then the record or its resource entry fails.
        dixtest::FailAllocationsAfter(1 + n);
        // At this point the pixel has already been charged to the client. Without a record nothing
        // would free it at close-down, so the allocation must be undone completely.
        EXPECT_EQ(Alloc(map, 0x1000, 0, 0, &p, other), BadAlloc);
        dixtest::FailAllocationsAfter(-1);
        EXPECT_EQ(map->redFree, 256);
        EXPECT_EQ(map->redClientCount[other->index], 0);
        EXPECT_EQ(CmapEntries(other), 0);
    }
    Pixel p = 0;
    EXPECT_EQ(Alloc(map, 0x1000, 0, 0, &p, other), Success) << "a later try registers";
    EXPECT_EQ(CmapEntries(other), 1);
}

TEST_F(ColormapTest, RefusedByTheBackEndIsFreedWithoutBeingDestroyed) {
    device.createAnswer = FALSE;
    ColormapPtr map = nullptr;
    XID id = client->idBase | 0x700;
    // A refusal must leave no trace: no map returned, no resource under the id, and no destroy
    // call for something the back end never had.
    EXPECT_EQ(CreateColormap(id, fake.ptr(), &pseudo, &map, AllocNone, client->index), BadAlloc);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(LookupResourceByType(id, RT_COLORMAP), nullptr);
    EXPECT_EQ(device.destroyed, 0) << "the back end never realised it";
    device.createAnswer = TRUE;
    // The counterpart: a map the back end accepted is handed to its destroy procedure exactly
    // once.
    ColormapPtr ok = MakeMap(&pseudo);
    FreeResourceById(ok->id, RT_NONE);
    EXPECT_EQ(device.destroyed, 1);
}

TEST_F(ColormapTest, CopyColormapAndFreeMovesTheClientsCells) {
    // The source belongs to the other client, so this one copies a map in which it holds just some
    // cells.
    ColormapPtr src = MakeMap(&pseudo, AllocNone, other);
    Pixel a = 0, b = 0, w[1];
    ASSERT_EQ(Alloc(src, 0x1000, 0, 0, &a, client), Success);
    ASSERT_EQ(Alloc(src, 0x1000, 0, 0, &b, client), Success);
    ASSERT_EQ(AllocColorCells(client->index, src, 1, 0, FALSE, w, nullptr), Success);
    // Written directly into the cell, to give the writable one a colour that can be recognised in
    // the copy.
    src->redCells[w[0]].co.color = {1, 2, 3};
    device.stores.clear();
    XID newId = client->idBase | 0x800;
    ASSERT_EQ(CopyColormapAndFree(newId, src, client->index), Success);
    auto *copy = static_cast<ColormapPtr>(LookupResourceByType(newId, RT_COLORMAP));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->redCells[a].useCount, 2) << "held twice, counted twice";
    EXPECT_EQ(copy->redCells[a].co.color.red, 0x1000);
    EXPECT_EQ(copy->redCells[w[0]].useCount, -1);
    EXPECT_EQ(copy->redCells[w[0]].co.color.blue, 3);
    // Two shares of the read-only cell plus one writable cell make three, though they occupy two
    // cells, hence 254 free.
    EXPECT_EQ(copy->redClientCount[client->index], 3);
    EXPECT_EQ(copy->redFree, 254);
    // Nobody else held anything in the source, so after the move all its cells are free again.
    EXPECT_EQ(src->redFree, 256);
    EXPECT_EQ(src->redClientCount[client->index], 0);
    ASSERT_EQ(device.stores.size(), 1u) << "the copy reaches the device in one call";
    // One item per cell in use, not one per share.
    EXPECT_EQ(device.stores[0].size(), 2u);
}

TEST_F(ColormapTest, CopyOfAWholeMapCopiesEveryCellAndFreesTheSource) {
    VisualRec &small = Keep(Visual(PseudoColor, 16, 4));
    ColormapPtr src = MakeMap(&small, AllocAll);
    EXPECT_EQ(src->flags & AllAllocated, AllAllocated);
    EXPECT_EQ(src->redFree, 0);
    // The cell number serves as its red value, so a cell copied to the wrong place would show.
    for (int i = 0; i < 16; i++) src->redCells[i].co.color = {static_cast<CARD16>(i), 0, 0};
    // Both logs are emptied after the map is made, so they show the work of the copy alone.
    device.stores.clear();
    device.restored.clear();
    XID newId = client->idBase | 0x801;
    ASSERT_EQ(CopyColormapAndFree(newId, src, client->index), Success);
    auto *copy = static_cast<ColormapPtr>(LookupResourceByType(newId, RT_COLORMAP));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags & AllAllocated, AllAllocated);
    EXPECT_EQ(copy->redCells[9].co.color.red, 9);
    EXPECT_EQ(copy->redCells[9].useCount, -1);
    // The mark of a wholly allocated map moves to the copy. The source gives up all 16 cells, each
    // restored to its default colour, and can serve ordinary allocations.
    EXPECT_EQ(src->flags & AllAllocated, 0) << "the source is an ordinary map now";
    EXPECT_EQ(src->redFree, 16);
    EXPECT_EQ(device.restored.size(), 16u);
    ASSERT_EQ(device.stores.size(), 1u);
    EXPECT_EQ(device.stores[0].size(), 16u);
}

TEST_F(ColormapTest, InstallAndFreeTellTheWindowsThatUseTheMap) {
    VisualRec *rootVisual = nullptr;
    // The windows are made on the root's visual, so the map has to be made on that same visual
    // record.
    for (int i = 0; i < fake->numVisuals; i++)
        if (fake->visuals[i].vid == fake->rootVisual) rootVisual = &fake->visuals[i];
    ASSERT_NE(rootVisual, nullptr);
    ColormapPtr map = MakeMap(rootVisual);
    // Two windows name the map, one child takes it over from its parent, and one child of the root
    // has nothing to do with it.
    WindowPtr parent = Make(root, 0, 0, 50, 50, 0, 0x2000, {map->id});
    WindowPtr inherits = Make(parent, 0, 0, 10, 10);
    WindowPtr own = Make(root, 60, 10, 10, 10, 0, 0x2000, {map->id});
    WindowPtr unrelated = Make(root, 80, 0, 10, 10);
    ASSERT_TRUE(parent && inherits && own && unrelated);
    // Making the windows may have left events behind; they must not mix with those checked below.
    ClearRecords();
    // ColormapNotify per window: {window, colormap, new, state}.
    auto notifies = [&]() {
        std::map<WindowPtr, std::vector<CARD32>> out;
        // Later events replace earlier ones for the same window, so the result shows the last one
        // each window got.
        for (const wintest::SentEvent &e : wintest::delivered)
            if (e.Type() == ColormapNotify)
                out[e.window] = {e.U32(4), e.U32(8), e.ev.bytes[12], e.ev.bytes[13]};
        return out;
    };
    ASSERT_EQ(fake->InstallColormapProc(map), 1);
    auto installed = notifies();
    EXPECT_EQ(installed.size(), 3u) << "both that name it and the child that inherits it";
    // The two final bytes read new = 0, as the window's colormap did not change, and state = 1 for
    // installed.
    EXPECT_EQ(installed[parent], std::vector<CARD32>({parent->drawable.id, map->id, 0, 1}));
    EXPECT_EQ(installed[inherits], std::vector<CARD32>({inherits->drawable.id, map->id, 0, 1}));
    EXPECT_EQ(installed.count(unrelated), 0u);
    EXPECT_TRUE(ColormapIsInstalled(map->id, own));
    EXPECT_FALSE(ColormapIsInstalled(map->id + 1, own));
    ClearRecords();
    // Freeing a client's map: the windows that name it hear colormap None with new set; the
    // child that inherited it from one of them hears nothing.
    FreeResourceById(map->id, RT_NONE);
    auto freed = notifies();
    EXPECT_EQ(freed.size(), 2u);
    // Now colormap is 0 for None, new is 1 because the window lost its map, and state is 0.
    EXPECT_EQ(freed[parent], std::vector<CARD32>({parent->drawable.id, 0, 1, 0}));
    EXPECT_EQ(freed[own], std::vector<CARD32>({own->drawable.id, 0, 1, 0}));
    EXPECT_EQ(WindowColormap(own), 0u);
    EXPECT_EQ(WindowColormap(inherits), 0u);
    // Only the address is compared here; the map behind it has been freed, which is why the
    // pointer is cleared next.
    EXPECT_EQ(device.installed, map) << "no default map here to fall back to";
    device.installed = nullptr;
}

TEST_F(ColormapTest, FreeingAServerMapSendsNothing) {
    ColormapPtr map = nullptr;
    // Owned by client 0, the server. Its end is still passed on to the back end, but no window
    // hears about it.
    ASSERT_EQ(CreateColormap(FakeClientID(0), fake.ptr(), &pseudo, &map, AllocNone, 0), Success);
    ClearRecords();
    FreeResourceById(map->id, RT_NONE);
    EXPECT_TRUE(wintest::delivered.empty());
    EXPECT_EQ(device.destroyed, 1);
}

TEST_F(ColormapTest, QueryColorsAnswersTheGoodPixelsAndNamesTheBadOne) {
    ColormapPtr map = MakeMap(&pseudo);
    Pixel p = 0;
    ASSERT_EQ(Alloc(map, 0x8000, 0x4000, 0x2000, &p, client), Success);
    // The bad pixel stands between two good ones, to show that the answers after it are filled in
    // as well.
    Pixel pixels[3] = {p, 256, p};
    RGBColor colors[3] = {};
    EXPECT_EQ(QueryColors(map, 3, pixels, colors), BadValue);
    EXPECT_EQ(lastErrorValue, 256u);
    EXPECT_EQ(colors[2].red, 0x8000);
    EXPECT_EQ(colors[2].green, 0x4000);
}



// Channel tables: red bits 0x30, green 0x0C, blue 0x03, four cells per channel.
VisualRec ChannelVisual(int cls) {
    // Six planes give two bits to each channel. A pixel is red << 4 | green << 2 | blue, so cell 1
    // in every channel makes 0x15.
    VisualRec v = Visual(cls, 4, 6);
    v.redMask = 0x30;
    v.greenMask = 0x0C;
    v.blueMask = 0x03;
    v.offsetRed = 4;
    v.offsetGreen = 2;
    v.offsetBlue = 0;
    return v;
}

TEST_F(ColormapTest, DirectColorKeepsAChannelTableEach) {
    VisualRec &direct = Keep(ChannelVisual(DirectColor));
    ColormapPtr map = MakeMap(&direct);
    ASSERT_NE(map, nullptr);
    // Each channel has its own table with its own free count, unlike the single table of
    // PseudoColor.
    EXPECT_EQ(map->redFree, 4);
    EXPECT_EQ(map->blueFree, 4);
    Pixel a = 0, b = 0, c = 0;
    ASSERT_EQ(Alloc(map, 0x1000, 0x2000, 0x3000, &a, client), Success);
    EXPECT_EQ(a, 0u);
    ASSERT_EQ(Alloc(map, 0x4000, 0x5000, 0x6000, &b, client), Success);
    EXPECT_EQ(b, 0x15u) << "cell 1 of each channel";
    // The same red and blue as the first, another green: only green takes a new cell.
    ASSERT_EQ(Alloc(map, 0x1000, 0x8000, 0x3000, &c, client), Success);
    // Green cell 2 shifted by 2 gives 8; red and blue share cell 0 and add nothing to the pixel.
    EXPECT_EQ(c, 0x08u);
    EXPECT_EQ(map->redCells[0].useCount, 2);
    EXPECT_EQ(map->greenFree, 1);
    // Releases one share in each channel: red 0 goes from two uses to one, while green 2 had a
    // single use and becomes free.
    ASSERT_EQ(FreeColors(map, client->index, 1, &c, 0), Success);
    EXPECT_EQ(map->redCells[0].useCount, 1);
    EXPECT_EQ(map->greenFree, 2);
    RGBColor colors[2];
    // 0x40 lies above the six bits used by the three channels, so it names no cell.
    Pixel q[2] = {b, 0x40};
    EXPECT_EQ(QueryColors(map, 2, q, colors), BadValue);
    EXPECT_EQ(lastErrorValue, 0x40u);
    EXPECT_EQ(colors[0].red, 0x4000);
    EXPECT_EQ(colors[0].green, 0x5000);
    EXPECT_EQ(colors[0].blue, 0x6000);
    // One writable cell per channel with one plane each: the plane mask has a bit of each.
    Pixel pixel = 0, mask = 0;
    // Cells 2 and 3 differ in one bit, so each channel takes cell 2 as base and 1 as plane. Base 2
    // three times is 0x2A, and plane 1 three times is 0x15.
    ASSERT_EQ(AllocColorCells(client->index, map, 1, 1, TRUE, &pixel, &mask), Success);
    EXPECT_EQ(pixel, 0x2Au) << "cells 2 and 3 of each channel; 1 is taken in red and blue";
    EXPECT_EQ(mask, 0x15u);
    // Adding 0x10 sets the low red bit, so red cell 3 is addressed while green and blue stay at
    // cell 2.
    ColorItemRec items[2] = {{pixel | 0x10, 0xFFFF, 0xFFFF, 0xFFFF, DoRed, 0},
                             {0x40, 0, 0, 0, DoRed, 0}};
    EXPECT_EQ(StoreColors(map, 2, items), BadValue);
    EXPECT_EQ(map->redCells[3].co.color.red, 0xFC00);
    // The 0x8000 is left from the third colour, which held this green cell before it was freed.
    EXPECT_EQ(map->greenCells[2].co.color.green, 0x8000) << "only red was asked for";
    // Pixel b lies in cell 1 of each channel, a shared cell that cannot be written.
    ColorItemRec readOnly = {b, 0, 0, 0, DoRed, 0};
    EXPECT_EQ(StoreColors(map, 1, &readOnly), BadAccess);
    // Every cell of the group once, though the mask holds bits of the other channels too.
    ASSERT_EQ(FreeColors(map, client->index, 1, &pixel, mask), Success);
    EXPECT_EQ(map->redFree, 2);
    EXPECT_EQ(map->greenFree, 2);
    EXPECT_EQ(FreeColors(map, client->index, 1, &pixel, 0), BadAccess) << "already given back";
    // An uncharged cursor colour: a free cell where one is left, else the nearest.
    ColorItemRec cursor = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0};
    AllocColorUncharged(map, &cursor);
    EXPECT_EQ(cursor.pixel, 0x2Au) << "cell 2 of each channel";
    // The cell is in use with the free count unchanged, as with PseudoColor, and
    // FreeColorUncharged below clears it in each channel.
    EXPECT_EQ(map->redFree, 2) << "charged to nobody";
    FreeColorUncharged(map, cursor.pixel);
    EXPECT_EQ(map->redCells[2].useCount, 0);
}

TEST_F(ColormapTest, TrueColorComposesTheNearestOfEachChannel) {
    VisualRec &tc = Keep(ChannelVisual(TrueColor));
    ColormapPtr map = nullptr;
    ASSERT_EQ(CreateColormap(FakeClientID(0), fake.ptr(), &tc, &map, AllocAll, 0), Success);
    for (int i = 0; i < 4; i++) {
        // The ramp runs 0, 0x5555, 0xAAAA, 0xFFFF in each channel.
        const CARD16 v = static_cast<CARD16>(i * 0x5555);
        map->redCells[i].co.color.red = v;
        map->greenCells[i].co.color.green = v;
        map->blueCells[i].co.color.blue = v;
    }
    Pixel p = 0;
    RGBColor got{};
    // Each channel is matched by itself: red 0xFFFF goes to cell 3, green 0x5000 to cell 1 at
    // 0x5555, and blue 0x0100 to cell 0. The colour handed back is that of the cells.
    ASSERT_EQ(Alloc(map, 0xFFFF, 0x5000, 0x0100, &p, client, &got), Success);
    EXPECT_EQ(p, (3u << 4) | (1u << 2) | 0u);
    EXPECT_EQ(got.red, 0xFFFF);
    EXPECT_EQ(got.green, 0x5555);
    EXPECT_EQ(got.blue, 0);
    // Even with fixed colours the client is charged once per channel, so that FreeColors can check
    // that it held the pixel.
    EXPECT_EQ(map->redClientCount[client->index], 1);
    EXPECT_EQ(map->blueClientCount[client->index], 1);
    Pixel cells[1];
    EXPECT_EQ(AllocColorCells(client->index, map, 1, 0, FALSE, cells, nullptr), BadAlloc);
    ASSERT_EQ(FreeColors(map, client->index, 1, &p, 0), Success);
    EXPECT_EQ(map->redClientCount[client->index], 0);
}

// ---------------------------------------------------------------------------------------------
// The requests, called as the dispatcher calls them.

using Bytes = std::vector<uint8_t>;

// Builds a zeroed request whose length field agrees with its real size: the count of 4-byte units
// at byte 2, the request's own data byte at 1.
Bytes Request(uint8_t major, unsigned units, uint8_t data = 0) {
    Bytes r(4 * units, 0);
    r[0] = major;
    r[1] = data;
    PutCard16(r.data(), 2, static_cast<CARD16>(units));
    return r;
}

// Calls the request handlers directly with hand-built bytes, so length checks, error values and
// reply layouts are tested on top of the colormap functions.
class ColormapRequests : public ColormapTest {
protected:
    int Call(RequestProc proc, Bytes &req) {
        // The client merely points at the test's buffer, which must outlive the call.
        client->requestData = req.data();
        return proc(client);
    }
    // Takes the pending output and empties it, so the next check sees just the reply of its own
    // request.
    Bytes Out() {
        Bytes b = dixtest::Output(client);
        dixtest::Output(client).clear();
        return b;
    }
    // Request `major` naming one colormap id at byte 4.
    Bytes OnMap(uint8_t major, unsigned units, XID id, uint8_t data = 0) {
        Bytes r = Request(major, units, data);
        PutCard32(r.data(), 4, id);
        return r;
    }
    Bytes Named(uint8_t major, XID id, const std::string &name, size_t at) {
        // Rounds up to whole units: a 5-byte name at byte 12 gives (12 + 5 + 3) / 4 = 5 units, 20
        // bytes with 3 of padding.
        unsigned units = static_cast<unsigned>((at + name.size() + 3) / 4);
        Bytes r = OnMap(major, units, id);
        // The name's length sits four bytes before the name in each of the three requests built
        // here: at 8 for names at 12, at 12 for names at 16.
        PutCard16(r.data(), at - 4, static_cast<CARD16>(name.size()));
        std::copy(name.begin(), name.end(), r.begin() + at);
        return r;
    }
};

TEST_F(ColormapRequests, CreateChecksAllocWindowAndVisual) {
    const XID id = client->idBase | 0x50;
    // The data byte 2 is neither AllocNone nor AllocAll. The same request is then repaired one
    // field at a time, with another one broken, so each call has a single fault to report.
    Bytes r = OnMap(78, 4, id, 2);
    PutCard32(r.data(), 8, root->drawable.id);
    PutCard32(r.data(), 12, fake->rootVisual);
    EXPECT_EQ(Call(ProcCreateColormap, r), BadValue);
    EXPECT_EQ(client->badValue, 2u);
    r[1] = AllocNone;
    PutCard32(r.data(), 12, 0x999);
    EXPECT_EQ(Call(ProcCreateColormap, r), BadValue);
    EXPECT_EQ(client->badValue, 0x999u);
    PutCard32(r.data(), 12, fake->rootVisual);
    PutCard32(r.data(), 8, 0x12345);
    EXPECT_EQ(Call(ProcCreateColormap, r), BadWindow);
    PutCard32(r.data(), 8, root->drawable.id);
    ASSERT_EQ(Call(ProcCreateColormap, r), Success);
    EXPECT_NE(LookupResourceByType(id, RT_COLORMAP), nullptr);
    EXPECT_EQ(Call(ProcCreateColormap, r), BadIDChoice) << "the id is taken now";
}

TEST_F(ColormapRequests, DefaultMapIsNeitherFreedNorUninstalled) {
    ColormapPtr def = nullptr;
    // Creating a map under the screen's default id is what marks it as the default.
    ASSERT_EQ(CreateColormap(fake->defColormap, fake.ptr(), &pseudo, &def, AllocNone, 0), Success);
    EXPECT_EQ(def->flags & IsDefault, IsDefault);
    ASSERT_EQ(fake->InstallColormapProc(def), 1);
    Bytes un = OnMap(82, 2, def->id);
    // Uninstalling or freeing the default map is accepted without error and changes nothing.
    ASSERT_EQ(Call(ProcUninstallColormap, un), Success);
    EXPECT_EQ(device.installed, def);
    Bytes free = OnMap(79, 2, def->id);
    ASSERT_EQ(Call(ProcFreeColormap, free), Success);
    EXPECT_EQ(LookupResourceByType(def->id, RT_COLORMAP), def);
    // Another map: installed, listed, uninstalled back to the default, freed.
    ColormapPtr map = MakeMap(&pseudo);
    Bytes in = OnMap(81, 2, map->id);
    ASSERT_EQ(Call(ProcInstallColormap, in), Success);
    Bytes list = OnMap(83, 2, root->drawable.id);
    ASSERT_EQ(Call(ProcListInstalledColormaps, list), Success);
    Bytes reply = Out();
    // 32 bytes of fixed reply and 4 for the single installed map.
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(GetCard16(reply.data(), 8), 1);
    EXPECT_EQ(GetCard32(reply.data(), 32), map->id);
    un = OnMap(82, 2, map->id);
    ASSERT_EQ(Call(ProcUninstallColormap, un), Success);
    // Unlike in the fixture's other tests, a default map exists here, so RecUninstall can fall
    // back to it.
    EXPECT_EQ(device.installed, def);
    // Kept apart because the request frees the map, and the id is needed afterwards to look for it
    // and to compare the error.
    const XID id = map->id;
    free = OnMap(79, 2, id);
    ASSERT_EQ(Call(ProcFreeColormap, free), Success);
    EXPECT_EQ(LookupResourceByType(id, RT_COLORMAP), nullptr);
    EXPECT_EQ(Call(ProcFreeColormap, free), BadColor);
    EXPECT_EQ(client->badValue, id);
    device.installed = nullptr;
}

TEST_F(ColormapRequests, AllocColorAndQueryColorsReplies) {
    ColormapPtr map = MakeMap(&pseudo);
    Bytes r = OnMap(84, 4, map->id);
    PutCard16(r.data(), 8, 0x1234);
    PutCard16(r.data(), 10, 0xFFFF);
    PutCard16(r.data(), 12, 0x0FFF);
    ASSERT_EQ(Call(ProcAllocColor, r), Success);
    Bytes reply = Out();
    ASSERT_EQ(reply.size(), 32u);
    // The reply holds the colour as resolved, so the blue 0x0FFF comes back as 0.
    EXPECT_EQ(GetCard16(reply.data(), 8), 0x1000);
    EXPECT_EQ(GetCard16(reply.data(), 10), 0xFC00);
    EXPECT_EQ(GetCard16(reply.data(), 12), 0x0000);
    const Pixel pixel = GetCard32(reply.data(), 16);
    Bytes q = OnMap(91, 4, map->id);
    PutCard32(q.data(), 8, pixel);
    PutCard32(q.data(), 12, 300);
    EXPECT_EQ(Call(ProcQueryColors, q), BadValue);
    EXPECT_EQ(client->badValue, 300u);
    // One bad pixel spoils the whole request: although the first one could be answered, no reply
    // is sent with the error.
    EXPECT_TRUE(Out().empty());
    q = OnMap(91, 3, map->id);
    PutCard32(q.data(), 8, pixel);
    ASSERT_EQ(Call(ProcQueryColors, q), Success);
    reply = Out();
    // One colour takes 8 bytes after the 32 fixed ones, which the length field gives as 2 units.
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(GetCard32(reply.data(), 4), 2u);
    EXPECT_EQ(GetCard16(reply.data(), 8), 1);
    EXPECT_EQ(GetCard16(reply.data(), 32), 0x1000);
    EXPECT_EQ(GetCard16(reply.data(), 34), 0xFC00);
}

TEST_F(ColormapRequests, NamedColoursThroughTheDatabase) {
    ColormapPtr map = MakeMap(&pseudo);
    Bytes unknown = Named(85, map->id, "no such colour", 12);
    EXPECT_EQ(Call(ProcAllocNamedColor, unknown), BadName);
    Bytes alloc = Named(85, map->id, "coral", 12);
    ASSERT_EQ(Call(ProcAllocNamedColor, alloc), Success);
    Bytes reply = Out();
    ASSERT_EQ(reply.size(), 32u);
    // The reply carries the database colour from byte 12 and the one the hardware shows from byte
    // 18. Green 0x7F7F is cut to 0x7C00 and blue 0x5050 to 0x5000.
    EXPECT_EQ(GetCard16(reply.data(), 12), 0xFFFF) << "exact";
    EXPECT_EQ(GetCard16(reply.data(), 14), 0x7F7F);
    EXPECT_EQ(GetCard16(reply.data(), 18), 0xFC00) << "visual";
    EXPECT_EQ(GetCard16(reply.data(), 22), 0x5000);
    Bytes look = Named(92, map->id, "coral", 12);
    ASSERT_EQ(Call(ProcLookupColor, look), Success);
    reply = Out();
    // This reply has no pixel, so both colours start four bytes earlier, the exact one at 8 and
    // the visual one at 14.
    EXPECT_EQ(GetCard16(reply.data(), 10), 0x7F7F);
    EXPECT_EQ(GetCard16(reply.data(), 16), 0x7C00);
    Bytes shortName = Named(92, map->id, "coral", 12);
    PutCard16(shortName.data(), 8, 40); // the name runs past the request
    EXPECT_EQ(Call(ProcLookupColor, shortName), BadLength);
    Pixel cell[1];
    ASSERT_EQ(AllocColorCells(client->index, map, 1, 0, FALSE, cell, nullptr), Success);
    Bytes store = Named(90, map->id, "coral", 16);
    PutCard32(store.data(), 8, cell[0]);
    // The data byte selects the channels to store, so red stays 0 although the named colour has
    // red at full.
    store[1] = DoGreen;
    ASSERT_EQ(Call(ProcStoreNamedColor, store), Success);
    EXPECT_EQ(map->redCells[cell[0]].co.color.green, 0x7C00);
    EXPECT_EQ(map->redCells[cell[0]].co.color.red, 0);
}

TEST_F(ColormapRequests, CellRequestsCheckCountsBeforeSizingTheirLists) {
    ColormapPtr map = MakeMap(&pseudo);
    struct Case {
        const char *name;
        int colors, planes, contiguous;
        int result;
        XID badValue;
    };
    // Zero colours and a contiguous flag other than 0 or 1 are malformed and name the bad value.
    // The other cases are well formed but cannot be met, so they end in BadAlloc.
    const Case cases[] = {
        {"no colours", 0, 1, 0, BadValue, 0},
        {"contiguous 2", 1, 1, 2, BadValue, 2},
        // Legal requests no map of the visual can meet.
        {"more colours than cells", 257, 0, 0, BadAlloc, 0},
        {"more planes than the depth", 1, 9, 0, BadAlloc, 0},
        {"the largest request the map allows", 65535, 65535, 0, BadAlloc, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r = OnMap(86, 3, map->id, static_cast<uint8_t>(c.contiguous));
        PutCard16(r.data(), 8, static_cast<CARD16>(c.colors));
        PutCard16(r.data(), 10, static_cast<CARD16>(c.planes));
        EXPECT_EQ(Call(ProcAllocColorCells, r), c.result);
        // The error value is compared just for BadValue, since the other result carries none to
        // check.
        if (c.result == BadValue) {
            EXPECT_EQ(client->badValue, c.badValue);
        }
    }
    Bytes r = OnMap(86, 3, map->id, 1);
    PutCard16(r.data(), 8, 3);
    PutCard16(r.data(), 10, 2);
    ASSERT_EQ(Call(ProcAllocColorCells, r), Success);
    Bytes reply = Out();
    // Three pixels and two masks of 4 bytes each follow the fixed part.
    ASSERT_EQ(reply.size(), 32u + 20);
    EXPECT_EQ(GetCard32(reply.data(), 4), 5u);
    EXPECT_EQ(GetCard16(reply.data(), 8), 3);
    EXPECT_EQ(GetCard16(reply.data(), 10), 2);
    std::vector<CARD32> values;
    for (int i = 0; i < 5; i++) values.push_back(GetCard32(reply.data(), 32 + 4 * i));
    // Pixels come first, then masks. Starting at 0 also shows that the refused requests above took
    // no cells.
    EXPECT_EQ(values, std::vector<CARD32>({0, 4, 8, 1, 2}));
    Bytes planes = OnMap(87, 4, map->id);
    PutCard16(planes.data(), 8, 1);
    PutCard16(planes.data(), 10, 1);
    PutCard16(planes.data(), 12, 1);
    PutCard16(planes.data(), 14, 1);
    ASSERT_EQ(Call(ProcAllocColorPlanes, planes), Success);
    reply = Out();
    ASSERT_EQ(reply.size(), 36u);
    // Adding and OR-ing give the same number just when no bit occurs twice, so this shows that the
    // masks do not overlap wherever the planes were placed.
    EXPECT_EQ(GetCard32(reply.data(), 12) | GetCard32(reply.data(), 16) |
                  GetCard32(reply.data(), 20),
              GetCard32(reply.data(), 12) + GetCard32(reply.data(), 16) + GetCard32(reply.data(), 20))
        << "three distinct single-bit masks";
    PutCard16(planes.data(), 8, 0);
    EXPECT_EQ(Call(ProcAllocColorPlanes, planes), BadValue);
}

TEST_F(ColormapRequests, FreeAndStoreColorsRequests) {
    ColormapPtr whole = MakeMap(&pseudo, AllocAll);
    Bytes f = OnMap(88, 4, whole->id);
    EXPECT_EQ(Call(ProcFreeColors, f), BadAccess);
    ColormapPtr map = MakeMap(&pseudo);
    Pixel cells[2];
    ASSERT_EQ(AllocColorCells(client->index, map, 1, 1, TRUE, cells, cells + 1), Success);
    f = OnMap(88, 4, map->id);
    PutCard32(f.data(), 8, 0x300); // plane mask beyond the 8 planes
    PutCard32(f.data(), 12, cells[0]);
    EXPECT_EQ(Call(ProcFreeColors, f), BadValue);
    EXPECT_EQ(client->badValue, 0x300u | cells[0]);
    // After the 8-byte header come 16 bytes, but a colour item takes 12, so the list is not a
    // whole number of items.
    Bytes s16 = OnMap(89, 6, map->id); // 16 bytes of items
    EXPECT_EQ(Call(ProcStoreColors, s16), BadLength);
    ASSERT_EQ(AllocColorCells(client->index, map, 1, 0, FALSE, cells, nullptr), Success);
    // Two units of header and three for each of two items. The first item starts at byte 8 with
    // its flags at 18, the second at 20 with its flags at 30.
    Bytes s = OnMap(89, 2 + 3 * 2, map->id);
    PutCard32(s.data(), 8, cells[0]);
    PutCard16(s.data(), 12, 0xFFFF);
    s[18] = DoRed;
    PutCard32(s.data(), 20, 999);
    s[30] = DoRed;
    EXPECT_EQ(Call(ProcStoreColors, s), BadValue);
    EXPECT_EQ(client->badValue, 999u);
    EXPECT_EQ(map->redCells[cells[0]].co.color.red, 0xFC00) << "the good item is stored";
}

} // namespace
