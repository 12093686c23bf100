// The atom table: nodes numbered in the order their names were first interned, an index
// from atom number to node, and a hash index from name to node. A name matches a node when
// the fingerprints and the bytes are equal.
#include "atom.h"

#include <X11/Xatom.h>

#include <cstring>
#include <functional>
#include <string_view>

#include "os.h"

// Keeps two views of the same heap-allocated nodes: an array indexed by atom number and a hash
// table probed by name. InitAtomTable allocates both and interns the predefined names, after which
// FindOrMakeAtom serves lookups and adds names, while the small accessors read the array alone. A
// new node enters both views in one step, after every allocation has succeeded, so a failed call
// leaves no half-made atom. FreeAtomTable walks the array to free the nodes; the hash table is
// then released as bare slots.
static AtomNodeRec **nodeTable = nullptr;
static unsigned tableLength = 0;
static Atom lastAtom = 0;

// Larger than the predefined set, so start-up never has to grow the array, and nonzero, since
// growth works by doubling.
static constexpr unsigned INITIAL_INDEX = 100;

// Open addressing with linear probing, at most half full; atoms are never removed within a
// generation.
static AtomNodeRec **nameSlots = nullptr;
// Slot count minus one. The count must stay a power of two, since masking with it stands in for a
// remainder: 256 slots give 255.
static size_t nameMask = 0;
static constexpr size_t INITIAL_NAME_SLOTS = 256;

static size_t NameHash(const unsigned char *name, unsigned len) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char *>(name), len));
}

// The predefined atoms of the core protocol, in protocol order.
static const char *const builtinAtoms[] = {
    "PRIMARY",
    "SECONDARY",
    "ARC",
    "ATOM",
    "BITMAP",
    "CARDINAL",
    "COLORMAP",
    "CURSOR",
    "CUT_BUFFER0",
    "CUT_BUFFER1",
    "CUT_BUFFER2",
    "CUT_BUFFER3",
    "CUT_BUFFER4",
    "CUT_BUFFER5",
    "CUT_BUFFER6",
    "CUT_BUFFER7",
    "DRAWABLE",
    "FONT",
    "INTEGER",
    "PIXMAP",
    "POINT",
    "RECTANGLE",
    "RESOURCE_MANAGER",
    "RGB_COLOR_MAP",
    "RGB_BEST_MAP",
    "RGB_BLUE_MAP",
    "RGB_DEFAULT_MAP",
    "RGB_GRAY_MAP",
    "RGB_GREEN_MAP",
    "RGB_RED_MAP",
    "STRING",
    "VISUALID",
    "WINDOW",
    "WM_COMMAND",
    "WM_HINTS",
    "WM_CLIENT_MACHINE",
    "WM_ICON_NAME",
    "WM_ICON_SIZE",
    "WM_NAME",
    "WM_NORMAL_HINTS",
    "WM_SIZE_HINTS",
    "WM_ZOOM_HINTS",
    "MIN_SPACE",
    "NORM_SPACE",
    "MAX_SPACE",
    "END_SPACE",
    "SUPERSCRIPT_X",
    "SUPERSCRIPT_Y",
    "SUBSCRIPT_X",
    "SUBSCRIPT_Y",
    "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS",
    "STRIKEOUT_ASCENT",
    "STRIKEOUT_DESCENT",
    "ITALIC_ANGLE",
    "X_HEIGHT",
    "QUAD_WIDTH",
    "WEIGHT",
    "POINT_SIZE",
    "RESOLUTION",
    "COPYRIGHT",
    "NOTICE",
    "FONT_NAME",
    "FAMILY_NAME",
    "FULL_NAME",
    "CAP_HEIGHT",
    "WM_CLASS",
    "WM_TRANSIENT_FOR",
};
// MakeBuiltinAtoms takes position plus one as the atom's number, so a missing or extra name must
// stop the build.
static_assert(sizeof builtinAtoms / sizeof builtinAtoms[0] == XA_LAST_PREDEFINED);
static_assert(XA_LAST_PREDEFINED == XA_LAST_PREDEFINED_ATOM);

