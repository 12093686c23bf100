// The core keyboard and pointer: scan tables per keyboard type, the default key symbols and
// the modifier map made from them, the device procedures, bell and controls.
#include <X11/keysym.h>

#include "dispatch.h"
#include "xio.h"

// Agrees with the initial scanTable below. The 'e' patch repeats a value scanTableA already holds,
// so this default works before SetKeyboardType is called.
int hvKeyboardType = 'e';
// Null until the device procedures run DEVICE_INIT. The pointer stays null when no mouse is
// present, and Send then drops its events.
DeviceIntPtr hvKeyboardDevice, hvPointerDevice;

namespace {

// Indexed by scan code; each value is a key number, to which KeyMessage adds 8 to get the keycode,
// and 0 means no key. The table is not const because SetKeyboardType patches it in place.
uint8_t scanTableA[106] = {
    0,   110, 2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  15,  16,
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  43,  58,  31,  32,
    33,  34,  35,  36,  37,  38,  39,  40,  41,  1,   44,  29,  46,  47,  48,  49,
    50,  51,  52,  53,  54,  55,  57,  100, 60,  61,  30,  112, 113, 114, 115, 116,
    117, 118, 119, 120, 121, 90,  125, 91,  96,  101, 105, 92,  97,  102, 106, 93,
    98,  103, 99,  104, 0,   0,   45,  122, 123, 0,   108, 64,  95,  124, 62,  126,
    80,  83,  85,  79,  89,  81,  84,  86,  75,  76};

// Shared by the types 'j', 'k' and '|'. The patches for 'j' and '|' restate values already in the
// table, while those for 'k' change it.
uint8_t scanTableB[152] = {
    0,   110, 2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  15,  16,
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  28,  42,  43,  58,  31,  32,
    33,  34,  35,  36,  37,  38,  39,  40,  41,  27,  44,  14,  46,  47,  48,  49,
    50,  51,  52,  53,  54,  55,  57,  90,  62,  61,  60,  112, 113, 114, 115, 116,
    117, 118, 119, 120, 121, 0,   125, 91,  96,  101, 105, 92,  97,  102, 106, 93,
    98,  103, 99,  104, 0,   0,   0,   122, 123, 0,   108, 64,  95,  124, 133, 126,
    80,  83,  85,  79,  89,  81,  84,  86,  75,  76,  0,   0,   0,   0,   0,   0,
    0,   0,   0,   56,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    150, 142, 143, 144, 151, 145, 146, 147, 149, 155, 158, 154, 156, 153, 159, 157,
    148, 30,  56,  152, 1,   132, 131, 100};

// Table and count must change together, since TranslateScanCode trusts the count as its bound.
uint8_t *scanTable = scanTableA;
int scanTableCount = 106;

// One replacement in a scan table. A pair of zeros marks an unused slot.
struct Patch {
    uint8_t scan, value;
};
// A type can be chosen by letter or by profile code. In ASCII the two are the same number here, as
// with 'e' and 101.
struct KeyboardTypeRec {
    int letter;
    int profileCode; // the profile's Keyboard value for this type
    uint8_t *table;
    int count;
    // Slots left out of an initialiser are zero, which SetKeyboardType skips. A type that needs
    // more than eight patches needs a larger array.
    Patch patches[8];
};
const KeyboardTypeRec keyboardTypes[] = {
    {'e', 101, scanTableA, 106, {{43, 29}}},
    {'f', 102, scanTableA, 106, {{43, 42}}},
    {'j', 106, scanTableB, 152,
     {{43, 14}, {41, 27}, {26, 28}, {27, 42}, {148, 1}, {94, 133}, {56, 62}}},
    {'k', 107, scanTableB, 152,
     {{125, 14}, {26, 27}, {27, 28}, {43, 42}, {41, 1}, {112, 133}, {94, 62}}},
    {'|', 124, scanTableB, 152,
     {{43, 14}, {41, 27}, {26, 28}, {27, 42}, {148, 1}, {94, 133}, {56, 62}}},
};

constexpr int kFirstKeyCode = 8, kLastKeyCode = 168, kWidth = 4;
// Holds 161 keycodes of four symbols each, 644 in all. The rows fill only the first two columns;
// the rest stay 0, which is NoSymbol.
KeySym defaultKeySyms[(kLastKeyCode - kFirstKeyCode + 1) * kWidth];

// The keycode must lie between kFirstKeyCode and kLastKeyCode, because DefaultKeySyms turns it
// into an array index without a check.
struct KeyRow {
    uint8_t keycode;
    KeySym first, second;
};
// Rows are placed by keycode, so their order does not matter, and keycodes without a row have no
// symbol. The first symbol also decides the key's modifier: keycode 133 has Num_Lock second and
// therefore gets none.
const KeyRow keyRows[] = {
    {9, XK_grave, XK_asciitilde},     {10, XK_1, XK_exclam},
    {11, XK_2, XK_at},                {12, XK_3, XK_numbersign},
    {13, XK_4, XK_dollar},            {14, XK_5, XK_percent},
    {15, XK_6, XK_asciicircum},       {16, XK_7, XK_ampersand},
    {17, XK_8, XK_asterisk},          {18, XK_9, XK_parenleft},
    {19, XK_0, XK_parenright},        {20, XK_minus, XK_underscore},
    {21, XK_equal, XK_plus},          {23, XK_BackSpace, 0},
    {24, XK_Tab, 0},                  {25, XK_q, XK_Q},
    {26, XK_w, XK_W},                 {27, XK_e, XK_E},
    {28, XK_r, XK_R},                 {29, XK_t, XK_T},
    {30, XK_y, XK_Y},                 {31, XK_u, XK_U},
    {32, XK_i, XK_I},                 {33, XK_o, XK_O},
    {34, XK_p, XK_P},                 {35, XK_bracketleft, XK_braceleft},
    {36, XK_bracketright, XK_braceright}, {37, XK_backslash, XK_bar},
    {38, XK_Caps_Lock, 0},            {39, XK_a, XK_A},
    {40, XK_s, XK_S},                 {41, XK_d, XK_D},
    {42, XK_f, XK_F},                 {43, XK_g, XK_G},
    {44, XK_h, XK_H},                 {45, XK_j, XK_J},
    {46, XK_k, XK_K},                 {47, XK_l, XK_L},
    {48, XK_semicolon, XK_colon},     {49, XK_apostrophe, XK_quotedbl},
    {51, XK_Return, XK_Return},       {52, XK_Shift_L, 0},
    {54, XK_z, XK_Z},                 {55, XK_x, XK_X},
    {56, XK_c, XK_C},                 {57, XK_v, XK_V},
    {58, XK_b, XK_B},                 {59, XK_n, XK_N},
    {60, XK_m, XK_M},                 {61, XK_comma, XK_less},
    {62, XK_period, XK_greater},      {63, XK_slash, XK_question},
    {65, XK_Shift_R, 0},              {66, XK_Control_L, 0},
    {68, XK_Alt_L, 0},                {69, XK_space, 0},
    {70, XK_Alt_R, 0},                {72, XK_Control_R, 0},
    {83, XK_Insert, 0},               {84, XK_Delete, 0},
    {87, XK_Left, 0},                 {88, XK_Home, 0},
    {89, XK_End, 0},                  {91, XK_Up, 0},
    {92, XK_Down, 0},                 {93, XK_Prior, 0},
    {94, XK_Next, 0},                 {97, XK_Right, 0},
    {98, XK_Num_Lock, 0},             {99, XK_KP_7, 0},
    {100, XK_KP_4, 0},                {101, XK_KP_1, 0},
    {103, XK_KP_Divide, 0},           {104, XK_KP_8, 0},
    {105, XK_KP_5, 0},                {106, XK_KP_2, 0},
    {107, XK_KP_0, 0},                {108, XK_KP_Multiply, 0},
    {109, XK_KP_9, 0},                {110, XK_KP_6, 0},
    {111, XK_KP_3, 0},                {112, XK_KP_Decimal, 0},
    {113, XK_KP_Subtract, 0},         {114, XK_KP_Add, 0},
    {116, XK_KP_Enter, 0},            {118, XK_Escape, 0},
    {120, XK_F1, 0},                  {121, XK_F2, 0},
    {122, XK_F3, 0},                  {123, XK_F4, 0},
    {124, XK_F5, 0},                  {125, XK_F6, 0},
    {126, XK_F7, 0},                  {127, XK_F8, 0},
    {128, XK_F9, 0},                  {129, XK_F10, 0},
    {130, XK_F11, 0},                 {131, XK_F12, 0},
    {132, XK_Print, 0},               {133, XK_Cancel, XK_Num_Lock},
    {134, XK_Pause, 0},               {139, XK_Multi_key, 0},
    {140, XK_Kanji, 0},
};

const KeySym *DefaultKeySyms() {
    // The static initialiser fills the array on the first call only; later calls return the same
    // storage without resetting it.
    static bool filled = [] {
        for (const KeyRow &row : keyRows) {
            // Keycode 39 lands at (39 - 8) * 4 = 124, with its shifted symbol at 125.
            KeySym *s = &defaultKeySyms[(row.keycode - kFirstKeyCode) * kWidth];
            s[0] = row.first;
            s[1] = row.second;
        }
        return true;
    }();
    (void)filled;
    return defaultKeySyms;
}

// Used by HaloBell until a keyboard control change replaces both, or HaloSetBellPitch the pitch
// alone.
int bellPitch = 1000, bellDuration = 50;
// The input queue's words: never moved, nothing is ever pending through them.
int *inputPendingWords;

// Reports no stored motion, in keeping with the history size of 0 that HaloMouseProc registers.
int NoMotionHistory(DeviceIntPtr, TimeCoordRec *, CARD32, CARD32, ScreenRec *) {
    return 0;
}

} // namespace

