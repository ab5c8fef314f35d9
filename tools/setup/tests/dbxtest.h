// Helpers of the database tests: hex fixtures, file bytes, a file-service
// table that injects faults and counts open descriptors, and allocation
// counting with injected allocation failures.
#ifndef KESTRIX_DBXTEST_H
#define KESTRIX_DBXTEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "alloccount.h"
#include "dbxengine.h"
#include "image.h"

namespace dbxtest {

// "63 72 74 63" (blanks and newlines between bytes) to bytes.
std::vector<uint8_t> hex(const char *text);
std::string hexOf(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> readBytes(const std::string &path); // empty when missing
using kxtest::writeFile;
bool exists(const std::string &path);
std::string newDir();
std::vector<std::string> filesIn(const std::string &dir);

// The platform's file services with faults on request. Calls are counted
// from resetFaults(); a failing call returns -1 unless said otherwise.
struct Faults {
    int failCreateOpen = 0;     // opening a file for writing fails
    int failWriteAt = 0;        // the n-th write (1-based) fails
    int shortWriteAt = 0;       // the n-th write writes only part of its bytes, then the next fails
    int failFlush = 0;          // flushing a file opened for writing fails
    int failClose = 0;          // closing a file opened for writing fails
    int failRename = 0;
    int createOnDevFull = 0;    // files opened for writing are /dev/full (writes fail with ENOSPC)
};
extern Faults faults;
extern const DBX_io faultIO;
void resetFaults();
int openDescriptors(); // opened through faultIO and not yet closed
int writeCalls();

// Little-endian field access of an independent reader.
using kxtest::get16;
using kxtest::get32;

} // namespace dbxtest

#endif
