// The video-card database: the Cards file of the X installation, read once
// into a table sorted by card name.
#ifndef KESTRIX_XCONFWIZ_CARDS_H
#define KESTRIX_XCONFWIZ_CARDS_H

#include <optional>
#include <string>
#include <vector>

#include <tcl.h>

enum { CARD_NOCLOCKPROBE = 1, CARD_UNSUPPORTED = 2 };

struct CardEntry {
    std::string name;
    std::optional<std::string> chipset, server, ramdac, clockchip, dacspeed;
    int flags = 0;
    std::string lines; // configuration lines for the Device section, each with its newline
};

// The file the program reads.
extern const char *const cardsFileName;

// Reads a card database into the table (emptied first) and sorts it.
// Returns 0, or -1 when the file cannot be opened. Invalid references go to
// standard output, missing SERVER or CHIPSET warnings to standard error.
int ReadCardsDatabase(const char *path);

// The table as last read, sorted by name.
const std::vector<CardEntry> &cardTable();

// Reads the given file and registers the commands; InitCardsCommands is
// this with cardsFileName.
int InitCardsCommandsFrom(Tcl_Interp *interp, const char *path);

#endif
