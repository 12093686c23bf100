// A test fixture whose cases share one server per suite: each case starts its clients, and they
// are ended (and their frames gone) before the next case begins.
#pragma once

#include <gtest/gtest.h>

#include "e2e/desktop.h"

namespace e2e {

class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new TivServer;
        started_ = server_->Start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!started_) {
            if (server_->LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server_->Explain();
        }
        ASSERT_TRUE(server_->Running()) << "an earlier case ended the server\n"
                                        << server_->Explain();
    }
    void TearDown() override {
        if (!server_ || !started_) return;
        for (pid_t pid : clients_) server_->Finish(pid);
        clients_.clear();
        EXPECT_TRUE(WaitFor([&] { return desktop_.Frames().empty(); }))
            << server_->Control("list");
    }

    // Starts a client and waits for its frame to show.
    ::testing::AssertionResult Open(const std::vector<std::string> &argv, pid_t *pid,
                                    ClientFrame *frame) {
        std::vector<ClientFrame> before = desktop_.Frames();
        *pid = server_->StartClient(argv);
        clients_.push_back(*pid);
        if (!desktop_.WaitForNewFrame(before, frame))
            return ::testing::AssertionFailure()
                   << argv[0] << " showed no frame\n"
                   << server_->Control("list") << server_->Explain();
        return ::testing::AssertionSuccess();
    }
    // What a started client has printed so far.
    std::string Output(pid_t pid) {
        return ReadFile(server_->Path("out/" + std::to_string(pid) + ".out"));
    }
    // A control request that must succeed.
    std::string Do(const std::string &request) {
        std::string reply = server_->Control(request);
        EXPECT_EQ(reply.rfind("ok", 0), 0u) << request << ": " << reply;
        return reply;
    }

    static inline TivServer *server_ = nullptr;
    static inline bool started_ = false;
    Desktop desktop_{*server_};
    std::vector<pid_t> clients_;
};

} // namespace e2e
