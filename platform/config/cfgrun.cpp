// The work of config.bpd's _PXM_config: the words echoed, then a text
// screen, a file read through the host's file table or a chosen result.
#include "cfg.h"
#include "klibc.h"

namespace {

// Standard output through the module C library.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    char line[600];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > static_cast<int>(sizeof line) - 1)
        n = sizeof line - 1;
    if (n > 0)
        write(1, line, static_cast<unsigned>(n));
}

enum { TITLE_ATTR = 0x1F, LABEL_ATTR = 0x07, DIR_ATTR = 0x0E, PROMPT_ATTR = 0x70 };

// The text screen: fixed text in fixed attributes and the configuration
// directory, until a key.
void textScreen(int giveBack)
{
    const CONIO_table &c = CFG_console;
    c.TXT_init();
    c.TXT_writeStringAttr(0, 0, TITLE_ATTR, "Kestrix display configuration");
    c.TXT_writeStringAttr(0, 2, LABEL_ATTR, "Configuration directory:");
    c.TXT_writeStringAttr(2, 3, DIR_ATTR, CFG_services.getConfigDir());
    c.TXT_writeStringAttr(0, 5, PROMPT_ATTR, "Press a key");
    int key = c.TXT_readKey();
    if (giveBack)
        c.TXT_restore();
    say("key %d\n", key);
}

// Reads the first 17 bytes, asks the size, reads 16 more, and checks them
// against the same 16 bytes read afresh.
void readFile(const char *path)
{
    const PB_driverFileHooks &f = CFG_files;
    void *file = f.OpenFile(path);
    if (!file) {
        say("file %s cannot be opened\n", path);
        return;
    }
    unsigned char head[33], next[16];
    uint32_t first = f.ReadFile(file, head, 17);
    uint32_t size = f.FileSize(file);
    uint32_t more = f.ReadFile(file, next, sizeof next);
    f.CloseFile(file);
    file = f.OpenFile(path);
    uint32_t whole = file ? f.ReadFile(file, head, sizeof head) : 0;
    if (file)
        f.CloseFile(file);
    bool goesOn = first == 17 && whole == first + more && memcmp(head + 17, next, more) == 0;
    say("file size %u read %u then %u %s\n", size, first, more, goesOn ? "going on" : "not going on");
}

} // namespace

extern "C" int32_t CFG_run(int argc, char **argv, int giveBack)
{
    say("argc %d\n", argc);
    for (int i = 0; i < argc; ++i)
        say("argv[%d] [%s]\n", i, argv[i]);
    int32_t status = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "screen") == 0)
            textScreen(giveBack);
        else if (strcmp(argv[i], "exit") == 0 && i + 1 < argc)
            status = atoi(argv[++i]);
        else if (strcmp(argv[i], "file") == 0 && i + 1 < argc)
            readFile(argv[++i]);
    }
    return status;
}
