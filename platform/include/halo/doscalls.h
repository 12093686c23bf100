// DOSCALLS: the HaloOS kernel services (threads, semaphores, memory, clock, environment,
// exit lists, exception handlers, files, modules and resources).
//
// Values marked "ours" are chosen here; everything else follows the platform's documents.
#pragma once

#include "halo/types.h"

#include <cstdarg>

extern "C" {

// ---------------------------------------------------------------------------------------------
// Return codes
// ---------------------------------------------------------------------------------------------
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_BAD_FORMAT 11
#define ERROR_INVALID_ACCESS 12
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_DRIVE 15
#define ERROR_CURRENT_DIRECTORY 16
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_FAULT 29
#define ERROR_GEN_FAILURE 31
#define ERROR_READ_FAULT 30
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_DISK_FULL 39
#define ERROR_FILE_EXISTS 80
#define ERROR_CANNOT_MAKE 82
#define ERROR_INVALID_PARAMETER 87
#define ERROR_NOT_FROZEN 90
#define ERROR_INTERRUPT 95
#define ERROR_SEM_OWNER_DIED 105
#define ERROR_DRIVE_LOCKED 108
#define ERROR_BROKEN_PIPE 109
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_BAD_LENGTH 24
#define ERROR_DISK_FULL 112
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_NAME 123
#define ERROR_INVALID_LEVEL 124
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_INVALID_ORDINAL 182
#define ERROR_ALREADY_EXISTS 183
#define ERROR_SEM_NOT_FOUND 187
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_ENVVAR_NOT_FOUND 203
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_RESOURCE_NOT_FOUND 230 // ours
#define ERROR_DUPLICATE_NAME 285
#define ERROR_NOT_OWNER 288
#define ERROR_TOO_MANY_HANDLES 290
#define ERROR_TOO_MANY_OPENS 291
#define ERROR_TOO_MANY_POSTS 298
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_SEM_BUSY 301
#define ERROR_INVALID_THREADID 309
#define ERROR_CRITSEC_UNDERFLOW 311
#define ERROR_INVALID_FREQUENCY 395
#define ERROR_THREAD_NOT_TERMINATED 405
#define ERROR_CPLIST_TOO_SMALL 473
#define ERROR_INVALID_ADDRESS 487
#define ERROR_TIMEOUT 640

// ---------------------------------------------------------------------------------------------
// Threads and process information
// ---------------------------------------------------------------------------------------------
typedef void(APIENTRY *PFNTHREAD)(ULONG_PTR param);

#define CREATE_READY 0
#define CREATE_SUSPENDED 1
#define STACK_SPARSE 0
#define STACK_COMMITTED 2

#define DCWW_WAIT 0
#define DCWW_NOWAIT 1

#define EXIT_THREAD 0
#define EXIT_PROCESS 1

// Threads get at least 1 MiB of stack whatever they ask for (host code needs more than the
// platform's callers think). Thread ids start at 1 for the process's first thread.
APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag,
                                ULONG cbStack);
APIRET APIENTRY DosResumeThread(TID tid);
APIRET APIENTRY DosWaitThread(PTID ptid, ULONG option); // *ptid 0 = any thread
APIRET APIENTRY DosSleep(ULONG msec);
// EXIT_THREAD on thread 1 ends the process, as on the platform. EXIT_PROCESS runs the exit
// list, flushes the standard streams and ends the process with `result`.
void APIENTRY DosExit(ULONG action, ULONG result);

#define PRTYS_PROCESS 0
#define PRTYS_PROCESSTREE 1
#define PRTYS_THREAD 2
#define PRTYC_NOCHANGE 0
#define PRTYC_IDLETIME 1
#define PRTYC_REGULAR 2
#define PRTYC_TIMECRITICAL 3
#define PRTYC_FOREGROUNDSERVER 4
// Recorded only (tib2_ulpri: class in the high byte, level in the low byte); the host
// scheduler is not touched.
APIRET APIENTRY DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid);

struct TIB2 {
    ULONG tib2_ultid; // thread id, 1 for the first thread
    ULONG tib2_ulpri; // priority: class << 8 | level
    ULONG tib2_version;
    USHORT tib2_usMCCount;
    USHORT tib2_fMCForceFlag;
};
typedef TIB2 *PTIB2;

