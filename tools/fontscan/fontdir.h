// Font directory scan and the fonts.dir index.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// What fontscan needs of the file system; the program binds it to the platform's file
// services, tests may bind it to a stand-in.
struct FontscanFiles {
    // Fills names with the normal files of dir, in enumeration order. Returns 0 on success (an
    // empty directory included), else the platform's error code.
    unsigned long (*listFiles)(const std::string &dir, std::vector<std::string> &names);
    // The host path of a platform path, for the font library and the C library; empty when
    // it names no host file.
    std::string (*hostPath)(const std::string &path);
    // True when path names an existing directory.
    bool (*isDirectory)(const std::string &path);
};

// One font found on disk; base is the file name without the renderer suffix.
struct FontCandidate {
    std::string base;
    std::string fileName; // as on disk
    int renderer;
};

constexpr int candidateBuckets = 1024;

// The bucket of a base name: h = (h << 1) ^ c over its bytes, in 16 bits, masked to 10.
unsigned candidateBucket(const std::string &base);

// Base names bucket by bucket, each bucket in the order its files were found.
struct CandidateTable {
    std::array<std::vector<FontCandidate>, candidateBuckets> buckets;

    // Adds a file found on disk. Files without a readable renderer suffix are left out. A base
    // name seen before keeps the preferred renderer (and that file's name).
    void addFile(const std::string &fileName);
    std::vector<FontCandidate> inOrder() const;
};

struct FontDirEntry {
    std::string fontName;
    std::string fileName;
};

// The font-directory table: entries in the order added, found by exact name.
struct FontDirTable {
    std::vector<FontDirEntry> entries;
    std::unordered_map<std::string, size_t> byName;

    const FontDirEntry *find(const std::string &fontName) const;
    // Adds without checking for duplicates; the name index keeps the first entry of a name.
    void add(const std::string &fontName, const std::string &fileName);
};

// dir and name joined with one separator (the directory's own kind, backslash by default).
std::string joinPath(const std::string &dir, const std::string &name);

// The longest file or font name the font library reads back from fonts.dir: one character
// more and it refuses the whole directory.
constexpr size_t maxFontsDirName = 1023;

// The largest fonts.scl read; a larger one fails its directory.
constexpr size_t maxFontsSclBytes = 16u << 20;

// Whether a name can stand in fonts.dir: short enough, and without control characters that
// would end its line early or be cut off when the library reads it back.
bool fitsFontsDir(const std::string &name);

// Reads fonts.scl content into table. Returns false (after a message on err) for a malformed
// file; a first line that is not a number makes the file count as empty.
bool parseFontsScl(const std::string &content, const std::string &path, FontDirTable &table,
                   FILE *err);

// The fonts.dir text of a table.
std::string fontsDirText(const FontDirTable &table);

// Writes text to hostPath through a temporary file in the same directory renamed over it, so
// a failed write leaves the old file. Returns false on any failure, with errno set.
bool writeFileReplacing(const std::string &hostPath, const std::string &text);

// Scans one directory, merges fonts.scl and writes fonts.dir when anything was found.
// Messages go to err. Returns false when the directory fails.
bool fontscanDirectory(const FontscanFiles &files, const std::string &dir, FILE *err);
