// The generation steps of the GC, font and cursor layers, as the server frame calls them.
#include "cursor.h"
#include "font.h"
#include "gc.h"
#include "generation.h"

void InstallGraphicsObjectSteps(GenerationStepTable &steps) {
    steps.ResetGCPrivateCount = ResetGCPrivateCount;
    steps.NewGCPrivateIndex = NewGCPrivateIndex;
    steps.CreateScratchGCs = CreateScratchGCs;
    steps.FreeScratchGCs = FreeScratchGCs;
    steps.MakeDefaultStipple = MakeDefaultStipple;
    steps.DropDefaultStipple = DropDefaultStipple;
    steps.ResetFontPrivateIndex = ResetFontPrivateIndex;
    steps.StartFontLayer = StartFontLayer;
    steps.SetFontPathFromString = SetFontPathFromString;
    steps.OpenDefaultFont = OpenDefaultFont;
    steps.StopFontLayer = StopFontLayer;
    steps.OpenRootCursor = OpenRootCursor;
}
