// The atom table: an unbalanced search tree ordered by fingerprint, then by name, and an
// index from atom number to node.
#include "atom.h"

#include <X11/Xatom.h>

#include <cstring>

#include "os.h"

static AtomNodeRec *atomRoot = nullptr;
static AtomNodeRec **nodeTable = nullptr;
static unsigned tableLength = 0;
static Atom lastAtom = 0;

static constexpr unsigned INITIAL_INDEX = 100;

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
static_assert(sizeof builtinAtoms / sizeof builtinAtoms[0] == XA_LAST_PREDEFINED);
static_assert(XA_LAST_PREDEFINED == XA_LAST_PREDEFINED_ATOM);

static CARD32 FingerPrint(const unsigned char *c, unsigned len) {
    CARD32 fp = 0;
    for (unsigned i = 0; i < (len + 1) / 2; i++) {
        fp = fp * 27 + c[i];
        fp = fp * 27 + c[len - 1 - i];
    }
    return fp;
}

// Orders two names by their bytes, then by length; names are compared whole, so a name
// with a NUL byte inside is a name of its own.
static int CompareNames(const unsigned char *a, unsigned alen, const unsigned char *b,
                        unsigned blen) {
    unsigned n = alen < blen ? alen : blen;
    int c = n ? std::memcmp(a, b, n) : 0;
    if (c != 0) return c;
    if (alen < blen) return -1;
    return alen > blen ? 1 : 0;
}

Atom FindOrMakeAtom(const char *string, unsigned len, Bool makeit) {
    const auto *name = reinterpret_cast<const unsigned char *>(string);
    CARD32 fp = FingerPrint(name, len);
    AtomNodeRec **np = &atomRoot;
    while (*np) {
        AtomNodeRec *node = *np;
        if (fp < node->fingerPrint) {
            np = &node->left;
        } else if (fp > node->fingerPrint) {
            np = &node->right;
        } else {
            int c = CompareNames(name, len, reinterpret_cast<const unsigned char *>(node->string),
                                 node->length);
            if (c < 0)
                np = &node->left;
            else if (c > 0)
                np = &node->right;
            else
                return node->a;
        }
    }
    if (!makeit) return 0;
    auto *nd = static_cast<AtomNodeRec *>(xalloc(sizeof(AtomNodeRec)));
    if (nd == nullptr) return BAD_RESOURCE;
    char *copy = nullptr;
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

const char *AtomNameString(Atom atom) {
    if (atom > lastAtom || nodeTable == nullptr || nodeTable[atom] == nullptr) return nullptr;
    return nodeTable[atom]->string;
}

unsigned AtomNameLength(Atom atom) {
    if (atom > lastAtom || nodeTable == nullptr || nodeTable[atom] == nullptr) return 0;
    return nodeTable[atom]->length;
}

unsigned AtomIndexLength() {
    return tableLength;
}

static void FreeAtomSubtree(AtomNodeRec *node) {
    // Without recursion: a client can make the unbalanced tree as deep as it is large. A left
    // child is rotated up until the node has none, then the node goes.
    while (node) {
        if (AtomNodeRec *left = node->left) {
            node->left = left->right;
            left->right = node;
            node = left;
            continue;
        }
        AtomNodeRec *right = node->right;
        if (node->a > XA_LAST_PREDEFINED_ATOM) xrelease(const_cast<char *>(node->string));
        xrelease(node);
        node = right;
    }
}

void FreeAtomTable() {
    if (atomRoot == nullptr && nodeTable == nullptr) return;
    FreeAtomSubtree(atomRoot);
    atomRoot = nullptr;
    xrelease(nodeTable);
    nodeTable = nullptr;
    tableLength = 0;
    lastAtom = 0;
}

[[noreturn]] static void AtomInitFailure() {
    ServerFatalError("initializing atoms");
}

static void MakeBuiltinAtoms() {
    for (unsigned i = 0; i < XA_LAST_PREDEFINED_ATOM; i++) {
        const char *name = builtinAtoms[i];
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
    MakeBuiltinAtoms();
    if (lastAtom != XA_LAST_PREDEFINED_ATOM) AtomInitFailure();
}
