// Failure reports of HaloView calls and the message box of any thread.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "hv_fixture.h"
#include "proc/child.h"

// Checks what a failed HaloView call logs and shows, by running each case in a forked child. The
// child sends its message boxes to a transcript file and, where the log matters, stderr to
// another; the parent waits for it to end, then searches the text and the exit code. Forking is
// done before this process has made the backend, and the macro skips the test otherwise.
// Environment, globals and windows set in a child end with it, so the cases do not affect each
// other.
#define NEEDS_FRESH_PROCESS()                                                                      \
    if (hvtest::Backend::Made()) GTEST_SKIP() << "forks: run it in a process of its own"

namespace {

using hvtest::Backend;

// A file that cannot be opened reads as an empty string, so a child that wrote no transcript
// simply matches nothing.
std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string &s, const std::string &part) {
    return s.find(part) != std::string::npos;
}

struct ReportRun {
    int status = -1;
    std::string transcript;
    std::string stderrText;
};

// Reports one failure in a child; `answer` answers the box from another thread (0: the box
// is answered with its default button, Yes).
ReportRun Report(ULONG errorId, bool withControlWindow, ULONG answer) {
    testsupport::ScratchDir dir;
    std::string transcript = dir / "transcript";
    std::string err = dir / "stderr";
    testsupport::Child c = testsupport::Child::Start([&](int) {
        // Exit code 9 tells a failed redirection apart from a normal end (0) and from a server
        // ended by Yes (1).
        if (!freopen(err.c_str(), "w", stderr)) return 9;
        Backend::Get();
        setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
        if (answer)
            unsetenv("HALO_BOX_AUTOANSWER");
        else
            setenv("HALO_BOX_AUTOANSWER", "1", 1);
        debugLevel = 1;
        // The control window decides between a box and a mere log entry: while hwndServerFrame is
        // unset, the failure is only logged.
        if (withControlWindow)
            hwndServerFrame = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "control", 0, 0, 0, 10,
                                             10, 0, HWND_TOP, 7, nullptr, nullptr);
        // The box holds up the thread that raised it, so another thread has to answer. It retries
        // every 2 ms until a box is there to take the answer; the flag ends the loop when the
        // report returns without one.
        std::atomic<bool> done{false};
        std::thread answerer;
        if (answer)
            answerer = std::thread([&] {
                while (!done && !HaloAnswerMessageBox(answer)) usleep(2000);
            });
        HaloWinSetError(errorId, "the platform's text");
        // When the box is answered Yes the process ends in this call with code 1, and the lines
        // below are not reached.
        hvReportRoutineError("hvCreatePixmap", "GpiCreateBitmap");
        done = true;
        // Destroying a thread that is still joinable would terminate the child, so it is joined
        // first. It was started only if an answer was given.
        if (answerer.joinable()) answerer.join();
        fflush(stderr);
        return 0;
    });
    ReportRun r;
    // The files are complete only once the child has ended, so the wait comes before both reads.
    r.status = c.WaitFor(60000);
    r.transcript = Slurp(transcript);
    r.stderrText = Slurp(err);
    return r;
}

TEST(Reports, TheBitmapHandleErrorsNameTheCountAndTheirReasons) {
    NEEDS_FRESH_PROCESS();
    struct {
        ULONG id;
        const char *reason;
        // Whether the text must also give the number of bitmap handles in use. The check below
        // compares for equality, so the count must be missing where this is false.
        bool counts;
    } const cases[] = {
        {0x1012, "Probable Reason:  HV ran out of bitmap handles", true},
        {0x203E, "or SWAPPER.DAT can not grow", true},
        {0x2081, "Select YES to terminate server", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Answering No lets the server carry on, so the child reaches its normal end with status
        // 0.
        ReportRun r = Report(c.id, true, MBID_NO);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r.transcript, "title=\"TIV Server Error\"")) << r.transcript;
        // The same style as MB_YESNO | MB_ERROR | MB_MOVEABLE, which a later test passes directly.
        EXPECT_TRUE(Has(r.transcript, "style=0x4044"));
        EXPECT_TRUE(Has(r.transcript, "TIV Routine: hvCreatePixmap"));
        EXPECT_TRUE(Has(r.transcript, "HV Function: GpiCreateBitmap"));
        EXPECT_TRUE(Has(r.transcript, "the platform's text"));
        EXPECT_TRUE(Has(r.transcript, c.reason));
        // The scratch pixmaps are the bitmaps the server holds.
        EXPECT_EQ(Has(r.transcript, "TIV currently using 2 bitmap handles"), c.counts)
            << r.transcript;
        char line[128];
        snprintf(line, sizeof line, "TIV Routine error: hvCreatePixmap  Function: GpiCreateBitmap %#lx",
                 static_cast<unsigned long>(c.id));
        EXPECT_TRUE(Has(r.stderrText, line)) << r.stderrText;
    }
}

TEST(Reports, YesEndsTheServerWithCodeOne) {
    NEEDS_FRESH_PROCESS();
    // Answer 0 lets the box take its default button, Yes.
    ReportRun r = Report(0x2081, true, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.transcript, "answer=6")) << r.transcript;
}

