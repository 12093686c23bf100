// The exception handler's record, called as the platform calls it: exceptions it does not
// handle pass untouched; a context without registers logs only the first lines; the stack dump
// starts at the stack pointer rounded down to 16.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "hvframe.h"
#include "proc/child.h"

namespace {

std::string ReadLog(const testsupport::ScratchDir &dir) {
    std::ifstream in(dir / "tiv.log");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void OpenLog(const testsupport::ScratchDir &dir) {
    setenv("ETC", dir.path().c_str(), 1);
    setenv("XFILES", dir.path().c_str(), 1);
    setenv("HALO_BOX_AUTOANSWER", "1", 1);
    char arg0[] = "tiv";
    char *argv[] = {arg0, nullptr};
    InitPathsAndLog(1, argv);
}

// Runs the handler in a child for an access violation with the given context; its exit code.
int FaultInChild(const testsupport::ScratchDir &dir, ULONG flags, bool realStack) {
    auto child = testsupport::Child::Start([&](int) {
        OpenLog(dir);
        EXCEPTIONREPORTRECORD report = {};
        report.ExceptionNum = XCPT_ACCESS_VIOLATION;
        CONTEXTRECORD context = {};
        context.ContextFlags = flags;
        volatile char here[64] = {};
        context.ctx_RegRsp =
            realStack ? (reinterpret_cast<uintptr_t>(&here[32]) & ~uintptr_t{15}) + 4 : 0x1234;
        ServerExceptionHandler(&report, nullptr, &context, nullptr);
        return 99; // not reached: the handler ends the process
    });
    return child.WaitFor(60000);
}

TEST(ExceptionHandler, OtherExceptionsArePassedOnWithoutARecord) {
    testsupport::ScratchDir dir;
    OpenLog(dir);
    EXCEPTIONREPORTRECORD report = {};
    CONTEXTRECORD context = {};
    for (ULONG number : {XCPT_BREAKPOINT, XCPT_FLOAT_DIVIDE_BY_ZERO, XCPT_GUARD_PAGE_VIOLATION}) {
        report.ExceptionNum = number;
        EXPECT_EQ(ServerExceptionHandler(&report, nullptr, &context, nullptr),
                  static_cast<ULONG>(XCPT_CONTINUE_SEARCH));
    }
    CloseLogFile();
    EXPECT_EQ(ReadLog(dir).find("Program Exception"), std::string::npos);
}

TEST(ExceptionHandler, WithoutRegistersOnlyTheFirstLinesAndAnEmptyDump) {
    testsupport::ScratchDir dir;
    EXPECT_EQ(FaultInChild(dir, 0, false), 1);
    std::string log = ReadLog(dir);
    size_t at = log.find("Program Exception!!!\n ExceptionNum=xc0000005 ContextFlags=x0\n"
                         "\n/*----- Stack Dump ---*/\n\n\nTIV is terminating!!!\n");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("RIP="), std::string::npos);
    EXPECT_EQ(log.find("RAX="), std::string::npos);
}

TEST(ExceptionHandler, TheDumpStartsAtTheStackPointerRoundedDownTo16) {
    testsupport::ScratchDir dir;
    EXPECT_EQ(FaultInChild(dir, CONTEXT_CONTROL, true), 1);
    std::string log = ReadLog(dir);
    size_t rip = log.find(" SS:RSP=");
    ASSERT_NE(rip, std::string::npos) << log;
    size_t colon = log.find(':', rip + 8);
    uint64_t rsp = std::stoull(log.substr(colon + 1, 16), nullptr, 16);
    EXPECT_EQ(rsp & 15, 4u);
    char first[32];
    snprintf(first, sizeof first, "\n %016llX :", static_cast<unsigned long long>(rsp & ~15ull));
    size_t dump = log.find("/*----- Stack Dump ---*/");
    ASSERT_NE(dump, std::string::npos);
    EXPECT_EQ(log.find(" :", dump), log.find(first, dump) + strlen(first) - 2)
        << log.substr(dump, 200);
}

} // namespace