struct TIB {
    PVOID tib_pexchain;    // head of this thread's exception handler chain
    PVOID tib_pstack;      // lowest address of the stack
    PVOID tib_pstacklimit; // one past the highest address of the stack
    PTIB2 tib_ptib2;
    ULONG tib_version;
    ULONG tib_ordinal;
};
typedef TIB *PTIB;

struct PIB {
    ULONG pib_ulpid;
    ULONG pib_ulppid;
    HMODULE pib_hmte; // the program's own module (resources registered by the program)
    PCHAR pib_pchcmd; // program name, NUL, arguments separated by blanks, NUL, NUL
    PCHAR pib_pchenv; // NAME=value strings, each NUL-terminated, ended by an empty string
    ULONG pib_flstatus;
    ULONG pib_ultype;
};
typedef PIB *PPIB;

// The blocks stay valid for the life of the thread (TIB) or the process (PIB).
APIRET APIENTRY DosGetInfoBlocks(PTIB *pptib, PPIB *pppib);

// ---------------------------------------------------------------------------------------------
// Semaphores and the critical section
// ---------------------------------------------------------------------------------------------
#define DC_SEM_SHARED 0x01
#define DCMW_WAIT_ANY 0x02
#define DCMW_WAIT_ALL 0x04

#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0UL

// Event semaphores are manual-reset: a post wakes every waiter and the semaphore stays posted
// until it is reset. A name ("\SEM32\...", compared without regard to case) makes it
// process-exclusive: a second process creating the same name gets ERROR_DUPLICATE_NAME for as
// long as the first one lives (a lock file under the runtime directory, held with flock, so a
// crashed owner releases it). Another process may open a named one and wait on it.
APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);
APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev);
APIRET APIENTRY DosCloseEventSem(HEV hev);
APIRET APIENTRY DosPostEventSem(HEV hev);                    // ERROR_ALREADY_POSTED if posted
APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt); // ERROR_ALREADY_RESET if reset
APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout);   // ERROR_TIMEOUT, ERROR_INTERRUPT
APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt);

// Mutex semaphores: recursive for their owner. Names are private to the process.
APIRET APIENTRY DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState);
APIRET APIENTRY DosOpenMutexSem(PCSZ pszName, PHMTX phmtx);
APIRET APIENTRY DosCloseMutexSem(HMTX hmtx);
APIRET APIENTRY DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET APIENTRY DosReleaseMutexSem(HMTX hmtx); // ERROR_NOT_OWNER for a thread not holding it
APIRET APIENTRY DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount);

// The critical section is the platform's process lock (recursive). The thread that runs
// window procedures holds it except while it waits for a message, so holding it on another
// thread excludes all message processing.
APIRET APIENTRY DosEnterCritSec(void);
APIRET APIENTRY DosExitCritSec(void);

// ---------------------------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------------------------
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_GUARD 0x0008
#define PAG_COMMIT 0x0010
#define PAG_DECOMMIT 0x0800
#define PAG_DEFAULT 0x0400
#define PAG_SHARED 0x2000
#define PAG_FREE 0x4000
#define PAG_BASE 0x10000
#define OBJ_TILE 0x0040
#define fALLOC (PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_GUARD | PAG_COMMIT | OBJ_TILE)
#define PAG_SIZE 4096

// Reserve address space (rounded up to pages); PAG_COMMIT backs it at once.
APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
// Commit (PAG_COMMIT, or PAG_DEFAULT to change protection) or decommit (PAG_DECOMMIT) the
// pages of [pb, pb + cb) inside one reservation. Decommitted pages read as zero when
// committed again.
APIRET APIENTRY DosSetMem(PVOID pb, ULONG cb, ULONG flag);
APIRET APIENTRY DosFreeMem(PVOID pb);
// *pcb in: bytes to look at; out: bytes from pb on that share pb's state (*pFlag).
APIRET APIENTRY DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag);

