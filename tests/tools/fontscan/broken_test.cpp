// Broken font files end a fontscan run with status 1 and leave the existing fonts.dir as it was:
// the truncated and the tiny PCFs that once crashed it, made here from a Debian font.
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"

// Each case builds a font file in memory, writes it beside a good BDF font and an old index, and
// runs the real fontscan program as a child process. The table brokenFonts holds the builders,
// which run only inside the test body. The fixture gives the child its own environment and error
// file, and turns its end into one number that keeps a crash apart from an orderly failure.
extern char **environ;

using namespace fontscan_test;

namespace {

// Appends each word as four bytes, lowest first, whatever the host's byte order: 0x80000018
// becomes 18 00 00 80.
std::string LsbWords(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(w >> (8 * i)));
    return out;
}

// A PCF of one table, properties, at offset with the given size; body follows the header.
std::string OneTablePcf(uint32_t size, uint32_t offset, const std::string &body) {
    // The header is 4 magic bytes plus five words, 24 bytes in all, so a body that follows
    // directly has offset 24.
    return "\1fcp" + LsbWords({1, 1, 0, size, offset}) + body;
}

struct BrokenFont {
    const char *what;
    std::function<std::string()> make;
};

const BrokenFont brokenFonts[] = {
    {"cut after its properties table",
     [] {
         gzFile in = gzopen(pcfSample, "rb");
         std::string text(850, '\0');
         // EXPECT, since the ASSERT macros need a function that returns void.
         EXPECT_TRUE(in && gzread(in, text.data(), 850) == 850) << pcfSample;
         if (in) gzclose(in);
         return text;
     }},
    {"properties but no other table: the reader fails after them",
     [] {
         std::string text(20000, '\0');
         gzFile in = gzopen(pcfSample, "rb");
         int n = in ? gzread(in, text.data(), static_cast<unsigned>(text.size())) : 0;
         if (in) gzclose(in);
         EXPECT_GT(n, 8) << pcfSample;
         // gzread can give -1 or a short count; keeping at least 8 bytes leaves the replace below
         // in range.
         text.resize(static_cast<size_t>(std::max(n, 8)));
         text.replace(4, 4, LsbWords({1})); // the properties table comes first
         return text;
     }},
    {"24 bytes, a table just past 2^31", [] { return OneTablePcf(16, 0x80000018u, ""); }},
    {"a string table larger than the file",
     [] {
         // The table is 12 bytes at offset 24, so the file has 36 bytes while its last word claims
         // 0x7ffffff0.
         return OneTablePcf(12, 24, LsbWords({0, 0, 0x7ffffff0u}));
     }},
};

void PrintTo(const BrokenFont &font, std::ostream *os) {
    *os << font.what;
}

class BrokenFonts : public ::testing::TestWithParam<BrokenFont> {
protected:
    int runFontscan(const std::string &dir, std::string *err) {
        std::string program = FONTSCAN_PROGRAM, root = tmp.sub("root");
        std::vector<std::string> env{"HALO_ROOT=" + root, "HALO_RUNTIME_DIR=" + root,
                                     "HALO_BOX_AUTOANSWER=1", "ETC=" + tmp.sub("etc")};
        for (char **e = environ; *e; e++)
            if (std::strncmp(*e, "HALO_", 5) != 0 && std::strncmp(*e, "ETC=", 4) != 0)
                env.push_back(*e);
        std::vector<char *> argv{program.data(), const_cast<char *>(dir.c_str()), nullptr};
        std::vector<char *> envp;
        // The pointers go into the strings of env, so env must not grow after this loop.
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string errPath = tmp.path() + "/err.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid;
        int status = -1;
        if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            // Death by signal 11 gives 139, which can't pass for the expected status 1. A failed
            // spawn leaves -1.
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        posix_spawn_file_actions_destroy(&fa);
        readFile(errPath, *err);
        return status;
    }
    TempDir tmp;
};

TEST_P(BrokenFonts, EndTheRunAndKeepFontsDir) {
    std::string dir = tmp.sub("fonts");
    // The odd line ends, the \x01 byte and the names of absent fonts make any rewrite show up in
    // the byte comparison.
    const std::string oldIndex = "2\r\nold.pcf -old\nother.bdf -other-\x01\n";
    writeFile(dir + "/fonts.dir", oldIndex);
    writeFile(dir + "/a.bdf", bdfFont("-a-b"));
    writeFile(dir + "/broken.pcf", GetParam().make());
    std::string err;
    EXPECT_EQ(runFontscan(dir, &err), 1) << err;
    EXPECT_NE(err.find("cannot read font file " + dir + "/broken.pcf\n"), std::string::npos) << err;
    std::string index;
    ASSERT_TRUE(readFile(dir + "/fonts.dir", index));
    EXPECT_EQ(index, oldIndex);
}

// Test names allow no spaces, so the index is used instead of the description.
INSTANTIATE_TEST_SUITE_P(Files, BrokenFonts, ::testing::ValuesIn(brokenFonts),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

} // namespace
