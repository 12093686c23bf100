// The control window's command on the first screen's default colormap. Apart from the rest
// of the shell: the resource database's header cannot meet the platform's.
#include "colormap.h"
#include "resource.h"
#include "screen.h"

Bool InstallDefaultColormap() {
    ScreenPtr screen = screenInfo.screenCount > 0 ? screenInfo.screens[0] : nullptr;
    if (!screen || !screen->InstallColormapProc) return FALSE;
    auto *colormap =
        static_cast<ColormapPtr>(LookupResourceByType(screen->defColormap, RT_COLORMAP));
    return colormap && screen->InstallColormapProc(colormap) ? TRUE : FALSE;
}
