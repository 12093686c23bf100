// Atoms: server-wide numbers for names, rebuilt every generation.
#pragma once

#include "misc.h"

constexpr Atom BAD_RESOURCE = 0xE0000000; // returned instead of an atom when memory runs out
constexpr Atom XA_LAST_PREDEFINED_ATOM = 68;

struct AtomNodeRec {
    AtomNodeRec *left;
    AtomNodeRec *right;
    Atom a;
    CARD32 fingerPrint;
    const char *string; // NUL-terminated; may hold NUL bytes of its own, see `length`
    unsigned length;    // bytes of the name without the terminator
};

// The atom of `len` bytes at `name` (not necessarily terminated); None when it does not
// exist and `create` is false; BAD_RESOURCE when out of memory.
Atom FindOrMakeAtom(const char *name, unsigned len, Bool create);
Bool AtomIsValid(Atom atom);
// The atom's name, or nullptr. Valid until the next InitAtomTable.
const char *AtomNameString(Atom atom);
// Bytes of the atom's name (it may contain NUL bytes); 0 for no atom.
unsigned AtomNameLength(Atom atom);
void InitAtomTable();
void FreeAtomTable();
// The current length of the number-to-node index, for diagnostics.
unsigned AtomIndexLength();