// Mixes bytes in pairs from both ends inwards, the middle byte of an odd length counting twice.
// "ARC" takes A, C, R, R: 65, then 1822, 49276 and 1330534. Overflow just wraps, as equal
// fingerprints are still checked byte by byte.
static CARD32 FingerPrint(const unsigned char *c, unsigned len) {
    CARD32 fp = 0;
    for (unsigned i = 0; i < (len + 1) / 2; i++) {
        fp = fp * 27 + c[i];
        fp = fp * 27 + c[len - 1 - i];
    }
    return fp;
}

// Names are compared whole, so a name with a NUL byte inside is a name of its own.
static bool SameName(const AtomNodeRec *node, CARD32 fp, const unsigned char *name, unsigned len) {
    // The lengths must match before memcmp runs, or it could read past the shorter name.
    return node->fingerPrint == fp && node->length == len &&
           (len == 0 || std::memcmp(node->string, name, len) == 0);
}

// The slot holding the name, or the empty slot where it would go.
static AtomNodeRec **NameSlot(CARD32 fp, const unsigned char *name, unsigned len) {
    // The loop has no bound of its own: it ends because the half-full limit guarantees an empty
    // slot.
    for (size_t i = NameHash(name, len) & nameMask;; i = (i + 1) & nameMask) {
        AtomNodeRec **slot = &nameSlots[i];
        if (*slot == nullptr || SameName(*slot, fp, name, len)) return slot;
    }
}

// Doubles the hash index once it would be more than half full; false without memory.
static bool RoomForOneMoreName() {
    const size_t slots = nameMask + 1;
    // No atom is ever removed, so lastAtom is also the number of names held. With 256 slots the
    // 128th name still fits; the 129th needs 258 and doubles the index to 512.
    if (2 * (static_cast<size_t>(lastAtom) + 1) <= slots) return true;
    auto *bigger = static_cast<AtomNodeRec **>(xalloc(2 * slots * sizeof(AtomNodeRec *)));
    if (bigger == nullptr) return false;
    for (size_t i = 0; i < 2 * slots; i++) bigger[i] = nullptr;
    AtomNodeRec **old = nameSlots;
    nameSlots = bigger;
    nameMask = 2 * slots - 1;
    // Each position depends on the mask, so every node is placed afresh. Names are already
    // distinct, so the first empty slot will do without comparing.
    for (size_t i = 0; i < slots; i++) {
        AtomNodeRec *node = old[i];
        if (node == nullptr) continue;
        const auto *s = reinterpret_cast<const unsigned char *>(node->string);
        size_t j = NameHash(s, node->length) & nameMask;
        while (nameSlots[j]) j = (j + 1) & nameMask;
        nameSlots[j] = node;
    }
    xrelease(old);
    return true;
}

Atom FindOrMakeAtom(const char *string, unsigned len, Bool makeit) {
    if (nameSlots == nullptr) return makeit ? BAD_RESOURCE : 0;
    const auto *name = reinterpret_cast<const unsigned char *>(string);
    CARD32 fp = FingerPrint(name, len);
    AtomNodeRec **np = NameSlot(fp, name, len);
    if (*np) return (*np)->a;
    if (!makeit) return 0;
    auto *nd = static_cast<AtomNodeRec *>(xalloc(sizeof(AtomNodeRec)));
    if (nd == nullptr) return BAD_RESOURCE;
    char *copy = nullptr;
    // Predefined names are string literals and are kept by pointer; any later name is copied,
    // because the caller's buffer need not outlive the call. FreeAtomTable relies on the same
    // boundary.
    if (lastAtom < XA_LAST_PREDEFINED_ATOM) {
        nd->string = string;
    } else {
        copy = static_cast<char *>(xalloc(static_cast<size_t>(len) + 1));
        if (copy == nullptr) {
            xrelease(nd);
            return BAD_RESOURCE;
        }
        if (len) std::memcpy(copy, string, len);
        copy[len] = '\0';
        nd->string = copy;
    }
    // The index grows when the new number would not fit below its length.
    if (tableLength <= lastAtom + 1) {
        // The result goes to a local first, so a failed reallocation leaves nodeTable usable.
        // Making atom 100 with length 100 doubles it to 200.
        auto *table = static_cast<AtomNodeRec **>(
            xrealloc(nodeTable, 2 * static_cast<size_t>(tableLength) * sizeof(AtomNodeRec *)));
        if (table == nullptr) {
            xrelease(copy);
            xrelease(nd);
            return BAD_RESOURCE;
        }
        for (unsigned i = tableLength; i < 2 * tableLength; i++) table[i] = nullptr;
        nodeTable = table;
        tableLength *= 2;
    }
    if (!RoomForOneMoreName()) {
        xrelease(copy);
        xrelease(nd);
        return BAD_RESOURCE;
    }
    // Looked up again because RoomForOneMoreName may have replaced the slots and the mask, leaving
    // the earlier pointer dangling.
    np = NameSlot(fp, name, len);
    nd->length = len;
    nd->left = nd->right = nullptr;
    nd->fingerPrint = fp;
    nd->a = ++lastAtom;
    *np = nd;
    nodeTable[nd->a] = nd;
    return nd->a;
}

