// File utilities of the configuration code: line normalising, backup names and the safe
// replacement of a file behind a backup.
#include "netpanel.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kSaveTitle[] = "Save Configuration Data";

// The question shown when a file is read-only or held by another process.
ULONG ask_read_only(HWND owner, PCSZ kind, const std::string &path) {
    cfg_beep(1000, 70);
    return cfg_message(
        owner,
        cfg_format(
            "The %s file:\n\n\"%s\"\n\nis either marked as read only or is being accessed by "
            "another process.  If another process has opened this file, make sure that the "
            "process has completed before you retry.   Otherwise, use the FILE MANAGER (found "
            "in the MAIN Group of the Desktop Manager) to disable the file's \"Property\" of "
            "READ ONLY.\n\nDo you want to retry?",
            kind, path.c_str()),
        kSaveTitle, MB_YESNO | MB_CRITICAL | MB_MOVEABLE);
}

// The question after a file could not be created or moved: Yes, No or Cancel by the error.
ULONG ask_open_failure(HWND owner, const std::string &path, APIRET rc) {
    if (rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION)
        return ask_read_only(owner, "setup", path);
    cfg_beep(1000, 70);
    if (rc == ERROR_PATH_NOT_FOUND)
        return cfg_message(
            owner,
            cfg_format("The setup file:\n\n\"%s\"\n\ncould not be created.  It is recommended that "
                       "you return to the Configuration Menu and make sure that the base directory "
                       "you entered is the TCP/IP base directory.\n\nIf you want to retry select "
                       "YES;\n\n If you want to continue without saving the setup data select "
                       "NO;\n\nTo return to the Configuration menu select CANCEL.",
                       path.c_str()),
            kSaveTitle, MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_MOVEABLE);
    return cfg_message(
        owner,
        cfg_format("The setup file:\n\n\"%s\"\n\ncouldn't be opened at this time for "
                   "writing.  The open returned an error value of %u.\n\nDo you want "
                   "to retry?",
                   path.c_str(), (unsigned)rc),
        kSaveTitle, MB_YESNO | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

void tell_not_saved(HWND owner, PCSZ description) {
    cfg_message(owner, cfg_format("The %s were not saved.", description), kSaveTitle,
                MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

void tell_no_backup(HWND owner, PCSZ description) {
    cfg_message(owner,
                cfg_format("The %s will be saved without retaining a backup copy of the original "
                           "data.",
                           description),
                kSaveTitle, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

bool missing(APIRET rc) {
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// Writes all of data, one line at a time. A failed write is a question: Yes retries the rest,
// No gives up, Cancel returns to the notebook. A full disk is never retried unasked, so a disk
// that stays full cannot hang the save.
int write_all(HWND owner, PCSZ description, HFILE h, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        size_t eol = data.find('\n', done);
        size_t end = eol == std::string::npos ? data.size() : eol + 1;
        ULONG n = 0;
        APIRET rc = DosWrite(h, data.data() + done, (ULONG)(end - done), &n);
        if (n > end - done) n = (ULONG)(end - done);
        done += n;
        if (rc == NO_ERROR && n > 0) continue;
        cfg_beep(1000, 70);
        ULONG answer = cfg_message(
            owner,
            "Error while writing file. No space is available.  You must jump to another session "
            "and clear some disk space in order to continue.  When space is available, select "
            "YES to retry.\n\nIf you want to continue without saving the setup data select "
            "NO;\n\nTo return to the Configuration menu select CANCEL.",
            "Error", MB_YESNOCANCEL | MB_CRITICAL | MB_MOVEABLE);
        if (answer == MBID_YES) continue;
        if (answer == MBID_CANCEL) return CFG_WRITE_CANCELLED;
        tell_not_saved(owner, description);
        return CFG_WRITE_NOT_SAVED;
    }
    return CFG_WRITE_OK;
}

// Writes the new content beside the file. CFG_WRITE_OK once it is complete and closed.
int write_new_file(HWND owner, PCSZ description, const std::string &newPath,
                   const std::string &content) {
    HFILE h = 0;
    for (;;) {
        ULONG action = 0;
        APIRET rc = DosOpen(newPath.c_str(), &h, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                            OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT,
                            nullptr);
        if (rc == NO_ERROR) break;
        ULONG answer = ask_open_failure(owner, newPath, rc);
        if (answer == MBID_YES) continue;
        if (answer == MBID_CANCEL) return CFG_WRITE_CANCELLED;
        tell_not_saved(owner, description);
        return CFG_WRITE_NOT_SAVED;
    }
    int result = write_all(owner, description, h, content);
    // The data must be on the disk before the old file is moved away.
    bool flushed = result == CFG_WRITE_OK && DosResetBuffer(h) == NO_ERROR;
    bool closed = DosClose(h) == NO_ERROR;
    if (result == CFG_WRITE_OK && !(flushed && closed)) {
        tell_not_saved(owner, description);
        result = CFG_WRITE_NOT_SAVED;
    }
    if (result != CFG_WRITE_OK) DosDelete(newPath.c_str());
    return result;
}

// Whether the file exists and is writable: asks while it is read-only or held elsewhere.
// CFG_WRITE_OK with *exists set, or the user's refusal.
int check_target(HWND owner, PCSZ description, const std::string &path, bool *exists) {
    for (;;) {
        FILESTATUS3 st{};
        APIRET rc = DosQueryPathInfo(path.c_str(), FIL_STANDARD, &st, sizeof st);
        if (missing(rc)) {
            *exists = false;
            return CFG_WRITE_OK;
        }
        if (rc == NO_ERROR && !(st.attrFile & FILE_READONLY)) {
            *exists = true;
            return CFG_WRITE_OK;
        }
        if (rc == NO_ERROR) rc = ERROR_ACCESS_DENIED;
        ULONG answer = ask_open_failure(owner, path, rc);
        if (answer == MBID_YES) continue;
        if (answer == MBID_CANCEL) return CFG_WRITE_CANCELLED;
        tell_not_saved(owner, description);
        return CFG_WRITE_NOT_SAVED;
    }
}

// Clears the name the old file is to be moved to. FALSE when it cannot be cleared and the
// user chose not to retry.
bool clear_name(HWND owner, const std::string &name) {
    for (;;) {
        APIRET rc = DosDelete(name.c_str());
        if (rc == NO_ERROR || missing(rc)) return true;
        if (ask_read_only(owner, "backup", name) != MBID_YES) return false;
    }
}

} // namespace

std::string cfg_format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) vsnprintf(out.data(), (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    return out;
}

ULONG cfg_ask_file_problem(HWND owner, const std::string &path, APIRET rc) {
    return ask_open_failure(owner, path, rc);
}

void cfg_tell_not_saved(HWND owner, PCSZ description) {
    tell_not_saved(owner, description);
}

void normalize_line(std::string &line) {
    std::string out;
    bool blank = false;
    for (char c : line) {
        if (isspace((unsigned char)c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    line.swap(out);
}

size_t cfg_line_end(const std::string &text, size_t pos, size_t *next) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
        *next = text.size();
        return text.size();
    }
    bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    *next = end + (crlf ? 2 : 1);
    return end;
}

std::string cfg_escaped(const std::string &text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string cfg_system_file(void) {
    return cfg_format("%c:\\SYSTEM.CFG", chBootDrive);
}

std::string cfg_backup_pattern(void) {
    return cfg_format("%c:\\CONFIG.BK*", chBootDrive);
}

BOOL get_backup_file_name(HWND owner, std::string &pattern) {
    std::string stem = pattern.substr(0, pattern.size() - 1);
    size_t slash = stem.find_last_of("\\/:");
    size_t nameLen = stem.size() - (slash == std::string::npos ? 0 : slash + 1);
    // Only the suffixes 1 to 9 are backups: CONFIG.BKX or CONFIG.BK10 are someone else's.
    char m = '0';
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &hdir, FILE_NORMAL | FILE_READONLY, &buf, sizeof buf,
                             &count, FIL_STANDARD);
    if (rc == NO_ERROR) {
        do {
            size_t len = strlen(buf.achName);
            if (len == nameLen + 1) {
                char last = buf.achName[len - 1];
                if (last >= '1' && last <= '9' && last > m) m = last;
            }
            count = 1;
        } while (DosFindNext(hdir, &buf, sizeof buf, &count) == NO_ERROR);
        DosFindClose(hdir);
    }
    if (m == '9') {
        // Drop the oldest and shift the others down, one checked step at a time; a step that
        // fails ends the rotation, so no backup is ever deleted in place of one not moved.
        for (char n = '2'; n <= '9'; ++n) {
            std::string from = stem + n, to = stem + (char)(n - 1);
            if (n == '2' && !clear_name(owner, to)) return FALSE;
            for (;;) {
                rc = DosMove(from.c_str(), to.c_str());
                if (rc == NO_ERROR || missing(rc)) break;
                if (ask_read_only(owner, "backup", from) != MBID_YES) return FALSE;
            }
        }
        m = '8';
    }
    pattern = stem + (char)(m + 1);
    return TRUE;
}

int cfg_replace_file(HWND owner, PCSZ description, const std::string &path,
                     const std::string &content, PCSZ pattern) {
    std::string newPath = path + ".new";
    int result = write_new_file(owner, description, newPath, content);
    if (result != CFG_WRITE_OK) return result;

    bool exists = false;
    result = check_target(owner, description, path, &exists);
    if (result != CFG_WRITE_OK) {
        DosDelete(newPath.c_str());
        return result;
    }

    // Where the old file goes: the next backup, or a name of its own when none is kept.
    std::string aside;
    bool temporary = false;
    if (exists) {
        bool keep = false;
        if (pattern) {
            aside = pattern;
            keep = get_backup_file_name(owner, aside) && clear_name(owner, aside);
            if (!keep) tell_no_backup(owner, description);
        }
        if (!keep) {
            aside = path + ".old";
            temporary = true;
            if (!clear_name(owner, aside)) {
                DosDelete(newPath.c_str());
                tell_not_saved(owner, description);
                return CFG_WRITE_NOT_SAVED;
            }
        }
        for (;;) {
            APIRET rc = DosMove(path.c_str(), aside.c_str());
            if (rc == NO_ERROR) break;
            ULONG answer = ask_open_failure(owner, path, rc);
            if (answer == MBID_YES) continue;
            DosDelete(newPath.c_str());
            if (answer == MBID_CANCEL) return CFG_WRITE_CANCELLED;
            tell_not_saved(owner, description);
            return CFG_WRITE_NOT_SAVED;
        }
    }

    if (DosMove(newPath.c_str(), path.c_str()) != NO_ERROR) {
        // Put the old file back where it was.
        if (exists) DosMove(aside.c_str(), path.c_str());
        DosDelete(newPath.c_str());
        tell_not_saved(owner, description);
        return CFG_WRITE_NOT_SAVED;
    }
    if (temporary) DosDelete(aside.c_str());
    return CFG_WRITE_OK;
}
