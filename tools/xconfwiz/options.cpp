// The option table and its parser. The parser follows the rules of Tk's
// argument parser called without flags, in a form that is safe on every
// error path and needs no interpreter.
#include "options.h"

#include <stdlib.h>
#include <string.h>

namespace {

enum class OptionKind { string, integer, constant, rest, help };

struct OptionSpec {
    const char *key;
    OptionKind kind;
    int constant;
    const char *OptionRecord::*text; // destination of a string option
    int OptionRecord::*number;       // destination of the other kinds
};

// In the parser's search order; "-help" is the parser's own last entry.
const OptionSpec optionTable[] = {
    {"-display", OptionKind::string, 0, &OptionRecord::displayName, nullptr},
    {"-geometry", OptionKind::string, 0, &OptionRecord::geometry, nullptr},
    {"-name", OptionKind::string, 0, &OptionRecord::applicationName, nullptr},
    {"-vfreq", OptionKind::integer, 0, nullptr, &OptionRecord::refreshRate},
    {"-sync", OptionKind::constant, 1, nullptr, &OptionRecord::syncFlag},
    {"-nodialog", OptionKind::constant, 1, nullptr, &OptionRecord::noDialogFlag},
    {"-notk", OptionKind::constant, 1, nullptr, &OptionRecord::noTkFlag},
    {"-script", OptionKind::constant, 1, nullptr, &OptionRecord::scriptDirFlag},
    {"-egc", OptionKind::constant, 1, nullptr, &OptionRecord::egcWord},
    {"-pegc", OptionKind::constant, 0, nullptr, &OptionRecord::egcWord},
    {"--", OptionKind::rest, 0, nullptr, &OptionRecord::restIndex},
    {"-statefile", OptionKind::string, 0, &OptionRecord::stateFileName, nullptr},
    {"-help", OptionKind::help, 0, nullptr, nullptr},
};

// The entry a word names: its exact key, else the one key it is a prefix of.
// Sets ambiguous when it is a prefix of more than one.
const OptionSpec *findOption(const char *word, bool &ambiguous)
{
    size_t length = strlen(word);
    const OptionSpec *match = nullptr;
    ambiguous = false;
    for (const OptionSpec &spec : optionTable) {
        if (strcmp(spec.key, word) == 0)
            return &spec;
        if (strncmp(spec.key, word, length) == 0) {
            if (match)
                ambiguous = true;
            match = &spec;
        }
    }
    return ambiguous ? nullptr : match;
}

// An integer as strtol reads it with base 0 (decimal, 0 octal, 0x hex),
// the whole word and nothing else.
bool readInteger(const char *word, int &value)
{
    char *end;
    long v = strtol(word, &end, 0);
    if (end == word || *end != 0)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

bool parseOptions(int argc, char **argv, OptionRecord &options, std::vector<const char *> &words)
{
    words.clear();
    int i = 1;
    while (i < argc) {
        const char *word = argv[i++];
        if (word[0] != '-' || word[1] == 0) {
            words.push_back(word);
            continue;
        }
        bool ambiguous;
        const OptionSpec *spec = findOption(word, ambiguous);
        if (ambiguous)
            return false;
        if (!spec) {
            words.push_back(word);
            continue;
        }
        switch (spec->kind) {
        case OptionKind::string:
            if (i >= argc)
                return false;
            options.*spec->text = argv[i++];
            break;
        case OptionKind::integer:
            if (i >= argc || !readInteger(argv[i], options.*spec->number))
                return false;
            i++;
            break;
        case OptionKind::constant:
            options.*spec->number = spec->constant;
            break;
        case OptionKind::rest:
            // Counted as Tk counts it: argument 0 and the words kept so far.
            options.*spec->number = static_cast<int>(words.size()) + 1;
            while (i < argc)
                words.push_back(argv[i++]);
            break;
        case OptionKind::help:
            return false;
        }
    }
    return true;
}

std::string usageMessage(const char *programName)
{
    std::string text = "Usage: ";
    text += programName;
    text += " [options] [filename] [--] [arg ...]\n"
            "Options always available:\n"
            "   -sync\t\tUse synchronous mode for display server\n"
            "   -name <name>\tName to use for application\n"
            "   -vfreq <rate>       Set the vertical refresh rate during setup\n"
            "\n"
            "Options available only when a filename is specified:\n"
            "   -display <disp>\tDisplay to use\n"
            "   -geometry <geom>\tInitial geometry for window\n"
            "   -notk\t\tDon't open a connection to the X server\n"
            "   -script\t\tLook for filename in script directory\n"
            "\n"
            "Options available only when a filename is not specified:\n"
            "   -nodialog      \tDon't use Dialog for user interaction\n"
            "Any args after the double dashes (--) are passed to the script\n";
    return text;
}
