// Reading XF86Config: the caller's message routines, the reset of the parsed
// configuration, the file search, the read (in this process for root, else
// through a child that holds only the real user's rights), the section loop
// and the checks after the last section.
#include "xf86config.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kxconfig {

// Runs one read of the configuration into the global xf86Config. readConfigFile gets a stream and
// its path, through the profile's findFile for root or a forked child for other users, gives both
// to the lexer and lets sectionLoop call a parser for each section by its name. Parsers return 0
// or an error, and the first error ends the loop. The message routines, the profile and xf86Config
// are shared state, so setConfigOutput, setConfigProfile and resetConfigDefaults belong before
// readConfigFile, which builds on what they leave.
ParsedConfig xf86Config;

namespace {

// Size of the path buffers here. findConfigFile writes up to this many bytes into its caller's
// buffer, so a caller must provide at least that much.
constexpr size_t PATH_BUFFER = 1024;

ConfigOutput output;
ConfigProfile profile;

void emit(const std::string &text)
{
    // After a read error the lexer has said so once; what follows from the
    // parsers' end-of-file handling would only mislead.
    if (lexerReadFailed() || !output.message)
        return;
    output.message(output.context, text.c_str());
}

// Tells the caller's failed hook, when there is one, that the read as a whole has failed.
// readConfigFile calls it once at its end, after any single error has had its own message.
int fail()
{
    if (output.failed)
        output.failed(output.context);
    return 1;
}

} // namespace

std::string configFormatV(const char *format, va_list args)
{
    // Formatting runs twice, once to measure and once to write. The first run uses up the list it
    // is given, so it gets a copy and args stays fresh for the second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (negative) and an empty result (0) both give an empty string.
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    // The size includes the terminator, which lands on the null that std::string already keeps
    // after its last character.
    std::vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

std::string configFormat(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = configFormatV(format, args);
    va_end(args);
    return text;
}

void setConfigOutput(const ConfigOutput &out) { output = out; }
const ConfigOutput &configOutput() { return output; }
void setConfigProfile(const ConfigProfile &p) { profile = p; }
const ConfigProfile &configProfile() { return profile; }

void configErrorF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = configFormatV(format, args);
    va_end(args);
    emit(text);
}

// Returns 1 in each case, so a parser can report and leave with a single return statement. It does
// not end the process itself; that is up to the fatal hook. After a lexer read failure it stays
// silent, as emit does, but still returns the error.
int configFatalError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = configFormatV(format, args);
    va_end(args);
    if (lexerReadFailed())
        return 1;
    if (output.fatal)
        output.fatal(output.context, text.c_str());
    else
        emit("\nFatal server error:\n" + text + "\n");
    return 1;
}

// ---------------------------------------------------------------- reset

void releaseMonitorsAndDevices()
{
    // The mode lists are raw pointers that end in null, and clearing the deque would not free
    // them. Screens hold monitor copies that share these lists and device pointers into the deque,
    // so neither may be followed after this.
    for (MonitorConfig &m : xf86Config.monitors) {
        for (ModeLine *mode = m.firstMode; mode;) {
            // The link is read before the node that holds it is deleted.
            ModeLine *next = mode->next;
            delete mode;
            mode = next;
        }
        m.firstMode = m.lastMode = nullptr;
    }
    xf86Config.monitors.clear();
    xf86Config.devices.clear();
}

// The body runs before the members are destroyed, so the monitors can still be walked. The release
// works on the global xf86Config rather than on this object.
ParsedConfig::~ParsedConfig() { releaseMonitorsAndDevices(); }

