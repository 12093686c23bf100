// Exception handlers: faults reach the thread's handler with the fault's details; a handler
// may resume execution; a thread without a handler is not affected by another's.
#include "halo/doscalls.h"
#include "proc/child.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

using testsupport::Child;
using testsupport::WriteLine;

namespace {

// Handlers get no argument of the test's own, so each child stores its pipe here before it can
// fault.
int reportFd = -1;
void *guardPage = nullptr;

// Turns the fault into one line for the parent: the exception number, two information words in
// hex, then three checks as 0 or 1. It then ends the process, so the faulting instruction is not
// run again.
ULONG APIENTRY ReportAndExit(PEXCEPTIONREPORTRECORD rep, PEXCEPTIONREGISTRATIONRECORD,
                             PCONTEXTRECORD ctx, PVOID) {
    // The faulting stack pointer lies in the thread's stack (the stack dump walks from it).
    PTIB tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);
    auto *sp = reinterpret_cast<char *>(ctx->ctx_RegRsp);
    bool onStack =
        sp > static_cast<char *>(tib->tib_pstack) && sp < static_cast<char *>(tib->tib_pstacklimit);
    char line[256];
    // The tests compare this text as it stands, so a change to the fields or their order must be
    // made in the expected strings too.
    snprintf(line, sizeof line, "%x %lx %lx %d %d %d", rep->ExceptionNum,
             static_cast<unsigned long>(rep->ExceptionInfo[0]),
             static_cast<unsigned long>(rep->ExceptionInfo[1]),
             (ctx->ContextFlags & CONTEXT_FULL) == CONTEXT_FULL,
             ctx->ctx_RegRip == reinterpret_cast<ULONG_PTR>(rep->ExceptionAddress), onStack);
    WriteLine(reportFd, line);
    // Code 42 tells the parent that the handler ran, as the child functions themselves return
    // other values.
    DosExit(EXIT_PROCESS, 42);
    return XCPT_CONTINUE_SEARCH;
}

// PROT_NONE makes the first read or write of the page fault at a known address.
void *MakeGuardPage() {
    return mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

TEST(KernelExceptions, ForcedFaultInAChildReachesItsHandlerWithTheAddress) {
    // The page is mapped before the child starts, so that the parent can put the same address into
    // the expected line.
    void *page = MakeGuardPage();
    ASSERT_NE(page, MAP_FAILED);
    Child c = Child::Start([page](int fd) {
        reportFd = fd;
        // The record lives on the stack and must outlast its registration, so it is declared in
        // the function that faults.
        EXCEPTIONREGISTRATIONRECORD reg{nullptr, ReportAndExit};
        DosSetExceptionHandler(&reg);
        *static_cast<volatile int *>(page) = 1;
        return 0;
    });
    char want[128];
    // The three ones stand for full context flags, an instruction pointer equal to the exception
    // address, and a stack pointer inside the thread's stack.
    snprintf(want, sizeof want, "%x %lx %lx 1 1 1", XCPT_ACCESS_VIOLATION,
             static_cast<unsigned long>(XCPT_WRITE_ACCESS),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(page)));
    EXPECT_EQ(c.ReadLine(), want);
    EXPECT_EQ(c.Wait(), 42);
    munmap(page, 4096);
}

// Resuming runs the faulting store again, so the page must be made writable first or the same
// fault would come back.
ULONG APIENTRY MakeWritableAndContinue(PEXCEPTIONREPORTRECORD rep, PEXCEPTIONREGISTRATIONRECORD,
                                       PCONTEXTRECORD, PVOID) {
    if (rep->ExceptionNum != XCPT_ACCESS_VIOLATION) return XCPT_CONTINUE_SEARCH;
    mprotect(guardPage, 4096, PROT_READ | PROT_WRITE);
    return XCPT_CONTINUE_EXECUTION;
}

// Reports that it ran and passes the exception on. Tests that must not reach it look for other
// output; the unhandled-fault test does expect its line.
ULONG APIENTRY NeverCalled(PEXCEPTIONREPORTRECORD, PEXCEPTIONREGISTRATIONRECORD, PCONTEXTRECORD,
                           PVOID) {
    WriteLine(reportFd, "outer handler called");
    return XCPT_CONTINUE_SEARCH;
}

// The handler registered last is asked first. It resolves the fault, so the outer one stays
// silent; had that run, its line would come before "resumed 5".
TEST(KernelExceptions, HandlerCanResumeAndInnerHandlerRunsFirst) {
    Child c = Child::Start([](int fd) {
        reportFd = fd;
        guardPage = MakeGuardPage();
        EXCEPTIONREGISTRATIONRECORD outer{nullptr, NeverCalled};
        EXCEPTIONREGISTRATIONRECORD inner{nullptr, MakeWritableAndContinue};
        DosSetExceptionHandler(&outer);
        DosSetExceptionHandler(&inner);
        *static_cast<volatile int *>(guardPage) = 5;
        int v = *static_cast<volatile int *>(guardPage);
        // Records come off in the reverse order of registration, before they go out of scope.
        DosUnsetExceptionHandler(&inner);
        DosUnsetExceptionHandler(&outer);
        WriteLine(fd, "resumed " + std::to_string(v));
        return 0;
    });
    EXPECT_EQ(c.ReadLine(), "resumed 5");
    EXPECT_EQ(c.Wait(), 0);
}