// ---------------------------------------------------------------------------------------------
// System information, environment, national language
// ---------------------------------------------------------------------------------------------
#define QSV_MAX_PATH_LENGTH 1
#define QSV_MAX_TEXT_SESSIONS 2
#define QSV_MAX_PM_SESSIONS 3
#define QSV_MAX_VDM_SESSIONS 4
#define QSV_BOOT_DRIVE 5
#define QSV_DYN_PRI_VARIATION 6
#define QSV_MAX_WAIT 7
#define QSV_MIN_SLICE 8
#define QSV_MAX_SLICE 9
#define QSV_PAGE_SIZE 10
#define QSV_VERSION_MAJOR 11
#define QSV_VERSION_MINOR 12
#define QSV_VERSION_REVISION 13
#define QSV_MS_COUNT 14
#define QSV_TIME_LOW 15
#define QSV_TIME_HIGH 16
#define QSV_TOTPHYSMEM 17
#define QSV_TOTRESMEM 18
#define QSV_TOTAVAILMEM 19
#define QSV_MAXPRMEM 20
#define QSV_MAXSHMEM 21
#define QSV_TIMER_INTERVAL 22
#define QSV_MAX_COMP_LENGTH 23
#define QSV_FOREGROUND_FS_SESSION 24
#define QSV_FOREGROUND_PROCESS 25
#define QSV_MAX QSV_FOREGROUND_PROCESS

// Fills ULONGs for iStart..iLast. QSV_MS_COUNT is the monotonic clock in milliseconds,
// 32 bits, wrapping. The version is 20.40 revision 0 (ours); the boot drive is 3 (C:) unless
// HALO_BOOT_DRIVE names another letter.
APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

APIRET APIENTRY DosScanEnv(PCSZ pszName, PCSZ *ppszValue); // ERROR_ENVVAR_NOT_FOUND

// Accepted and recorded; the host has no hard-error or exception pop-ups to switch.
#define FERR_DISABLEHARDERR 0x0000
#define FERR_ENABLEHARDERR 0x0001
#define FERR_ENABLEEXCEPTION 0x0000
#define FERR_DISABLEEXCEPTION 0x0002
APIRET APIENTRY DosError(ULONG error);
// Raises the process's open-file limit to at least cFH (never lowers it).
APIRET APIENTRY DosSetMaxFH(ULONG cFH);

struct COUNTRYCODE {
    ULONG country;
    ULONG codepage;
};
typedef COUNTRYCODE *PCOUNTRYCODE;
// *pcCP receives the bytes written (4 per code page): the current one, then the prepared ones.
APIRET APIENTRY DosQueryCp(ULONG cb, PULONG arCP, PULONG pcCP);
// No double-byte ranges: the buffer starts with a 0,0 pair.
APIRET APIENTRY DosQueryDBCSEnv(ULONG cb, PCOUNTRYCODE pcc, PCHAR pBuf);

// ---------------------------------------------------------------------------------------------
// Exit lists
// ---------------------------------------------------------------------------------------------
#define EXLST_ADD 1
#define EXLST_REMOVE 2
#define EXLST_EXIT 3

#define TC_EXIT 0
#define TC_HARDERROR 1
#define TC_TRAP 2
#define TC_KILLPROCESS 3
#define TC_EXCEPTION 4

typedef void(APIENTRY *PFNEXITLIST)(ULONG ulTermCode);

// EXLST_ADD: bits 8..15 of ordercode order the routines (low first, then in order added). The
// routines run once, on DosExit(EXIT_PROCESS) or on a normal end of the process. A routine
// need not call EXLST_EXIT; doing so is accepted.
APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn);

// ---------------------------------------------------------------------------------------------
// Exception handlers
// ---------------------------------------------------------------------------------------------
#define XCPT_CONTINUE_SEARCH 0x00000000
#define XCPT_CONTINUE_EXECUTION 0xFFFFFFFF
#define XCPT_CONTINUE_STOP 0x00716668

#define EH_NONCONTINUABLE 0x1
#define EH_UNWINDING 0x2
#define EH_EXIT_UNWIND 0x4
#define EH_STACK_INVALID 0x8
#define EH_NESTED_CALL 0x10

