// The program-exception handler of the HaloView thread: a fault there is written to the log
// with the registers and a dump of the stack, the user is told where, the display's colours
// come back and the process ends.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "hvframe.h"

int noExceptionHandler = 0;
static int handlerInstalled = 0;
static EXCEPTIONREGISTRATIONRECORD registration;
static std::atomic<int> handlerEntered{0};

// ---------------------------------------------------------------------------------------------
// Writing from the handler: no allocation, no stdio, one write per line.

namespace {
struct FaultLine {
    char text[256];
    size_t length = 0;

    void Add(const char *s) {
        while (*s && length < sizeof text) text[length++] = *s++;
    }
    void Hex(uint64_t value, int digits) {
        char buf[16];
        for (int i = digits - 1; i >= 0; i--) {
            buf[i] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        }
        for (int i = 0; i < digits && length < sizeof text; i++) text[length++] = buf[i];
    }
    // Lower-case hex without leading zeros, as %x writes it.
    void HexValue(uint64_t value) {
        char buf[16];
        int n = 0;
        do {
            buf[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value && n < 16);
        while (n > 0 && length < sizeof text) text[length++] = buf[--n];
    }
    void Flush() {
        int fd = LogFileDescriptor();
        if (fd < 0) fd = STDERR_FILENO;
        const char *p = text;
        size_t left = length;
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        length = 0;
    }
};
} // namespace

static void WriteFaultText(const char *s) {
    FaultLine line;
    line.Add(s);
    line.Flush();
}

// Reads the faulting thread's stack, frames and red zones of other routines included: not a
// place for the address checker.
__attribute__((no_sanitize("address"))) static void DumpStack(uintptr_t stackPointer) {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    if (DosGetInfoBlocks(&tib, &pib) != NO_ERROR || !tib) return;
    auto low = reinterpret_cast<uintptr_t>(tib->tib_pstack);
    auto high = reinterpret_cast<uintptr_t>(tib->tib_pstacklimit);
    uintptr_t start = stackPointer & ~static_cast<uintptr_t>(15);
    WriteFaultText("\n/*----- Stack Dump ---*/\n");
    if (start == 0 || start < low || start >= high) return;
    char chars[17] = "";
    FaultLine line;
    int inGroup = 0;
    for (uintptr_t at = start; at + 2 <= high; at += 2) {
        if (inGroup == 0) {
            line.Add("  ");
            line.Add(chars);
            line.Add("\n ");
            line.Hex(at, 16);
            line.Add(" :");
            line.Flush();
            chars[0] = '\0';
        }
        auto word = *reinterpret_cast<const volatile uint16_t *>(at);
        line.Hex(word, 4);
        line.Add(" ");
        const auto *bytes = reinterpret_cast<const volatile unsigned char *>(at);
        for (int b = 0; b < 2; b++) {
            unsigned char c = bytes[b];
            chars[inGroup * 2 + b] = (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
        }
        chars[inGroup * 2 + 2] = '\0';
        inGroup = (inGroup + 1) % 8;
    }
    line.Flush();
}

static bool HandledException(ULONG number) {
    switch (number) {
        case XCPT_ACCESS_VIOLATION:
        case XCPT_ILLEGAL_INSTRUCTION:
        case XCPT_BAD_STACK:
        case XCPT_INTEGER_DIVIDE_BY_ZERO:
        case XCPT_INTEGER_OVERFLOW:
        case XCPT_PRIVILEGED_INSTRUCTION:
        case XCPT_DATATYPE_MISALIGNMENT:
            return true;
        default:
            return false;
    }
}

ULONG APIENTRY ServerExceptionHandler(PEXCEPTIONREPORTRECORD report, EXCEPTIONREGISTRATIONRECORD *,
                                      PCONTEXTRECORD context, PVOID) {
    if (!HandledException(report->ExceptionNum)) return XCPT_CONTINUE_SEARCH;
    // A fault inside the handler itself ends the process at once.
    if (handlerEntered.exchange(1)) _exit(1);

    // The record first: what follows (the box, the palette) may fault or hang.
    FaultLine line;
    line.Add("Program Exception!!!\n");
    line.Flush();
    line.Add(" ExceptionNum=x");
    line.HexValue(report->ExceptionNum);
    line.Add(" ContextFlags=x");
    line.HexValue(context->ContextFlags);
    line.Add("\n");
    line.Flush();
    if (context->ContextFlags & CONTEXT_CONTROL) {
        line.Add(" CS:RIP=");
        line.HexValue(context->ctx_SegCs);
        line.Add(":");
        line.Hex(context->ctx_RegRip, 16);
        line.Add(" SS:RSP=");
        line.HexValue(context->ctx_SegSs);
        line.Add(":");
        line.Hex(context->ctx_RegRsp, 16);
        line.Add(" EFLAGS=");
        line.HexValue(context->ctx_EFlags);
        line.Add(" RBP=");
        line.Hex(context->ctx_RegRbp, 16);
        line.Add("\n");
        line.Flush();
    }
    if (context->ContextFlags & CONTEXT_INTEGER) {
        const struct {
            const char *name;
            ULONG_PTR value;
        } regs[] = {{" RAX=", context->ctx_RegRax}, {" RBX=", context->ctx_RegRbx},
                    {" RCX=", context->ctx_RegRcx}, {" RDX=", context->ctx_RegRdx},
                    {" RSI=", context->ctx_RegRsi}, {" RDI=", context->ctx_RegRdi}};
        for (const auto &r : regs) {
            line.Add(r.name);
            line.Hex(r.value, 16);
        }
        line.Add("\n\n");
        line.Flush();
    }
    // Without the control registers the stack pointer is unknown: the dump stays empty.
    DumpStack(context->ContextFlags & CONTEXT_CONTROL ? context->ctx_RegRsp : 0);
    WriteFaultText("\n\nTIV is terminating!!!\n");

    char text[CCHMAXPATH + 64];
    FaultLine box;
    box.Add("TIV had a program exception.\nIt has been recorded in ");
    box.Add(LogFileDescriptor() >= 0 ? LogFilePath() : "the standard error stream");
    memcpy(text, box.text, box.length);
    text[box.length < sizeof text ? box.length : sizeof text - 1] = '\0';
    WinMessageBox(HWND_DESKTOP, NULLHANDLE, text, "TIV Exception Error", 0,
                  MB_CRITICAL | MB_MOVEABLE | MB_OK);

    if (shellHooks.restoreRealizeHPSpalette) shellHooks.restoreRealizeHPSpalette();
    DosUnsetExceptionHandler(&registration);
    _exit(1);
}

void InstallExceptionHandler() {
    if (noExceptionHandler || handlerInstalled) return;
    DosError(FERR_DISABLEEXCEPTION);
    registration.prev_structure = nullptr;
    registration.ExceptionHandler = ServerExceptionHandler;
    if (DosSetExceptionHandler(&registration) == NO_ERROR) handlerInstalled = 1;
}

void RemoveExceptionHandler() {
    if (noExceptionHandler || !handlerInstalled) return;
    // Handlers belong to the HaloView thread; another thread only leaves it in place.
    if (!HaloIsFirstThread()) return;
    DosUnsetExceptionHandler(&registration);
    handlerInstalled = 0;
}