// Returns 0 when the code is known, or -1 with the type and table untouched. Call it before the
// keyboard's DEVICE_INIT: the modifier map depends on the type at the moment HaloGetKbdMappings
// runs, and a later change does not rebuild it.
int SetKeyboardType(int code) {
    for (const KeyboardTypeRec &type : keyboardTypes) {
        if (code != type.letter && code != type.profileCode) continue;
        hvKeyboardType = type.letter;
        scanTable = type.table;
        scanTableCount = type.count;
        // Writes go into the shared table itself. For 'f', entry 43 becomes 42, so that scan code
        // yields keycode 50 instead of 37.
        for (const Patch &p : type.patches)
            if (p.scan || p.value) type.table[p.scan] = p.value;
        return 0;
    }
    return -1;
}

// Returns 0 for a scan code outside the active table, the same answer as for an entry without a
// key. Scan code 120 is outside the 106 entries of scanTableA but inside the 152 of scanTableB.
int TranslateScanCode(int scanCode) {
    if (scanCode < 0 || scanCode >= scanTableCount) return 0;
    return scanTable[scanCode];
}

// Fills in the symbol map and the modifier bits for the current keyboard type. Keycodes below 8
// are not written, so the caller must pass a map that is already zeroed.
void HaloGetKbdMappings(KeySymbolMapRec *symbols, CARD8 *modifierMap) {
    const KeySym *syms = DefaultKeySyms();
    // On these two types Caps_Lock and left Alt carry no modifier, so Caps_Lock there is an
    // ordinary key to hvInputEvent. The '|' type keeps both modifiers.
    const bool japanese = hvKeyboardType == 'j' || hvKeyboardType == 'k';
    for (int k = kFirstKeyCode; k < kLastKeyCode; k++) {
        CARD8 m = 0;
        // Only the first, unshifted symbol is examined.
        switch (syms[(k - kFirstKeyCode) * kWidth]) {
            case XK_Shift_L:
            case XK_Shift_R: m = 0x01; break;
            case XK_Caps_Lock: m = japanese ? 0 : 0x02; break;
            case XK_Control_L:
            case XK_Control_R:
            case XK_Execute: m = 0x04; break;
            case XK_Alt_L: m = japanese ? 0 : 0x08; break;
            case XK_Alt_R: m = 0x08; break;
            case XK_Kana_Lock:
            case XK_Kana_Shift:
            case XK_Mode_switch: m = 0x10; break;
            case XK_Scroll_Lock: m = 0x20; break;
            // This is the bit that makes hvInputEvent toggle hvMod5LockState.
            case XK_Num_Lock: m = 0x80; break;
            default: break;
        }
        modifierMap[k] = m;
    }
    // Hands out the static array, not a copy: the caller must not free it, and changes made
    // through the pointer alter the defaults themselves.
    symbols->keySyms = const_cast<KeySym *>(syms);
    symbols->firstKeyCode = kFirstKeyCode;
    symbols->lastKeyCode = kLastKeyCode;
    symbols->symbolsPerKey = kWidth;
}

