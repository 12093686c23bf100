// The server frame run with every step of the other layers replaced by a recorder. Each
// recorder appends a line to $TIV_TEST_RECORD; $TIV_TEST_SCRIPT says, one word per generation
// and separated by commas, how the generation ends:
//   reset      a reset is requested at the end of start-up (and the saver time-out changed)
//   terminate  a terminate is requested at the end of start-up
//   serve      the server serves until it is killed
//   quit-early the control window's Close arrives while the socket thread starts the generation
//   quit-screens  it arrives while the screens are created
//   fault      the HaloView thread faults in the dispatcher after start-up
// Built a second time with the real shell (control window, settings, options): main_shell_server.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "ddxhooks.h"
#include "hvframe.h"

#ifdef TIV_TEST_REAL_SHELL
// The control window, settings and options instead of the command-line recorder.
void hvInstallShellHooks();
#endif

namespace {

int recordFd = -1;
std::vector<std::string> script;
int windowPrivates = 0;
int gcPrivates = 0;
bool faultArmed = false;

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0 || recordFd < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
    line[n++] = '\n';
    if (write(recordFd, line, static_cast<size_t>(n)) < 0) {
    }
}

std::string Action() {
    size_t i = static_cast<size_t>(generationNumber - 1);
    return i < script.size() ? script[i] : "terminate";
}

Bool CloseScreen(int index, ScreenPtr) {
    Record("ScreenClose %d", index);
    return TRUE;
}

Bool TestScreenInit(int index, ScreenPtr screen, int, char **) {
    int w = -1, g = -1;
    Bool ok = hvAllocatePrivates(screen, &w, &g);
    screen->width = 640;
    screen->height = 480;
    screen->ScreenCloseProc = CloseScreen;
    Record("ScreenInit %d privates %d window %d gc %d windowAlloc %u gcAlloc %u", index, ok, w, g,
           screen->windowAllocSize, screen->gcAllocSize);
    return ok;
}

void InitDisplayOutputRecorder(ScreenInfoRec *info, int argc, char **argv) {
    info->numPixmapFormats = 2;
    info->formats[0] = {1, 1, 32};
    info->formats[1] = {8, 8, 32};
    int first = AddScreen(TestScreenInit, argc, argv);
    int second = AddScreen(TestScreenInit, argc, argv);
    int third = AddScreen(TestScreenInit, argc, argv);
    Record("AddScreen %d %d %d count %d", first, second, third, info->screenCount);
    if (Action() == "quit-screens") WinPostMsg(hwndServer, WM_QUIT, nullptr, nullptr);
}

Bool PendingWork(ClientPtr, pointer) {
    return TRUE;
}

Bool BuildSetupBlockRecorder() {
    Record("BuildSetupBlock gen %d port %d internalClient %p table0 %d saver %d", generationNumber,
           ListenPort(), static_cast<void *>(internalClient), clientTable[0] == internalClient,
           saverTimeout);
    std::string action = Action();
    if (action == "reset") {
        saverTimeout = 5;
        RequestServerReset();
    } else if (action == "terminate") {
        serverExceptionFlags.fetch_or(ServerTerminateRequested);
    } else if (action == "fault") {
        faultArmed = true;
        QueueWorkItem(PendingWork, nullptr, nullptr); // the wait returns at once
    }
    return TRUE;
}

void DispatchRecorder(int count) {
    if (faultArmed) {
        Record("fault");
        // A page the process may not touch: a true access violation, not a null store the
        // undefined-behaviour checker would report first.
        void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int *>(page) = 1;
    }
    RunWorkQueue();
    (void)count;
}

void FillRecorders() {
    GenerationStepTable &s = generationSteps;
    s.ResetWindowPrivateCount = [] { windowPrivates = 0; };
    s.NewWindowPrivateIndex = [] { return windowPrivates++; };
    s.CreateRootWindow = [](ScreenPtr screen) {
        Record("CreateRootWindow %d", screen->screenIndex);
        return TRUE;
    };
    s.FinishRootWindow = [](WindowPtr) { Record("FinishRootWindow"); };
    s.ResetGCPrivateCount = [] { gcPrivates = 0; };
    s.NewGCPrivateIndex = [] { return gcPrivates++; };
    s.CreateScratchGCs = [](int i) {
        Record("CreateScratchGCs %d", i);
        return TRUE;
    };
    s.FreeScratchGCs = [](int i) { Record("FreeScratchGCs %d", i); };
    s.MakeDefaultStipple = [](int i) {
        Record("MakeDefaultStipple %d", i);
        return TRUE;
    };
    s.DropDefaultStipple = [](int i) { Record("DropDefaultStipple %d", i); };
    s.StartEventLayer = [] {
        Record("StartEventLayer gen %d", generationNumber);
        if (Action() == "quit-early") WinPostMsg(hwndServer, WM_QUIT, nullptr, nullptr);
    };
    s.StartInputDevices = [] {
        Record("StartInputDevices");
        return 0;
    };
    s.CloseAllInputDevices = [] { Record("CloseAllInputDevices"); };
    s.ResetFontPrivateIndex = [] {};
    s.StartFontLayer = [] { Record("StartFontLayer"); };
    s.SetFontPathFromString = [](const char *) { return 0; };
    s.OpenDefaultFont = [](const char *name) {
        Record("OpenDefaultFont %s", name);
        return TRUE;
    };
    s.StopFontLayer = [] { Record("StopFontLayer"); };
    s.StartSprite = [](WindowPtr) { Record("StartSprite"); };
    s.SetInputPendingCheck = [](int *, int *) {};
    s.BuildSetupBlock = BuildSetupBlockRecorder;
    s.FreeSetupBlock = [] { Record("FreeSetupBlock"); };
    s.ShutDownAllClients = [] { Record("ShutDownAllClients"); };
    s.InitDisplayOutput = InitDisplayOutputRecorder;
    s.InitInput = [](int, char **) { Record("InitInput"); };
    s.hvRealizeNewColormap = [](ColormapPtr) {};
    s.hvDestroyScratchPixmaps = [] { Record("hvDestroyScratchPixmaps"); };
    s.ddxGiveUp = [] { Record("ddxGiveUp"); };
#ifndef TIV_TEST_REAL_SHELL
    shellHooks.ParseServerArguments = [](int argc, char **argv) {
        if (argc > 1 && argv[1][0] == ':') displayNumberText = argv[1] + 1;
        for (int i = 1; i < argc; i++)
            if (strcmp(argv[i], "-noexceptionhandler") == 0) noExceptionHandler = 1;
    };
#endif
    shellHooks.hvStartUpHook = [] {
        Record("ready gen %d state %d", generationNumber, hvState.load());
    };
    shellHooks.DispatchReadyClients = DispatchRecorder;
}

} // namespace

int main(int argc, char **argv) {
    if (const char *path = getenv("TIV_TEST_RECORD"))
        recordFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (const char *text = getenv("TIV_TEST_SCRIPT")) {
        std::string all = text;
        size_t start = 0;
        for (;;) {
            size_t comma = all.find(',', start);
            script.push_back(all.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
#ifdef TIV_TEST_REAL_SHELL
    hvInstallShellHooks();
#endif
    FillRecorders();
    int rc = ServerMain(argc, argv);
    Record("exit %d", rc);
    return rc;
}
