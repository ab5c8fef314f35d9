// The Cards file reader and the commands xf86cards_getlist and
// xf86cards_getentry. Lines are read whole, whatever their length; the
// table grows as the file needs.
#include "cards.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "xconfwiz.h"

const char *const cardsFileName = "/usr/X11R6/lib/X11/Cards";

namespace {

// The one card table behind both commands. It is in file order while the file is read and sorted
// afterwards, so an index or pointer into it does not outlast a read.
std::vector<CardEntry> table;

const char s3Note[] = "# Use Option \"nolinear\" if the server doesn't start up correctly\n"
                      "# (this avoids the linear framebuffer probe). If that fails try\n"
                      "# option \"nomemaccess\".\n"
                      "#\n"
                      "# Refer to /usr/X11R6/lib/doc/README.S3, and the XF86_S3 man page.\n";

const char cirrusNote[] = "# Use Option \"no_bitblt\" if you have graphics problems. If that fails\n"
                          "# try Option \"noaccel\".\n"
                          "# Refer to /usr/X11R6/lib/doc/README.cirrus.\n"
                          "# To allow linear addressing, uncomment the Option line and the\n"
                          "# address that the card maps the framebuffer to.\n";

// One whole line with its newline (none on a last line without one);
// false at the end of the file.
bool ReadCardsLine(FILE *file, std::string &line)
{
    // An empty line comes back only at the end of the file, because a blank one still holds its
    // newline. CardsReader::line relies on this when it looks at the first and last character.
    line.clear();
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int c;
    while ((c = getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !line.empty();
}

bool startsWith(const std::string &line, const char *keyword)
{
    return line.compare(0, strlen(keyword), keyword) == 0;
}

// The value of a keyword line: the text after the keyword and one
// separator character, whatever that is.
std::string valueAfter(const std::string &line, const char *keyword)
{
    // For NAME this is 5: "NAME Foo" gives "Foo", a second blank would stay in the value, and a
    // bare "NAME" gives an empty string.
    size_t from = strlen(keyword) + 1;
    return line.size() > from ? line.substr(from) : std::string();
}

// Returns the first match. The sort is stable, so among equal names that is the one earliest in
// the file, both during reading and after it.
int FindCard(const std::string &name)
{
    for (size_t i = 0; i < table.size(); i++)
        if (table[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A field set to an empty string counts as present and is not replaced.
void copyMissing(std::optional<std::string> &field, const std::optional<std::string> &from)
{
    if (!field)
        field = from;
}

// Takes the file one line at a time and fills the last entry of the table. A NAME line opens an
// entry, and it stays open until the next NAME or an invalid SEE.
class CardsReader {
public:
    void line(const std::string &piece);
    bool ended() const { return ended_; }

private:
    // Fetched anew for each line, since adding an entry can move the whole table.
    CardEntry *current() { return open_ ? &table.back() : nullptr; }
    void see(CardEntry &entry, const std::string &name);
    void checkEntry(CardEntry &entry);

    int lineNumber_ = 0;
    bool open_ = false; // the last entry of the table takes the keyword lines
    bool ended_ = false;
};

void CardsReader::line(const std::string &piece)
{
    lineNumber_++;
    if (piece[0] == '#')
        return;
    if (startsWith(piece, "END")) {
        ended_ = true;
        return;
    }
    // Handled before trailing blanks are trimmed, so the text is kept as written. "LINE" alone
    // adds nothing, while "LINE" and one blank add an empty line.
    if (startsWith(piece, "LINE") && open_) {
        std::string text = valueAfter(piece, "LINE");
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        current()->lines += text;
        return;
    }
    std::string text = piece;
    if (text.back() == '\n')
        text.pop_back();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.empty())
        return;
    if (startsWith(text, "NAME")) {
        table.emplace_back();
        table.back().name = valueAfter(text, "NAME");
        open_ = true;
        return;
    }
    // Before the first NAME, and after an invalid reference up to the next
    // NAME, keyword lines belong to no entry.
    CardEntry *entry = current();
    if (!entry)
        return;
    if (startsWith(text, "SEE"))
        see(*entry, valueAfter(text, "SEE"));
    else if (startsWith(text, "CHIPSET"))
        entry->chipset = valueAfter(text, "CHIPSET");
    else if (startsWith(text, "SERVER"))
        entry->server = valueAfter(text, "SERVER");
    else if (startsWith(text, "RAMDAC"))
        entry->ramdac = valueAfter(text, "RAMDAC");
    else if (startsWith(text, "CLOCKCHIP")) {
        entry->clockchip = valueAfter(text, "CLOCKCHIP");
        // Naming a clock chip also rules out probing, so the card is listed with NOCLOCKPROBE
        // without such a line of its own.
        entry->flags |= CARD_NOCLOCKPROBE;
    } else if (startsWith(text, "DACSPEED"))
        entry->dacspeed = valueAfter(text, "DACSPEED");
    else if (startsWith(text, "NOCLOCKPROBE"))
        entry->flags |= CARD_NOCLOCKPROBE;
    else if (text == "UNSUPPORTED")
        entry->flags |= CARD_UNSUPPORTED;
    else
        checkEntry(*entry);
}

// Only entries already read can be referred to. The entry's own values win on either side of the
// SEE line: earlier ones are not overwritten here, and later ones are assigned over the copies.
// Flags and LINE text add up instead.
void CardsReader::see(CardEntry &entry, const std::string &name)
{
    int found = FindCard(name);
    if (found < 0) {
        printf("Error in database, invalid reference: %s.\n", name.c_str());
        // This destroys the object that entry refers to, so nothing may use entry afterwards. With
        // open_ cleared, the lines up to the next NAME are dropped.
        table.pop_back();
        open_ = false;
        return;
    }
    const CardEntry &from = table[static_cast<size_t>(found)];
    copyMissing(entry.chipset, from.chipset);
    copyMissing(entry.server, from.server);
    copyMissing(entry.ramdac, from.ramdac);
    copyMissing(entry.clockchip, from.clockchip);
    copyMissing(entry.dacspeed, from.dacspeed);
    entry.flags |= from.flags;
    entry.lines += std::string(from.lines); // a copy: the entry may refer to itself
}

// Called for a line that matches no keyword. Storing "unknown" keeps a second such line from
// warning again and a later SEE from filling the field, but a later SERVER or CHIPSET line still
// replaces it.
void CardsReader::checkEntry(CardEntry &entry)
{
    if (!entry.server) {
        fprintf(stderr, "Warning SERVER specification missing in Card database entry %s (line %d).\n",
                entry.name.c_str(), lineNumber_);
        entry.server = "unknown";
    }
    if (!entry.chipset) {
        fprintf(stderr, "Warning CHIPSET specification missing in Card database entry %s (line %d).\n",
                entry.name.c_str(), lineNumber_);
        entry.chipset = "unknown";
    }
}

// Must run after the whole file is read: SEE copies the lines of another entry, and a note already
// in them would appear twice in the referring one.
void appendNotes(CardEntry &entry)
{
    if (entry.server && *entry.server == "S3")
        entry.lines += s3Note;
    // Compares the first five characters only, so "CL-GD5434" matches.
    if (entry.chipset && entry.chipset->compare(0, 5, "CL-GD") == 0)
        entry.lines += cirrusNote;
}

// Byte order, bytes as unsigned values, a name before a longer one that
// begins with it; entries of equal names keep the file's order.
void SortCards()
{
    std::stable_sort(table.begin(), table.end(),
                     [](const CardEntry &a, const CardEntry &b) { return a.name < b.name; });
}

int xf86cardsGetlist(ClientData, Tcl_Interp *interp, int argc, const char **)
{
    // argc counts the command name itself.
    if (argc != 1)
        return commandError(interp, "Usage: xf86cards_getlist");
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const CardEntry &entry : table)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(entry.name.c_str(), -1));
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// Adds an element even for an unset field, so the positions in the list stay fixed; a script sees
// unset and empty alike.
void appendField(Tcl_Obj *list, const std::optional<std::string> &field)
{
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(field ? field->c_str() : "", -1));
}

// The result has eight elements in the order appended below, which scripts must pick out by
// position.
int xf86cardsGetentry(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, "Usage: xf86cards_getentry cardname");
    int found = FindCard(argv[1]);
    if (found < 0)
        return commandError(interp, "Cannot find card");
    const CardEntry &entry = table[static_cast<size_t>(found)];
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    appendField(list, entry.name);
    appendField(list, entry.chipset);
    appendField(list, entry.server);
    appendField(list, entry.ramdac);
    appendField(list, entry.clockchip);
    appendField(list, entry.dacspeed);
    appendField(list, entry.lines);
    std::string flags;
    if (entry.flags & CARD_NOCLOCKPROBE)
        flags = "NOCLOCKPROBE";
    // With both flags set the element reads "NOCLOCKPROBE UNSUPPORTED".
    if (entry.flags & CARD_UNSUPPORTED)
        flags += flags.empty() ? "UNSUPPORTED" : " UNSUPPORTED";
    appendField(list, flags);
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

} // namespace

int ReadCardsDatabase(const char *path)
{
    FILE *file = fopen(path, "r");
    if (!file)
        return -1;
    // Cleared only once the file is open, so a failed open leaves the previous table in place.
    table.clear();
    CardsReader reader;
    std::string piece;
    // ended() is tested first, so nothing after the END line is read.
    while (!reader.ended() && ReadCardsLine(file, piece))
        reader.line(piece);
    fclose(file);
    for (CardEntry &entry : table)
        appendNotes(entry);
    SortCards();
    return 0;
}

// The reference is to the live table, whose contents the next ReadCardsDatabase replaces.
const std::vector<CardEntry> &cardTable() { return table; }

int InitCardsCommandsFrom(Tcl_Interp *interp, const char *path)
{
    // The commands are created only after a successful read; otherwise the interpreter's result
    // holds the message.
    if (ReadCardsDatabase(path) != 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Couldn't read card database file %s", path));
        return TCL_ERROR;
    }
    Tcl_CreateCommand(interp, "xf86cards_getlist", xf86cardsGetlist, nullptr, nullptr);
    Tcl_CreateCommand(interp, "xf86cards_getentry", xf86cardsGetentry, nullptr, nullptr);
    return TCL_OK;
}

int InitCardsCommands(Tcl_Interp *interp) { return InitCardsCommandsFrom(interp, cardsFileName); }
