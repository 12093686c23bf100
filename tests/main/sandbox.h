// A sandbox for one server process of the frame tests: its own ETC, XFILES, runtime
// directory, record and transcript, a free display number, and waits with time-outs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "proc/child.h"
#include "proc/host.h"

namespace mainsandbox {

using testsupport::FreeDisplay;
using testsupport::ReadFile;

// One server's sandbox: its own ETC, XFILES, runtime directory, record and transcript.
class Sandbox {
public:
    // An empty runtime means a directory inside this sandbox. Passing the runtime() of another
    // sandbox makes two servers share that one directory, while their records, logs and
    // transcripts stay apart.
    explicit Sandbox(std::string runtime = "",
                     std::string program = TIV_BINARY_DIR "/bin/main_test_server",
                     std::string modulePath = TIV_BINARY_DIR "/bin/main_fixture")
        : runtime_(std::move(runtime)), program_(std::move(program)),
          modulePath_(std::move(modulePath)) {
        if (runtime_.empty()) runtime_ = dir_ / "rt";
        mkdir((dir_ / "etc").c_str(), 0700);
        mkdir((dir_ / "xfiles").c_str(), 0700);
        // A runtime directory taken from another sandbox already exists; mkdir then fails and
        // leaves it as it is.
        mkdir(runtime_.c_str(), 0700);
        std::ofstream(dir_ / "xfiles/rgb.txt") << "255 255 255\t\twhite\n  0   0   0\t\tblack\n";
        display_ = FreeDisplay();
    }

    // Forks the server and returns its pid at once, without waiting for it to be ready. The class
    // has no destructor that stops the server, so the test must end and reap it, as Wait does.
    pid_t Start(const std::string &script, const std::vector<std::string> &extra = {},
                const std::vector<std::string> &args = {}) {
        std::vector<std::string> env = {
            "ETC=" + (dir_ / "etc"),
            "XFILES=" + (dir_ / "xfiles"),
            "HALO_ROOT=" + dir_.path(),
            "HALO_RUNTIME_DIR=" + runtime_,
            "HALO_MODULE_PATH=" + modulePath_,
            "HALO_BOX_AUTOANSWER=1",
            "HALO_TRANSCRIPT=" + (dir_ / "transcript"),
            "TIV_TEST_RECORD=" + (dir_ / "record"),
            "TIV_TEST_SCRIPT=" + script,
            "PATH=/usr/bin:/bin",
        };
        // execve replaces the whole environment, so the sanitizer options of the test run reach
        // the server only if they are copied here.
        if (const char *asan = getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
        if (const char *tsan = getenv("TSAN_OPTIONS"))
            env.push_back(std::string("TSAN_OPTIONS=") + tsan);
        env.insert(env.begin(), extra.begin(), extra.end()); // getenv takes the first
        std::string program = program_;
        std::string display = ":" + std::to_string(display_);
        std::string errPath = dir_ / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            // Append mode keeps the output of earlier starts in the same sandbox. If the open
            // fails, the child goes on with the stderr it inherited.
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            std::vector<char *> envp, argv;
            // The arrays hold pointers into env, program, display and args, not copies, and execve
            // needs a null pointer at the end of each.
            for (auto &e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            argv.push_back(program.data());
            argv.push_back(display.data());
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            chdir(dir_.path().c_str());
            execve(program.c_str(), argv.data(), envp.data());
            // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process, and Wait then returns 127.
            _exit(127);
        }
        return pid;
    }

    // The exit code, or -1000 when it had not ended within the time (it is killed then).
    static int Wait(pid_t pid, int timeoutMs = 90000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            // A signal is reported above the exit code range of 0 to 255: SIGKILL, signal 9, gives
            // 1009.
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits until the record holds the text, while the server runs.
    bool WaitForRecord(pid_t pid, const std::string &text, int timeoutMs = 90000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Record().find(text) != std::string::npos) return true;
            // kill with signal 0 still succeeds for an ended child that has not been reaped, so
            // waitpid has to tell. It also reaps the child, after which the pid must not be given
            // to Wait.
            if (kill(pid, 0) != 0 || waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Each call reads the file afresh, so a running server's newest lines are seen.
    std::string Record() const { return ReadFile(dir_ / "record"); }
    std::string Log() const { return ReadFile(dir_ / "etc/tiv.log"); }
    std::string Transcript() const { return ReadFile(dir_ / "transcript"); }
    std::string Stderr() const { return ReadFile(dir_ / "stderr"); }
    int display() const { return display_; }
    const std::string &runtime() const { return runtime_; }
    std::string Explain() const {
        return "record:\n" + Record() + "\nlog:\n" + Log() + "\ntranscript:\n" + Transcript() +
               "\nstderr:\n" + Stderr();
    }

    std::string Path(const std::string &name) const { return dir_ / name; }

private:
    testsupport::ScratchDir dir_;
    std::string runtime_;
    std::string program_;
    std::string modulePath_;
    int display_;
};

} // namespace mainsandbox