#define XCPT_GUARD_PAGE_VIOLATION 0x80000001
#define XCPT_BREAKPOINT 0x8000000A
#define XCPT_SINGLE_STEP 0x8000000B
#define XCPT_ACCESS_VIOLATION 0xC0000005
#define XCPT_IN_PAGE_ERROR 0xC0000006
#define XCPT_ILLEGAL_INSTRUCTION 0xC000001C
#define XCPT_INVALID_LOCK_SEQUENCE 0xC000001D
#define XCPT_NONCONTINUABLE_EXCEPTION 0xC0000024
#define XCPT_INVALID_DISPOSITION 0xC0000025
#define XCPT_UNWIND 0xC0000026
#define XCPT_BAD_STACK 0xC0000027
#define XCPT_INVALID_UNWIND_TARGET 0xC0000028
#define XCPT_ARRAY_BOUNDS_EXCEEDED 0xC0000093
#define XCPT_FLOAT_DENORMAL_OPERAND 0xC0000094
#define XCPT_FLOAT_DIVIDE_BY_ZERO 0xC0000095
#define XCPT_FLOAT_INEXACT_RESULT 0xC0000096
#define XCPT_FLOAT_INVALID_OPERATION 0xC0000097
#define XCPT_FLOAT_OVERFLOW 0xC0000098
#define XCPT_FLOAT_STACK_CHECK 0xC0000099
#define XCPT_FLOAT_UNDERFLOW 0xC000009A
#define XCPT_INTEGER_DIVIDE_BY_ZERO 0xC000009B
#define XCPT_INTEGER_OVERFLOW 0xC000009C
#define XCPT_PRIVILEGED_INSTRUCTION 0xC000009D
#define XCPT_DATATYPE_MISALIGNMENT 0xC000009E

// ExceptionInfo[0] of an access violation; ExceptionInfo[1] is the data address.
#define XCPT_UNKNOWN_ACCESS 0x00000000
#define XCPT_READ_ACCESS 0x00000001
#define XCPT_WRITE_ACCESS 0x00000002
#define XCPT_EXECUTE_ACCESS 0x00000004

#define EXCEPTION_MAXIMUM_PARAMETERS 4

struct EXCEPTIONREPORTRECORD {
    ULONG ExceptionNum;
    ULONG fHandlerFlags;
    EXCEPTIONREPORTRECORD *NestedExceptionReportRecord;
    PVOID ExceptionAddress; // the faulting instruction
    ULONG cParameters;
    ULONG_PTR ExceptionInfo[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTIONREPORTRECORD *PEXCEPTIONREPORTRECORD;

#define CONTEXT_CONTROL 0x00000001        // rip, rsp, rbp, eflags, cs, ss
#define CONTEXT_INTEGER 0x00000002        // the general registers
#define CONTEXT_SEGMENTS 0x00000004       // ours: never set
#define CONTEXT_FLOATING_POINT 0x00000008 // ours: never set
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER)

// The register context of the faulting thread, 64-bit registers of this host. A handler that
// returns XCPT_CONTINUE_EXECUTION resumes with the (possibly changed) registers.
struct CONTEXTRECORD {
    ULONG ContextFlags;
    ULONG_PTR ctx_RegRax, ctx_RegRbx, ctx_RegRcx, ctx_RegRdx;
    ULONG_PTR ctx_RegRsi, ctx_RegRdi;
    ULONG_PTR ctx_RegR8, ctx_RegR9, ctx_RegR10, ctx_RegR11;
    ULONG_PTR ctx_RegR12, ctx_RegR13, ctx_RegR14, ctx_RegR15;
    ULONG_PTR ctx_RegRbp;
    ULONG_PTR ctx_RegRip;
    ULONG_PTR ctx_RegRsp;
    ULONG_PTR ctx_EFlags;
    ULONG ctx_SegCs;
    ULONG ctx_SegSs;
};
typedef CONTEXTRECORD *PCONTEXTRECORD;

struct EXCEPTIONREGISTRATIONRECORD;
typedef ULONG(APIENTRY *ERR)(PEXCEPTIONREPORTRECORD, EXCEPTIONREGISTRATIONRECORD *, PCONTEXTRECORD,
                             PVOID);
struct EXCEPTIONREGISTRATIONRECORD {
    EXCEPTIONREGISTRATIONRECORD *prev_structure;
    ERR ExceptionHandler;
};
typedef EXCEPTIONREGISTRATIONRECORD *PEXCEPTIONREGISTRATIONRECORD;

// Per thread. The handler runs on an alternate signal stack of the thread (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL). When every handler continues the search, the host's default action follows.
APIRET APIENTRY DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec);
APIRET APIENTRY DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD pERegRec);

