// The virtual consoles of the simulated PC. Each console device the program
// opens (/dev/console, /dev/tty0, /dev/ttyN) is the slave side of a
// pseudo-terminal whose master the simulation keeps: what the program
// writes there is collected, and the console ioctls on it are answered as
// the kernel's VT driver answers them. The description line:
//
//   console [active=N] [free=N|none] [owner=UID] [font=FILE] [font-height=H]
//           [font-glyphs=256|512] [gio-font=yes|enotty] [dev-console=yes|missing] [open-fails=N]
//           [getstate=ok|fail] [wait-eintr=K] [wait=ok|error]
//
// active: the VT shown (1); free: the first free VT (active + 1), or none;
// owner: the owner of every /dev/ttyN (the real user); font: 8192 bytes of
// 256 glyphs of 32 rows (else a pattern) with font-height rows used (16);
// font-glyphs=512: the font has 512 glyphs (the first 256 as given), more
// than a request for 256 can take (ENOSPC);
// gio-font=enotty: GIO_FONT and PIO_FONT fail with ENOTTY as on current
// kernels (KDFONTOP is served either way); dev-console=missing: /dev/console
// cannot be opened; open-fails: opening that VT fails (ENXIO); getstate=fail:
// VT_GETSTATE fails (EIO); wait-eintr: the first K VT_WAITACTIVE calls fail
// with EINTR; wait=error: VT_WAITACTIVE fails with EIO.
//
// VT switching follows the kernel: VT_SETMODE sets a VT's mode, which
// VT_GETMODE answers, and drops a switch that waited for its release. A switch away from a VT_PROCESS VT (VT_ACTIVATE or a
// switch key) sends its release signal to the process that set the mode
// and waits: VT_RELDISP 1 on that VT completes it, VT_RELDISP 0 refuses
// it. A switch onto a VT_PROCESS VT sends its acquire signal, which the
// process acknowledges with VT_RELDISP VT_ACKACQ. A process that is gone
// cannot be asked: its VT returns to VT_AUTO and the switch goes ahead.
#include "kxsim/console.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace kxsim {

namespace {

Console *currentConsole = nullptr;

constexpr int kTty0 = 0;
constexpr int kConsoleDevice = Console::kMaxVt + 1;
constexpr int kFirstHelperFd = 100; // the masters stay out of the program's way

template <typename F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

int realFstat64(int fd, struct stat64 *st)
{
    static auto fn = next<int (*)(int, struct stat64 *)>("fstat64");
    return fn(fd, st);
}

std::string terminalName(int terminal)
{
    if (terminal == kConsoleDevice)
        return "console";
    return "tty" + std::to_string(terminal);
}

// The height the old kernels guessed for a font set without one: the
// lowest row that is not blank in some glyph.
int guessHeight(const uint8_t *data)
{
    for (int h = Console::kGlyphBytes; h > 0; --h)
        for (int c = 0; c < Console::kGlyphs; ++c)
            if (data[c * Console::kGlyphBytes + h - 1])
                return h;
    return 0;
}

uint32_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

bool failWith(int error, int *result)
{
    errno = error;
    *result = -1;
    return true;
}

bool succeed(int *result)
{
    *result = 0;
    return true;
}

} // namespace

Console *Console::current() { return currentConsole; }

