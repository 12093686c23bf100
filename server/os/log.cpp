// The server log, the message boxes and fatal errors, and the start-up step that finds XFILES
// and ETC and opens the log.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halo/doscalls.h"
#include "halo/hvwin.h"
#include "os.h"
#include "osint.h"

// Sends the server's messages to a log file once one is open, and to stderr until then.
// InitPathsAndLog must run first, with the profile settings already in place: it settles the
// paths, opens the log and sets logOpen, the flag the writers test. ErrorF formats into a local
// buffer and writes straight to the descriptor, while MessageF goes through the stdio stream over
// that same descriptor. The box functions format their text once, log it, then show it through an
// upcall or on stderr.
FILE *logFile = nullptr;
int logOpen = 0;
char *logDirectory = nullptr;
// Nonzero keeps InitPathsAndLog from replacing the directory with ETC; a -logpath argument still
// wins. The other two FromProfile flags likewise protect their paths from the XFILES defaults.
int logDirectoryFromProfile = 0;
char *xFilesPath = nullptr;
char *rgbPath = nullptr;
int rgbPathFromProfile = 0;
char *defaultFontPath = nullptr;
int defaultFontPathFromProfile = 0;
int debugLevel = 1;
int crlfMode = 1;
int flushLogWrites = 0;
int messageLevel = 0;
std::atomic<int> traceEnabled{0};
std::atomic<int> eventTraceEnabled{0};
int LogFonts = 0;
int logStrings = 0;

static int logFd = -1; // host descriptor of logFile; ErrorF writes through it directly
static char logFilePath[CCHMAXPATH];

static void WriteAll(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure drops the rest of the text silently; reporting it through ErrorF would
        // lead back here.
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// A debugLevel of 0 silences stderr as well as the log. Line ends are adapted only for the log.
void VErrorF(const char *format, va_list args) {
    if (debugLevel == 0) return;
    if (!logOpen) {
        vfprintf(stderr, format, args);
        return;
    }
    size_t formatLength = strlen(format);
    if (formatLength > 100) {
        char warning[80];
        int n = snprintf(warning, sizeof warning, "ErrorF: format of following is %d bytes long!%s",
                         static_cast<int>(formatLength), crlfMode ? "\r\n" : "\n");
        WriteAll(logFd, warning, static_cast<size_t>(n));
    }
    // One buffer per call: both threads log.
    char text[1024];
    // At most 1022 characters are stored, but n is the full length wanted, hence the clamp below.
    // The spare byte is for the carriage return: a text of 1022 ending in a newline gets '\r' at
    // 1021, '\n' at 1022 and the NUL at 1023, the last byte of the buffer.
    int n = vsnprintf(text, 1023, format, args);
    if (n < 0) return;
    size_t length = n > 1022 ? 1022 : static_cast<size_t>(n);
    text[length] = '\0';
    // Only a final newline becomes CR LF; newlines inside the text stay bare, and a cut text that
    // lost its newline gets none.
    if (crlfMode && length > 0 && text[length - 1] == '\n') {
        text[length - 1] = '\r';
        text[length] = '\n';
        text[++length] = '\0';
    }
    WriteAll(logFd, text, length);
    if (flushLogWrites) fflush(logFile);
}

void ErrorF(const char *format, ...) {
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

// Governed by messageLevel alone, not debugLevel, and writes newlines as they are given.
void MessageF(const char *format, ...) {
    if (messageLevel == 0) return;
    FILE *stream = logOpen ? logFile : stderr;
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    // The stream's error flag is sticky, so an earlier failed write also ends the process here.
    if (ferror(stream)) {
        ReportSystemError("MessageF");
        if (flushLogWrites) FlushLogFile();
        if (osUpcalls.RemoveExceptionHandler) osUpcalls.RemoveExceptionHandler();
        DosExit(EXIT_PROCESS, 2);
        _Exit(2);
    }
    if (flushLogWrites) FlushLogFile();
}

static int ShowBox(unsigned style, const char *title, const char *text) {
    // With no upcall the answer is MBID_OK, so ErrorBox then carries on rather than terminating.
    if (osUpcalls.MessageBox) return osUpcalls.MessageBox(style, title, text);
    fprintf(stderr, "%s: %s\n", title, text);
    return MBID_OK;
}

// Taking the array by reference keeps its size, so sizeof gives 256 and longer text is cut to 255
// characters.
static void FormatBoxText(char (&text)[256], const char *format, va_list args) {
    if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
}

// Callers count on this not returning: CopyString would go on to copy into a null pointer.
void ServerFatalError(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatBoxText(text, format, args);
    va_end(args);
    ErrorF("\nFatal server error. System aborting!\n");
    // The text is passed as an argument, not as the format, so a percent sign in it is not
    // interpreted again.
    ErrorF("%s", text);
    ErrorF("\n");
    ShowBox(MB_OK, "X Server Fatal Error!", text);
    RequestServerReset();
    AbortProcess();
}

int InformationBox(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatBoxText(text, format, args);
    va_end(args);
    ErrorF("%s", text);
    return ShowBox(MB_OK, "X Server Information", text);
}

// Returns only for answers other than YES.
int ErrorBox(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatBoxText(text, format, args);
    va_end(args);
    ErrorF("%s", text);
    std::string shown = std::string(text) + "\nSelect YES to terminate server:\n";
    int answer = ShowBox(MB_YESNO | MB_ERROR | MB_MOVEABLE, "X Server Error", shown.c_str());
    if (answer == MBID_YES) {
        RequestServerReset();
        AbortProcess();
    }
    return answer;
}

void FlushLogFile() {
    if (logOpen && logFile) fflush(logFile);
}

void ReportSystemError(const char *prefix) {
    int saved = errno;
    fprintf(stderr, "%s: %s\n", prefix, strerror(saved));
}

bool HostPathOf(const char *haloPath, std::string *hostPath) {
    char buffer[4096];
    // On failure *hostPath is left as it was.
    if (HaloMapPath(haloPath, buffer, sizeof buffer) != NO_ERROR) return false;
    *hostPath = buffer;
    return true;
}

// Replaces a path this file allocated earlier; values set elsewhere are not ours to free.
static void SetOwnedPath(char *&path, char *&owned, char *value) {
    // Compares pointers, not text: a path that was set elsewhere no longer equals the owned one
    // and is left alone.
    if (path && path == owned) xrelease(path);
    path = owned = value;
}
static char *ownedRgbPath, *ownedFontPath, *ownedLogDirectory;

static char *CopyString(const std::string &s) {
    char *copy = static_cast<char *>(xalloc(s.size() + 1));
    if (!copy) ServerFatalError("Out of memory");
    memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

// The argument behind the first occurrence of `option`, or NULL.
static const char *ArgumentOf(int argc, char **argv, const char *option) {
    // Stops one short of the end, so an option given as the last word, with no value behind it, is
    // ignored.
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], option) == 0) return argv[i + 1];
    return nullptr;
}