// ---------------------------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------------------------
// Writes "beep <frequency> <duration>" to the transcript; waits at most a few milliseconds.
// Frequencies outside 0x25..0x7FFF give ERROR_INVALID_FREQUENCY.
APIRET APIENTRY DosBeep(ULONG frequency, ULONG duration);

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------
// HaloOS paths ("C:\ETC\TIV.INI", "\TMP", "dir\*.*") map onto host paths:
// - "X:..." uses the directory in $HALO_DRIVE_X; the boot drive (QSV_BOOT_DRIVE, default C)
//   falls back to $HALO_ROOT. A drive without a mapping is refused (ERROR_INVALID_DRIVE), so
//   nothing maps to the host's "/" by accident.
// - A path starting with a backslash is rooted at the boot drive.
// - A path starting with '/' is a host path: it passes through where it exists, and any
//   backslashes after it are separators (a host directory + "\\TIV.INI" works).
// - Anything else is relative to the current directory.
// Both separators are accepted and every component is found without regard to case.
#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256

#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020
#define FILE_IGNORE 0x10000
#define MUST_HAVE_READONLY ((FILE_READONLY << 8) | FILE_READONLY)
#define MUST_HAVE_HIDDEN ((FILE_HIDDEN << 8) | FILE_HIDDEN)
#define MUST_HAVE_SYSTEM ((FILE_SYSTEM << 8) | FILE_SYSTEM)
#define MUST_HAVE_DIRECTORY ((FILE_DIRECTORY << 8) | FILE_DIRECTORY)
#define MUST_HAVE_ARCHIVED ((FILE_ARCHIVED << 8) | FILE_ARCHIVED)

#define FILE_EXISTED 0x0001
#define FILE_CREATED 0x0002
#define FILE_TRUNCATED 0x0003

#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080
#define OPEN_FLAGS_SEQUENTIAL 0x0100
#define OPEN_FLAGS_RANDOM 0x0200
#define OPEN_FLAGS_NO_CACHE 0x1000
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000
#define OPEN_FLAGS_WRITE_THROUGH 0x4000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define HDIR_SYSTEM ((HDIR)1)
#define HDIR_CREATE ((HDIR)0xFFFFFFFF)

#define FIL_STANDARD 1
#define FIL_QUERYEASIZE 2
#define FIL_QUERYFULLNAME 5

// The standard streams are handles 0, 1 and 2.
#define HF_STDIN 0
#define HF_STDOUT 1
#define HF_STDERR 2

struct FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7; // since 1980
};
struct FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
};
typedef FDATE *PFDATE;
typedef FTIME *PFTIME;

struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
};
typedef FILESTATUS3 *PFILESTATUS3;

struct FILEFINDBUF3 {
    ULONG oNextEntryOffset; // 0: last entry in the buffer
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
};
typedef FILEFINDBUF3 *PFILEFINDBUF3;

// The read-only attribute is the host's owner write bit; it is honoured even for root.
// Hidden, system and archived are not kept on this host: reads give 0 (archived for files).
APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
APIRET APIENTRY DosClose(HFILE hFile);
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
// A full disk gives ERROR_DISK_FULL with *pcbActual holding what was written.
APIRET APIENTRY DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);
APIRET APIENTRY DosSetFileSize(HFILE hFile, ULONG cbSize);
APIRET APIENTRY DosResetBuffer(HFILE hFile);
APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);
APIRET APIENTRY DosDelete(PCSZ pszFile); // ERROR_ACCESS_DENIED for a read-only file
// Never replaces an existing target (ERROR_ACCESS_DENIED, as on the platform).
APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew);
APIRET APIENTRY DosCopy(PCSZ pszOld, PCSZ pszNew, ULONG option);
#define DCPY_EXISTING 0x0001
APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PVOID peaop2);
APIRET APIENTRY DosDeleteDir(PCSZ pszDir);
// FIL_STANDARD fills a FILESTATUS3; FIL_QUERYFULLNAME writes the full HaloOS name (drive,
// colon, backslashes, the names as found on disk).
APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf,
                                 ULONG cbInfoBuf);