// Puts xf86Config back to the state before any file is read. The home directory must not be null,
// as strings are built from it; "/usr/X11R6" gives the font path
// "/usr/X11R6/lib/X11/fonts/misc,/usr/X11R6/lib/X11/fonts/75dpi".
void resetConfigDefaults(const char *xwinhome)
{
    ParsedConfig &c = xf86Config;
    releaseMonitorsAndDevices();
    c.verbose = 2;
    c.blankTime = c.standbyTime = c.suspendTime = c.offTime = 0;
    // A negative depth means that none is chosen yet. chooseDisplay tests for this and may then
    // fix the depth for the screens that follow.
    c.defaultDepth = -1;
    c.defaultVisual = -1;
    c.refreshRate = 65;
    c.rgbPath = std::string(xwinhome) + "/lib/X11/rgb";
    c.fontPath = std::string(xwinhome) + "/lib/X11/fonts/misc," + xwinhome + "/lib/X11/fonts/75dpi";
    c.fontPathText.clear();
    c.modulePathText.clear();
    c.server = ServerConfig();
    c.server.maxScreens = SCREEN_COUNT;
    c.server.xkbDisabled = false;
    c.server.vidModeEnabled = true;
    c.server.allowNonLocalXvidtune = false;
    c.server.modInDevEnabled = true;
    c.server.allowNonLocalModInDev = false;
    c.mouseRecord.reset();
    for (double &g : c.gamma)
        g = 1.0;
    // One default depth for each screen slot, in the same order as screenNames.
    static const int depths[SCREEN_COUNT] = {8, 1, 1, 4, 8};
    for (int i = 0; i < SCREEN_COUNT; ++i) {
        ScreenConfig &s = c.screens[i];
        // A fresh record drops the screen's monitor copy, whose mode pointers lead into the lists
        // freed above.
        s = ScreenConfig();
        s.configured = false;
        s.screenNumber = -1;
        s.driverIndex = -1;
        // Stays in force unless a Device gives a BIOS base, since takeDevice copies an address
        // only when its given bit is set.
        s.biosBase = 0xC0000;
        s.depth = depths[i];
        s.name = screenNames[i];
    }
    // Destroying the Displays frees their rings of mode names. The screens' modes pointers
    // borrowed from those rings and were dropped with the old records above.
    for (auto &list : c.displayLists)
        list.clear();
}

// ---------------------------------------------------------------- search

int findConfigFile(char *path, FILE **out)
{
    // Only a real user id of 0 lets the environment choose the path. The reading child has dropped
    // to the real user by now, so for it XF86CONFIG, HOME and XWINHOME are ignored.
    const bool root = getuid() == 0;
    const char *xf86config = root ? std::getenv("XF86CONFIG") : nullptr;
    // Without a slash, XF86CONFIG is an ending for the searched names: ".test" makes the search
    // try /etc/XF86Config.test.
    const char *suffix = xf86config ? xf86config : "";

    if (const char *named = profile.fileName) {
        // A name too long for the buffer counts as unreadable, so the copy below cannot cut it
        // short.
        FILE *f = std::strlen(named) < PATH_BUFFER ? std::fopen(named, "r") : nullptr;
        if (!f)
            return configFatalError("Cannot read file \"%s\" specified by the -xf86config flag\n", named);
        std::snprintf(path, PATH_BUFFER, "%s", named);
        *out = f;
    } else if (xf86config && std::strchr(xf86config, '/')) {
        FILE *f = std::strlen(xf86config) < PATH_BUFFER ? std::fopen(xf86config, "r") : nullptr;
        if (!f)
            return configFatalError("Cannot read file \"%s\" specified by XF86CONFIG variable\n",
                                    xf86config);
        std::snprintf(path, PATH_BUFFER, "%s", xf86config);
        *out = f;
    } else {
        std::vector<std::string> tried;
        FILE *f = nullptr;
        // Once a file is open, further calls do nothing. The last entry in tried is therefore the
        // file that opened, and after a failure the list holds the paths for the message.
        auto attempt = [&](const std::string &candidate) {
            if (f || candidate.size() >= PATH_BUFFER) // a path that does not fit is not tried
                return;
            tried.push_back(candidate);
            f = std::fopen(candidate.c_str(), "r");
        };
        const char *home = root ? std::getenv("HOME") : nullptr;
        if (home)
            attempt(std::string(home) + "/XF86Config" + suffix);
        attempt(std::string("/etc/XF86Config") + suffix);
        const char *xwinhome = root ? std::getenv("XWINHOME") : nullptr;
        std::string base = xwinhome ? std::string(xwinhome) + "/lib/X11/XF86Config"
                                    : std::string("/usr/X11R6/lib/X11/XF86Config");
        // The ending goes before the host name: with ".test" and the host alpha the search tries
        // XF86Config.test.alpha, then XF86Config.test.
        base += suffix;
        char host[33] = {};
        // One byte less than the buffer is offered, so the last zero stays and a cut host name is
        // still terminated.
        gethostname(host, sizeof host - 1);
        attempt(base + "." + host);
        attempt(base);
        if (!f) {
            configErrorF("\nCould not find config file!\n");
            configErrorF("- Tried:\n");
            for (const std::string &t : tried)
                configErrorF("      %s\n", t.c_str());
            return configFatalError("No config file found!\n%s",
                                    root ? "" : "Note, the X server no longer looks for XF86Config in $HOME");
        }
        std::snprintf(path, PATH_BUFFER, "%s", tried.back().c_str());
        *out = f;
    }
    configErrorF("XF86Config: %s\n", path);
    configErrorF("%s stands for supplied, %s stands for probed/default values\n", "(**)", "(--)");
    return 0;
}