Console::Console(const DeviceSpec &spec) : Device(spec.text("name", "console")), vts_(kMaxVt + 2)
{
    owner_ = getuid();
    initialActive_ = static_cast<int>(spec.number("active", 1));
    if (initialActive_ < 1 || initialActive_ > kMaxVt)
        spec.fail("active must be a VT from 1 to 63");
    std::string freeVt = spec.text("free", std::to_string(initialActive_ + 1));
    if (freeVt == "none") {
        firstFree_ = 0;
    } else {
        uint64_t n;
        if (!parseNumber(freeVt, n) || n < 1 || n > kMaxVt)
            spec.fail("free must be a VT from 1 to 63 or none");
        firstFree_ = static_cast<int>(n);
    }
    if (spec.has("owner"))
        owner_ = static_cast<uid_t>(spec.number("owner"));
    initialFontHeight_ = static_cast<int>(spec.number("font-height", 16));
    if (initialFontHeight_ < 1 || initialFontHeight_ > kGlyphBytes)
        spec.fail("font-height must be from 1 to 32");
    initialFontGlyphs_ = static_cast<int>(spec.number("font-glyphs", kGlyphs));
    if (initialFontGlyphs_ != kGlyphs && initialFontGlyphs_ != 2 * kGlyphs)
        spec.fail("font-glyphs must be 256 or 512");
    if (spec.has("font")) {
        std::ifstream file(spec.text("font"), std::ios::binary);
        if (!file)
            spec.fail("cannot read " + spec.text("font"));
        initialFont_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (initialFont_.size() != kFontBytes)
            spec.fail("a font file holds 8192 bytes: 256 glyphs of 32 rows");
        for (int c = 0; c < kGlyphs; ++c)
            for (int r = initialFontHeight_; r < kGlyphBytes; ++r)
                initialFont_[c * kGlyphBytes + r] = 0;
    } else {
        initialFont_ = patternFont(initialFontHeight_);
    }
    auto choice = [&spec](const char *key, const char *normal, const char *other) {
        std::string v = spec.text(key, normal);
        if (v != normal && v != other)
            spec.fail(std::string(key) + " takes " + normal + " or " + other);
        return v == other;
    };
    oldFontIoctls_ = !choice("gio-font", "yes", "enotty");
    consoleMissing_ = choice("dev-console", "yes", "missing");
    getStateFails_ = choice("getstate", "ok", "fail");
    waitFails_ = choice("wait", "ok", "error");
    openFails_ = static_cast<int>(spec.number("open-fails", 0));
    waitInterrupts_ = static_cast<int>(spec.number("wait-eintr", 0));
}

Console::~Console()
{
    for (Terminal &t : vts_)
        if (t.master >= 0)
            close(t.master);
    if (currentConsole == this)
        currentConsole = nullptr;
}

void Console::attach(Machine &) { currentConsole = this; }

void Console::reset()
{
    active_ = initialActive_;
    waitInterruptsLeft_ = waitInterrupts_;
    font_ = initialFont_;
    fontHeight_ = initialFontHeight_;
    fontGlyphs_ = initialFontGlyphs_;
    events_.clear();
    for (Terminal &t : vts_) {
        drain(t);
        t.output.clear();
        t.opens = 0;
        t.mode = Text;
        t.vtMode = {VT_AUTO, 0, 0, 0, 0};
        t.controller = 0;
        t.pendingVt = 0;
    }
}

std::vector<uint8_t> Console::patternFont(int height)
{
    std::vector<uint8_t> font(kFontBytes, 0);
    for (int c = 1; c < kGlyphs; ++c)
        for (int r = 0; r < height; ++r)
            font[c * kGlyphBytes + r] = static_cast<uint8_t>(c == 0xDB ? 0xFF : (c * 37 + r * 11 + 1));
    return font;
}

void Console::setFont(const std::vector<uint8_t> &glyphs, int height)
{
    font_ = glyphs;
    font_.resize(kFontBytes);
    fontHeight_ = height;
    fontGlyphs_ = kGlyphs;
}

std::string Console::output(int vt)
{
    drain(vts_[vt]);
    return vts_[vt].output;
}

void Console::event(const char *format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    events_.push_back(text);
}

// --- the terminals ---

int Console::terminalOfPath(const char *path)
{
    if (!path)
        return -1;
    if (strcmp(path, "/dev/console") == 0)
        return kConsoleDevice;
    if (strncmp(path, "/dev/tty", 8) != 0 || path[8] < '0' || path[8] > '9')
        return -1;
    char *end;
    long n = strtol(path + 8, &end, 10);
    if (*end || n > kMaxVt || (path[8] == '0' && path[9]))
        return -1;
    return static_cast<int>(n);
}

