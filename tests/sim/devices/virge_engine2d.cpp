// The simulated ViRGE 2D engine: see kxsim/virge2d.h.
//
// Registers (window offsets): 0x8504 status (read: bits 8-12 free FIFO
// slots, bit 13 idle; write 0x8000 resets the engine); 0xA100-0xA1FF the
// colour pattern, written directly; 0xA400-0xB7FF the units' registers,
// through the FIFO. The BitBLT unit: 0xA4D4 source base, 0xA4D8
// destination base, 0xA4DC/0xA4E0 clip (left/top << 16 | right/bottom,
// inclusive), 0xA4E4 strides (destination << 16 | source), 0xA4E8/0xA4EC
// mono pattern (a byte a row, bit 0 left), 0xA4F0/0xA4F4 pattern
// background/foreground, 0xA4F8/0xA4FC source background/foreground (the
// foreground is the transparent colour of colour sources), 0xA500 command,
// 0xA504 (width - 1) << 16 | height, 0xA508/0xA50C source/destination
// x << 16 | y. The line unit: 0xA8D8 base, 0xA8E4 stride, 0xA96C x of the
// lower end << 16 | x of the upper end, 0xA970 x change a row (12.20),
// 0xA974 x start (12.20), 0xA978 start row, 0xA97C row count with bit 31
// set when x grows going up, 0xA900 command. Lines take the pattern
// foreground colour as their pattern, whatever the pattern bits.
//
// Command word: bit 1 clip, bits 2-4 format (0 8-bit, 1 16-bit, 2 24-bit),
// bit 5 draw, bit 6 mono source, bit 7 source from the host, bit 8 mono
// pattern, bit 9 transparent, bits 10-11 host data alignment (2 = whole
// words a row), bits 17-24 ROP3 (bit index pattern << 2 | source << 1 |
// destination), bit 25 x positive, bit 26 y positive, bits 27-30 the
// operation (0 BitBLT, 3 line).
#include "kxsim/virge2d.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "kxsim/machine.h"

