// mkmonitordb TEXT DATABASE: builds a monitor database from its text form
// (tools/xconfwiz/data/monitors.txt: manufacturer|model|hmin-hmax|vmin-vmax,
// "#" comments) with the record
// database engine. Used by the build for the script library's MONITOR.DBX.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbxengine.h"

namespace {

// Returns the exit status, so main can report and leave in one statement.
int fail(const std::string &message)
{
    fprintf(stderr, "mkmonitordb: %s\n", message.c_str());
    return 1;
}

// The trailing %c detects leftovers: "30-64" converts two items and passes, "30-64kHz" converts
// three and is refused. Bounds must fit a byte and be in order, though they may be equal; low and
// high are written only on success.
bool parseRange(const std::string &text, uint8_t &low, uint8_t &high)
{
    unsigned a, b;
    char tail;
    if (sscanf(text.c_str(), "%u-%u%c", &a, &b, &tail) != 2 || a > 255 || b > 255 || a > b)
        return false;
    low = static_cast<uint8_t>(a);
    high = static_cast<uint8_t>(b);
    return true;
}

bool parseLine(const std::string &line, DBX_monitorRecord &record)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '|');)
        fields.push_back(f);
    // A name must be shorter than its field, which leaves at least one zero byte from the memset
    // below as its terminator.
    if (fields.size() != 4 || fields[0].empty() || fields[0].size() >= sizeof record.manufacturer ||
        fields[1].empty() || fields[1].size() >= sizeof record.model)
        return false;
    memset(&record, 0, sizeof record);
    memcpy(record.manufacturer, fields[0].data(), fields[0].size());
    memcpy(record.model, fields[1].data(), fields[1].size());
    return parseRange(fields[2], record.hSyncMin, record.hSyncMax) &&
           parseRange(fields[3], record.vRefreshMin, record.vRefreshMax);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail("usage: mkmonitordb TEXT DATABASE");
    std::ifstream text(argv[1]);
    if (!text)
        return fail(std::string("cannot read ") + argv[1]);
    // The whole text is parsed before the output is opened, so a bad line leaves an existing
    // database untouched.
    std::vector<DBX_monitorRecord> records;
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        // Counted before comments and blank lines are skipped, so the error message gives the
        // line's real position in the file.
        number++;
        if (line.empty() || line[0] == '#')
            continue;
        DBX_monitorRecord record;
        if (!parseLine(line, record))
            return fail(std::string(argv[1]) + ":" + std::to_string(number) + ": not a monitor line");
        records.push_back(record);
    }

    // DBX_open gets an existing file, so an empty database, just a signed header, is written
    // first; this also discards earlier contents. The fclose result is tested because buffered
    // data may fail to reach the disk only then.
    FILE *file = fopen(argv[2], "wb");
    DBX_header header;
    memset(&header, 0, sizeof header);
    memcpy(header.signature, DBX_MONITOR_SIGNATURE, sizeof DBX_MONITOR_SIGNATURE);
    if (!file || fwrite(&header, sizeof header, 1, file) != 1 || fclose(file) != 0)
        return fail(std::string("cannot write ") + argv[2]);
    if (!DBX_open(argv[2]))
        return fail(std::string(argv[2]) + ": " + DBX_errorText());
    for (const DBX_monitorRecord &record : records) {
        if (DBX_insert(&record) != DBX_OK)
            return fail(std::string("insert: ") + DBX_errorText());
    }
    // The code is kept so that the database is closed whether or not saving worked; the message is
    // then looked up by that code, since DBX_close has run in between.
    int saved = DBX_save();
    DBX_close();
    if (saved != DBX_OK)
        return fail(std::string("save: ") + DBX_errorMessages[saved]);
    return 0;
}
