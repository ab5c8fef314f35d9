/*
 * Decodes CRTC timing databases from raw bytes and checks the one a new device starts with,
 * without calling a DBX function. readDatabase turns the bytes into a Database, and recordAt,
 * rowOf and expectBuiltinDatabase all go through it, so one routine decodes the fields. keyOf
 * packs a row's sort key into one number, which the order and duplicate checks compare.
 */
#include "crtcreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "image.h"
#include "kestrix/dbx.h"

namespace dbxtest {

using kxtest::get16;
using kxtest::get32;

std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << r.x << "x" << r.y << " at " << r.rate << "/100 Hz: " << r.hTotal << " " << r.hSyncStart << " "
              << r.hSyncEnd << " " << r.vTotal << " " << r.vSyncStart << " " << r.vSyncEnd << " " << r.clock
              << " Hz, flags 0x" << std::hex << r.flags << std::dec;
}

Database readDatabase(const std::vector<uint8_t> &file)
{
    Database db;
    if (file.size() < 19)
        return db;
    db.signature.assign(file.begin(), file.begin() + 15);
    db.count = get32(file, 15);
    // The walk follows the file's length, not its count, so a wrong count shows up against
    // rows.size(). A cut-off record at the end is dropped: 65 bytes give records at 19 and 42, and
    // 87 bytes still give just those two.
    for (size_t at = 19; at + 23 <= file.size(); at += 23) {
        Row r = {get16(file, at),      get16(file, at + 2),  get16(file, at + 4),  get16(file, at + 6),
                 get16(file, at + 8),  get16(file, at + 10), get16(file, at + 12), get16(file, at + 14),
                 get32(file, at + 16), get16(file, at + 20), file[at + 22]};
        db.rows.push_back(r);
    }
    return db;
}

size_t recordAt(const std::vector<uint8_t> &file, unsigned x, unsigned y, unsigned rate)
{
    Database db = readDatabase(file);
    for (size_t i = 0; i < db.rows.size(); ++i) {
        if (db.rows[i].x == x && db.rows[i].y == y && db.rows[i].rate == rate)
            return 19 + i * 23;
    }
    // 0 can't be a record's offset, since the header takes the first 19 bytes.
    return 0;
}

Row rowOf(const void *record)
{
    // The header stays zero, count included; the row is still found because rows go by length,
    // here 42 bytes. The caller must supply 23 readable bytes.
    std::vector<uint8_t> file(19 + 23, 0);
    memcpy(&file[19], record, 23);
    return readDatabase(file).rows.at(0);
}

// Each field needs to stay below 65536 or it would spill into the next one. 1024x768 at 6000 gives
// 0x400 << 32 | 0x300 << 16 | 0x1770 = 0x40003001770.
uint64_t keyOf(const Row &r) { return static_cast<uint64_t>(r.x) << 32 | r.y << 16 | r.rate; }

void expectBuiltinDatabase(const std::vector<uint8_t> &bytes)
{
    // A failed ASSERT leaves this function but not the calling test. The size checks are fatal
    // because front() and back() below need rows.
    ASSERT_EQ(bytes.size(), 5953u) << "19 + 258 * 23 bytes";
    Database db = readDatabase(bytes);
    EXPECT_EQ(db.signature, std::string("crtc.dat\0\0\0\0\0\0\0", 15));
    EXPECT_EQ(db.count, 258u);
    ASSERT_EQ(db.rows.size(), 258u);
    EXPECT_EQ(db.rows.front(), (Row{320, 200, 400, 328, 368, 449, 412, 414, 10776000, 6000, 0x0A}))
        << "first: 320x200 at 60 Hz, the double-scan row";
    EXPECT_EQ(db.rows.back().x, 2048u);
    EXPECT_EQ(db.rows.back().y, 1536u);
    EXPECT_EQ(db.rows.back().rate, 12000u) << "last: 2048x1536 at 120 Hz interlaced";
    EXPECT_EQ(db.rows.back().flags, 0x09u);

    std::map<std::pair<unsigned, unsigned>, int> defaults;
    for (size_t i = 0; i < db.rows.size(); ++i) {
        const Row &r = db.rows[i];
        if (i > 0) {
            EXPECT_LT(keyOf(db.rows[i - 1]), keyOf(r)) << "out of key order at record " << i << ": " << r;
        }
        EXPECT_EQ(r.rate % 100, 0u) << r;
        EXPECT_EQ(r.flags & 0x04, 0u) << "no row with flag 0x04 reaches a file: " << r;
        // Adding 0 still creates the entry, so a resolution without a default row is counted and
        // then fails with 0.
        defaults[{r.x, r.y}] += (r.flags & CRTC_DB_DEFAULT) ? 1 : 0;
    }
    EXPECT_EQ(defaults.size(), 32u) << "resolutions";
    for (const auto &d : defaults)
        EXPECT_EQ(d.second, 1) << d.first.first << "x" << d.first.second << " default rows";

    // The rows whose every value is known.
    const Row known[] = {
        {320, 200, 400, 344, 368, 449, 412, 414, 12587499, 7000, 0x8A},
        {640, 480, 800, 680, 704, 525, 490, 492, 25180000, 6000, 0x98},
        {800, 600, 1048, 832, 960, 627, 601, 603, 39500000, 6000, 0x88},
        {1024, 768, 1376, 1088, 1200, 426, 385, 388, 51057168, 8700, 0x09},
        {1024, 768, 1344, 1040, 1176, 805, 770, 776, 65000000, 6000, 0x88},
        {1280, 1024, 1712, 1352, 1464, 1066, 1025, 1030, 110000000, 6000, 0x88},
        {2048, 1536, 2800, 2200, 2424, 1589, 1537, 1540, 266950000, 6000, 0x88},
    };
    for (const Row &k : known)
        EXPECT_NE(std::find(db.rows.begin(), db.rows.end(), k), db.rows.end()) << "missing " << k;

    // Where a key comes twice, the first row of the table is the one kept.
    std::map<uint64_t, unsigned> flagsOf;
    for (const Row &r : db.rows)
        flagsOf[keyOf(r)] = r.flags;
    // keyOf reads x, y and rate alone, so the zeros in the key rows don't matter. A missing key
    // yields 0 from the map, which matches none of the expected flags.
    struct {
        Row key;
        unsigned flags;
    } firstWins[] = {
        {{320, 200, 0, 0, 0, 0, 0, 0, 0, 7000, 0}, 0x8A}, {{320, 200, 0, 0, 0, 0, 0, 0, 0, 6000, 0}, 0x0A},
        {{320, 240, 0, 0, 0, 0, 0, 0, 0, 6000, 0}, 0x9A}, {{512, 384, 0, 0, 0, 0, 0, 0, 0, 7000, 0}, 0x9A},
        {{512, 384, 0, 0, 0, 0, 0, 0, 0, 6000, 0}, 0x1A}, {{640, 350, 0, 0, 0, 0, 0, 0, 0, 7000, 0}, 0x90},
        {{640, 480, 0, 0, 0, 0, 0, 0, 0, 6500, 0}, 0x18},
    };
    for (const auto &f : firstWins)
        EXPECT_EQ(flagsOf[keyOf(f.key)], f.flags) << f.key.x << "x" << f.key.y << " at " << f.key.rate;
}

} // namespace dbxtest