namespace kxsim {

namespace {

enum : uint32_t {
    STATUS = 0x8504,
    PATTERN_FIRST = 0xA100,
    PATTERN_END = 0xA200,
    UNITS_FIRST = 0xA400,
    UNITS_END = 0xB800,
    DATA_END = 0x8000,
    BLT = 0xA400,
    LINE = 0xA800,
    // offsets within a unit's block
    SRC_BASE = 0xD4,
    DST_BASE = 0xD8,
    CLIP_H = 0xDC,
    CLIP_V = 0xE0,
    STRIDES = 0xE4,
    MONO0 = 0xE8,
    MONO1 = 0xEC,
    PAT_BG = 0xF0,
    PAT_FG = 0xF4,
    SRC_BG = 0xF8,
    SRC_FG = 0xFC,
    COMMAND = 0x100,
    SIZE = 0x104,
    SRC_XY = 0x108,
    DST_XY = 0x10C,
    LINE_XENDS = 0x16C,
    LINE_SLOPE = 0x170,
    LINE_START = 0x174,
    LINE_YSTART = 0x178,
    LINE_YCOUNT = 0x17C,
};

// The colours, patterns and clip are one set for every unit.
bool shared(uint32_t offset)
{
    uint32_t in = offset & 0x3FF;
    return in >= CLIP_H && in <= SRC_FG && in != STRIDES;
}

} // namespace

void VirgeEngine2d::fail(const char *format, ...) const
{
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    card_.cardMachine().error(card_.name() + " engine2d", message);
}

void VirgeEngine2d::reset()
{
    memset(regs_, 0, sizeof regs_);
    fifo_.clear();
    busy_ = waitingForData_ = false;
    data_.clear();
    reportedFree_ = writesSinceReport_ = 0;
    clock_ = now();
}

void VirgeEngine2d::dumpState(FILE *out) const
{
    fprintf(out, "engine2d busy %d fifo %zu commands %u\n", busy() ? 1 : 0, fifo_.size(), commandsDone_);
}

bool VirgeEngine2d::windowRead(uint32_t offset, unsigned size, uint32_t &value)
{
    if (offset == STATUS && size == 4) {
        // A status read while the engine works waits for the engine's
        // side of the bus: it takes kStatusReadCycles bus cycles, so a
        // program that polls for idle or free slots sees time pass as
        // the card's would, without a fault for every cycle.
        advance(false);
        if (busy()) {
            stalled_ += kStatusReadCycles - 1;
            advance(false);
        }
        unsigned free = kFifoSlots - unsigned(fifo_.size());
        reportedFree_ = free;
        writesSinceReport_ = 0;
        value = free << 8 | (busy() ? 0 : 0x2000);
        return true;
    }
    if (offset >= PATTERN_FIRST && offset < UNITS_END) {
        value = regs_[(offset & 0xFFFC) / 4];
        return true;
    }
    return false;
}

bool VirgeEngine2d::windowWrite(uint32_t offset, unsigned size, uint32_t value)
{
    if (offset < DATA_END) {
        if (size != 4)
            fail("image data written %u bytes wide at 0x%x (the engine takes 32-bit words)", size, offset);
        hostData(value);
        return true;
    }
    if (offset == STATUS) {
        advance(false);
        if (value & 0x8000) {
            fifo_.clear();
            busy_ = waitingForData_ = false;
            data_.clear();
        }
        return true;
    }
    if (offset >= PATTERN_FIRST && offset < PATTERN_END) {
        advance(false);
        if (busy())
            fail("colour pattern 0x%x written while a command is queued or running", offset);
        regs_[offset / 4] = value;
        return true;
    }
    if (offset < UNITS_FIRST || offset >= UNITS_END)
        return false;
    if (size != 4 || (offset & 3))
        fail("engine register 0x%x written %u bytes wide", offset, size);
    advance(false);
    if (writesSinceReport_ >= reportedFree_)
        fail("engine register 0x%04x written with %u of the %u free FIFO slots last reported already used",
                   offset, writesSinceReport_, reportedFree_);
    ++writesSinceReport_;
    if (fifo_.size() >= kFifoSlots)
        fail("engine register 0x%04x written into a full FIFO", offset);
    fifo_.push_back({offset & 0xFFFC, value, now()});
    advance(false);
    return true;
}

// Runs the engine up to the machine's clock: finishes the command whose
// time has come, then takes FIFO entries until the next command starts.
// With drainToHostCommand the bus waits (as a write to the image port
// does) until a command that takes host data is running.
void VirgeEngine2d::advance(bool drainToHostCommand)
{
    uint64_t current = now();
    for (;;) {
        if (busy_) {
            if (waitingForData_)
                return;
            if (current < doneAt_ && !drainToHostCommand)
                return;
            clock_ = doneAt_;
            finish();
        }
        if (fifo_.empty())
            return;
        Entry e = fifo_.front();
        fifo_.pop_front();
        apply(e, e.at > clock_ ? e.at : clock_);
    }
}

void VirgeEngine2d::apply(const Entry &e, uint64_t at)
{
    uint32_t offset = e.offset;
    if (shared(offset))
        offset = BLT | (offset & 0x3FF);
    regs_[offset / 4] = e.value;
    uint32_t in = offset & 0x3FF;
    if (in == COMMAND && (offset == BLT + COMMAND || offset == LINE + COMMAND))
        start(offset, at);
}

void VirgeEngine2d::start(uint32_t commandOffset, uint64_t at)
{
    memcpy(snapshot_, regs_, sizeof regs_);
    command_ = regs_[commandOffset / 4];
    commandOffset_ = commandOffset;
    busy_ = true;
    clock_ = at;
    uint32_t operation = (command_ >> 27) & 15;
    if (commandOffset == BLT + COMMAND && operation == 0 && (command_ & 0x80)) {
        uint32_t size = snapshot_[(BLT + SIZE) / 4];
        uint32_t width = ((size >> 16) & 0x7FF) + 1, height = size & 0x7FF;
        if (!(command_ & 0x40))
            fail("host data with a colour source is not part of this engine (command 0x%08x)", command_);
        if (((command_ >> 10) & 3) != 2)
            fail("host data alignment %u (whole words a row expected) in command 0x%08x", (command_ >> 10) & 3,
                       command_);
        dataWanted_ = height * ((width + 31) / 32);
        data_.clear();
        waitingForData_ = dataWanted_ != 0;
    }
    doneAt_ = at + costOf();
}

uint64_t VirgeEngine2d::costOf() const
{
    uint32_t size = snapshot_[(BLT + SIZE) / 4];
    uint64_t pixels = uint64_t(((size >> 16) & 0x7FF) + 1) * (size & 0x7FF);
    if (commandOffset_ == LINE + COMMAND)
        pixels = snapshot_[(LINE + LINE_YCOUNT) / 4] & 0x7FF;
    return 6 + pixels / 32;
}

void VirgeEngine2d::hostData(uint32_t value)
{
    advance(true);
    if (!busy_ || !waitingForData_) {
        fail("image data 0x%08x written with no command waiting for host data", value);
        return;
    }
    data_.push_back(value);
    if (data_.size() == dataWanted_) {
        waitingForData_ = false;
        doneAt_ = now() + costOf();
    }
}

void VirgeEngine2d::finish()
{
    busy_ = false;
    ++commandsDone_;
    if (!(command_ & 0x20))
        return; // drawing disabled
    if (!videoMemory())
        return;
    uint32_t operation = (command_ >> 27) & 15;
    if (commandOffset_ == BLT + COMMAND && operation == 0)
        runBitBlt();
    else if (commandOffset_ == LINE + COMMAND && operation == 3)
        runLine();
    else
        fail("engine operation %u at 0x%x is not part of this engine", operation, commandOffset_);
}

// Video memory as the engine reaches it: a view of the card's memory at
// its BAR, made again only when the BAR moves (a byte at a time through
// the memory file would cost a system call per byte).
uint8_t *VirgeEngine2d::videoMemory() const
{
    if (!memory_ || memoryAt_ != card_.linearBase()) {
        unmapVideoMemory();
        memoryAt_ = card_.linearBase();
        memoryLength_ = card_.memoryBytes();
        memory_ = card_.cardMachine().view(memoryAt_, memoryLength_);
    }
    return memory_;
}

void VirgeEngine2d::unmapVideoMemory() const
{
    if (memory_)
        munmap(memory_, memoryLength_);
    memory_ = nullptr;
}

// Called with the view made (finish() makes it before a command draws).
uint32_t VirgeEngine2d::pixel(uint32_t address, unsigned bytes) const
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(memory_[(address + i) % memoryLength_]) << (8 * i);
    return v;
}

