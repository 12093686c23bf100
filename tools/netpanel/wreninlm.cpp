// The adapter profile ZOL.INI: the host name as the node name.
#include "netpanel.h"

#include "halo/hvshapi.h"

std::string cfg_zolini_path(PCSZ etc) {
    std::string path = etc ? etc : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + "ZOL.INI";
}

BOOL SetZolini(HINI profile, PCSZ prefix, PCSZ key, PCSZ value) {
    std::string v = std::string(prefix ? prefix : "") + (value ? value : "");
    return PrfWriteProfileString(profile, "ZOL", key, v.c_str());
}

BOOL cfg_update_zolini(PCSZ etc, PCSZ hostname) {
    // A profile that cannot be opened is passed over.
    HINI profile = PrfOpenProfile(NULLHANDLE, cfg_zolini_path(etc).c_str());
    if (!profile) return FALSE;
    BOOL ok = SetZolini(profile, "", "NODE", hostname);
    PrfCloseProfile(profile);
    return ok;
}
