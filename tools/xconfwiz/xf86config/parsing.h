// Argument readers that more than one section parser uses. Each reads the
// next token; a token of the wrong kind gives the error block with the
// message and 1.
#ifndef KESTRIX_XF86CONFIG_PARSING_H
#define KESTRIX_XF86CONFIG_PARSING_H

#include "xf86config.h"

namespace kxconfig {

int readNumber(int &field, const char *message);
int readMegahertz(int &field, const char *message);
int readString(std::optional<std::string> &field, const char *message);
// An Option string: its bit when it is in the option names, else a driver option.
int readOption(BitSet256 &options, DriverConfigText &driverOptions);
// One or two small numbers 0 to 7, packed as first | second << 4; a
// missing second leaves its token for the next keyword.
int readBlankDelay(int &value);

} // namespace kxconfig

#endif
