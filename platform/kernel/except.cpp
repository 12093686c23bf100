// Exception handlers: host fault signals, caught on a per-thread alternate stack, become
// exception reports for the thread's chain of registered handlers.
#include "internal.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <ucontext.h>

using namespace halo;

namespace {

// installHandlers hooks these four and saves the earlier action for each, so a signal added here
// also needs a case in exceptionNumber or it is reported as XCPT_NONCONTINUABLE_EXCEPTION.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Indexed by signal number. installHandlers fills a slot in the same call that hooks the signal,
// and restorePrevious reads it back.
struct sigaction previousAction[NSIG];
// Signal actions belong to the whole process, so they are installed once, while the alternate
// stack has to be set up by each thread that registers a handler.
std::once_flag installOnce;

constexpr size_t kAltStackSize = 256 * 1024; // room for the sanitizers' handlers too

// The thread's alternate stack. Whatever stack was set before (the sanitizers set their own)
// is put back at the thread's end, so its owner can free it as usual.
struct AltStack {
    // Null means this thread has no stack of ours, and the destructor then leaves the thread's
    // signal stack alone.
    void *mem = nullptr;
    stack_t previous{};
    ~AltStack() {
        if (!mem) return;
        stack_t cur{};
        // Acts only while our stack is still the current one. If someone has set another since,
        // switching back would undo their choice, and they may hold ours as the one to return to,
        // so the mapping stays too.
        if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == mem) {
            if (previous.ss_flags & SS_DISABLE) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr);
            } else {
                sigaltstack(&previous, nullptr);
            }
            // Comes after the switch above: unmapping first would leave the kernel pointing
            // signals at memory that is gone.
            munmap(mem, kAltStackSize);
        }
    }
};
thread_local AltStack altStack;
// True while this thread walks its handler chain. Being per thread, it does not make a fault on
// another thread look like a nested one.
thread_local bool inHandler = false;

// Failure is not reported: mem stays null, the next registration tries again, and until then the
// fault handler runs on the ordinary stack.
void ensureAltStack() {
    if (altStack.mem) return;
    void *m =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = m;
    ss.ss_size = kAltStackSize;
    stack_t prev{};
    if (sigaltstack(&ss, &prev) != 0) {
        munmap(m, kAltStackSize);
        return;
    }
    // Recorded only once the kernel has accepted the stack, since the destructor takes a non-null
    // mem as proof that there is something to undo.
    altStack.previous = prev;
    altStack.mem = m;
}

// The meaning of si_code depends on the signal, so the signal is switched on first and the code
// only within its case.
ULONG exceptionNumber(int sig, const siginfo_t *si) {
    switch (sig) {
        case SIGSEGV:
            return XCPT_ACCESS_VIOLATION;
        case SIGBUS:
            return si->si_code == BUS_ADRALN ? XCPT_DATATYPE_MISALIGNMENT : XCPT_IN_PAGE_ERROR;
        case SIGILL:
            return si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG
                       ? XCPT_PRIVILEGED_INSTRUCTION
                       : XCPT_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            // SIGFPE also covers integer faults: an integer division by zero arrives as FPE_INTDIV
            // and becomes XCPT_INTEGER_DIVIDE_BY_ZERO.
            switch (si->si_code) {
                case FPE_INTDIV:
                    return XCPT_INTEGER_DIVIDE_BY_ZERO;
                case FPE_INTOVF:
                    return XCPT_INTEGER_OVERFLOW;
                case FPE_FLTDIV:
                    return XCPT_FLOAT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF:
                    return XCPT_FLOAT_OVERFLOW;
                case FPE_FLTUND:
                    return XCPT_FLOAT_UNDERFLOW;
                case FPE_FLTRES:
                    return XCPT_FLOAT_INEXACT_RESULT;
                case FPE_FLTSUB:
                    return XCPT_ARRAY_BOUNDS_EXCEEDED;
                default:
                    return XCPT_FLOAT_INVALID_OPERATION;
            }
        default:
            return XCPT_NONCONTINUABLE_EXCEPTION;
    }
}

