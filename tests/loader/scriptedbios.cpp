// The scripted BIOS for tests (see scriptedbios.h).
#include "scriptedbios.h"

#include <string.h>

#include <stdexcept>

#include "hostcall.h"
#include "pmhost.h"

namespace kxtest {

namespace {

// AL 4F marks the function as supported; AH is 0 for success and 1 for failure.
constexpr uint16_t kVbeOk = 0x004F, kVbeFailed = 0x014F;
constexpr uint16_t kDispiIndex = 0x1CE, kDispiData = 0x1CF;
enum : uint16_t { kDispiBpp = 3, kDispiBank = 5, kDispiVirtWidth = 6, kDispiXOffset = 8, kDispiYOffset = 9 };

// The service table holds plain functions with no object argument, so the callbacks below find
// their BIOS here. It is set by the constructor and cleared by the destructor.
ScriptedBios *current;

void outb(uint16_t port, uint8_t v) { asm volatile("outb %%al, %%dx" : : "d"(port), "a"(v) : "memory"); }
uint8_t inb(uint16_t port)
{
    uint8_t v;
    asm volatile("inb %%dx, %%al" : "=a"(v) : "d"(port) : "memory");
    return v;
}
void outw(uint16_t port, uint16_t v) { asm volatile("outw %%ax, %%dx" : : "d"(port), "a"(v) : "memory"); }
uint16_t inw(uint16_t port)
{
    uint16_t v;
    asm volatile("inw %%dx, %%ax" : "=a"(v) : "d"(port) : "memory");
    return v;
}

void dispiWrite(uint16_t index, uint16_t value)
{
    // The index port selects the register that the data port then reaches, so the order of the two
    // accesses matters.
    outw(kDispiIndex, index);
    outw(kDispiData, value);
}

uint16_t dispiRead(uint16_t index)
{
    outw(kDispiIndex, index);
    return inw(kDispiData);
}

// Bytes from one line of the interface's mode to the next, and a pixel.
unsigned pixelBits()
{
    // A 15-bit pixel still takes up 16 bits of memory.
    unsigned bpp = dispiRead(kDispiBpp);
    return bpp == 15 ? 16 : bpp;
}
// For a virtual width of 1024 at 24 bits this is 1024 * 24 / 8 = 3072. It is 0 when either
// register reads 0.
uint32_t lineBytes() { return uint32_t(dispiRead(kDispiVirtWidth)) * pixelBits() / 8; }

void setAx(PM_regBlock &r, uint16_t ax) { r.eax = (r.eax & 0xFFFF0000u) | ax; }
uint8_t blOf(const PM_regBlock &r) { return static_cast<uint8_t>(r.ebx); }
uint8_t bhOf(const PM_regBlock &r) { return static_cast<uint8_t>(r.ebx >> 8); }
uint16_t low16(uint32_t v) { return static_cast<uint16_t>(v); }

// The numbers passed on by these callbacks, 12, 13, 22 and 23, tell the shared code which service
// was called and are kept in the call record.
KX_MODULE_CALLBACK uint32_t scriptedRealInt(uint32_t n, PM_regBlock *in, PM_regBlock *out)
{
    return current->interrupt(12, n, in, out, nullptr);
}

KX_MODULE_CALLBACK uint32_t scriptedRealIntSeg(uint32_t n, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs)
{
    return current->interrupt(13, n, in, out, segs);
}

KX_MODULE_CALLBACK void scriptedBankA(uint32_t bank) { current->bank(22, bank); }

KX_MODULE_CALLBACK void scriptedBankAB(uint32_t bank) { current->bank(23, bank); }

} // namespace

uint8_t *BiosRequest::at(uint32_t segment, uint32_t offset) const
{
    return static_cast<uint8_t *>(inner.realToLinear(segment, offset));
}

// Makes the call through the original services with the untouched input; the results land in the
// answer's own output registers and segments, where the answer can still change them.
void BiosRequest::passOn() { inner.realIntSeg(interrupt, &in, &out, &segs); }

// The table handed out starts as a copy of the original with four services replaced. Calls passed
// on go through inner_, not table_, and so do not come back here.
ScriptedBios::ScriptedBios(const struct PM_serviceTable &inner) : inner_(inner), table_(inner)
{
    // Thrown before current is changed, and the destructor does not run for an object whose
    // constructor threw, so the first BIOS stays in place.
    if (current)
        throw std::logic_error("one scripted BIOS at a time");
    current = this;
    table_.realInt = scriptedRealInt;
    table_.realIntSeg = scriptedRealIntSeg;
    table_.vbeSetBankA = scriptedBankA;
    table_.vbeSetBankAB = scriptedBankAB;
}

// From here on the replaced services have no object to reach, so the table must no longer be in
// use.
ScriptedBios::~ScriptedBios() { current = nullptr; }

uint32_t ScriptedBios::key(uint32_t interrupt, uint16_t ax, int bl)
{
    // Packs the interrupt, AX and BL plus one into a single number: interrupt 0x10, AX 0x4F05 and
    // BL 1 give 0x104F0502.
    return (interrupt & 0xFF) << 24 | uint32_t(ax) << 8 | static_cast<uint32_t>(bl + 1);
}

void ScriptedBios::answer(uint32_t interrupt, uint16_t ax, int bl, BiosAnswer answer)
{
    // A second answer for the same key replaces the first.
    answers_[key(interrupt, ax, bl)] = std::move(answer);
}

const BiosAnswer *ScriptedBios::find(uint32_t interrupt, const PM_regBlock &in) const
{
    // An answer for the exact BL wins over one for any BL.
    for (int bl : {int(blOf(in)), kAnyBl}) {
        auto it = answers_.find(key(interrupt, low16(in.eax), bl));
        if (it != answers_.end())
            return &it->second;
    }
    return nullptr;
}

// Runs a scripted answer if one matches, otherwise the original service of the same kind, then
// records the call with its registers before and after.
uint32_t ScriptedBios::interrupt(int slot, uint32_t n, const PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs)
{
    // As every real-mode service does first: the I/O permission and
    // memory the answers use.
    PM_init();
    BiosCall call{};
    call.slot = slot;
    call.interrupt = n;
    // Copied before anything is written, since a caller may pass the same block as input and
    // output.
    call.in = *in;
    if (segs)
        call.segsIn = *segs;
    // The result starts as the input, so registers that an answer leaves alone come back
    // unchanged.
    PM_regBlock result = *in;
    PM_segBlock segments = call.segsIn;
    if (const BiosAnswer *a = find(n, call.in)) {
        BiosRequest request{n, call.in, result, segments, inner_};
        (*a)(request);
        call.scripted = true;
    } else if (slot == 12) {
        inner_.realInt(n, &call.in, &result);
    } else {
        inner_.realIntSeg(n, &call.in, &result, &segments);
    }
    *out = result;
    if (segs)
        *segs = segments;
    call.out = result;
    call.segsOut = segments;
    calls_.push_back(call);
    // Slot 12 returns AX alone, slot 13 the whole of EAX.
    return slot == 12 ? (result.eax & 0xFFFF) : result.eax;
}

void ScriptedBios::bank(int slot, uint32_t bank)
{
    PM_init();
    // Slot 23 sets windows A and B, as two calls of function 4F05 with BX 0 and 1; slot 22 sets
    // window A only.
    for (uint32_t window = 0; window < (slot == 23 ? 2u : 1u); ++window) {
        BiosCall call{};
        call.slot = slot;
        call.interrupt = 0x10;
        call.in.eax = 0x4F05;
        call.in.ebx = window;
        call.in.edx = bank;
        PM_regBlock result = call.in;
        PM_segBlock segments{};
        if (const BiosAnswer *a = find(0x10, call.in)) {
            BiosRequest request{0x10, call.in, result, segments, inner_};
            (*a)(request);
            call.scripted = true;
        } else if (window == 0) {
            // The table's own bank services make their calls themselves.
            (slot == 23 ? inner_.vbeSetBankAB : inner_.vbeSetBankA)(bank);
        }
        call.out = result;
        calls_.push_back(call);
        // When window 0 goes to the original service, that one call covers the whole request, so a
        // second round for window B must not follow.
        if (!call.scripted)
            return;
    }
}

// --- ready answers ---

void ScriptedBios::answerPalette()
{
    answer(0x10, 0x4F09, kAnyBl, [](BiosRequest &r) {
        uint8_t bl = blOf(r.in);
        uint8_t *table = r.at(r.segs.es, low16(r.in.edi));
        unsigned count = low16(r.in.ecx), first = low16(r.in.edx);
        // The range may end exactly at entry 256: first 250 with count 6 passes, count 7 fails.
        // Nothing is transferred on failure.
        if (first + count > 256 || !(bl == 0x00 || bl == 0x80 || bl == 0x01)) {
            setAx(r.out, kVbeFailed);
            return;
        }
        // Entries of four bytes: blue, green, red, alignment.
        if (bl == 0x01) {
            // Port 3C7 sets the entry to read from and 3C8 the one to write to. Port 3C9 then
            // passes red, green and blue in turn and moves to the next entry by itself, hence the
            // indices 2, 1, 0 into the blue-first table.
            outb(0x3C7, static_cast<uint8_t>(first));
            for (unsigned i = 0; i < count; ++i) {
                table[4 * i + 2] = inb(0x3C9);
                table[4 * i + 1] = inb(0x3C9);
                table[4 * i + 0] = inb(0x3C9);
                table[4 * i + 3] = 0;
            }
        } else {
            outb(0x3C8, static_cast<uint8_t>(first));
            for (unsigned i = 0; i < count; ++i) {
                outb(0x3C9, table[4 * i + 2]);
                outb(0x3C9, table[4 * i + 1]);
                outb(0x3C9, table[4 * i + 0]);
            }
        }
        setAx(r.out, kVbeOk);
    });
}

void ScriptedBios::answerDisplayStart(unsigned flipPolls)
{
    // The number of status polls that report a scheduled flip as still pending.
    flipPolls_ = flipPolls;
    answer(0x10, 0x4F07, kAnyBl, [this](BiosRequest &r) {
        uint16_t status = kVbeOk;
        switch (blOf(r.in)) {
        case 0x00:
        case 0x80:
            dispiWrite(kDispiXOffset, low16(r.in.ecx));
            dispiWrite(kDispiYOffset, low16(r.in.edx));
            break;
        case 0x01:
            r.out.ebx &= 0xFFFF00FFu; // BH = 0
            r.out.ecx = (r.out.ecx & 0xFFFF0000u) | dispiRead(kDispiXOffset);
            r.out.edx = (r.out.edx & 0xFFFF0000u) | dispiRead(kDispiYOffset);
            break;
        case 0x02:
        case 0x82:
        case 0x03:
        case 0x83: {
            // A byte address of the display start (the left image's in
            // stereo), as offsets of the interface's mode.
            uint32_t line = lineBytes();
            // The zero test guards both divisions below: a line length other than 0 also means
            // that pixelBits() is not 0.
            if (!line) {
                status = kVbeFailed;
                break;
            }
            dispiWrite(kDispiYOffset, static_cast<uint16_t>(r.in.ecx / line));
            dispiWrite(kDispiXOffset, static_cast<uint16_t>((r.in.ecx % line) * 8 / pixelBits()));
            pendingPolls_ = flipPolls_;
            break;
        }
        case 0x04: {
            // With flipPolls 2, the first two polls after a flip return CX 0 and the third returns
            // 1.
            bool pending = pendingPolls_ > 0;
            if (pending)
                --pendingPolls_;
            r.out.ecx = (r.out.ecx & 0xFFFF0000u) | (pending ? 0 : 1);
            break;
        }
        case 0x05: stereo_ = true; break;
        case 0x06: stereo_ = false; break;
        default: status = kVbeFailed; break;
        }
        setAx(r.out, status);
    });
}

void ScriptedBios::answerPixelClock()
{
    answer(0x10, 0x4F0B, kAnyBl, [](BiosRequest &r) {
        if (blOf(r.in) != 0) {
            setAx(r.out, kVbeFailed);
            return;
        }
        constexpr uint32_t step = 250000;
        // Rounds to the nearest step, halves upwards: 25175000 is 100 steps and 175000 over, so it
        // becomes 101 steps, 25250000.
        r.out.ecx = (r.in.ecx / step + (r.in.ecx % step >= step / 2 ? 1 : 0)) * step;
        setAx(r.out, kVbeOk);
    });
}

void ScriptedBios::setWindow(unsigned window, uint32_t position)
{
    windowPosition_[window] = position;
    // Positions count in granules, the card's banks in 64 KB: position 8 at 16 KB is 128 KB, bank
    // 2. Both windows share the one bank register, so the window set last decides what is seen.
    dispiWrite(kDispiBank, static_cast<uint16_t>(position * granularityKb_ / 64));
}

void ScriptedBios::answerWindows(unsigned granularityKb, bool windowB)
{
    // Zero needs its own test because it would pass the power-of-two check.
    if (!granularityKb || granularityKb > 64 || (granularityKb & (granularityKb - 1)))
        throw std::invalid_argument("a window granularity is 1-64 KB, a power of two");
    granularityKb_ = granularityKb;
    windowB_ = windowB;
    answer(0x10, 0x4F01, kAnyBl, [this](BiosRequest &r) {
        // The original BIOS fills the block first; only the window fields are changed afterwards,
        // and a failed call is left as it came.
        r.passOn();
        if (low16(r.out.eax) != kVbeOk)
            return;
        // WinAAttributes 2, WinBAttributes 3, WinGranularity 4, WinSize 6,
        // WinASegment 8, WinBSegment 10.
        uint8_t *block = r.at(r.segs.es, low16(r.in.edi));
        uint16_t granularity = static_cast<uint16_t>(granularityKb_);
        memcpy(block + 4, &granularity, 2);
        block[3] = windowB_ ? block[2] : 0;
        memcpy(block + 10, windowB_ ? block + 8 : reinterpret_cast<const uint8_t *>("\0\0"), 2);
    });
    answer(0x10, 0x4F05, kAnyBl, [this](BiosRequest &r) {
        unsigned window = blOf(r.in);
        if (window > 1 || (window == 1 && !windowB_) || bhOf(r.in) > 1) {
            setAx(r.out, kVbeFailed);
            return;
        }
        // BH 0 sets the window, BH 1 reads back the position last set, in granules.
        if (bhOf(r.in) == 0)
            setWindow(window, low16(r.in.edx));
        else
            r.out.edx = (r.out.edx & 0xFFFF0000u) | low16(windowPosition_[window]);
        setAx(r.out, kVbeOk);
    });
}

void ScriptedBios::answerProtectedModeTable(const std::vector<uint8_t> &table)
{
    answer(0x10, 0x4F0A, kAnyBl, [table](BiosRequest &r) {
        if (blOf(r.in) != 0) {
            setAx(r.out, kVbeFailed);
            return;
        }
        uint32_t segment = 0, offset = 0;
        // The caller gets the table as a real-mode ES:DI pointer, so it has to be copied into a
        // real-mode block; CX carries its length.
        void *copy = r.inner.allocRealBlock(static_cast<uint32_t>(table.size()), &segment, &offset);
        if (!copy) {
            setAx(r.out, kVbeFailed);
            return;
        }
        memcpy(copy, table.data(), table.size());
        r.segs.es = static_cast<uint16_t>(segment);
        r.out.edi = (r.out.edi & 0xFFFF0000u) | offset;
        r.out.ecx = (r.out.ecx & 0xFFFF0000u) | static_cast<uint16_t>(table.size());
        setAx(r.out, kVbeOk);
    });
}

void ScriptedBios::answerControllerInfo(const std::vector<uint8_t> &block)
{
    answer(0x10, 0x4F00, kAnyBl, [block](BiosRequest &r) {
        // At most 512 bytes are written; a shorter block leaves the rest of the caller's buffer as
        // it was.
        memcpy(r.at(r.segs.es, low16(r.in.edi)), block.data(), block.size() < 512 ? block.size() : 512);
        setAx(r.out, kVbeOk);
    });
}

void ScriptedBios::answerModeInfo(uint16_t mode, const std::vector<uint8_t> &block)
{
    BiosAnswer before;
    // The earlier answer has to be fetched before answer() replaces it. Calls for several modes
    // thus form a chain, each handing on modes that are not its own. answerWindows keeps no
    // earlier answer, so it has to be called before this.
    auto kept = answers_.find(key(0x10, 0x4F01, kAnyBl));
    if (kept != answers_.end())
        before = kept->second;
    answer(0x10, 0x4F01, kAnyBl, [mode, block, before](BiosRequest &r) {
        // Drops bits 14 and 15, the request flags, so 0x4118 matches an answer given for 0x118.
        if ((low16(r.in.ecx) & 0x3FFF) != mode) {
            if (before)
                before(r);
            else
                r.passOn();
            return;
        }
        memcpy(r.at(r.segs.es, low16(r.in.edi)), block.data(), block.size() < 256 ? block.size() : 256);
        setAx(r.out, kVbeOk);
    });
}

} // namespace kxtest
