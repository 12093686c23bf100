// Modules: loading by name without regard to case, entries by ordinal and name, resources,
// and failures that name the module.
#include "halo/doscalls.h"
#include "proc/child.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using testsupport::ScratchDir;

namespace {

// Loads one module twice, fetches its entries and resources through the shared handle, and then
// frees it until the handle is dead. The order matters: the lookups need a loaded module, and the
// last one shows that they fail after the frees.
TEST(Modules, LoadQueryEntriesAndResources) {
    unsetenv("HALO_MODULE_PATH");
    HMODULE h = 0;
    char failed[100] = {};
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "TESTMOD", &h), NO_ERROR) << failed;
    HMODULE again = 0;
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, "testmod.dll", &again), NO_ERROR);
    EXPECT_EQ(again, h);

    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 1, nullptr, &fn), NO_ERROR);
    EXPECT_EQ(fn(), 101);
    ASSERT_EQ(DosQueryProcAddr(h, 0, "ENTRYONE", &fn), NO_ERROR);
    EXPECT_EQ(fn(), 101);
    ASSERT_EQ(DosQueryProcAddr(h, 2, nullptr, &fn), NO_ERROR);
    EXPECT_EQ(fn(), 202);
    // Entry names are matched by case although module names are not.
    EXPECT_EQ(DosQueryProcAddr(h, 0, "EntryOne", &fn), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcAddr(h, 0, "WINDBCSIMECONTROL", &fn), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcAddr(h, 99, nullptr, &fn), ERROR_INVALID_ORDINAL);

    PVOID p = nullptr;
    ASSERT_EQ(DosGetResource(h, RT_STRING, 0, &p), NO_ERROR);
    EXPECT_STREQ(static_cast<const char *>(p), "Test Module 1.0");
    ULONG size = 0;
    EXPECT_EQ(DosQueryResourceSize(h, RT_MENU, 256, &size), NO_ERROR);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(DosGetResource(h, RT_STRING, 5, &p), ERROR_RESOURCE_NOT_FOUND);
    // A resource is found by type and id together: 256 exists as a menu, not as a dialog.
    EXPECT_EQ(DosGetResource(h, RT_DIALOG, 256, &p), ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(DosFreeResource(p), NO_ERROR);

    HMODULE byName = 0;
    EXPECT_EQ(DosQueryModuleHandle("TestMod", &byName), NO_ERROR);
    EXPECT_EQ(byName, h);
    // Two loads need two frees. The third is refused, which also shows that DosQueryModuleHandle
    // did not add a load.
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    EXPECT_EQ(DosFreeModule(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryProcAddr(h, 1, nullptr, &fn), ERROR_INVALID_HANDLE);
}

TEST(Modules, MissingIsToldApartFromBrokenAndNamesTheModule) {
    ScratchDir dir;
    setenv("HALO_MODULE_PATH", dir.path().c_str(), 1);
    HMODULE h = 0;
    char failed[100];
    // Filling the buffer with x means the comparison passes just when both the name and its
    // terminating zero were written.
    memset(failed, 'x', sizeof failed);
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, "HVNLSSSC", &h), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(failed, "HVNLSSSC");

    int fd = open((dir / "Broken.so").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not a library", 13), 13);
    close(fd);
    memset(failed, 'x', sizeof failed);
    // Broken.so is found for BROKEN without regard to case, but 13 bytes of text are not a
    // library, so the error differs from that of a missing module.
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, "BROKEN", &h), ERROR_BAD_EXE_FORMAT);
    EXPECT_STREQ(failed, "BROKEN");
    // A short buffer still gets a terminated name.
    char tiny[4];
    EXPECT_EQ(DosLoadModule(tiny, sizeof tiny, "HVNLSSSC", &h), ERROR_FILE_NOT_FOUND);
    // Four bytes hold three characters and the zero.
    EXPECT_STREQ(tiny, "HVN");
    unsetenv("HALO_MODULE_PATH");
}

// The signature matches PFN, so the export table below needs no cast.
intptr_t APIENTRY ProgramEntry() {
    return 7;
}

TEST(Modules, ProgramOwnResources) {
    static const char text[] = "program string";
    static const HALOEXPORT exports[] = {{1, "MAIN", ProgramEntry}};
    static const HALORESOURCE res[] = {{RT_STRING, 1, text, sizeof text}};
    static const HALOMODULETABLE table = {"PROGRAM", exports, 1, res, 1};
    // From here a NULLHANDLE module means the program itself. The tables are static, so they stay
    // valid for as long as they are set.
    HaloSetProgramModule(&table);
    PVOID p = nullptr;
    ASSERT_EQ(DosGetResource(NULLHANDLE, RT_STRING, 1, &p), NO_ERROR);
    EXPECT_STREQ(static_cast<const char *>(p), "program string");
    PFN fn;
    ASSERT_EQ(DosQueryProcAddr(NULLHANDLE, 0, "MAIN", &fn), NO_ERROR);
    EXPECT_EQ(fn(), 7);
    // Taking the table away makes NULLHANDLE invalid again and keeps it from later tests.
    HaloSetProgramModule(nullptr);
    EXPECT_EQ(DosGetResource(NULLHANDLE, RT_STRING, 1, &p), ERROR_INVALID_HANDLE);
}

} // namespace
