// Writing the configuration: SYSTEM.CFG behind a backup, or CONFIG.ADD for manual use, and the
// adapter profile once the host name is saved.
#include "netpanel.h"

#include <cctype>
#include <cstdio>

namespace {

const char kDescription[] = "Configure Services Data";
const char kToolTitle[] = "Configuration Tool";

std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

std::string display_value(const SERVICES_TYPE *data) {
    return std::string(data->hostname) + (data->display[0] ? data->display : ":0");
}

// Whether the user wants an extra statement deleted.
bool delete_extra(HWND owner, PCSZ what, const std::string &line) {
    cfg_beep(1000, 70);
    std::string text = std::string("WREN found a second SET ") + what +
                       " statement in the SYSTEM.CFG file.  This statement is:\n\n" +
                       cfg_escaped(line) + "\n\nThere should only be one " + what +
                       " variable set in this file.  Do you want this extra SET " + what +
                       " statement deleted for you?";
    return cfg_message(owner, text, kToolTitle, MB_YESNO | MB_ICONEXCLAMATION) == MBID_YES;
}

bool starts(const std::string &s, const char *prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string base_or_etc(PCSZ base) {
    std::string b = base && *base ? base : etc_directory;
    while (b.size() > 1 && (b.back() == '\\' || b.back() == '/')) b.pop_back();
    return b;
}

} // namespace

std::string cfg_build_config(HWND owner, const std::string &old, const SERVICES_TYPE *data) {
    // New lines take the file's own line end; a file without one gets the system's.
    std::string eol = "\r\n";
    size_t firstNext;
    size_t firstEnd = cfg_line_end(old, 0, &firstNext);
    if (firstEnd < old.size()) eol = old.substr(firstEnd, firstNext - firstEnd);

    // Only a statement's own bytes are replaced: every line end (CR LF, LF or a lone CR) and
    // every other line stays as it is.
    std::string out;
    bool host = false, display = false;
    size_t pos = 0;
    while (pos < old.size()) {
        size_t next;
        size_t bodyEnd = cfg_line_end(old, pos, &next);
        std::string body = old.substr(pos, bodyEnd - pos);
        std::string ending = old.substr(bodyEnd, next - bodyEnd);
        std::string raw = old.substr(pos, next - pos);
        pos = next;

        std::string norm = body;
        normalize_line(norm);
        norm = upper(norm);
        if (starts(norm, "SET HOSTNAME=")) {
            if (!host) {
                host = true;
                if (data->hostname[0])
                    out += "SET HOSTNAME=" + std::string(data->hostname) + ending;
            } else if (!delete_extra(owner, "HOSTNAME", body)) {
                out += raw;
            }
            continue;
        }
        if (tiv_installed && starts(norm, "SET DISPLAY=")) {
            if (!display) {
                display = true;
                out += "SET DISPLAY=" + display_value(data) + ending;
            } else if (!delete_extra(owner, "DISPLAY", body)) {
                out += raw;
            }
            continue;
        }
        out += raw;
    }

    bool addHost = !host && data->hostname[0];
    bool addDisplay = !display && tiv_installed && data->new_hostname;
    // Appending after a last line without a line end would join the two.
    if ((addHost || addDisplay) && !out.empty() && out.back() != '\n') out += eol;
    if (addHost) out += "SET HOSTNAME=" + std::string(data->hostname) + eol;
    if (addDisplay) out += "SET DISPLAY=" + display_value(data) + eol;
    return out;
}

int write_config_file(HWND owner, TCP_DATA *data) {
    if (!data || !data->services) return CFG_WRITE_NOT_SAVED;
    std::string path = cfg_system_file();
    // The new file is made from the file itself, read whole, so nothing of it is lost when the
    // save fails at any point.
    std::string old;
    for (;;) {
        APIRET rc = NO_ERROR;
        if (cfg_read_file(path, old, &rc)) break;
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
            old.clear();
            break;
        }
        ULONG answer = cfg_ask_file_problem(owner, path, rc);
        if (answer == MBID_YES) continue;
        if (answer == MBID_CANCEL) return CFG_WRITE_CANCELLED;
        cfg_tell_not_saved(owner, kDescription);
        return CFG_WRITE_NOT_SAVED;
    }
    std::string content = cfg_build_config(owner, old, data->services);
    return cfg_replace_file(owner, kDescription, path, content, cfg_backup_pattern().c_str());
}

std::string cfg_temp_config_path(PCSZ base) {
    return base_or_etc(base) + "\\TMP\\CONFIG.ADD";
}

int write_temp_config_file(HWND owner, PCSZ base, TCP_DATA *data) {
    if (!data || !data->services) return CFG_WRITE_NOT_SAVED;
    const SERVICES_TYPE *s = data->services;
    std::string content;
    if (s->new_hostname && s->hostname[0])
        content += "SET HOSTNAME=" + std::string(s->hostname) + "\r\n";
    if (s->new_hostname && tiv_installed) content += "SET DISPLAY=" + display_value(s) + "\r\n";
    // The TMP directory may not exist yet below the chosen directory.
    DosCreateDir((base_or_etc(base) + "\\TMP").c_str(), nullptr);
    return cfg_replace_file(owner, kDescription, cfg_temp_config_path(base), content, nullptr);
}

int cfg_write_tcpip_data(HWND owner, PCSZ base) {
    if (!tcp_data || !tcp_data->services || !tcp_data->services->new_hostname) return CFG_WRITE_OK;
    SERVICES_TYPE *s = tcp_data->services;
    std::string where = base_or_etc(base);
    std::string text = cfg_format(
        "During the configuration process, you updated some fields that are required in "
        "the SYSTEM.CFG file.\n\nDo you want these fields updated in the %c:\\SYSTEM.CFG "
        "file for you?\n\n(NOTE:  If you decide not to save the changes, the required "
        "changes will be saved for you in the file %s\\TMP\\CONFIG.ADD)\n",
        chBootDrive, where.c_str());
    cfg_beep(1000, 70);
    int result;
    if (cfg_message(owner, text, kToolTitle, MB_YESNO | MB_ICONQUESTION) == MBID_YES) {
        result = write_config_file(owner, tcp_data);
    } else {
        cfg_beep(1000, 70);
        text = cfg_format(
            "The required changes to the SYSTEM.CFG file will be saved for you in the "
            "file\n\n%s\\TMP\\CONFIG.ADD\n\nIf you want to manually add these changes at a "
            "later time, you can use this file as a reference.",
            where.c_str());
        cfg_message(owner, text, kToolTitle, MB_OK | MB_ICONEXCLAMATION);
        result = write_temp_config_file(owner, where.c_str(), tcp_data);
    }
    // The adapter profile follows the saved host name, never a save that failed.
    if (result == CFG_WRITE_OK) cfg_update_zolini(etc_directory, s->hostname);
    return result;
}
