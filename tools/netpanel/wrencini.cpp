// The configuration record: creation, reading from SYSTEM.CFG and taking the page's field in.
#include "netpanel.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

// Keeps the one configuration record of the process and fills it from SYSTEM.CFG. Loading throws
// away the old record, zeroes a new one and reads the file over it, so a missing file leaves empty
// strings. The file's path is built from chBootDrive, so get_general_info has to run before the
// load. Text typed by the user comes back through cfg_retain_hostname, whose new_hostname flag is
// what makes cfg_write_tcpip_data write at all.
TCP_DATA *tcp_data = nullptr;

char chBootDrive = 'C';
char etc_directory[CCHMAXPATH] = "";
char bin_directory[CCHMAXPATH] = "";
char base_directory[CCHMAXPATH] = "";
BOOL apps_installed = FALSE, tiv_installed = FALSE, nfs_installed = FALSE;

namespace {

ULONG default_message_box(void *, HWND owner, PCSZ text, PCSZ title, ULONG style) {
    return WinMessageBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, text, title, 0, style);
}

void default_beep(void *, ULONG frequency, ULONG duration) {
    DosBeep(frequency, duration);
}

std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// Copies up to the first white space, at most HOSTNAME_MAX characters.
void copy_word(char *dst, const std::string &src, size_t from) {
    // The terminator follows at most HOSTNAME_MAX characters, so dst needs HOSTNAME_MAX + 1 bytes.
    // from may equal src.size(), which gives an empty string.
    size_t n = 0;
    while (from + n < src.size() && n < HOSTNAME_MAX && !isspace((unsigned char)src[from + n])) ++n;
    memcpy(dst, src.data() + from, n);
    dst[n] = '\0';
}

} // namespace

CFG_UI cfg_default_ui = {nullptr, default_message_box, default_beep};
CFG_UI *cfg_ui = &cfg_default_ui;

ULONG cfg_message(HWND owner, const std::string &text, PCSZ title, ULONG style) {
    return cfg_ui->message_box(cfg_ui->ctx, owner, text.c_str(), title, style);
}

void cfg_beep(ULONG frequency, ULONG duration) {
    cfg_ui->beep(cfg_ui->ctx, frequency, duration);
}

void init_services(SERVICES_TYPE *data) {
    memset(data, 0, sizeof *data);
}

// Reads the whole file; FALSE when it cannot be opened or read.
BOOL cfg_read_file(const std::string &path, std::string &out, APIRET *error) {
    out.clear();
    HFILE h = 0;
    ULONG action = 0;
    APIRET rc =
        DosOpen(path.c_str(), &h, &action, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
    if (rc == NO_ERROR) {
        std::vector<char> buf(16384);
        for (;;) {
            ULONG n = 0;
            rc = DosRead(h, buf.data(), (ULONG)buf.size(), &n);
            // A successful read of zero bytes is the end of the file; rc stays NO_ERROR and the
            // function reports success.
            if (rc != NO_ERROR || n == 0) break;
            out.append(buf.data(), n);
        }
        DosClose(h);
    }
    if (error) *error = rc;
    return rc == NO_ERROR;
}

void read_config_file(HWND, TCP_DATA *data) {
    std::string text;
    if (!data || !data->services || !cfg_read_file(cfg_system_file(), text, nullptr)) return;
    SERVICES_TYPE *s = data->services;
    // The first statement of each kind counts, as it is the one the save replaces.
    bool host = false, display = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next;
        std::string line = text.substr(pos, cfg_line_end(text, pos, &next) - pos);
        pos = next;
        normalize_line(line);
        // Only the copy used for matching is in upper case; the value is taken from line and keeps
        // its case. "  set   HostName=Wren" is normalised to "set HostName=Wren" and gives "Wren"
        // from offset 13.
        std::string up = upper(line);
        if (!host && up.compare(0, 13, "SET HOSTNAME=") == 0) {
            host = true;
            copy_word(s->hostname, line, 13);
        } else if (!display && up.compare(0, 12, "SET DISPLAY=") == 0) {
            display = true;
            // Only the part from the colon on is kept, since display_value puts the host name in
            // front again: "SET DISPLAY=wren:0.0" stops at 16 and stores ":0.0". Without a colon
            // the stored text is empty and saving uses ":0".
            size_t from = 12;
            while (from < line.size() && line[from] != ':' && !isspace((unsigned char)line[from]))
                ++from;
            copy_word(s->display, line, from);
        }
    }
}

void free_tcpip_data(void) {
    if (!tcp_data) return;
    delete tcp_data->services;
    delete tcp_data;
    tcp_data = nullptr;
}

void cfg_init_tcpip_data(HWND owner, PCSZ) {
    free_tcpip_data();
    tcp_data = new TCP_DATA;
    tcp_data->services = new SERVICES_TYPE;
    init_services(tcp_data->services);
    read_config_file(owner, tcp_data);
}

void cfg_services_init_working_services(const TCP_DATA *data, SERVICES_TYPE *working) {
    init_services(working);
    // Only the host name is carried over; new_hostname and display stay zero in the working copy.
    if (data && data->services)
        memcpy(working->hostname, data->services->hostname, sizeof working->hostname);
}

BOOL cfg_retain_hostname(HWND owner, SERVICES_TYPE *services, PCSZ text) {
    if (!services || !text) return FALSE;
    std::string t = text;
    size_t b = 0, e = t.size();
    while (b < e && isspace((unsigned char)t[b])) ++b;
    while (e > b && isspace((unsigned char)t[e - 1])) --e;
    t = t.substr(b, e - b);
    // Pasted text passes the key filter: a blank or a line break here would split the
    // statement written into SYSTEM.CFG.
    for (char c : t) {
        unsigned char u = (unsigned char)c;
        if (u <= ' ' || u == 0x7F) {
            cfg_beep(1000, 70);
            cfg_message(owner, "Spaces are not allowed in this field.", "ENTRY FIELD ERROR",
                        MB_OK | MB_CRITICAL);
            return FALSE;
        }
    }
    // Cutting comes before the comparison, so an overlong text whose first HOSTNAME_MAX characters
    // match the stored name is no change.
    if (t.size() > HOSTNAME_MAX) t.resize(HOSTNAME_MAX);
    if (t != services->hostname) {
        // The flag is raised here but not lowered, so a name changed and then typed back still
        // counts as new.
        services->new_hostname = TRUE;
        memcpy(services->hostname, t.c_str(), t.size() + 1);
    }
    return TRUE;
}