// FIL_STANDARD: sets the read-only attribute from attrFile (other fields are ignored).
APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                               ULONG flOptions);
// HaloOS wildcards: '*' any run, '?' one character (or none at the end of a name part), a
// pattern "*.*" matches names without a dot too; case-blind; results in name order.
// attribute: the "may have" bits (low byte) and "must have" bits (next byte); normal files
// always qualify unless a must-have bit excludes them.
APIRET APIENTRY DosFindFirst(PCSZ pszFileMask, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf,
                             ULONG cbBuf, PULONG pcFileNames, ULONG ulInfoLevel);
APIRET APIENTRY DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET APIENTRY DosFindClose(HDIR hDir);

#define SEARCH_PATH 0x0000
#define SEARCH_CUR_DIRECTORY 0x0001
#define SEARCH_ENVIRONMENT 0x0002
#define SEARCH_IGNORENETERRS 0x0004
// Looks for pszFilename in each directory of a ';'-separated list (the list itself, or the
// value of the environment variable it names with SEARCH_ENVIRONMENT). The result is the
// directory as listed, a backslash unless it ends in a separator, and the name as asked.
APIRET APIENTRY DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf,
                              ULONG cbBuf);

APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);

// ---------------------------------------------------------------------------------------------
// Modules and resources
// ---------------------------------------------------------------------------------------------
#define RT_POINTER 1
#define RT_BITMAP 2
#define RT_MENU 3
#define RT_DIALOG 4
#define RT_STRING 5
#define RT_FONTDIR 6
#define RT_FONT 7
#define RT_ACCELTABLE 8
#define RT_RCDATA 9
#define RT_MESSAGE 10
#define RT_DLGINCLUDE 11
#define RT_VKEYTBL 12
#define RT_KEYTBL 13
#define RT_CHARTBL 14
#define RT_DISPLAYINFO 15
#define RT_FKASHORT 16
#define RT_FKALONG 17
#define RT_HELPTABLE 18
#define RT_HELPSUBTABLE 19

// A module is a host shared library "<name>.so" (found without regard to case in the
// directories of $HALO_MODULE_PATH, ':'-separated, then the program's own directory) that
// exports `HaloQueryModuleTable` returning its tables. Entry names are kept upper-case and
// compared exactly. RT_STRING resources hold one NUL-terminated string each, the resource id
// being the string id; the data of the other types is the record the loading service defines
// (menus, dialogs and pointers in hvwin.h).
struct HALOEXPORT {
    ULONG ordinal;
    PCSZ name; // upper case, or NULL for an entry exported by ordinal only
    PFN entry;
};
struct HALORESOURCE {
    ULONG type; // RT_*
    ULONG id;
    const void *data;
    ULONG cb; // size of the data in bytes
};
struct HALOMODULETABLE {
    PCSZ name; // the module's own name, upper case
    const HALOEXPORT *exports;
    ULONG cExports;
    const HALORESOURCE *resources;
    ULONG cResources;
};
typedef const HALOMODULETABLE *(*PFNHALOQUERYMODULETABLE)(void);
#define HALO_MODULE_TABLE_SYMBOL "HaloQueryModuleTable"