int Console::terminalOf(int fd)
{
    struct stat64 st;
    if (fd < 0 || realFstat64(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    for (size_t i = 0; i < vts_.size(); ++i)
        if (vts_[i].master >= 0 && vts_[i].slaveRdev == st.st_rdev)
            return static_cast<int>(i);
    return -1;
}

bool Console::makePty(Terminal &t)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return false;
    const char *name = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
    struct stat64 st;
    if (!name || stat64(name, &st) != 0) {
        close(master);
        return false;
    }
    int high = fcntl(master, F_DUPFD_CLOEXEC, kFirstHelperFd);
    close(master);
    if (high < 0)
        return false;
    fcntl(high, F_SETFL, fcntl(high, F_GETFL) | O_NONBLOCK);
    t.master = high;
    t.slavePath = name;
    t.slaveRdev = st.st_rdev;
    return true;
}

void Console::drain(Terminal &t)
{
    if (t.master < 0)
        return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(t.master, buffer, sizeof buffer)) > 0)
        t.output.append(buffer, static_cast<size_t>(n));
}

void Console::drainAll()
{
    for (Terminal &t : vts_)
        drain(t);
}

int Console::openTerminal(int terminal, int flags)
{
    Terminal &t = vts_[terminal];
    if (t.master < 0 && !makePty(t)) {
        fail("cannot create a pseudo-terminal for /dev/%s", terminalName(terminal).c_str());
        errno = EIO;
        return -1;
    }
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, t.slavePath.c_str(), flags | O_LARGEFILE, 0));
    if (fd >= 0)
        ++t.opens;
    return fd;
}

bool Console::serveOpen(const char *path, int flags, int *result)
{
    int terminal = terminalOfPath(path);
    if (terminal < 0)
        return false;
    drainAll();
    event("open %s", path);
    if ((terminal == kConsoleDevice && consoleMissing_) || (openFails_ && terminal == openFails_)) {
        *result = -1;
        errno = terminal == kConsoleDevice ? ENOENT : ENXIO;
        return true;
    }
    *result = openTerminal(terminal, flags);
    return true;
}

int Console::targetVt(int terminal) const
{
    return (terminal == kTty0 || terminal == kConsoleDevice) ? active_ : terminal;
}

uint32_t Console::stateBits() const
{
    uint32_t bits = 1; // tty0 is always in use
    for (int vt = 1; vt <= kMaxVt && vt < 16; ++vt) {
        bool inUse = vt == active_ || vts_[vt].opens > 0 || (firstFree_ ? vt < firstFree_ : true);
        if (inUse)
            bits |= 1u << vt;
    }
    return bits;
}

void Console::describe(int terminal, struct stat64 &st) const
{
    memset(&st, 0, sizeof st);
    st.st_mode = S_IFCHR | (terminal == kConsoleDevice ? 0600 : 0620);
    st.st_rdev = terminal == kConsoleDevice ? makedev(5, 1) : makedev(4, terminal);
    st.st_uid = terminal == kConsoleDevice ? 0 : owner_;
    st.st_gid = 5; // tty
    st.st_nlink = 1;
}

void Console::describe(int terminal, struct stat &st) const
{
    struct stat64 wide;
    describe(terminal, wide);
    memset(&st, 0, sizeof st);
    st.st_mode = wide.st_mode;
    st.st_rdev = wide.st_rdev;
    st.st_uid = wide.st_uid;
    st.st_gid = wide.st_gid;
    st.st_nlink = wide.st_nlink;
}

// --- switching ---

// A VT_PROCESS VT is asked before it is left; any other switch is done at
// once.
bool Console::activate(int vt, int *result)
{
    if (vt < 1 || vt > kMaxVt)
        return failWith(ENXIO, result);
    Terminal &shown = vts_[active_];
    if (vt != active_ && shown.vtMode.mode == VT_PROCESS) {
        shown.pendingVt = vt;
        event("release signal %d to tty%d", shown.vtMode.relsig, active_);
        if (kill(shown.controller, shown.vtMode.relsig) == 0)
            return succeed(result);
        shown.vtMode = {VT_AUTO, 0, 0, 0, 0};
        shown.pendingVt = 0;
    }
    if (vt != active_)
        completeSwitch(vt);
    return succeed(result);
}

