// A desktop per test process: its own transcript and control socket, one message queue on the
// test's thread, and a recording window class.
#pragma once

#include "halo/doscalls.h"
#include "halo/hvshapi.h"
#include "halo/hvwin.h"
#include "halo/testing.h"

#include "surface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The frame controls of an X client's top-level window.
constexpr ULONG kClientFrame =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_TASKLIST | FCF_ICON;

struct Msg {
    HWND hwnd;
    ULONG msg;
    uintptr_t mp1, mp2;
};

// Every message of every recording window, in order.
inline std::vector<Msg> &Log() {
    static std::vector<Msg> log;
    return log;
}

// A window handle as the control channel names it.
inline std::string Hex(HWND h) {
    char hx[16];
    snprintf(hx, sizeof hx, "0x%X", (unsigned)h);
    return hx;
}

inline MRESULT EXPENTRY RecordProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Log().push_back(Msg{h, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    return WinDefWindowProc(h, msg, mp1, mp2);
}

class Desktop : public ::testing::Test {
protected:
    HAB hab = 0;
    HMQ hmq = 0;
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/halo-win-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("HALO_TRANSCRIPT", (dir + "/transcript").c_str(), 1);
        setenv("HALO_CONTROL", (dir + "/control").c_str(), 1);
        unsetenv("HALO_BOX_AUTOANSWER");
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 100);
        ASSERT_NE(hmq, 0u);
        ASSERT_TRUE(WinRegisterClass(hab, "Rec", RecordProc, CS_SIZEREDRAW | CS_MOVENOTIFY, 36));
        Log().clear();
    }

    void TearDown() override {
        if (hmq) WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Dispatches what is waiting, paint included, until nothing is left.
    void Pump() {
        QMSG m;
        for (int i = 0; i < 10000 && WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE); ++i)
            WinDispatchMsg(hab, &m);
    }

    // Lets the other queue threads settle, then dispatches ours.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            Pump();
            HaloWinWaitIdle(5000);
        }
        Pump();
    }

    HWND Frame(ULONG fcf, LONG x, LONG y, LONG cx, LONG cy, HWND *client, const char *cls = "Rec",
               const char *title = "Frame") {
        HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, cls, title, 0, 0, 1, client);
        EXPECT_NE(f, 0u);
        EXPECT_TRUE(WinSetWindowPos(f, HWND_TOP, x, y, cx, cy,
                                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER));
        return f;
    }

    std::vector<Msg> Of(HWND h, ULONG msg = 0) {
        std::vector<Msg> out;
        for (const Msg &m : Log())
            if (m.hwnd == h && (!msg || m.msg == msg)) out.push_back(m);
        return out;
    }

    std::string Transcript() {
        std::ifstream in(dir + "/transcript");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string Control(const std::string &line) {
        char reply[65536];
        HaloControlCommand(line.c_str(), reply, sizeof reply);
        return reply;
    }
};

// The update region of a window in window coordinates.
inline halo::gfx::Region UpdateRegion(HWND h) {
    halo::gfx::Region empty;
    HRGN r = halo::gfx::createRegionHandle(empty);
    WinQueryUpdateRegion(h, r);
    halo::gfx::Region out;
    halo::gfx::regionFromHandle(r, &out);
    halo::gfx::destroyRegionHandle(r);
    return out;
}