// A missing module gives ERROR_FILE_NOT_FOUND; a file that is not a module
// ERROR_BAD_EXE_FORMAT. On failure pszObject receives the failing module's name.
APIRET APIENTRY DosLoadModule(PSZ pszObject, ULONG uObjectLen, PCSZ pszModname, PHMODULE phmod);
APIRET APIENTRY DosFreeModule(HMODULE hmod);
// By name when pszName is not NULL (ERROR_PROC_NOT_FOUND), else by ordinal
// (ERROR_INVALID_ORDINAL).
APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN *ppfn);
APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod);
APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);
// hmod NULLHANDLE means the program's own resources (HaloSetProgramModule). The pointer stays
// valid until DosFreeResource and the module's end; ERROR_RESOURCE_NOT_FOUND when absent.
APIRET APIENTRY DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb);
APIRET APIENTRY DosFreeResource(PVOID pb);
APIRET APIENTRY DosQueryResourceSize(HMODULE hmod, ULONG idt, ULONG idn, PULONG pulsize);

// ---------------------------------------------------------------------------------------------
// Platform services of our own (not part of HaloOS): used by the other platform modules, by
// programs for things HaloOS does implicitly, and by tests.
// ---------------------------------------------------------------------------------------------

// The program's own module (entries and resources, handle NULLHANDLE / pib_hmte).
void HaloSetProgramModule(const HALOMODULETABLE *table);

// Maps a HaloOS path onto the host path it names (case-blind resolution of the components
// that exist; missing trailing components are kept as written). NO_ERROR or the error a
// DosOpen of that path would give for its drive or directory part.
APIRET HaloMapPath(PCSZ pszHaloPath, PSZ pszHostPath, ULONG cbHostPath);

// Thread identity: 1 for the process's first thread; threads the platform did not create get
// an id the first time they ask.
TID HaloQueryThreadId(void);
BOOL HaloIsFirstThread(void);

// The process lock behind DosEnterCritSec (recursive). HaloUnlockAll drops every level the
// calling thread holds and returns the count, so a message wait can give the lock away and
// HaloRelock can take it back as deep as before.
void HaloLock(void);
void HaloUnlock(void);
ULONG HaloUnlockAll(void);
void HaloRelock(ULONG depth);
BOOL HaloLockHeld(void); // held by the calling thread

// The millisecond counter of QSV_MS_COUNT, and a way for tests to replace its source (NULL
// restores the monotonic clock).
ULONG HaloMsCount(void);
typedef ULONG (*PFNHALOCLOCK)(void);
void HaloSetClock(PFNHALOCLOCK clock);

// One line to $HALO_TRANSCRIPT (when set): printf-style, a line feed is added. Lines of
// different threads and processes never interleave.
void HaloTranscript(PCSZ format, ...) __attribute__((format(printf, 1, 2)));
void HaloTranscriptV(PCSZ format, va_list args);

// Runs fn once when the process ends through exit() or DosExit: the platform's own clean-up
// of files that must not outlive it.
void HaloAtProcessEnd(void (*fn)(void));

// The directory for named semaphores and other runtime files: $HALO_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/halo, else /tmp/halo-<uid> (created with mode 0700).
APIRET HaloRuntimeDir(PSZ pszDir, ULONG cbDir);

// Fault injection for tests. Each setting holds for the whole process until reset.
void HaloFaultReset(void);
// The n-th (1-based, counted from now) DosAllocMem/DosSetMem commit fails with
// ERROR_NOT_ENOUGH_MEMORY; 0 switches it off. `repeat` makes every later one fail as well.
void HaloFaultCommit(ULONG nth, BOOL repeat);
// The next n waits on event semaphores return ERROR_INTERRUPT (after the semaphore was
// checked, so nothing is lost).
void HaloFaultInterruptWaits(ULONG count);
// Every file call on a host path at or below this one (a HaloOS or host path) fails with
// ERROR_ACCESS_DENIED. Several may be set; NULL clears them.
void HaloFaultDenyPath(PCSZ pszPath);
// The n-th DosWrite (1-based, counted from now) and every later one write nothing more than
// fits and give ERROR_DISK_FULL; 0 switches it off.
void HaloFaultDiskFullAt(ULONG nth);
// Only writes nth .. nth + count - 1 (counted from now) fail that way; later ones work again.
void HaloFaultDiskFullFor(ULONG nth, ULONG count);
// Every DosWrite writes at most this many bytes (0 = no limit), reporting the short count.
void HaloFaultShortWrites(ULONG maxBytes);

} // extern "C"