#if defined(__x86_64__)
// ContextFlags promises only the control and integer groups, which are the ones filled here.
// Floating-point state is not passed on.
void contextFromHost(const ucontext_t *uc, CONTEXTRECORD &c) {
    const greg_t *g = uc->uc_mcontext.gregs;
    c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    c.ctx_RegRax = ULONG_PTR(g[REG_RAX]);
    c.ctx_RegRbx = ULONG_PTR(g[REG_RBX]);
    c.ctx_RegRcx = ULONG_PTR(g[REG_RCX]);
    c.ctx_RegRdx = ULONG_PTR(g[REG_RDX]);
    c.ctx_RegRsi = ULONG_PTR(g[REG_RSI]);
    c.ctx_RegRdi = ULONG_PTR(g[REG_RDI]);
    c.ctx_RegR8 = ULONG_PTR(g[REG_R8]);
    c.ctx_RegR9 = ULONG_PTR(g[REG_R9]);
    c.ctx_RegR10 = ULONG_PTR(g[REG_R10]);
    c.ctx_RegR11 = ULONG_PTR(g[REG_R11]);
    c.ctx_RegR12 = ULONG_PTR(g[REG_R12]);
    c.ctx_RegR13 = ULONG_PTR(g[REG_R13]);
    c.ctx_RegR14 = ULONG_PTR(g[REG_R14]);
    c.ctx_RegR15 = ULONG_PTR(g[REG_R15]);
    c.ctx_RegRbp = ULONG_PTR(g[REG_RBP]);
    c.ctx_RegRip = ULONG_PTR(g[REG_RIP]);
    c.ctx_RegRsp = ULONG_PTR(g[REG_RSP]);
    c.ctx_EFlags = ULONG_PTR(g[REG_EFL]);
    // One 64-bit slot packs the segment registers, with cs in the low 16 bits. For example,
    // 0x002b000000000033 gives cs 0x33 and, from the top 16 bits, ss 0x2b.
    c.ctx_SegCs = ULONG(g[REG_CSGSFS] & 0xffff);
    // Newer kernels save ss in the top 16 bits; older ones leave 0 there.
    ULONG ss = ULONG((static_cast<unsigned long long>(g[REG_CSGSFS]) >> 48) & 0xffff);
    c.ctx_SegSs = ss ? ss : 0x2b; // 0x2b: the host's user data segment
}

// Writes into the frame the kernel reloads when the signal handler returns, so a changed Rip or
// Rsp decides where the thread resumes. The segment registers are not copied back, so changes to
// them have no effect.
void contextToHost(const CONTEXTRECORD &c, ucontext_t *uc) {
    greg_t *g = uc->uc_mcontext.gregs;
    g[REG_RAX] = greg_t(c.ctx_RegRax);
    g[REG_RBX] = greg_t(c.ctx_RegRbx);
    g[REG_RCX] = greg_t(c.ctx_RegRcx);
    g[REG_RDX] = greg_t(c.ctx_RegRdx);
    g[REG_RSI] = greg_t(c.ctx_RegRsi);
    g[REG_RDI] = greg_t(c.ctx_RegRdi);
    g[REG_R8] = greg_t(c.ctx_RegR8);
    g[REG_R9] = greg_t(c.ctx_RegR9);
    g[REG_R10] = greg_t(c.ctx_RegR10);
    g[REG_R11] = greg_t(c.ctx_RegR11);
    g[REG_R12] = greg_t(c.ctx_RegR12);
    g[REG_R13] = greg_t(c.ctx_RegR13);
    g[REG_R14] = greg_t(c.ctx_RegR14);
    g[REG_R15] = greg_t(c.ctx_RegR15);
    g[REG_RBP] = greg_t(c.ctx_RegRbp);
    g[REG_RIP] = greg_t(c.ctx_RegRip);
    g[REG_RSP] = greg_t(c.ctx_RegRsp);
    g[REG_EFL] = greg_t(c.ctx_EFlags);
}

// Bit 1 of the x86 page fault error code is set for a write: code 6 is a write, code 4 a read.
bool writeFault(const ucontext_t *uc) {
    return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
}
#else
// On other hosts no registers are translated. Zero flags tell a handler that the context holds
// nothing, and the reported exception address stays null.
void contextFromHost(const ucontext_t *, CONTEXTRECORD &c) {
    c.ContextFlags = 0;
}
void contextToHost(const CONTEXTRECORD &, ucontext_t *) {}
bool writeFault(const ucontext_t *) {
    return false;
}
#endif

void restorePrevious(int sig) {
    sigaction(sig, &previousAction[sig], nullptr);
}

