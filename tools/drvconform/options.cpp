// The command line: the option scanner, the program's options and usage
// text, and the table-driven option parser the program carries for other
// front ends.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conio.h"
#include "drvconform.h"

extern "C" {

// Turns the command line into the settings the shell reads, and prints the banner and the usage
// text. getOption walks the words letter by letter and keeps its place in static variables, so a
// caller repeats the call until OPT_DONE and cannot run two scans at once. parseOptions loops over
// it with fixed letters; getArgs builds the letters from a table and rewinds the scanner first.
// One banner text serves two writers, the text window and standard output.
int textCols = 80;
int textRows = 50;
int optSoftwareOnly = 0;
int optEmulate = 0;
int optUseGTF = 0;
int deviceIndex = 0;

// The scanner: the word being scanned (from 1) and the next letter in it
// (null between words).
static int optionWord = 1;
static const char *optionLetter = nullptr;

void resetOptionScanner(void)
{
    optionWord = 1;
    optionLetter = nullptr;
}

static void endOfWord(void)
{
    ++optionWord;
    optionLetter = nullptr;
}

// Letters may share a word: with "segt:" the word -sgt80x60 gives 's', then 'g', then 't' with the
// argument 80x60. A word that is not an option is left in place, so the caller has to step past it
// or stop; calling again would return the same answer.
int getOption(int argc, char **argv, const char *letters, char **argument)
{
    *argument = nullptr;
    if (!optionLetter) {
        if (optionWord >= argc || !argv[optionWord]) {
            ++optionWord;
            return OPT_DONE;
        }
        const char *word = argv[optionWord];
        if (word[0] != '-')
            return OPT_NOT_OPTION;
        if (word[1] == '\0' || (word[1] == '-' && word[2] == '\0')) {
            endOfWord();
            return OPT_ERROR;
        }
        optionLetter = word + 1;
    }
    char letter = *optionLetter++;
    // A colon in the letters is a marker and not an option, so it must not be looked up.
    const char *found = letter == ':' ? nullptr : strchr(letters, letter);
    if (!found) {
        if (*optionLetter == '\0')
            endOfWord();
        return OPT_ERROR;
    }
    if (found[1] != ':') {
        if (*optionLetter == '\0')
            endOfWord();
        return letter;
    }
    // The argument is the rest of this word, else the next word.
    if (*optionLetter != '\0') {
        *argument = const_cast<char *>(optionLetter);
        endOfWord();
        return letter;
    }
    // The step to the next word comes first, so optionWord already names the word to take; at the
    // end of the line the option lacks its argument.
    endOfWord();
    if (optionWord >= argc || !argv[optionWord])
        return OPT_ERROR;
    *argument = argv[optionWord++];
    return letter;
}

static const char kTitle[] = "drvconform - Corvane Kestrix Graphics Driver Compliance Test\n";
static const char kReleaseFormat[] = "         Release %s.%s (%s)\n\n";
static const char kNotice[] = "Copyright (C) 1998 Corvane Software, Inc. All rights reserved.";
static const char kBuildDate[] = __DATE__;

const char *getBuildDate(void) { return kBuildDate; }
const char *getReleaseDate(void) { return kBuildDate; }

// The banner through either writer: the text window or standard output.
static void writeBanner(void (*out)(const char *format, ...))
{
    out("%s", kTitle);
    out(kReleaseFormat, "7", "00 - beta", kBuildDate);
    out("%s\n", kNotice);
    out("\n");
}

static void stdoutPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

static void windowPrintf(const char *format, ...)
{
    char text[TXT_PRINTF_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TXT_puts(text);
}

void printBanner(void) { writeBanner(windowPrintf); }

// The console is restored before anything is printed, because the text goes to standard output and
// not to the window. The exit handler then finds the console already given back.
void usage(void)
{
    giveConsoleBack();
    writeBanner(stdoutPrintf);
    fputs("Options are:\n"
          "    -s      - Run in software only mode\n"
          "    -e      - Emulate missing hardware features in software\n"
          "    -g      - Use VESA GTF for refresh rate control\n"
          "    -t<XxY> - Use XxY text mode (ie: -t80x60 for 80x60 text mode)\n",
          stdout);
    fflush(stdout);
    exit(1);
}

void parseOptions(int argc, char **argv)
{
    for (;;) {
        char *argument;
        int option = getOption(argc, argv, "segt:", &argument);
        switch (option) {
        case OPT_DONE:
            return;
        case 's':
            optSoftwareOnly = 1;
            break;
        case 'e':
            optEmulate = 1;
            break;
        case 'g':
            optUseGTF = 1;
            break;
        case 't':
            // A size that is only partly readable changes what could be read: -t132 gives 132
            // columns and keeps the 50 rows.
            sscanf(argument, "%dx%d", &textCols, &textRows);
            break;
        default:
            usage();
        }
    }
}

// --- the table-driven parser ---

int parseArgValue(char type, const char *text, void *variable)
{
    static const struct {
        char type;
        const char *format;
    } kFormats[] = {{'d', "%d"},  {'h', "%x"},  {'o', "%o"},  {'u', "%u"}, {'D', "%ld"}, {'H', "%lx"},
                    {'O', "%lo"}, {'U', "%lu"}, {'f', "%f"},  {'F', "%lf"}, {'L', "%Lf"}};
    if (!text)
        return 0;
    // A string is stored as a pointer to the caller's text, which must stay alive as long as the
    // variable is used.
    if (type == 's') {
        *static_cast<const char **>(variable) = text;
        return 1;
    }
    // The variable must have the type its letter converts to, such as int for 'd', long for 'D'
    // and double for 'F'; a letter outside the table gives 0.
    for (const auto &f : kFormats)
        if (f.type == type)
            return sscanf(text, f.format, variable) == 1;
    return 0;
}

int getArgs(int argc, char **argv, int count, const ArgEntry *table, ArgWordHandler handler)
{
    // Three help letters, up to two characters for each of 64 entries and the terminator. A table
    // with v as a flag and n as a number gives hH?vn:.
    char letters[3 + 2 * 64 + 1] = "hH?";
    size_t used = 3;
    for (int i = 0; i < count && used + 2 < sizeof letters; ++i) {
        letters[used++] = table[i].letter;
        if (table[i].type != '!')
            letters[used++] = ':';
    }
    letters[used] = '\0';
    int ordinal = 1;
    resetOptionScanner();
    for (;;) {
        char *argument;
        int option = getOption(argc, argv, letters, &argument);
        if (option == OPT_DONE)
            return OPT_DONE;
        if (option == OPT_ERROR)
            return OPT_ERROR;
        if (option == OPT_NOT_OPTION) {
            if (!handler || handler(argv[optionWord], ordinal++) == OPT_ERROR)
                return OPT_ERROR;
            endOfWord();
            continue;
        }
        if (option == 'h' || option == 'H' || option == '?')
            return OPT_HELP;
        for (int i = 0; i < count; ++i) {
            if (table[i].letter != option)
                continue;
            if (table[i].type == '!')
                *static_cast<int *>(table[i].variable) = 1;
            else if (!parseArgValue(table[i].type, argument, table[i].variable))
                return OPT_ERROR;
            break;
        }
    }
}

void printArgHelp(int count, const ArgEntry *table)
{
    for (int i = 0; i < count; ++i)
        printf(table[i].type == '!' ? "  -%c       %s\n" : "  -%c<arg>  %s\n", table[i].letter, table[i].help);
}

// The words are built in static buffers, so argv holds until the next call. Quotes are dropped and
// keep blanks together: -s "a b" gives the program name, -s and a b, with argc 3. maxArgs includes
// the closing null pointer.
void splitCommandLine(const char *programName, const char *line, int *argc, char **argv, int maxArgs)
{
    static char name[256];
    static char words[512];
    snprintf(name, sizeof name, "%s", programName ? programName : "");
    snprintf(words, sizeof words, "%s", line ? line : "");
    int n = 0;
    if (maxArgs > 1)
        argv[n++] = name;
    char *in = words, *out = words;
    while (*in && n < maxArgs - 1) {
        while (*in == ' ' || *in == '\t')
            ++in;
        if (!*in)
            break;
        argv[n++] = out;
        bool quoted = false;
        while (*in && (quoted || (*in != ' ' && *in != '\t'))) {
            if (*in == '"')
                quoted = !quoted;
            else
                *out++ = *in;
            ++in;
        }
        // The separator is passed before the terminator is written, since out may stand on the
        // same character.
        if (*in)
            ++in;
        *out++ = '\0';
    }
    if (maxArgs > 0)
        argv[n] = nullptr;
    *argc = n;
}

} // extern "C"
