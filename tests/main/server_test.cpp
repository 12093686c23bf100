// The frame as a whole: the recorder server (test_server.cpp) run as a separate process in a
// sandbox of its own, through generations, a second instance, Close during start-up and a
// program fault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proc/child.h"
#include "sandbox.h"

namespace {

using namespace mainsandbox;

std::vector<std::string> RecordLines(const std::string &record, const std::string &prefix) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// The value after `key ` in a record line.
std::string Field(const std::string &line, const std::string &key) {
    size_t at = line.find(" " + key + " ");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

TEST(FrameServer, GenerationsReuseTheClientTableAndReopenTheListener) {
    Sandbox box;
    int rc = Sandbox::Wait(box.Start("reset,reset,terminate"));
    std::string record = box.Record();
    ASSERT_EQ(rc, 0) << box.Explain();
    auto setups = RecordLines(record, "BuildSetupBlock");
    ASSERT_EQ(setups.size(), 3u) << record;
    std::string port = std::to_string(6000 + box.display());
    for (size_t i = 0; i < setups.size(); i++) {
        EXPECT_EQ(Field(setups[i], "gen"), std::to_string(i + 1));
        EXPECT_EQ(Field(setups[i], "port"), port) << setups[i];
        EXPECT_EQ(Field(setups[i], "internalClient"), Field(setups[0], "internalClient"));
        EXPECT_EQ(Field(setups[i], "table0"), "1");
        // The first generation set 5 ms before its reset; each new one starts from the default.
        EXPECT_EQ(Field(setups[i], "saver"), "600000") << setups[i];
    }
    EXPECT_EQ(RecordLines(record, "ShutDownAllClients").size(), 2u);
    EXPECT_EQ(RecordLines(record, "AddScreen 0 1 -1 count 2").size(), 3u) << record;
    for (const auto &line : RecordLines(record, "ScreenInit"))
        EXPECT_EQ(Field(line, "privates"), "1") << line;
    // Screens close last first, every generation; the normal end comes once.
    auto closes = RecordLines(record, "ScreenClose");
    ASSERT_EQ(closes.size(), 6u);
    EXPECT_EQ(closes[0], "ScreenClose 1");
    EXPECT_EQ(closes[1], "ScreenClose 0");
    EXPECT_EQ(RecordLines(record, "ddxGiveUp").size(), 1u);
    EXPECT_EQ(RecordLines(record, "FreeSetupBlock").size(), 2u);
    EXPECT_EQ(RecordLines(record, "ready gen 2 state 4").size(), 1u) << record;
    EXPECT_EQ(RecordLines(record, "exit 0").size(), 1u);
    // Other programs learn once that the server is ready, not again after each reset.
    std::string log = box.Log();
    size_t posted = log.find("DosPostEventSem rc=0");
    EXPECT_NE(posted, std::string::npos) << log;
    EXPECT_EQ(log.find("DosPostEventSem", posted + 1), std::string::npos) << log;
}

TEST(FrameServer, ASecondInstanceIsRefused) {
    Sandbox first;
    pid_t running = first.Start("serve");
    ASSERT_TRUE(first.WaitForRecord(running, "ready gen 1")) << first.Explain();
    Sandbox second(first.runtime());
    int rc = Sandbox::Wait(second.Start("terminate"));
    EXPECT_EQ(rc, 255) << second.Explain();
    EXPECT_NE(second.Transcript().find("TIV Server is already running!"), std::string::npos)
        << second.Explain();
    EXPECT_EQ(second.Record().find("BuildSetupBlock"), std::string::npos);
    EXPECT_EQ(waitpid(running, nullptr, WNOHANG), 0) << "the first server is unaffected";
    kill(running, SIGKILL);
    Sandbox::Wait(running);
}

TEST(FrameServer, CloseDuringStartUpTearsDownCleanly) {
    for (const char *when : {"quit-early", "quit-screens"}) {
        Sandbox box;
        int rc = Sandbox::Wait(box.Start(when));
        std::string record = box.Record();
        EXPECT_EQ(rc, 0) << when << "\n" << box.Explain();
        EXPECT_EQ(RecordLines(record, "exit 0").size(), 1u) << when;
        EXPECT_EQ(RecordLines(record, "ddxGiveUp").size(), 1u) << when;
        EXPECT_EQ(RecordLines(record, "CloseAllInputDevices").size(), 1u) << when;
        EXPECT_EQ(box.Log().find("Fatal server error"), std::string::npos) << when << box.Explain();
        EXPECT_EQ(box.Stderr().find("Sanitizer"), std::string::npos) << when << box.Explain();
    }
}

TEST(FrameServer, AFaultIsLoggedWithItsRegistersAndStackAndEndsTheProcess) {
    Sandbox box;
    // The box after the record is shown from the fault handler, which the race checker calls
    // unsafe; that is the price of telling the user, and the record is already written.
    int rc = Sandbox::Wait(box.Start("fault", {"TSAN_OPTIONS=report_signal_unsafe=0"}));
    EXPECT_EQ(rc, 1) << box.Explain();
    std::string log = box.Log();
    EXPECT_NE(log.find("Program Exception!!!"), std::string::npos) << box.Explain();
    EXPECT_NE(log.find(" ExceptionNum=xc0000005 ContextFlags=x3"), std::string::npos) << log;
    EXPECT_NE(log.find(" CS:RIP="), std::string::npos);
    EXPECT_NE(log.find(" RAX="), std::string::npos);
    size_t dump = log.find("/*----- Stack Dump ---*/");
    ASSERT_NE(dump, std::string::npos);
    EXPECT_NE(log.find(" :", dump), std::string::npos) << "the dump has word groups";
    EXPECT_NE(log.find("TIV is terminating!!!"), std::string::npos);
    // The box names the log that was really written, and comes after it.
    std::string transcript = box.Transcript();
    EXPECT_NE(transcript.find("TIV Exception Error"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("It has been recorded in"), std::string::npos);
    EXPECT_NE(transcript.find("tiv.log"), std::string::npos);
    // It was the server's handler, not the address checker, that ended it.
    EXPECT_EQ(box.Stderr().find("Sanitizer"), std::string::npos) << box.Stderr();
}

TEST(FrameServer, AResourceModuleOfAnotherVersionIsRefused) {
    Sandbox box;
    int rc = Sandbox::Wait(
        box.Start("terminate", {"HALO_MODULE_PATH=" TIV_BINARY_DIR "/bin/main_fixture_other"}));
    EXPECT_EQ(rc, 255) << box.Explain();
    EXPECT_NE(box.Transcript().find("TIV.EXE 'TIV Server 2.0.1'\\n and\\nTIVRES.DLL 'TIV Server "
                                    "2.0.2'\\n are not the same version"),
              std::string::npos)
        << box.Explain();
}

TEST(FrameServer, WithoutTheExceptionHandlerAFaultLeavesNoRecord) {
    Sandbox box;
    int rc = Sandbox::Wait(box.Start("fault", {}, {"-noexceptionhandler"}));
    EXPECT_NE(rc, 0);
    EXPECT_NE(box.Record().find("fault"), std::string::npos) << box.Explain();
    EXPECT_EQ(box.Log().find("Program Exception"), std::string::npos) << box.Explain();
    EXPECT_EQ(box.Transcript().find("TIV Exception Error"), std::string::npos);
}

} // namespace
