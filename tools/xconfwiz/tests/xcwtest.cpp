/*
 * Gives tests a private X11R6 tree, runs programs in the foreground or background, and watches and
 * drives their windows through Xlib and XTEST. A test fills an Installation and hands its root to
 * runUnder, or starts a BackgroundRun and reads its output while it looks at the display. The
 * waitFor functions poll every 0.1 s for a bounded number of tries and report a timeout as None or
 * false. Those that look at windows swap the process-wide X error handler while they run, so a
 * window that vanishes between two requests does not end the test.
 */
#include "xcwtest.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace xcwtest {

const char *const program = KX_XCONFWIZ;
const char *const x11r6Run = KX_SOURCE_DIR "/tools/xconfwiz/x11r6-run";
const char *const builtX11R6 = KX_BUILD_DIR "/X11R6";

namespace {

void writeFile(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file on
    // return. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

void pause(long milliseconds)
{
    // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500000000 ns.
    struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

} // namespace

Installation::Installation()
{
    namespace fs = std::filesystem;
    chmod(root().c_str(), 0755);
    // Made before the copies below, which need their parent directories to exist.
    scratch_.dir("lib/X11/xconfwiz");
    // Without the recursive option only the files directly in tcllib would be copied. A missing
    // source throws, so a test cannot start on half an installation.
    fs::copy(std::string(builtX11R6) + "/lib/X11/xconfwiz/tcllib", library() + "/tcllib", fs::copy_options::recursive);
    fs::copy(std::string(builtX11R6) + "/lib/X11/xconfwiz/xserver.tcl", library() + "/xserver.tcl");
    kxtest::copyFile(std::string(builtX11R6) + "/lib/X11/Cards", root() + "/lib/X11/Cards");
}

void Installation::cards(const std::string &text) const { writeFile(root() + "/lib/X11/Cards", text); }

void Installation::script(const std::string &name, const std::string &text) const
{
    // The name may hold subdirectories, which are made here because opening a file for writing
    // does not make them.
    std::filesystem::create_directories(std::filesystem::path(library() + "/" + name).parent_path());
    writeFile(library() + "/" + name, text);
}

void Installation::server(const std::string &name) const
{
    scratch_.dir("bin");
    writeFile(root() + "/bin/" + name, "");
}

kxtest::ChildRun runUnder(const std::string &root, const std::string &commandLine)
{
    // The command line goes between single quotes, so it must not hold one itself. The root is not
    // quoted and must be free of blanks.
    return kxtest::runProgram(std::string(x11r6Run) + " " + root + " /bin/sh -c '" + commandLine + "'");
}

BackgroundRun::BackgroundRun(const std::string &commandLine)
{
    // A writable array, as mkstemp puts the real name in place of the X's.
    char name[] = "/tmp/xcwtest-err-XXXXXX";
    int err = mkstemp(name);
    if (err < 0)
        throw std::runtime_error("mkstemp");
    errorFile_ = name;
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    fflush(stdout);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        // A group of its own: what the program starts goes with it.
        setpgid(0, 0);
        dup2(out[1], 1);
        dup2(err, 2);
        close(out[0]);
        execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char *>(nullptr));
        // Reached only when exec fails. _exit leaves the exit handlers and stdio buffers inherited
        // from the parent alone.
        _exit(127);
    }
    // The parent must give up its copy of the write end, or read would never see the end of the
    // output and readLine would hang.
    close(out[1]);
    close(err);
    out_ = out[0];
}

BackgroundRun::~BackgroundRun()
{
    // -2 stands for not waited for yet. The test for a pid above 1 matters because kill(-1) would
    // signal every process it may reach.
    if (status_ == -2 && pid_ > 1) {
        // The negative number addresses the group the child made for itself, so programs started
        // by the shell end too. The wait that follows reaps the shell.
        kill(-pid_, SIGKILL);
        wait();
    }
    if (out_ >= 0)
        close(out_);
    unlink(errorFile_.c_str());
}

bool BackgroundRun::readLine(std::string &line)
{
    for (;;) {
        // One read may bring several lines or part of one, so the remainder stays in buffered_
        // between calls: the chunks "a\nb" and "c\n" give the lines "a" and "bc".
        size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return true;
        }
        char chunk[256];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            // A last line without a newline is still handed out. The next call finds the buffer
            // empty and returns false.
            line = buffered_;
            buffered_.clear();
            return !line.empty();
        }
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

std::string BackgroundRun::rest()
{
    // Blocks until every process holding the write end has closed it. Each line gets a newline,
    // even a last one that had none.
    std::string all, line;
    while (readLine(line))
        all += line + "\n";
    return all;
}

