// A server generation's start and end through the GC, font and cursor layers' steps, twice:
// nothing may be left behind for the next generation.
#include "atom.h"
#include "cursor.h"
#include "font.h"
#include "gcfont_fixture.h"
#include "generation.h"
#include "os.h"
#include "os_double.h"

namespace {

using gcfonttest::Stage;

class GenerationSteps : public Stage {};

TEST_F(GenerationSteps, AGenerationStartsAndEndsWithNothingLeft) {
    GenerationStepTable steps{};
    InstallGraphicsObjectSteps(steps);
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        if (generation == 1) {
            dixtest::ResetDix();
            server = dixtest::MakeClient(0);
        }
        InitAtomTable();
        long blocks = ostest::liveBlocks();
        int pixmaps = fake->LivePixmaps();
        steps.ResetGCPrivateCount();
        EXPECT_EQ(steps.NewGCPrivateIndex(), 0);
        steps.ResetFontPrivateIndex();
        ASSERT_TRUE(steps.CreateScratchGCs(0));
        ASSERT_TRUE(steps.MakeDefaultStipple(0));
        steps.StartFontLayer();
        ASSERT_EQ(steps.SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
        ASSERT_TRUE(steps.OpenDefaultFont("fixed"));
        CursorPtr root = steps.OpenRootCursor("cursor", 0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(fake->Count("RealizeCursor"), generation + 1);

        // The end: resources first, then the screen's GCs and stipple, then the font layer.
        FreeResourcesOfClient(server);
        EXPECT_EQ(startupFont, nullptr);
        steps.FreeScratchGCs(0);
        steps.DropDefaultStipple(0);
        steps.StopFontLayer();
        FreeAtomTable();
        EXPECT_EQ(fake->LivePixmaps(), pixmaps);
        EXPECT_LE(ostest::liveBlocks(), blocks);
    }
}

} // namespace