Bool AtomIsValid(Atom atom) {
    return atom != 0 && atom <= lastAtom;
}

// Atom 0 gives null too, since entry 0 is never filled. The string belongs to the table and lasts
// until FreeAtomTable.
const char *AtomNameString(Atom atom) {
    if (atom > lastAtom || nodeTable == nullptr || nodeTable[atom] == nullptr) return nullptr;
    return nodeTable[atom]->string;
}

unsigned AtomNameLength(Atom atom) {
    if (atom > lastAtom || nodeTable == nullptr || nodeTable[atom] == nullptr) return 0;
    return nodeTable[atom]->length;
}

// Counts allocated entries, not atoms: 100 straight after InitAtomTable.
unsigned AtomIndexLength() {
    return tableLength;
}

void FreeAtomTable() {
    if (nodeTable == nullptr && nameSlots == nullptr) return;
    for (Atom a = 1; nodeTable && a <= lastAtom; a++) {
        AtomNodeRec *node = nodeTable[a];
        if (node == nullptr) continue;
        if (node->a > XA_LAST_PREDEFINED_ATOM) xrelease(const_cast<char *>(node->string));
        xrelease(node);
    }
    xrelease(nodeTable);
    nodeTable = nullptr;
    tableLength = 0;
    lastAtom = 0;
    xrelease(nameSlots);
    nameSlots = nullptr;
    nameMask = 0;
}

[[noreturn]] static void AtomInitFailure() {
    ServerFatalError("initializing atoms");
}

static void MakeBuiltinAtoms() {
    for (unsigned i = 0; i < XA_LAST_PREDEFINED_ATOM; i++) {
        const char *name = builtinAtoms[i];
        // The number check catches failed allocation and also a repeated name, which would return
        // its earlier number.
        if (FindOrMakeAtom(name, static_cast<unsigned>(std::strlen(name)), TRUE) != i + 1)
            AtomInitFailure();
    }
}

void InitAtomTable() {
    FreeAtomTable();
    tableLength = INITIAL_INDEX;
    nodeTable = static_cast<AtomNodeRec **>(xalloc(tableLength * sizeof(AtomNodeRec *)));
    if (nodeTable == nullptr) {
        tableLength = 0;
        AtomInitFailure();
    }
    for (unsigned i = 0; i < tableLength; i++) nodeTable[i] = nullptr;
    nameSlots = static_cast<AtomNodeRec **>(xalloc(INITIAL_NAME_SLOTS * sizeof(AtomNodeRec *)));
    if (nameSlots == nullptr) AtomInitFailure();
    // NameSlot recognises a free slot only by null, so this must precede the first lookup.
    for (size_t i = 0; i < INITIAL_NAME_SLOTS; i++) nameSlots[i] = nullptr;
    nameMask = INITIAL_NAME_SLOTS - 1;
    MakeBuiltinAtoms();
    if (lastAtom != XA_LAST_PREDEFINED_ATOM) AtomInitFailure();
}
