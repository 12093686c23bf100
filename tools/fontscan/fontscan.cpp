/*
 * Runs the command line between the start and release of the host session. Without arguments it
 * indexes the current directory; otherwise it takes them left to right and stops at the first
 * failure with status 1, leaving indexes already written in place.
 */
#include "fontscan.h"

#include <cstring>

#include "fontlib.h"

// The HaloView font index may only be written for the current directory.
static bool hvFontsDirectory(const FontscanHost &host, const std::string &dir) {
    // The comparison is by text, so "./" is refused too.
    if (!host.files.isDirectory(dir) || dir != ".") return false;
    std::string etc;
    if (!host.getEnv(host.ctx, "ETC", etc) || etc.empty()) return false;
    std::string path = host.files.hostPath(joinPath(etc, "hvfonts.dir"));
    return !path.empty() && writeHvFontsDir(host.fonts, path, host.out);
}

int fontscanMain(int argc, char **argv, const FontscanHost &host) {
    const char *program = argc > 0 && argv[0] ? argv[0] : "fontscan";
    if (!host.start(host.ctx)) {
        std::fprintf(host.err, "%s: cannot start the HaloView session\n", program);
        return 1;
    }
    fontlibInit();
    // Flushing first keeps earlier index messages ahead of the error when both streams share a
    // destination.
    auto fail = [&](const char *format, const std::string &dir) {
        std::fflush(host.out);
        std::fprintf(host.err, format, program, dir.c_str());
        host.release(host.ctx);
        return 1;
    };
    if (argc <= 1) {
        if (!fontscanDirectory(host.files, ".", host.err))
            return fail("%s: failed to create directory in %s\n", ".");
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-hv") == 0) {
            // Takes the next argument whatever it is; a closing "-hv" means ".".
            std::string dir = i + 1 < argc ? argv[++i] : ".";
            if (!hvFontsDirectory(host, dir))
                return fail("%s: failed to create HV fonts directory in %s\n", dir);
        } else if (!fontscanDirectory(host.files, argv[i], host.err)) {
            return fail("%s: failed to create directory in %s\n", argv[i]);
        }
    }
    host.release(host.ctx);
    return 0;
}
