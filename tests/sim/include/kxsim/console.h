// The virtual consoles of the simulated PC (device type "console"): the
// console device behind /dev/console, /dev/tty0 (the VT shown now) and the
// VTs /dev/tty1 to /dev/tty63. Each one the program opens is a
// pseudo-terminal, so reading, writing, duplicating and terminal settings
// behave as on a terminal; the VT and keyboard ioctls on it are answered
// here and what they set is kept for the test. stat and fstat report these
// descriptors and paths as the kernel reports virtual consoles.
#ifndef KXSIM_CONSOLE_H
#define KXSIM_CONSOLE_H

#include <linux/vt.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "kxsim/machine.h"

namespace kxsim {

class Console : public Device {
public:
    enum { kMaxVt = 63, kGlyphs = 256, kGlyphBytes = 32, kFontBytes = kGlyphs * kGlyphBytes };
    enum Mode { Text = 0, Graphics = 1 }; // KD_TEXT, KD_GRAPHICS

    explicit Console(const DeviceSpec &spec);
    ~Console() override;
    void attach(Machine &machine) override;
    void reset() override;
    void dumpState(FILE *out) const override;

    // The console of the current machine, or null when it has none.
    static Console *current();

    // --- what the program set ---
    int active() const { return active_; }
    int mode(int vt) const { return vts_[vt].mode; }
    int opens(int vt) const { return vts_[vt].opens; }
    // The bytes the program wrote to a VT (0 is /dev/tty0, kMaxVt + 1 the
    // console device) since the machine was built.
    std::string output(int vt);
    // 256 glyphs of 32 bytes, rows below the height zero, the height, and
    // the number of glyphs the font has (512 keeps only its first 256 here).
    const std::vector<uint8_t> &font() const { return font_; }
    int fontHeight() const { return fontHeight_; }
    int fontGlyphs() const { return fontGlyphs_; }
    // Every VT and font call the program made, in order ("VT_ACTIVATE 3"),
    // with the switches and signals they brought ("release signal 10 to
    // tty2", "switch tty2 -> tty3", "acquire signal 10 to tty3").
    const std::vector<std::string> &events() const { return events_; }
    // The switching mode VT_SETMODE gave a VT (VT_AUTO until then).
    const struct vt_mode &vtMode(int vt) const { return vts_[vt].vtMode; }
    // The VT a switch away from this VT_PROCESS VT waits to go to, 0 when
    // none waits for its VT_RELDISP.
    int pendingSwitch(int vt) const { return vts_[vt].pendingVt; }

    // --- set-up by a test ---
    void setActive(int vt) { active_ = vt; }
    // The user asks for another VT (a console switch key): the same as a
    // VT_ACTIVATE by another program.
    void requestSwitch(int vt);
    void setFont(const std::vector<uint8_t> &glyphs, int height);
    // The pattern font the machine starts with (height rows per glyph).
    static std::vector<uint8_t> patternFont(int height);

    // --- served for the interception (internal) ---
    bool serveOpen(const char *path, int flags, int *result);
    bool serveIoctl(int fd, unsigned long request, void *argument, int *result);
    // The VT behind a descriptor: 1..kMaxVt, 0 for /dev/tty0, kMaxVt + 1
    // for the console device, -1 when it is none of these.
    int terminalOf(int fd);
    // The VT a path names in the same numbering, -1 when none.
    static int terminalOfPath(const char *path);
    // What stat reports for a console path or descriptor.
    void describe(int terminal, struct stat64 &st) const;
    void describe(int terminal, struct stat &st) const;

private:
    struct Terminal {
        int master = -1;
        std::string slavePath;
        dev_t slaveRdev = 0;
        std::string output;
        int opens = 0;
        int mode = Text;
        struct vt_mode vtMode = {VT_AUTO, 0, 0, 0, 0};
        pid_t controller = 0; // the process VT_SETMODE VT_PROCESS came from
        int pendingVt = 0;
    };
    int openTerminal(int terminal, int flags);
    bool makePty(Terminal &t);
    void drain(Terminal &t);
    void drainAll();
    int targetVt(int terminal) const; // tty0 and the console device act on the VT shown
    uint32_t stateBits() const;
    bool activate(int vt, int *result);
    void completeSwitch(int vt);
    bool setVtMode(int terminal, const struct vt_mode *m, int *result);
    bool releaseDisplay(int terminal, long how, int *result);
    void event(const char *format, ...) __attribute__((format(printf, 2, 3)));
    bool fontGet(uint8_t *data, unsigned width, unsigned height, unsigned charcount, unsigned *outHeight);
    bool fontSet(const uint8_t *data, unsigned width, unsigned height, unsigned charcount);

    // As described.
    int initialActive_ = 1;
    int firstFree_ = 2; // 0: no free VT
    uid_t owner_;
    bool oldFontIoctls_ = true;
    bool consoleMissing_ = false;
    int openFails_ = 0;
    bool getStateFails_ = false;
    int waitInterrupts_ = 0;
    bool waitFails_ = false;
    std::vector<uint8_t> initialFont_;
    int initialFontHeight_ = 16;
    int initialFontGlyphs_ = kGlyphs;

    // As the program left it.
    int active_ = 1;
    int waitInterruptsLeft_ = 0;
    std::vector<Terminal> vts_; // 0 = tty0, 1..kMaxVt, kMaxVt + 1 = the console device
    std::vector<uint8_t> font_;
    int fontHeight_ = 16;
    int fontGlyphs_ = kGlyphs;
    std::vector<std::string> events_;
};

} // namespace kxsim

#endif
