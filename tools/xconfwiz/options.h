// The program's command line: the options, the words they leave and the
// usage message.
#ifndef KESTRIX_XCONFWIZ_OPTIONS_H
#define KESTRIX_XCONFWIZ_OPTIONS_H

#include <string>
#include <vector>

// What the command line sets, with the defaults.
struct OptionRecord {
    const char *displayName = nullptr;
    const char *geometry = nullptr;
    const char *applicationName = nullptr;
    const char *stateFileName = nullptr;
    int refreshRate = 60;
    int restIndex = 0; // where "--" stood among the kept words, argument 0 counting as 0
    int syncFlag = 0;
    int noDialogFlag = 0;
    int noTkFlag = 0;
    int scriptDirFlag = 0;
    int egcWord = 0;
};

// Parses the options of argv[1..argc-1] into options and leaves the other
// words, in order, in words. Returns false on a parse error ("-help"
// included). An option may be abbreviated to a prefix that matches one key
// only; a word that does not begin with "-", a lone "-" and an unknown
// option stay as words; "--" keeps every word after it.
bool parseOptions(int argc, char **argv, OptionRecord &options, std::vector<const char *> &words);

// The usage message with the program name in it.
std::string usageMessage(const char *programName);

#endif
