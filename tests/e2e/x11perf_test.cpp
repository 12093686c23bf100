// x11perf's benchmark list, one short repetition of each, against the assembled tiv: every test
// runs to its result without an X error (speed is measured by bench/x11perf, not here).
#include <gtest/gtest.h>

#include "e2e/tiv_server.h"

namespace {

TEST(X11perf, EveryBenchmarkTestRunsWithoutAnXError) {
    e2e::TivServer server;
    if (!server.Start()) {
        if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
        FAIL() << "tiv did not start\n" << server.Explain();
    }
    // Each test and the label x11perf prints for its result.
    const std::vector<std::pair<std::string, std::string>> tests = {
        {"-noop", "X protocol NoOperation"},
        {"-prop", "GetProperty"},
        {"-rect10", "10x10 rectangle"},
        {"-rect500", "500x500 rectangle"},
        {"-seg10", "10-pixel line segment"},
        {"-ftext", "Char in 80-char line (6x13)"},
        {"-copywinwin500", "Copy 500x500 from window to window"},
        {"-copypixwin500", "Copy 500x500 from pixmap to window"},
        {"-putimage500", "PutImage 500x500 square"},
        {"-getimage500", "GetImage 500x500 square"},
    };
    std::vector<std::string> argv = {"x11perf", "-display", server.DisplayName(), "-repeat", "1",
                                     "-time", "1"};
    for (const auto &t : tests) argv.push_back(t.first);
    e2e::ClientResult r = server.Run(argv, 480000);
    EXPECT_EQ(r.status, 0) << r.out << r.err << server.Explain();
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("ORV Corporation server version 5000"), std::string::npos) << r.out;
    for (const auto &[option, label] : tests)
        EXPECT_NE(r.out.find("/sec): " + label + "\n"), std::string::npos)
            << option << " has no result in\n"
            << r.out << r.err;
    EXPECT_TRUE(server.Running());
}

} // namespace