// The percentage only switches the bell off at 0; any other value sounds the same, since DosBeep
// takes a pitch and a duration but no volume.
void HaloBell(int percent, DeviceIntPtr) {
    if (percent == 0) return;
    // The platform records the beep and returns: the HaloView thread never waits on it.
    if (DosBeep(ULONG(bellPitch), ULONG(bellDuration)) != 0)
        ErrorF("HaloBell: DosBeep error invalid freq %u\n", unsigned(bellPitch));
}

void HaloSetBellPitch(int pitch) {
    bellPitch = pitch;
}

// No keyboard light is driven: HaloChangeKeyboardControl and ToggleLock call these two without
// effect.
void HaloChangeLEDs(CARD32) {}
void HaloCapsLockFeedback(int) {}

// Takes over pitch and duration only. The volume needs no copy because HaloBell receives it as an
// argument.
static void HaloChangeKeyboardControl(DeviceIntPtr, KeyboardControlRec *controls) {
    bellPitch = controls->bellPitch;
    bellDuration = controls->bellDuration;
    HaloChangeLEDs(controls->ledBits);
}

// Acceleration settings are traced and otherwise have no effect here.
static void HaloChangePointerControl(DeviceIntPtr, PointerControlRec *controls) {
    if (traceEnabled)
        ErrorF("HaloChangePointerControl num %d den %d threshold %d\n",
               int(controls->accelNumerator), int(controls->accelDenominator),
               int(controls->accelThreshold));
}