TEST(Reports, BeforeTheControlWindowAFailureIsOnlyLogged) {
    NEEDS_FRESH_PROCESS();
    ReportRun r = Report(0x2081, false, 0);
    // Automatic answering is on here, so a box would have been answered Yes and given status 1.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(Has(r.transcript, "TIV Server Error")) << r.transcript;
    EXPECT_TRUE(Has(r.stderrText, "TIV Routine error: hvCreatePixmap")) << r.stderrText;
}

// Any client may ask for a pixmap larger than the system holds: the request fails (BadAlloc),
// logged, with no box that would end or stall the server.
TEST(Reports, APixmapTooLargeForTheSystemIsOnlyLogged) {
    NEEDS_FRESH_PROCESS();
    testsupport::ScratchDir dir;
    std::string transcript = dir / "transcript";
    std::string err = dir / "stderr";
    testsupport::Child c = testsupport::Child::Start([&](int) {
        if (!freopen(err.c_str(), "w", stderr)) return 9;
        Backend::Get();
        setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
        setenv("HALO_BOX_AUTOANSWER", "1", 1);
        // With the control window present, a box could appear. The same error 0x203E does raise
        // one when it is reported directly, as the first test here shows.
        hwndServerFrame = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "control", 0, 0, 0, 10,
                                         10, 0, HWND_TOP, 7, nullptr, nullptr);
        // At 8 bits a pel this asks for about 1 GB. Status 3 means the pixmap was made after all,
        // and 1 would mean that a box had been answered Yes.
        const bool failed = hvCreatePixmap(Backend::Get().screen, 32767, 32767, 8) == nullptr;
        fflush(stderr);
        return failed ? 0 : 3;
    });
    EXPECT_EQ(c.WaitFor(60000), 0);
    EXPECT_FALSE(Has(Slurp(transcript), "TIV Server Error")) << Slurp(transcript);
    EXPECT_TRUE(Has(Slurp(err), "TIV Routine error: hvCreatePixmap  Function: GpiCreateBitmap 0x203e"))
        << Slurp(err);
}

TEST(Reports, MessageBoxesGetAWarningIconUnlessTheyNameOne) {
    NEEDS_FRESH_PROCESS();
    testsupport::ScratchDir dir;
    std::string transcript = dir / "transcript";
    testsupport::Child c = testsupport::Child::Start([&](int) {
        Backend::Get();
        setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
        setenv("HALO_BOX_AUTOANSWER", "1", 1);
        // Style 0 names no icon, so 0x20 is added. The next two calls name their own, and their
        // styles must come through unchanged.
        hvMessageBoxF(0, "T0", "plain %d", 1);
        hvMessageBoxF(MB_YESNO | MB_ERROR | MB_MOVEABLE, "T1", "error %s", "box");
        hvMessageBoxF(MB_INFORMATION, "T2", "%s", "info");
        return 0;
    });
    c.WaitFor(60000);
    std::string t = Slurp(transcript);
    EXPECT_TRUE(Has(t, "style=0x20 title=\"T0\" text=\"plain 1\"")) << t;
    EXPECT_TRUE(Has(t, "style=0x4044 title=\"T1\" text=\"error box\"")) << t;
    EXPECT_TRUE(Has(t, "style=0x30 title=\"T2\"")) << t;
}

TEST(Reports, AnotherThreadsBoxGoesThroughTheHandOverAndItsOwnErrorInfo) {
    NEEDS_FRESH_PROCESS();
    testsupport::ScratchDir dir;
    std::string transcript = dir / "transcript";
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        Backend::Get();
        setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
        setenv("HALO_BOX_AUTOANSWER", "1", 1);
        // Static because the handler below is a plain function pointer, and a lambda that becomes
        // one cannot capture a local.
        static std::string handedOver;
        osUpcalls.MessageBox = [](unsigned style, const char *title, const char *text) {
            handedOver += std::string(title) + "|" + text + "|" + std::to_string(style);
            // No keeps the report from ending the child before it has written its result.
            return MBID_NO;
        };
        hwndServerFrame = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "control", 0, 0, 0, 10, 10,
                                         0, HWND_TOP, 7, nullptr, nullptr);
        HaloWinSetError(0x2081, "main thread's error"); // must not be the one reported
        std::thread t([] {
            HaloWinSetError(0x2082, "socket thread's error");
            hvReportRoutineError("hvInfoInit", "DevQueryCaps");
        });
        // The join makes the text written on the other thread complete and visible before it is
        // read here.
        t.join();
        std::string out = handedOver;
        // The parent reads a single line, so the line breaks within the message are replaced and
        // one is added at the end.
        for (char &ch : out)
            if (ch == '\n') ch = '/';
        out += "\n";
        if (write(fd, out.data(), out.size()) < 0) return 2;
        return 0;
    });
    std::string got = c.ReadLine();
    EXPECT_EQ(c.WaitFor(60000), 0);
    EXPECT_TRUE(Has(got, "TIV Server Error|")) << got;
    EXPECT_TRUE(Has(got, "socket thread's error")) << got;
    EXPECT_TRUE(Has(got, "|16452")) << got; // 0x4044
    // The handler took the box, so the reporting thread must not have shown one itself.
    EXPECT_FALSE(Has(Slurp(transcript), "TIV Server Error"));
}

} // namespace