void VirgeEngine2d::setPixel(uint32_t address, unsigned bytes, uint32_t value)
{
    for (unsigned i = 0; i < bytes; ++i)
        memory_[(address + i) % memoryLength_] = uint8_t(value >> (8 * i));
}

namespace {

uint32_t rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (rop >> i & 1)
            r |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    }
    return r;
}

// Pixel of the colour pattern at byte at of the pattern registers.
uint32_t colorPatternPixel(const uint32_t *regs, uint32_t at, unsigned bytes)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= ((regs[(PATTERN_FIRST + at + i) / 4] >> (8 * ((at + i) & 3))) & 0xFF) << (8 * i);
    return v;
}

uint32_t maskOf(unsigned bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

} // namespace

void VirgeEngine2d::runBitBlt()
{
    const uint32_t *r = snapshot_;
    auto R = [r](uint32_t off) { return r[(BLT + off) / 4]; };
    unsigned format = (command_ >> 2) & 7;
    if (format > 2) {
        fail("destination format %u in command 0x%08x", format, command_);
        return;
    }
    unsigned bpp = format + 1;
    uint32_t mask = maskOf(bpp);
    uint32_t size = R(SIZE);
    int32_t width = int32_t((size >> 16) & 0x7FF) + 1, height = int32_t(size & 0x7FF);
    int32_t sx0 = int32_t((R(SRC_XY) >> 16) & 0x7FF), sy0 = int32_t(R(SRC_XY) & 0x7FF);
    int32_t dx0 = int32_t((R(DST_XY) >> 16) & 0x7FF), dy0 = int32_t(R(DST_XY) & 0x7FF);
    uint32_t srcStride = R(STRIDES) & 0xFFF8, dstStride = (R(STRIDES) >> 16) & 0xFFF8;
    int32_t xStep = command_ & (1u << 25) ? 1 : -1, yStep = command_ & (1u << 26) ? 1 : -1;
    bool clip = command_ & 2, monoSource = command_ & 0x40, host = command_ & 0x80;
    bool monoPattern = command_ & 0x100, transparent = command_ & 0x200;
    uint32_t rop = (command_ >> 17) & 0xFF;
    uint64_t pattern = uint64_t(R(MONO1)) << 32 | R(MONO0);
    uint32_t wordsPerRow = (uint32_t(width) + 31) / 32;
    for (int32_t row = 0; row < height; ++row) {
        int32_t dy = dy0 + yStep * row, sy = sy0 + yStep * row;
        for (int32_t col = 0; col < width; ++col) {
            int32_t dx = dx0 + xStep * col, sx = sx0 + xStep * col;
            if (clip && (dx < int32_t(R(CLIP_H) >> 16) || dx > int32_t(R(CLIP_H) & 0x7FF) ||
                         dy < int32_t(R(CLIP_V) >> 16) || dy > int32_t(R(CLIP_V) & 0x7FF)))
                continue;
            uint32_t p;
            if (monoPattern)
                p = (pattern >> ((dy & 7) * 8 + (dx & 7)) & 1) ? R(PAT_FG) : R(PAT_BG);
            else
                p = colorPatternPixel(r, uint32_t((dy & 7) * 8 + (dx & 7)) * bpp, bpp);
            uint32_t s;
            if (monoSource) {
                bool bit;
                if (host) {
                    uint32_t word = data_[size_t(row) * wordsPerRow + uint32_t(col) / 32];
                    uint32_t byte = (word >> (8 * ((col / 8) & 3))) & 0xFF;
                    bit = byte >> (7 - (col & 7)) & 1;
                } else {
                    uint32_t bitX = uint32_t(sx);
                    uint32_t byte = pixel(R(SRC_BASE) + uint32_t(sy) * srcStride + bitX / 8, 1);
                    bit = byte >> (7 - (bitX & 7)) & 1;
                }
                if (!bit && transparent)
                    continue;
                s = bit ? R(SRC_FG) : R(SRC_BG);
            } else {
                s = pixel(R(SRC_BASE) + uint32_t(sy) * srcStride + uint32_t(sx) * bpp, bpp);
                if (transparent && ((s ^ R(SRC_FG)) & mask) == 0)
                    continue;
            }
            uint32_t at = R(DST_BASE) + uint32_t(dy) * dstStride + uint32_t(dx) * bpp;
            setPixel(at, bpp, rop3(rop, p, s, pixel(at, bpp)) & mask);
        }
    }
}

