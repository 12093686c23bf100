// The generation steps of the event layer, as the server frame calls them.
#include "dispatch.h"
#include "events.h"
#include "generation.h"

void InstallEventSteps(GenerationStepTable &steps) {
    steps.StartEventLayer = StartEventLayer;
    steps.StartSprite = StartSprite;
    steps.SetInputPendingCheck = SetInputPendingCheck;
}