// The sole handler declines the fault, so its line is read first and then the process must still
// end abnormally.
TEST(KernelExceptions, UnhandledFaultEndsTheProcessWithTheSignal) {
    Child c = Child::Start([](int fd) {
        reportFd = fd;
        EXCEPTIONREGISTRATIONRECORD reg{nullptr, NeverCalled};
        DosSetExceptionHandler(&reg);
        void *page = MakeGuardPage();
        *static_cast<volatile int *>(page) = 1;
        return 0;
    });
    EXPECT_EQ(c.ReadLine(), "outer handler called");
    int rc = c.Wait();
    // The default action or the sanitizer's report ends it; never a normal exit.
    EXPECT_NE(rc, 0);
}

// The volatile operands keep the compiler from working out the quotient, so a real divide
// instruction runs. The attribute stops the undefined-behaviour sanitizer from reporting the zero
// divisor before the processor traps.
__attribute__((no_sanitize("undefined"))) int Divide(int a, int b) {
    volatile int x = a, y = b;
    return x / y;
}

TEST(KernelExceptions, IntegerDivideByZero) {
    Child c = Child::Start([](int fd) {
        reportFd = fd;
        EXCEPTIONREGISTRATIONRECORD reg{nullptr, ReportAndExit};
        DosSetExceptionHandler(&reg);
        return Divide(1, 0);
    });
    std::string line = c.ReadLine();
    char want[16];
    // The trailing space ends the number, so a longer code with the same first digits does not
    // match.
    snprintf(want, sizeof want, "%x ", XCPT_INTEGER_DIVIDE_BY_ZERO);
    // Searching backwards from position 0 can match just at the start of the line, so this is a
    // prefix test. The information words are left unchecked.
    EXPECT_EQ(line.rfind(want, 0), 0u) << line;
    EXPECT_EQ(c.Wait(), 42);
}

// Registers on the new thread itself, with the record on that thread's stack, and then faults
// there.
void APIENTRY FaultWithOwnHandler(ULONG_PTR) {
    EXCEPTIONREGISTRATIONRECORD reg{nullptr, ReportAndExit};
    DosSetExceptionHandler(&reg);
    *static_cast<volatile int *>(MakeGuardPage()) = 1;
}

void APIENTRY FaultWithoutHandler(ULONG_PTR) {
    *static_cast<volatile int *>(MakeGuardPage()) = 1;
}

TEST(KernelExceptions, HandlersArePerThread) {
    // A platform thread's own handler catches its fault.
    Child own = Child::Start([](int fd) {
        reportFd = fd;
        TID tid;
        DosCreateThread(&tid, FaultWithOwnHandler, 0, 0, 0);
        // Without this wait the child could return 0 before its thread had faulted.
        DosWaitThread(&tid, DCWW_WAIT);
        return 0;
    });
    char want[16];
    snprintf(want, sizeof want, "%x ", XCPT_ACCESS_VIOLATION);
    EXPECT_EQ(own.ReadLine().rfind(want, 0), 0u);
    EXPECT_EQ(own.Wait(), 42);

    // The first thread's handler does not see another thread's fault.
    Child other = Child::Start([](int fd) {
        reportFd = fd;
        EXCEPTIONREGISTRATIONRECORD reg{nullptr, NeverCalled};
        DosSetExceptionHandler(&reg);
        TID tid;
        DosCreateThread(&tid, FaultWithoutHandler, 0, 0, 0);
        DosWaitThread(&tid, DCWW_WAIT);
        return 0;
    });
    // An empty line shows that the first thread's handler wrote nothing, and the exit code shows
    // that the fault still ended the process.
    EXPECT_EQ(other.ReadLine(), "");
    EXPECT_NE(other.Wait(), 0);
}

// Sets and removes a handler without a fault, so the thread goes through handler setup and then
// ends normally.
void APIENTRY RegisterAndLeave(ULONG_PTR) {
    EXCEPTIONREGISTRATIONRECORD reg{nullptr, NeverCalled};
    DosSetExceptionHandler(&reg);
    DosUnsetExceptionHandler(&reg);
}

TEST(KernelExceptions, ThreadsWithHandlersEndCleanly) {
    // Each thread gets an alternate stack and gives it back at its end.
    for (int i = 0; i < 20; ++i) {
        TID tid;
        ASSERT_EQ(DosCreateThread(&tid, RegisterAndLeave, 0, 0, 0), NO_ERROR);
        ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    }
}

// The same record is refused before registration and accepted after it, so the error comes from
// its not being registered and not from its contents.
TEST(KernelExceptions, UnsetOfAnUnknownRecordFails) {
    EXCEPTIONREGISTRATIONRECORD reg{nullptr, NeverCalled};
    EXPECT_EQ(DosUnsetExceptionHandler(&reg), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetExceptionHandler(&reg), NO_ERROR);
    EXPECT_EQ(DosUnsetExceptionHandler(&reg), NO_ERROR);
}

} // namespace
