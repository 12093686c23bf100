// The server frame: entry and generation loop, the socket thread and its hand-overs to the
// HaloView thread, the exception handler and the window-tree dump. This part sees no platform
// header (the protocol core's headers cannot meet them); hvframe.h has the HaloView side.
#pragma once

#include "generation.h"
#include "os.h"

// Logs "<name>: not available" the first time it is called for that name.
void StepNotAvailable(const char *name);

int ServerMain(int argc, char **argv);
// The device-independent parts of a generation: its start, and the teardown after the loop.
void SaveArguments(int argc, char **argv);
void BeginGeneration();
void TearDownGeneration();
void InitServerBeforeScreens();
void InitServerAfterScreens();
void CallInitDisplayOutput();
// Socket thread: tells the HaloView side, without waiting, that the listener exists.
void PostSocketsAreUp();
// Fills every osUpcalls slot: the frame's own, the layers' ones given in generationSteps, and
// "not available" loggers for the rest.
void FillOsUpcalls();

extern int noExceptionHandler; // -noexceptionhandler
void InstallExceptionHandler();
void RemoveExceptionHandler();

void DumpWindowHierarchy();

// The fonts the profile or the command line may name instead.
extern const char *defaultTextFontName;
extern const char *defaultCursorFontName;