// Turns one host signal into one walk of the thread's chain. Returning with the frame edited
// resumes the thread as a handler asked; returning after restorePrevious repeats the instruction
// under the earlier action.
void faultHandler(int sig, siginfo_t *si, void *ucv) {
    auto *uc = static_cast<ucontext_t *>(ucv);
    // The block may be absent, and such a thread is treated like one with an empty chain.
    ThreadBlock *tb = currentThreadBlockIfAny();
    auto *head = tb ? static_cast<EXCEPTIONREGISTRATIONRECORD *>(tb->tib.tib_pexchain) : nullptr;
    if (!head || inHandler) {
        // Nobody here handles it (or a handler faulted): let the previous owner of the
        // signal, or the default action, take the re-executed fault.
        restorePrevious(sig);
        return;
    }
    // Set before any registered handler runs and cleared on both ways out below. A fault inside a
    // handler re-enters this function, sees the flag and does not start the chain again.
    inHandler = true;
    EXCEPTIONREPORTRECORD rep{};
    rep.ExceptionNum = exceptionNumber(sig, si);
    CONTEXTRECORD ctx{};
    contextFromHost(uc, ctx);
    rep.ExceptionAddress = reinterpret_cast<PVOID>(ctx.ctx_RegRip);
    if (sig == SIGSEGV || sig == SIGBUS) {
        // Memory faults carry two parameters, the kind of access and the address touched. For
        // SIGFPE and SIGILL the count stays 0.
        rep.cParameters = 2;
        rep.ExceptionInfo[0] = writeFault(uc) ? XCPT_WRITE_ACCESS : XCPT_READ_ACCESS;
        rep.ExceptionInfo[1] = reinterpret_cast<ULONG_PTR>(si->si_addr);
    }
    // Newest registration first. The link is read after the handler returns, so a record must stay
    // valid throughout its own call.
    for (auto *rec = head; rec; rec = rec->prev_structure) {
        // The handlers share one report and one context, so a later one sees what an earlier one
        // changed.
        ULONG r = rec->ExceptionHandler(&rep, rec, &ctx, nullptr);
        if (r == XCPT_CONTINUE_EXECUTION) {
            // Register changes take effect only here; if every handler declines, they are dropped
            // with ctx.
            contextToHost(ctx, uc);
            inHandler = false;
            return;
        }
    }
    inHandler = false;
    restorePrevious(sig);
}

void installHandlers() {
    for (int sig : kSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = faultHandler;
        // SA_ONSTACK lets the handler run even when the ordinary stack has overflowed. Without
        // SA_NODEFER a second fault of the same kind inside a handler would meet a blocked signal,
        // and the kernel would end the process before the inHandler test.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &previousAction[sig]);
    }
}

} // namespace

extern "C" {

// The caller's record is linked, not copied, so it must stay in place until
// DosUnsetExceptionHandler removes it. Registering it again while it is the head would make it its
// own predecessor and the walk endless.
APIRET APIENTRY DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec) {
    if (!pERegRec || !pERegRec->ExceptionHandler) return ERROR_INVALID_PARAMETER;
    ensureAltStack();
    // Threads registering at the same time wait here, so none links a record before the signals
    // are hooked.
    std::call_once(installOnce, installHandlers);
    // Its first call allocates: a handler that asks for the blocks must not be the first.
    DosGetInfoBlocks(nullptr, nullptr);
    TIB &tib = currentThreadBlock().tib;
    // The record gets its link before it becomes the head, so the chain is complete once
    // published. No lock is needed because a thread changes only its own chain.
    pERegRec->prev_structure = static_cast<EXCEPTIONREGISTRATIONRECORD *>(tib.tib_pexchain);
    tib.tib_pexchain = pERegRec;
    return NO_ERROR;
}

// Searches the calling thread's chain only; a record that is not on it gives
// ERROR_INVALID_PARAMETER. It need not be the newest one.
APIRET APIENTRY DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec) {
    if (!pERegRec) return ERROR_INVALID_PARAMETER;
    TIB &tib = currentThreadBlock().tib;
    // Holding the address of the link rather than a record makes the head an ordinary case. With
    // A, B, C from the newest on, removing B stops at A's prev_structure and points it to C.
    auto **link = reinterpret_cast<EXCEPTIONREGISTRATIONRECORD **>(&tib.tib_pexchain);
    while (*link && *link != pERegRec) link = &(*link)->prev_structure;
    if (!*link) return ERROR_INVALID_PARAMETER;
    *link = pERegRec->prev_structure;
    return NO_ERROR;
}

} // extern "C"
