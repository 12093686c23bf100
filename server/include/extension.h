// Extension registry: names, opcodes and event and error code blocks.
#pragma once

#include "client.h"

struct ExtensionRec;
typedef void (*ExtensionCloseProc)(ExtensionRec *extension);
typedef CARD16 (*ExtensionMinorProc)(ClientPtr client);

struct ExtensionRec {
    int index;                    // position in the registry
    ExtensionCloseProc closeDown; // called when the registry closes down
    char *name;                   // private copy
    int majorOpcode;              // 128 + index
    int firstEvent;               // 0 when the extension has no events
    int eventEnd;                 // first code after its block, 0 when none
    int firstError;
    int errorEnd;
    int aliasCount;
    char **aliases; // private copies
    ExtensionMinorProc minorOpcode;
};

constexpr int EXTENSION_BASE = 128;
constexpr int EXTENSION_EVENT_BASE = 64;
constexpr int EXTENSION_ERROR_BASE = 128;
constexpr int MAXEXTENSIONS = 128;

ExtensionRec *RegisterExtension(const char *name, int numEvents, int numErrors,
                                RequestProc mainProc, RequestProc swappedMainProc,
                                ExtensionCloseProc closeDownProc,
                                ExtensionMinorProc minorOpcodeProc);
Bool RegisterExtensionAlias(const char *alias, ExtensionRec *extension);
CARD16 MinorOpcodeFromRequest(ClientPtr client);
CARD16 ExtensionMinorOpcode(ClientPtr client);
void ShutDownExtensions();
// Starts the built-in extensions of a generation: SHAPE when the Shape setting is on.
void StartExtensions();
extern int shapeExtensionSetting; // the profile's Shape setting, default on
void StartShapeExtension();
int ProcQueryExtension(ClientPtr client);
int ProcListExtensions(ClientPtr client);

// The registry, in registration order.
extern ExtensionRec **extensions;
extern int numExtensions;