// ---------------------------------------------------------------- read

namespace {

// Writes the whole block, since a pipe may take only part of it at a time. An interrupted write is
// tried again; any other error, or a write of nothing, gives false.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The reading child: drops to the real user before it opens anything,
// sends the path and the file, and tells a whole copy (0) from a failure.
[[noreturn]] void readerChild(int fd)
{
    // The group goes first, because after setuid the process may no longer have the right to
    // change it. The effective ids are then compared, so a drop that did not take effect ends the
    // child before it opens a file.
    if (setgid(getgid()) != 0 || setuid(getuid()) != 0 || geteuid() != getuid() ||
        getegid() != getgid())
        _exit(4);
    setConfigOutput(ConfigOutput()); // the child's messages stay in the child
    char path[PATH_BUFFER];
    FILE *f = nullptr;
    if (findConfigFile(path, &f) != 0)
        _exit(1);
    // The path goes ahead of the contents as one line, which openThroughChild takes off before the
    // lexer sees the stream.
    std::string first = std::string(path) + "\n";
    if (!writeAll(fd, first.data(), first.size())) {
        configErrorF("Child error writing to pipe (%s)\n", std::strerror(errno));
        _exit(3);
    }
    char block[1024];
    for (;;) {
        size_t n = std::fread(block, 1, sizeof block, f);
        if (n > 0 && !writeAll(fd, block, n)) {
            configErrorF("Child error writing to pipe (%s)\n", std::strerror(errno));
            _exit(3);
        }
        // A short read means end of file or an error; ferror below tells them apart. The exit
        // status carries the result to childSucceeded, as the parent would otherwise see just a
        // shorter file.
        if (n < sizeof block)
            break;
    }
    if (std::ferror(f))
        _exit(2);
    close(fd);
    std::fclose(f);
    // _exit skips the exit handlers and the flushing of buffers inherited from the parent, which
    // would otherwise write the parent's pending output a second time.
    _exit(0);
}

// Opens the file through the child; the first line of the pipe is the path.
int openThroughChild(char *path, FILE **out, pid_t *child)
{
    int fds[2];
    if (pipe(fds) != 0)
        return configFatalError("Pipe failed (%s)\n", std::strerror(errno));
    pid_t pid = fork();
    if (pid < 0) {
        // The close calls may change errno, so the cause of the failed fork is kept first.
        int e = errno;
        close(fds[0]);
        close(fds[1]);
        return configFatalError("Fork failed (%s)\n", std::strerror(e));
    }
    if (pid == 0) {
        close(fds[0]);
        readerChild(fds[1]);
    }
    // The parent must give up its write end, or its reads would never meet the end of the file
    // when the child exits.
    close(fds[1]);
    *child = pid;
    // The child's id is already stored, and the stream is stored as soon as it exists. On a later
    // failure here readConfigFile can still close the stream and wait for the child.
    FILE *f = fdopen(fds[0], "r");
    if (!f) {
        close(fds[0]);
        return configFatalError("Error reading config file\n");
    }
    *out = f;
    // A child that found no file exits without writing, so the first read fails at once.
    if (!std::fgets(path, PATH_BUFFER, f))
        return configFatalError("Error reading config file\n");
    size_t n = std::strlen(path);
    // Removes the newline that the child put after the path.
    if (n > 0)
        path[n - 1] = '\0';
    return 0;
}

// Waits for the reading child; true when it sent the whole file.
bool childSucceeded(pid_t child)
{
    int status = 0;
    pid_t r;
    // waitpid is repeated when a signal interrupts it. A child killed by a signal or leaving with
    // a non-zero status counts as failed.
    do {
        r = waitpid(child, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A section's keywords up to its "EndSection", not used.
int skipSection()
{
    static const ConfigKeyword endOnly[] = {{TOKEN_ENDSECTION, "endsection"}, {-1, ""}};
    // Strings, numbers and other keywords are read and dropped. The table holds just the end
    // keyword, so the contents of the section are not checked.
    for (;;) {
        int token = nextToken(endOnly);
        if (token == TOKEN_ENDSECTION)
            return 0;
        if (token == TOKEN_EOF)
            return configFatalError("Unexpected EOF (missing EndSection?)");
    }
}

int readPointer() { return readPointerSection(xf86Config.server.mouse, TOKEN_ENDSECTION); }
// Reads no tokens. sectionLoop then meets the section's contents itself and passes over them until
// the next Section keyword.
int readNothing() { return 0; }

struct SectionEntry {
    const char *name;
    int (*parse)();
    bool serverReads; // a server reads it; otherwise it reads it to its end
};

const SectionEntry sectionNames[] = {
    {"files", readFilesSection, false},
    {"serverflags", readServerFlagsSection, false},
    {"keyboard", readKeyboardSection, false},
    {"pointer", readPointer, false},
    {"device", readDeviceSection, true},
    {"monitor", readMonitorSection, true},
    {"screen", readScreenSection, true},
    {"xinput", readNothing, false}, // its keywords are skipped by the loop
    {"module", readModuleSection, false},
};

// Reads sections until the end of the file and returns 0, or 1 at the first error. Tokens outside
// a section are passed over rather than reported.
int sectionLoop()
{
    for (;;) {
        int token = nextToken(topLevelTable);
        if (token == TOKEN_EOF)
            return 0;
        if (token != TOKEN_SECTION)
            continue;
        if (nextToken(nullptr) != TOKEN_STRING)
            return reportConfigError("section name string expected");
        const SectionEntry *entry = nullptr;
        for (const SectionEntry &e : sectionNames)
            if (NameCompare(val.str.c_str(), e.name) == 0) {
                entry = &e;
                break;
            }
        if (!entry || !entry->parse)
            return reportConfigError("not a recognized section name");
        int result;
        // With allSections set each section is parsed. Without it only the device, monitor and
        // screen sections are, and the rest are skipped unchecked, even when their contents are
        // wrong.
        if (profile.allSections || entry->serverReads)
            result = entry->parse();
        else
            result = skipSection();
        if (result != 0)
            return 1;
    }
}

// stat follows symbolic links, so a link to a directory passes too.
bool isDirectory(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The elements of a comma-separated font path whose directories hold a
// fonts.dir; elements that name no directory (font servers) stay unchecked.
std::string validateFontPath(const std::string &text)
{
    std::string result;
    int kept = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // With no further comma the rest of the text is the last element. An empty text gives one
        // empty element, which is kept and leaves the result empty.
        std::string element = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                             : comma - start);
        bool keep = true;
        if (!element.empty() && element[0] == '/') {
            // What follows a colon is an attribute and not part of the directory:
            // "/fonts/misc:unscaled" is checked as "/fonts/misc" but kept whole.
            std::string dir = element.substr(0, element.find(':'));
            if (!isDirectory(dir)) {
                configErrorF("Warning: The directory \"%s\" does not exist.\n", dir.c_str());
                configErrorF("         Entry deleted from font path.\n");
                keep = false;
            } else if (!isRegularFile(dir + "/fonts.dir")) {
                configErrorF("Warning: 'fonts.dir' not found (or not valid) in \"%s\".\n", dir.c_str());
                configErrorF("          Entry deleted from font path.\n");
                configErrorF("          (Run 'mkfontdir' on \"%s\").\n", dir.c_str());
                keep = false;
            }
        }
        if (keep) {
            // The count decides on the comma, not the length of the result, so an empty first
            // element keeps its place: ",/fonts/misc" comes out unchanged when the directory is
            // valid.
            if (kept++)
                result += ",";
            result += element;
        }
        if (comma == std::string::npos)
            return result;
        start = comma + 1;
    }
}

// Settles fontPath from the file's text or from the default already stored there by the reset.
// Returns 1 when no usable element remains.
int checkFontPath()
{
    ParsedConfig &c = xf86Config;
    if (c.fontPathGiven) {
        std::string valid = validateFontPath(c.fontPathText);
        // An entirely invalid path leaves fontPath untouched, so the default takes its place.
        if (!valid.empty())
            c.fontPath = valid;
        else
            configErrorF("Warning: FontPath is completely invalid.  Using compiled-in default.\n");
        c.fontPathText.clear();
    } else {
        configErrorF("Warning: No FontPath specified, using compiled-in default.\n");
    }
    // This pass is what checks the default path. A path from the file has been through it once
    // already and normally comes out the same.
    c.fontPath = validateFontPath(c.fontPath.value_or(""));
    if (c.fontPath->empty())
        return configFatalError("No valid FontPath could be found\n");
    configErrorF("%s FontPath set to \"%s\"\n", c.fontPathGiven ? "(**)" : "(--)", c.fontPath->c_str());
    return 0;
}

// Checks what only the finished file can show. readConfigFile runs it just for profiles that read
// all sections, since the others skip the keyboard and pointer sections and would fail here.
int closingChecks()
{
    if (checkFontPath())
        return 1;
    const ServerConfig &s = xf86Config.server;
    if (s.keyboardProtocol == KEYBOARD_NONE)
        return configFatalError("You must specify a keyboard in XF86Config");
    // The mouse pointer is not null here: readConfigFile sets it before the section loop starts.
    if (!s.mouse->protocolGiven)
        return configFatalError("You must specify a mouse in XF86Config");
    if (!xf86Config.graphicsConfigured) {
        configErrorF("\nYou must provide a \"Screen\" section in XF86Config for at\n");
        configErrorF("least one of the following graphics drivers: ");
        for (int i = 0; i < SCREEN_COUNT; ++i)
            configErrorF("%s%s", i ? ", " : "", tokenToString(driverTable, screenDrivers[i]));
        configErrorF("\n");
        return configFatalError("No configured graphics devices");
    }
    return 0;
}

} // namespace

// Reads the file once and returns 0 or 1. After a failure xf86Config may be partly filled, and the
// failed hook has been called.
int readConfigFile()
{
    ParsedConfig &c = xf86Config;
    releaseMonitorsAndDevices();
    c.fontPathGiven = false;
    c.graphicsConfigured = false;
    // Screens are numbered from here in the order they are read, -100, then -99, until a line in
    // the section gives another number.
    c.nextScreenNumber = -100;
    // Messages ask the lexer about a read failure, so it is started empty before the file search
    // can report anything.
    lexerBegin(nullptr, "");

    char path[PATH_BUFFER] = {};
    FILE *stream = nullptr;
    pid_t child = -1;
    int result;
    // Root opens the file in this process. For other users the child opens it with their own
    // rights, even when this process has more.
    if (getuid() == 0)
        result = profile.findFile(path, &stream);
    else
        result = openThroughChild(path, &stream, &child);

    if (result == 0) {
        lexerBegin(stream, path);
        c.server.keyboardProtocol = KEYBOARD_NONE;
        c.server.noTrapSignals = false;
        // mouseRecord owns the record and server.mouse only points to it. The pointer is renewed
        // straight after, because this assignment destroys the record it pointed to before.
        c.mouseRecord = std::make_unique<MouseConfig>();
        c.server.mouse = c.mouseRecord.get();
        result = sectionLoop();
        // The section loop may see a failed read as a plain end of file and return 0, so the lexer
        // is asked as well.
        if (lexerReadFailed())
            result = 1;
        lexerEnd();
    }
    // The stream is closed before the wait. A child still writing after a parse error then finds
    // the pipe broken and ends, instead of blocking on a full pipe while the parent waits for it.
    if (stream)
        std::fclose(stream);
    c.modulePathText.clear();
    // The wait comes before the test of result, so the child is collected even after a parse
    // error. The message is given only when nothing else has failed.
    if (child > 0 && !childSucceeded(child) && result == 0)
        result = configFatalError("Error reading config file\n");
    // This runs before the text of the font path is cleared, because checkFontPath still needs it.
    if (result == 0 && profile.allSections)
        result = closingChecks();
    if (result != 0) {
        c.fontPathText.clear();
        return fail();
    }
    return 0;
}

} // namespace kxconfig
