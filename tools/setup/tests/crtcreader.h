// The tests' own reader of CRTC timing databases, written from the file
// layout alone (19-byte header, 23-byte little-endian records), and the
// checks of a database that a new device gets from the built-in table.
#ifndef KESTRIX_CRTCREADER_H
#define KESTRIX_CRTCREADER_H

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace dbxtest {

// One CRTC record as the file holds it.
struct Row {
    unsigned x, y, hTotal, hSyncStart, hSyncEnd, vTotal, vSyncStart, vSyncEnd;
    uint32_t clock;
    unsigned rate, flags;
    bool operator==(const Row &o) const { return memcmp(this, &o, sizeof o) == 0; }
};
std::ostream &operator<<(std::ostream &os, const Row &r);

struct Database {
    std::string signature; // bytes 0-14
    uint32_t count = 0;    // bytes 15-18
    std::vector<Row> rows; // every whole record after the header
};
Database readDatabase(const std::vector<uint8_t> &file);

// The file offset of the record of a key, or 0 when the file has none.
size_t recordAt(const std::vector<uint8_t> &file, unsigned x, unsigned y, unsigned rate);
// A record handed over in memory: its 23 bytes read as a file's would be.
Row rowOf(const void *record);

// Resolution, then refresh rate: the order of the records in a file.
uint64_t keyOf(const Row &r);

// Expects the 258 records, in key order, of a database that the built-in
// table filled: its first and last records, the rows whose every value is
// known, one default row per resolution, the first row of each duplicate
// key, and no row with flag 0x04.
void expectBuiltinDatabase(const std::vector<uint8_t> &bytes);

} // namespace dbxtest

#endif