int BackgroundRun::wait()
{
    // A child can be reaped only once, so the first result is kept for later calls. Long output
    // should be read before waiting, since a program stuck on a full pipe never exits.
    if (status_ != -2)
        return status_;
    int status;
    if (waitpid(pid_, &status, 0) != pid_)
        return status_ = -1;
    return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundRun::errors() const { return kxtest::fileText(errorFile_); }

std::string fixtureDisplay()
{
    const char *dir = getenv("KX_XSERVER_DIR");
    if (!dir)
        return "";
    std::string text = kxtest::fileText(std::string(dir) + "/display");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

namespace {

std::string windowTitle(Display *display, Window window)
{
    char *name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

// Xlib's default handler prints the error and exits the process; the value returned here is
// ignored.
int ignoreXErrors(Display *, XErrorEvent *) { return 0; }

// Windows come and go while they are looked at: errors about windows that
// have just gone are no failure.
class IgnoringXErrors {
public:
    IgnoringXErrors() : previous_(XSetErrorHandler(ignoreXErrors)) {}
    // The requests made by the waits all need a reply, so their errors have been handled before
    // the old handler returns.
    ~IgnoringXErrors() { XSetErrorHandler(previous_); }

private:
    XErrorHandler previous_;
};

} // namespace

Window waitForWindow(Display *display, const std::string &title)
{
    IgnoringXErrors ignoring;
    for (int tries = 0; tries < 600; tries++) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = None;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found == None; i++) {
                XWindowAttributes a;
                // The title alone is not enough: it may be set before the window is mapped, and
                // keys or screenshots need a viewable one.
                if (windowTitle(display, children[i]) == title && XGetWindowAttributes(display, children[i], &a) &&
                    a.map_state == IsViewable)
                    found = children[i];
            }
            if (children)
                XFree(children);
        }
        if (found != None)
            return found;
        pause(100);
    }
    return None;
}

bool waitForFocus(Display *display, Window window)
{
    IgnoringXErrors ignoring;
    for (int tries = 0; tries < 600; tries++) {
        Window focus;
        int revert;
        // The answer may be None or PointerRoot, which are special values and no windows to walk
        // up from.
        XGetInputFocus(display, &focus, &revert);
        // The focus window, or one of its ancestors, is the window.
        while (focus != None && focus != PointerRoot) {
            if (focus == window)
                return true;
            Window root, parent, *children = nullptr;
            unsigned count;
            if (!XQueryTree(display, focus, &root, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            // Stops below the root. If the focus is in an entry inside the window, the walk goes
            // from the entry through its parents to the window.
            focus = parent == root ? None : parent;
        }
        pause(100);
    }
    return false;
}

bool waitForWindowGone(Display *display, Window window, int tries)
{
    IgnoringXErrors ignoring;
    for (int i = 0; i < tries; i++) {
        XWindowAttributes a;
        // A destroyed window makes the query fail and an unmapped one is not viewable; both count
        // as gone.
        if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable)
            return true;
        pause(100);
    }
    return false;
}

bool waitForServerGone(const std::string &pid, const std::string &display)
{
    // The display must be a colon and a number: ":7" gives /tmp/.X11-unix/X7.
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int tries = 0; tries < 600; tries++) {
        std::string state = kxtest::fileText("/proc/" + pid + "/stat");
        // In the stat line the state letter follows the command name in parentheses, so a zombie
        // shows as ") Z ".
        bool ended = state.empty() || state.find(") Z ") != std::string::npos;
        if (ended && access(socket.c_str(), F_OK) != 0)
            return true;
        pause(100);
    }
    return false;
}

std::string windowClass(Display *display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return "";
    std::string both = std::string(hint.res_name) + " " + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return both;
}

bool screenshot(Display *display, Window window, const std::string &path)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a))
        return false;
    // The window must be viewable and wholly on the screen, otherwise the server answers with
    // BadMatch, which goes to whatever error handler is installed.
    XImage *image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            // The shifts fit a visual with eight bits a colour and red on top: pixel 0xff8040
            // gives the bytes 255, 128, 64.
            rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
            rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
            rgb.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
        }
    XDestroyImage(image);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(a.width);
    png.height = static_cast<png_uint_32>(a.height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed, as the loop above left them.
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

void typeClosingKey(Display *display, Window window, const char *keysym)
{
    // A key typed the moment the program has mapped its window and taken
    // the focus is now and then not seen; the window shows whether it was.
    for (int attempt = 0; attempt < 5; attempt++) {
        typeKey(display, window, keysym);
        // Each attempt waits up to 5 s, so all five take about 25 s. Nothing tells the caller
        // whether the window closed; it has to check.
        if (waitForWindowGone(display, window, 50))
            return;
    }
}

void typeKey(Display *display, Window window, const char *keysym)
{
    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);
    int x, y;
    Window child;
    // XTEST moves the pointer in root coordinates, so the window's centre is translated first.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), a.width / 2, a.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    // The key is pressed without modifiers, so a keysym from a shifted level would arrive as the
    // key's unshifted one.
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Sends the events and waits until the server has processed them. The release above keeps the
    // key from staying down and repeating.
    XSync(display, False);
}

std::string outputDir()
{
    std::string dir = KX_BUILD_DIR "/tests/xconfwiz/out";
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace xcwtest