// A switch that involves a VT_PROCESS VT is logged; between automatic VTs
// the VT_ACTIVATE says it all.
void Console::completeSwitch(int vt)
{
    Terminal &shown = vts_[vt];
    if (vts_[active_].vtMode.mode == VT_PROCESS || shown.vtMode.mode == VT_PROCESS)
        event("switch tty%d -> tty%d", active_, vt);
    vts_[active_].pendingVt = 0;
    active_ = vt;
    if (shown.vtMode.mode != VT_PROCESS)
        return;
    event("acquire signal %d to tty%d", shown.vtMode.acqsig, vt);
    if (kill(shown.controller, shown.vtMode.acqsig) != 0)
        shown.vtMode = {VT_AUTO, 0, 0, 0, 0};
}

void Console::requestSwitch(int vt)
{
    event("switch key tty%d", vt);
    int result;
    activate(vt, &result);
}

bool Console::setVtMode(int terminal, const struct vt_mode *m, int *result)
{
    int vt = targetVt(terminal);
    bool known = m->mode == VT_AUTO || m->mode == VT_PROCESS;
    bool signalsValid = m->relsig >= 0 && m->relsig < NSIG && m->acqsig >= 0 && m->acqsig < NSIG;
    if (m->mode == VT_PROCESS)
        event("VT_SETMODE tty%d process release %d acquire %d%s", vt, m->relsig, m->acqsig,
              signalsValid ? "" : " refused");
    else
        event("VT_SETMODE tty%d %s", vt, known ? "auto" : "? refused");
    if (!known || !signalsValid)
        return failWith(EINVAL, result);
    // As the kernel: the caller becomes the VT's process, and a switch
    // that waited for a release no longer does.
    Terminal &t = vts_[vt];
    t.vtMode = *m;
    t.vtMode.frsig = 0;
    t.controller = getpid();
    t.pendingVt = 0;
    return succeed(result);
}

// VT_RELDISP on a VT_PROCESS VT: with a switch waiting, 0 refuses it and
// anything else completes it; without one only VT_ACKACQ is taken.
bool Console::releaseDisplay(int terminal, long how, int *result)
{
    int vt = targetVt(terminal);
    Terminal &t = vts_[vt];
    const char *what = how == VT_ACKACQ ? "ackacq" : how == 0 ? "0" : "1";
    bool refused = t.vtMode.mode != VT_PROCESS || (t.pendingVt == 0 && how != VT_ACKACQ);
    event("VT_RELDISP tty%d %s%s", vt, what, refused ? " refused" : "");
    if (refused)
        return failWith(EINVAL, result);
    if (t.pendingVt) {
        int target = t.pendingVt;
        t.pendingVt = 0;
        if (how != 0)
            completeSwitch(target);
    }
    return succeed(result);
}

// --- fonts ---

bool Console::fontGet(uint8_t *data, unsigned width, unsigned height, unsigned charcount, unsigned *outHeight)
{
    if (width < 8 || height < static_cast<unsigned>(fontHeight_) || charcount < static_cast<unsigned>(fontGlyphs_)) {
        errno = ENOSPC;
        return false;
    }
    if (data)
        memcpy(data, font_.data(), kFontBytes);
    if (outHeight)
        *outHeight = static_cast<unsigned>(fontHeight_);
    return true;
}

bool Console::fontSet(const uint8_t *data, unsigned width, unsigned height, unsigned charcount)
{
    if (!data || width != 8 || charcount != kGlyphs || height > kGlyphBytes) {
        errno = EINVAL;
        return false;
    }
    if (height == 0)
        height = static_cast<unsigned>(guessHeight(data));
    if (height == 0) {
        errno = EINVAL;
        return false;
    }
    for (int c = 0; c < kGlyphs; ++c)
        for (int r = 0; r < kGlyphBytes; ++r)
            font_[c * kGlyphBytes + r] = r < static_cast<int>(height) ? data[c * kGlyphBytes + r] : 0;
    fontHeight_ = static_cast<int>(height);
    fontGlyphs_ = kGlyphs;
    return true;
}

// --- the ioctls ---