void InitPathsAndLog(int argc, char **argv) {
    xFilesPath = GetEnvTrimmed("XFILES");
    if (traceEnabled) ErrorF("Environment variable XFILES '%s'\n", xFilesPath ? xFilesPath : "");
    char *etc = GetEnvTrimmed("ETC");
    if (traceEnabled) ErrorF("Environment variable ETC '%s'\n", etc ? etc : "");

    if (!xFilesPath || !*xFilesPath) {
        if (traceEnabled) ErrorF("Environment variable XFILES does not exist\n");
        ServerFatalError("Environment variable XFILES does not exist\n");
    }
    if (!IsDirectory(xFilesPath))
        ServerFatalError("Environment variable XFILES does not contain a valid directory '%s'\n",
                         xFilesPath);
    if (!etc || !IsDirectory(etc))
        ServerFatalError("Environment variable ETC does not contain a valid directory '%s'\n",
                         etc ? etc : "");

    std::string xfiles = xFilesPath;
    if (!rgbPathFromProfile) SetOwnedPath(rgbPath, ownedRgbPath, CopyString(xfiles + "\\rgb.txt"));
    if (!defaultFontPathFromProfile) {
        // The font path is a comma-separated list: with XFILES at C:\\X it is C:\\X\\misc,
        // followed by ,C:\\X\\75dpi if that directory exists.
        std::string fonts = xfiles + "\\misc";
        if (IsDirectory((xfiles + "\\75dpi").c_str())) fonts += "," + xfiles + "\\75dpi";
        SetOwnedPath(defaultFontPath, ownedFontPath, CopyString(fonts));
    }

    bool fromArgument = false;
    if (const char *dir = ArgumentOf(argc, argv, "-logpath")) {
        SetOwnedPath(logDirectory, ownedLogDirectory, CopyString(dir));
        fromArgument = true;
    } else if (!logDirectoryFromProfile || !logDirectory) {
        SetOwnedPath(logDirectory, ownedLogDirectory, CopyString(etc));
    }
    const char *name = ArgumentOf(argc, argv, "-hvtracefile");
    if (!name) name = "tiv.log";
    std::string logPath = std::string(logDirectory) + "\\" + name;
    std::string backupPath = std::string(logDirectory) + "\\tivback.log";

    // The old backup goes first because DosMove does not replace an existing file. Both results
    // are ignored, since on a first run there is neither a backup nor a log.
    DosDelete(backupPath.c_str());
    DosMove(logPath.c_str(), backupPath.c_str());

    std::string hostLog;
    int fd = -1;
    if (HostPathOf(logPath.c_str(), &hostLog))
        fd = open(hostLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE *stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!stream) {
        // A failed fdopen leaves the descriptor open, so it is closed here.
        if (fd >= 0) close(fd);
        ServerFatalError("Error opening TIV log file %s\n%s\n", logPath.c_str(),
                         fromArgument ? "The -logpath argument may be bad."
                                      : "You may need to use -logpath.");
    }
    // Unbuffered, so that MessageF's stdio output and ErrorF's direct writes reach the file in
    // call order. It has to precede any output on the stream.
    setvbuf(stream, nullptr, _IONBF, 0);
    logFile = stream;
    logFd = fd;
    snprintf(logFilePath, sizeof logFilePath, "%s", logPath.c_str());
    // Set after the stream and descriptor, because the writers use those as soon as they see this
    // flag.
    logOpen = 1;
    traceEnabled = 0;
    eventTraceEnabled = 0;
    if (traceEnabled) {
        ErrorF("xFilesPath defaultFontPath '%s'\n", defaultFontPath);
        ErrorF("xFilesPath rgbPath '%s'\n", rgbPath);
    }
}

int LogFileDescriptor() {
    return logOpen ? logFd : -1;
}

// Empty until a log has been opened; closing the log does not clear it.
const char *LogFilePath() {
    return logFilePath;
}

void CloseLogFile() {
    // This also closes logFd, which belongs to the stream. Later messages go to stderr again, and
    // a second call does nothing.
    if (logFile) fclose(logFile);
    logFile = nullptr;
    logFd = -1;
    logOpen = 0;
}

int OsServerErrorBox(const char *text) {
    return ShowBox(MB_OK | MB_ERROR | MB_MOVEABLE, "TIV Server Error", text);
}
