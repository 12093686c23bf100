// The XDMCP command-line options.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "xdmcpint.h"

// Holds the XDMCP settings and fills them from the command line. ProcessXdmcpOptions looks at one
// argument at a time and returns how many argv entries it used, so its caller can step over an
// option together with its value. The mode options share xdmcpStartState, so the last one given
// decides how a session is sought. Bad or missing values end in ServerFatalError, which does not
// return.
int xdmcpStartState = XdmcpOff;
uint16_t xdmcpPort = 177;
sockaddr_in queryHostAddress;
std::string xdmcpDisplayClass;
std::string xdmcpDisplayId;
bool xdmcpOnce = false;

// Restores the initial values of the option variables only; whatever SetXdmcpAccessMode changed is
// left as it is.
void ResetXdmcpOptions() {
    xdmcpStartState = XdmcpOff;
    xdmcpPort = 177;
    queryHostAddress = sockaddr_in{};
    xdmcpDisplayClass.clear();
    xdmcpDisplayId.clear();
    xdmcpOnce = false;
}

static void ResolveQueryHost(int argc, char **argv, int index) {
    if (index + 1 >= argc) ServerFatalError("TIV XDMCP: missing host name in command line\n");
    const char *name = argv[index + 1];
    hostent *host = gethostbyname(name);
    if (!host) ServerFatalError("TIV XDMCP: unknown host: %s\n", name);
    if (host->h_length != 4) ServerFatalError("TIV XDMCP: host on strange network %s\n", name);
    queryHostAddress = sockaddr_in{};
    queryHostAddress.sin_family = AF_INET;
    // The port is copied now, so a -port that follows -query or -indirect on the command line does
    // not reach this address.
    queryHostAddress.sin_port = htons(xdmcpPort);
    memcpy(&queryHostAddress.sin_addr, host->h_addr_list[0], 4);
}

static const char *ArgumentAfter(int argc, char **argv, int index) {
    if (index + 1 >= argc)
        ServerFatalError("Missing command line argument following the '%s' option.\n", argv[index]);
    return argv[index + 1];
}

int ProcessXdmcpOptions(int argc, char **argv, int index) {
    const char *option = argv[index];
    if (strcmp(option, "-query") == 0 || strcmp(option, "-indirect") == 0) {
        ResolveQueryHost(argc, argv, index);
        // The numbers are the StartQuery and StartIndirect values of the state machine, which
        // takes this variable over as its first state.
        xdmcpStartState = option[1] == 'q' ? 0 : 2;
        SetXdmcpAccessMode();
        return 2;
    }
    if (strcmp(option, "-broadcast") == 0) {
        xdmcpStartState = 1;
        SetXdmcpAccessMode();
        return 1;
    }
    if (strcmp(option, "-port") == 0) {
        // A number that is no UDP port would send every packet to some other port.
        const char *text = ArgumentAfter(argc, argv, index);
        char *end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        long port = strtol(text, &end, 10);
        // "177" passes; "177x" stops at the x, an empty text converts nothing, and 0 and 65536 are
        // out of range.
        if (end == text || *end || errno || port < 1 || port > 65535)
            ServerFatalError("Invalid command line argument '%s' following option '%s'.\n", text,
                             option);
        xdmcpPort = static_cast<uint16_t>(port);
        return 2;
    }
    if (strcmp(option, "-once") == 0) {
        xdmcpOnce = true;
        return 1;
    }
    if (strcmp(option, "-class") == 0) {
        xdmcpDisplayClass = ArgumentAfter(argc, argv, index);
        return 2;
    }
    if (strcmp(option, "-displayID") == 0) {
        xdmcpDisplayId = ArgumentAfter(argc, argv, index);
        return 2;
    }
    // Zero tells the caller that the option is not one of these.
    return 0;
}

void XdmcpUsage() {
    ErrorF("-query host-name       contact named host for XDMCP\n");
    ErrorF("-broadcast             broadcast for XDMCP\n");
    ErrorF("-indirect host-name    contact named host for indirect XDMCP\n");
    ErrorF("-port port-num         UDP port number to send messages to\n");
    // The server keeps running after the session; the option is accepted for scripts.
    ErrorF("-once                  accepted, has no effect\n");
    ErrorF("-class display-class   specify display class to send in manage\n");
    ErrorF("-displayID display-id  manufacturer display ID for request\n");
}