bool Console::serveIoctl(int fd, unsigned long request, void *argument, int *result)
{
    int terminal = terminalOf(fd);
    if (terminal < 0)
        return false;
    drainAll();
    std::string on = terminalName(terminal);
    long value = reinterpret_cast<long>(argument);
    switch (request) {
    case VT_GETMODE: {
        event("VT_GETMODE %s", on.c_str());
        *static_cast<struct vt_mode *>(argument) = vts_[targetVt(terminal)].vtMode;
        return succeed(result);
    }
    case VT_SETMODE:
        return setVtMode(terminal, static_cast<const struct vt_mode *>(argument), result);
    case VT_RELDISP:
        return releaseDisplay(terminal, value, result);
    case VT_OPENQRY:
        event("VT_OPENQRY %s -> %d", on.c_str(), firstFree_ ? firstFree_ : -1);
        *static_cast<int *>(argument) = firstFree_ ? firstFree_ : -1;
        return succeed(result);
    case VT_GETSTATE: {
        event("VT_GETSTATE %s%s", on.c_str(), getStateFails_ ? " fails" : "");
        if (getStateFails_)
            return failWith(EIO, result);
        auto *s = static_cast<struct vt_stat *>(argument);
        s->v_active = static_cast<unsigned short>(active_);
        s->v_signal = 0;
        s->v_state = static_cast<unsigned short>(stateBits());
        return succeed(result);
    }
    case VT_ACTIVATE:
        event("VT_ACTIVATE %ld", value);
        return activate(static_cast<int>(value), result);
    case VT_WAITACTIVE:
        if (waitFails_) {
            event("VT_WAITACTIVE %ld fails", value);
            return failWith(EIO, result);
        }
        if (waitInterruptsLeft_ > 0) {
            --waitInterruptsLeft_;
            event("VT_WAITACTIVE %ld interrupted", value);
            return failWith(EINTR, result);
        }
        event("VT_WAITACTIVE %ld", value);
        if (value != active_) {
            fail("VT_WAITACTIVE %ld while VT %d is shown and no switch is on its way: it would wait forever", value,
                 active_);
            return failWith(EINVAL, result);
        }
        return succeed(result);
    case KDSETMODE:
        event("KDSETMODE tty%d %s", targetVt(terminal), value == KD_GRAPHICS ? "graphics" : value == KD_TEXT ? "text" : "?");
        if (value != KD_TEXT && value != KD_GRAPHICS)
            return failWith(EINVAL, result);
        vts_[targetVt(terminal)].mode = static_cast<int>(value);
        return succeed(result);
    case KDGETMODE:
        *static_cast<unsigned *>(argument) = static_cast<unsigned>(vts_[targetVt(terminal)].mode);
        return succeed(result);
    case GIO_FONT:
    case PIO_FONT: {
        bool get = request == GIO_FONT;
        event("%s tty%d%s", get ? "GIO_FONT" : "PIO_FONT", targetVt(terminal), oldFontIoctls_ ? "" : " ENOTTY");
        if (!oldFontIoctls_)
            return failWith(ENOTTY, result);
        auto *data = static_cast<uint8_t *>(argument);
        bool ok = get ? fontGet(data, 8, kGlyphBytes, kGlyphs, nullptr) : fontSet(data, 8, 0, kGlyphs);
        return ok ? succeed(result) : failWith(errno, result);
    }
    case KDFONTOP: {
        auto *op = static_cast<struct console_font_op *>(argument);
        if (op->op == KD_FONT_OP_GET) {
            event("KDFONTOP get tty%d %ux%u %u", targetVt(terminal), op->width, op->height, op->charcount);
            unsigned height;
            if (!fontGet(op->data, op->width, op->height, op->charcount, &height))
                return failWith(errno, result);
            op->width = 8;
            op->height = height;
            op->charcount = kGlyphs;
            return succeed(result);
        }
        if (op->op == KD_FONT_OP_SET) {
            event("KDFONTOP set tty%d %ux%u %u", targetVt(terminal), op->width, op->height, op->charcount);
            return fontSet(op->data, op->width, op->height, op->charcount) ? succeed(result) : failWith(errno, result);
        }
        event("KDFONTOP op %u", op->op);
        return failWith(EINVAL, result);
    }
    default:
        return false; // terminal ioctls go on to the pseudo-terminal
    }
}