// A line is drawn a row at a time from its start row upwards. Row i's x
// position is (start + i x slope) >> 20, the last row's the upper end's x.
// A row of a line steeper than 45 degrees is one pixel there; a flatter
// line's row runs from the pixel after the previous row's position (the
// lower end on the first row) to its own. Pixels stay between the ends.
void VirgeEngine2d::runLine()
{
    const uint32_t *r = snapshot_;
    auto L = [r](uint32_t off) { return r[(LINE + off) / 4]; };
    unsigned format = (command_ >> 2) & 7;
    unsigned bpp = format + 1;
    uint32_t mask = maskOf(bpp);
    uint32_t stride = (L(STRIDES) >> 16) & 0xFFF8;
    int32_t xb = int32_t(L(LINE_XENDS) >> 16 & 0x7FF), xt = int32_t(L(LINE_XENDS) & 0x7FF);
    int64_t slope = int32_t(L(LINE_SLOPE)), start = int32_t(L(LINE_START));
    int32_t y0 = int32_t(L(LINE_YSTART) & 0x7FF), count = int32_t(L(LINE_YCOUNT) & 0x7FF);
    int32_t dir = (L(LINE_YCOUNT) >> 31) ? 1 : -1;
    int32_t lo = xb < xt ? xb : xt, hi = xb < xt ? xt : xb;
    bool flat = (slope < 0 ? -slope : slope) > (int64_t(1) << 20);
    uint32_t rop = (command_ >> 17) & 0xFF;
    uint32_t p = r[(BLT + PAT_FG) / 4], s = r[(BLT + SRC_FG) / 4];
    auto clampX = [lo, hi](int64_t x) { return x < lo ? lo : (x > hi ? hi : int32_t(x)); };
    int64_t previous = xb;
    for (int32_t i = 0; i < count; ++i) {
        int64_t here = i == count - 1 ? xt : (start + i * slope) >> 20;
        int32_t from, to;
        if (count == 1) {
            from = lo;
            to = hi;
        } else if (!flat) {
            from = to = clampX(here);
        } else {
            int64_t first = i == 0 ? xb : previous + dir;
            from = clampX(first < here ? first : here);
            to = clampX(first < here ? here : first);
        }
        previous = here;
        int32_t y = y0 - i;
        for (int32_t x = from; x <= to; ++x) {
            uint32_t at = L(DST_BASE) + uint32_t(y) * stride + uint32_t(x) * bpp;
            setPixel(at, bpp, rop3(rop, p, s, pixel(at, bpp)) & mask);
        }
    }
}

namespace {
std::unique_ptr<VirgeUnit> makeEngine2d(Virge &card) { return std::make_unique<VirgeEngine2d>(card); }
} // namespace
KXSIM_VIRGE_UNIT("engine2d", makeEngine2d);

VirgeEngine2d *VirgeEngine2d::of(const Virge &card) { return dynamic_cast<VirgeEngine2d *>(card.unit("engine2d")); }

} // namespace kxsim