// Accepts whatever key a client proposes as a modifier.
Bool LegalModifier(unsigned, InputDeviceRec *) {
    return TRUE;
}

// Device procedures answer 0 on success; a class that cannot be made fails the device.
int HaloKeybdProc(DeviceIntPtr device, int what) {
    switch (what) {
        case DEVICE_INIT: {
            // Set before the classes are built, so the global already points at the device if that
            // step fails.
            hvKeyboardDevice = device;
            hvCapsLockState = 0;
            hvMod5LockState = 0;
            // Zeroed because HaloGetKbdMappings fills only part of the 256 entries.
            CARD8 modifierMap[256] = {};
            KeySymbolMapRec symbols{};
            HaloGetKbdMappings(&symbols, modifierMap);
            if (!InitKeyboardDeviceClasses(device, &symbols, modifierMap, HaloBell,
                                           HaloChangeKeyboardControl))
                return 1;
            return 0;
        }
        case DEVICE_ON: device->on = TRUE; return 0;
        case DEVICE_OFF: device->on = FALSE; return 0;
        default: return 0;
    }
}

int HaloMouseProc(DeviceIntPtr device, int what) {
    switch (what) {
        case DEVICE_INIT: {
            // Without a mouse the device fails before hvPointerDevice is assigned.
            if (WinQuerySysValue(HWND_DESKTOP, SV_MOUSEPRESENT) == 0) return 1;
            hvPointerDevice = device;
            // Button numbers start at 1, so entry 0 is a placeholder and the three buttons map to
            // themselves.
            static const CARD8 map[4] = {0, 1, 2, 3};
            if (!InitPointerDeviceClasses(device, map, 3, NoMotionHistory,
                                          HaloChangePointerControl, 0))
                return 1;
            // The server sees pending input when the two words differ. They exist only once
            // HaloInitEmulator has run, so it must come before this step for the check to be
            // installed.
            if (inputPendingWords) SetInputPendingCheck(&inputPendingWords[0], &inputPendingWords[1]);
            return 0;
        }
        case DEVICE_ON: device->on = TRUE; return 0;
        case DEVICE_OFF: device->on = FALSE; return 0;
        default: return 0;
    }
}

// A second call returns at once and keeps the words, whose addresses may already be registered
// with the server.
void HaloInitEmulator() {
    if (inputPendingWords) return;
    inputPendingWords = static_cast<int *>(xalloc(2 * sizeof(int)));
    if (!inputPendingWords)
        ServerFatalError("HaloInitEmulator: No storage for input event queue!\n");
    // Equal values mean an empty queue, and xalloc does not clear its memory.
    inputPendingWords[0] = inputPendingWords[1] = 0;
}

// FALSE tells the server that this screen did no blanking of its own.
Bool HaloSaveScreen(ScreenPtr, int) {
    return FALSE;
}

// Console records from hvInputEvent end here without producing a core event.
void HaloConsoleEvent(XioEventRec *) {}

// There is nothing to drain, because hvSendInputRecord runs each record as it is made.
void ProcessInputQueue() {}

// Registers the two procedures and names the core devices. The hvPointerDevice and
// hvKeyboardDevice globals are set later, by the procedures' own DEVICE_INIT. A device that could
// not be created is skipped.
void InitInput(int, char **) {
    if (traceEnabled) ErrorF("InitInput() called ...\n");
    DeviceIntPtr pointer = NewInputDevice(HaloMouseProc, TRUE);
    DeviceIntPtr keyboard = NewInputDevice(HaloKeybdProc, TRUE);
    if (pointer) SetCorePointer(pointer);
    if (keyboard) SetCoreKeyboard(keyboard);
}