void Console::dumpState(FILE *out) const
{
    auto *self = const_cast<Console *>(this);
    self->drainAll();
    fprintf(out, "active %d\n", active_);
    fprintf(out, "font-glyphs %d\n", fontGlyphs_);
    fprintf(out, "font-height %d\n", fontHeight_);
    fprintf(out, "font-fnv %08x\n", fnv1a(font_));
    for (size_t i = 0; i < vts_.size(); ++i) {
        const Terminal &t = vts_[i];
        if (t.opens == 0 && t.mode == Text && t.output.empty())
            continue;
        fprintf(out, "%s mode %s opens %d output ", terminalName(static_cast<int>(i)).c_str(),
                t.mode == Graphics ? "graphics" : "text", t.opens);
        for (unsigned char c : t.output)
            fprintf(out, "%02x", c);
        fprintf(out, "\n");
    }
    for (size_t i = 0; i < vts_.size(); ++i)
        if (vts_[i].vtMode.mode == VT_PROCESS)
            fprintf(out, "%s vt-mode process release %d acquire %d pending %d\n",
                    terminalName(static_cast<int>(i)).c_str(), vts_[i].vtMode.relsig, vts_[i].vtMode.acqsig,
                    vts_[i].pendingVt);
    for (const std::string &e : events_)
        fprintf(out, "event %s\n", e.c_str());
}

static std::unique_ptr<Device> makeConsole(const DeviceSpec &spec) { return std::make_unique<Console>(spec); }

KXSIM_DEVICE_TYPE("console", makeConsole);

// --- the interception ---

static bool openHook(const char *path, int flags, int *result)
{
    Console *c = Console::current();
    return c && c->serveOpen(path, flags, result);
}

static bool ioctlHook(int fd, unsigned long request, void *argument, int *result)
{
    Console *c = Console::current();
    return c && c->serveIoctl(fd, request, argument, result);
}

namespace {
struct HookRegistration {
    HookRegistration()
    {
        addOpenHook(openHook);
        addIoctlHook(ioctlHook);
    }
} hookRegistration;

} // namespace

} // namespace kxsim

namespace kxsim {

// fstat and fstat64 of a descriptor of a simulated console describe it as
// the console device it stands for.
template <typename Stat> int describeConsoleFd(int result, int fd, Stat &st)
{
    Console *c = Console::current();
    if (result == 0 && c) {
        int terminal = c->terminalOf(fd);
        if (terminal >= 0)
            c->describe(terminal, st);
    }
    return result;
}

// stat and stat64 of a console path describe the simulated device; other
// paths go to the C library.
template <typename Stat> int statConsolePath(int (*real)(const char *, Stat *), const char *path, Stat *st)
{
    Console *c = Console::current();
    int terminal = c ? Console::terminalOfPath(path) : -1;
    if (terminal >= 0) {
        c->describe(terminal, *st);
        return 0;
    }
    return real(path, st);
}

} // namespace kxsim

using kxsim::Console;

extern "C" {

int fstat64(int fd, struct stat64 *st)
{
    static auto real = kxsim::next<int (*)(int, struct stat64 *)>("fstat64");
    return kxsim::describeConsoleFd(real(fd, st), fd, *st);
}

int fstat(int fd, struct stat *st)
{
    static auto real = kxsim::next<int (*)(int, struct stat *)>("fstat");
    return kxsim::describeConsoleFd(real(fd, st), fd, *st);
}

int stat64(const char *path, struct stat64 *st)
{
    static auto real = kxsim::next<int (*)(const char *, struct stat64 *)>("stat64");
    return kxsim::statConsolePath(real, path, st);
}

int stat(const char *path, struct stat *st)
{
    static auto real = kxsim::next<int (*)(const char *, struct stat *)>("stat");
    return kxsim::statConsolePath(real, path, st);
}

} // extern "C"
