// The machine core: the description, physical memory, the bus with its
// log, I/O permission and error reporting.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kxsim/pci.h"
#include "simcore.h"

namespace kxsim {

namespace {

// Created at the first call, so DeviceRegistration objects in other source files can add their
// types during static construction, before this file's own statics are ready.
std::map<std::string, DeviceFactory> &registry()
{
    static std::map<std::string, DeviceFactory> types;
    return types;
}

// Null until the first configure; each later configure replaces and deletes the machine it points
// to.
Machine *currentMachine = nullptr;
// The process that configured the machine. A forked child has another pid, which keeps
// writeStateAtExit from overwriting the parent's state file.
pid_t ownerPid = 0;

// The in-memory log keeps this many entries; older runs are expected to
// clear it. The log file, when one is named, gets every entry.
constexpr size_t kLogLimit = 4u << 20;

// _exit skips the atexit handlers, so no state file is written for a machine that was not fully
// built.
[[noreturn]] void configFail(const std::string &message)
{
    fprintf(stderr, "kxsim: machine description: %s\n", message.c_str());
    fflush(stderr);
    _exit(99);
}

} // namespace

const char *const defaultDescription =
    "# A PC with a VGA and a host bridge.\n"
    "vga\n"
    "pci 00:00.0 id=8086:1237 class=060000 rev=02\n";

// A second registration under the same type name replaces the first.
DeviceRegistration::DeviceRegistration(const char *type, DeviceFactory factory) { registry()[type] = factory; }

// --- DeviceSpec ---

bool parseNumber(const std::string &text, uint64_t &value)
{
    if (text.empty())
        return false;
    size_t end = text.size();
    uint64_t scale = 1;
    // The suffix multiplies by a power of 1024: "64K" becomes 64 * 1024 = 65536. It is cut off
    // before the digits are parsed.
    switch (text[end - 1]) {
    case 'K': case 'k': scale = 1ull << 10; --end; break;
    case 'M': case 'm': scale = 1ull << 20; --end; break;
    case 'G': case 'g': scale = 1ull << 30; --end; break;
    default: break;
    }
    std::string digits = text.substr(0, end);
    if (digits.empty())
        return false;
    char *stop = nullptr;
    errno = 0;
    // Base 0 follows C notation: "0x10" is 16, "010" is 8 and "10" is 10.
    unsigned long long v = strtoull(digits.c_str(), &stop, 0);
    // A nonzero *stop means characters were left over, as in "12x". On failure value is left
    // unchanged.
    if (errno || *stop)
        return false;
    value = v * scale;
    return true;
}

std::string DeviceSpec::text(const std::string &key, const std::string &fallback) const
{
    auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

uint64_t DeviceSpec::number(const std::string &key, uint64_t fallback) const
{
    auto it = options.find(key);
    if (it == options.end())
        return fallback;
    uint64_t value;
    // A missing key gives the fallback, but a malformed number ends the process, so a typing error
    // does not quietly become the default.
    if (!parseNumber(it->second, value))
        fail("'" + key + "=" + it->second + "' is not a number");
    return value;
}

void DeviceSpec::fail(const std::string &message) const
{
    configFail("line " + std::to_string(line) + " (" + type + "): " + message);
}

// --- Device ---

void Device::fail(const char *format, ...) const
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // When errors are being recorded this call returns, so a device that calls fail must be able
    // to carry on afterwards. Text beyond 511 characters is cut.
    machine().error(name_, text);
}

// --- Machine ---

Machine::Machine() : ports_(65536, PortClaim{nullptr, 1}), ioBitmap_(65536 / 8, 0) {}

Machine::~Machine()
{
    // Only the log is closed. The memory descriptor stays open because, when no file is named, the
    // next machine takes over the same one.
    if (logFile)
        fclose(logFile);
}

void Machine::setup(const std::string &memoryFile)
{
    // One memory for the life of the process unless a file is named, so
    // that the program's mappings stay valid across descriptions.
    static int processMemory = -1;
    if (memoryFile.empty() && processMemory >= 0) {
        memoryFd_ = processMemory;
        // Punching a hole over the 4 GiB makes them read as zero while the file, its size and the
        // program's mappings of it stay in place.
        if (fallocate64(memoryFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 1ll << 32) != 0)
            configFail(std::string("cannot clear physical memory: ") + strerror(errno));
    } else if (memoryFile.empty()) {
        memoryFd_ = static_cast<int>(syscall(SYS_memfd_create, "kxsim-physical", 0));
        if (memoryFd_ < 0)
            configFail(std::string("cannot create physical memory: ") + strerror(errno));
        processMemory = memoryFd_;
    } else {
        memoryFd_ = ::open(memoryFile.c_str(), O_RDWR | O_CREAT | O_LARGEFILE, 0644);
        if (memoryFd_ < 0)
            configFail("cannot open memory file " + memoryFile + ": " + strerror(errno));
    }
    // Offsets are physical addresses: the whole 32-bit space, sparse.
    if (ftruncate64(memoryFd_, 1ll << 32) != 0)
        configFail(std::string("cannot size physical memory: ") + strerror(errno));
    // The bus is added before the description's device lines are applied, so PCI devices find it
    // when they attach. pci_ is set first so that it is already valid during the bus's own attach.
    auto bus = std::make_unique<PciBus>();
    pci_ = bus.get();
    add(std::move(bus));
    // The three regions meet without gaps and cover the first megabyte: 0xA0000 + 0x20000 =
    // 0xC0000, and 0xC0000 + 0x40000 = 0x100000.
    addMemory("low memory", 0, 0xA0000);
    addMemory("video window", 0xA0000, 0x20000);
    addMemory("rom", 0xC0000, 0x40000);
}

void Machine::claimPorts(Device *device, uint16_t first, uint16_t last, unsigned widths)
{
    // The counter is wider than a port number: with last = 0xFFFF a 16-bit one would wrap to 0 and
    // the loop would not end.
    for (uint32_t p = first; p <= last; ++p) {
        if (ports_[p].device && ports_[p].device != device)
            configFail("port " + std::to_string(p) + " claimed by both " + ports_[p].device->name() + " and " +
                       device->name());
        // widths is a mask whose bits are the access sizes themselves: 1, 2 and 4. Byte access is
        // always added, because wider accesses the device does not take are split down to bytes. A
        // repeated claim by the same device replaces its widths.
        ports_[p] = PortClaim{device, widths | 1};
    }
}

void Machine::claimMmio(Device *device, uint32_t base, uint32_t size)
{
    mmio_.push_back(MmioClaim{device, base, size});
    // The program may have mapped these addresses already; its pages must be closed now or its
    // accesses would go to plain memory and miss the device.
    simProtectWindows();
}

void Machine::releaseMmio(Device *device, uint32_t base)
{
    for (auto it = mmio_.begin(); it != mmio_.end(); ++it) {
        if (it->device == device && it->base == base) {
            mmio_.erase(it);
            break;
        }
    }
    // Pages that no other claim touches get back the protection the program asked for.
    simProtectWindows();
}

void Machine::addMemory(const std::string &name, uint32_t base, uint32_t size)
{
    // A name stands for one region, so adding it again moves or resizes the region instead of
    // listing it twice.
    removeMemory(name);
    regions_.push_back(MemoryRegion{name, base, size});
}

void Machine::removeMemory(const std::string &name)
{
    for (auto it = regions_.begin(); it != regions_.end(); ++it) {
        if (it->name == name) {
            regions_.erase(it);
            return;
        }
    }
}

Device *Machine::add(std::unique_ptr<Device> device)
{
    if (find(device->name()))
        configFail("two devices named " + device->name());
    Device *d = device.get();
    // The machine takes ownership before attach runs, so find already returns the device while it
    // is attaching. Reset comes last because it may rely on what attach set up.
    devices_.push_back(std::move(device));
    d->attach(*this);
    d->reset();
    return d;
}

Device *Machine::find(const std::string &name) const
{
    for (const auto &d : devices_) {
        if (d->name() == name)
            return d.get();
    }
    return nullptr;
}

void Machine::reset()
{
    // Devices reset in the order they were added. Physical memory, the log and the I/O permissions
    // are not touched.
    for (const auto &d : devices_)
        d->reset();
}

void Machine::readPhysical(uint32_t address, void *buffer, size_t length) const
{
    // A short read clears the whole buffer, including bytes that did arrive: four bytes at
    // 0xFFFFFFFE run past the end of memory and read as zero. This path goes round the bus, so
    // nothing is logged and no device is called.
    if (pread64(memoryFd_, buffer, length, address) != static_cast<ssize_t>(length))
        memset(buffer, 0, length);
}

void Machine::writePhysical(uint32_t address, const void *buffer, size_t length)
{
    if (pwrite64(memoryFd_, buffer, length, address) != static_cast<ssize_t>(length))
        error("memory", "cannot write physical memory at " + std::to_string(address));
}

uint8_t Machine::peek8(uint32_t address) const
{
    uint8_t v;
    readPhysical(address, &v, 1);
    return v;
}

uint16_t Machine::peek16(uint32_t address) const
{
    uint16_t v;
    readPhysical(address, &v, 2);
    return v;
}

uint32_t Machine::peek32(uint32_t address) const
{
    uint32_t v;
    readPhysical(address, &v, 4);
    return v;
}

// Mappings start on a page boundary, so address 0xA0010 is mapped from 0xA0000 and the result
// points 0x10 bytes in. The view goes through simMapPhysical and is not entered in the program's
// mappings, so window pages stay accessible through it.
uint8_t *Machine::view(uint32_t address, uint32_t length)
{
    uint32_t start = address & ~0xFFFu;
    uint32_t span = (address - start) + length;
    void *p = simMapPhysical(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd_, start);
    if (p == MAP_FAILED) {
        error("memory", "cannot view physical memory");
        return nullptr;
    }
    return static_cast<uint8_t *>(p) + (address - start);
}

// --- the bus ---

void Machine::record(LogEntry::Kind kind, LogEntry::Dir dir, unsigned size, uint32_t address, uint32_t value)
{
    LogEntry e{kind, dir, static_cast<uint8_t>(size), address, value};
    // Counted for each access, also once the in-memory log is full, so cycles_ can exceed the
    // number of entries.
    ++cycles_;
    if (log_.size() < kLogLimit)
        log_.push_back(e);
    if (logFile)
        writeLogLine(e);
}

void Machine::writeLogLine(const LogEntry &e)
{
    fprintf(logFile, "%s %s %u 0x%x 0x%x\n", e.kind == LogEntry::Port ? "port" : "mmio",
            e.dir == LogEntry::Read ? "in" : "out", e.size, e.address, e.value);
}

// Shifting a 32-bit value by 32 is undefined in C++, so size 4 is handled apart. Sizes 1 and 2
// give 0xFF and 0xFFFF.
static uint32_t sizeMask(unsigned size) { return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1); }

// The claim on the first port decides alone. If its device does not take this size, the access
// becomes single bytes, lowest port first, which may reach different devices. A word read from two
// unclaimed ports gives 0xFFFF.
uint32_t Machine::portReadSplit(uint16_t port, unsigned size)
{
    const PortClaim &claim = ports_[port];
    if (claim.device && (claim.widths & size))
        return claim.device->portRead(port, size) & sizeMask(size);
    if (size == 1)
        return 0xFF; // nothing decodes the port: the bus floats high
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= portReadSplit(static_cast<uint16_t>(port + i), 1) << (8 * i);
    return value;
}

void Machine::portWriteSplit(uint16_t port, unsigned size, uint32_t value)
{
    const PortClaim &claim = ports_[port];
    if (claim.device && (claim.widths & size)) {
        claim.device->portWrite(port, size, value & sizeMask(size));
        return;
    }
    if (size == 1)
        return;
    // Bytes go out low first, which index and data register pairs depend on: the word 0x110C
    // written to byte-wide port 0x3D4 sends 0x0C to 0x3D4 and then 0x11 to 0x3D5.
    for (unsigned i = 0; i < size; ++i)
        portWriteSplit(static_cast<uint16_t>(port + i), 1, (value >> (8 * i)) & 0xFF);
}

uint32_t Machine::in(uint16_t port, unsigned size)
{
    uint32_t value = portReadSplit(port, size);
    // One entry with the size the program used, even if the read was split into bytes.
    record(LogEntry::Port, LogEntry::Read, size, port, value);
    return value;
}

void Machine::out(uint16_t port, unsigned size, uint32_t value)
{
    value &= sizeMask(size);
    // Logged before the device acts, so that if the write leads to a fatal error, the log already
    // holds the access that caused it.
    record(LogEntry::Port, LogEntry::Write, size, port, value);
    portWriteSplit(port, size, value);
}

Device *Machine::mmioOwner(uint32_t address) const
{
    for (const MmioClaim &c : mmio_) {
        // The unsigned difference tests both ends: for a base of 0xA0000, address 0x9FFFF wraps to
        // 0xFFFFFFFF and fails. Where claims overlap, the earliest one wins.
        if (address - c.base < c.size)
            return c.device;
    }
    return nullptr;
}

bool Machine::mmioPage(uint32_t page) const
{
    for (const MmioClaim &c : mmio_) {
        // 64-bit sums, so that a claim ending at 4 GiB does not wrap to 0. A page counts as soon
        // as a claim touches part of it, since protection works on whole pages.
        uint64_t end = uint64_t(c.base) + c.size;
        if (uint64_t(page) + 0x1000 > c.base && page < end)
            return true;
    }
    return false;
}

uint32_t Machine::mmioRead(uint32_t address, unsigned size)
{
    Device *d = mmioOwner(address);
    // Without an owner the read gives all ones, like an unclaimed port.
    uint32_t value = d ? d->mmioRead(address, size) & sizeMask(size) : sizeMask(size);
    record(LogEntry::Mmio, LogEntry::Read, size, address, value);
    return value;
}

void Machine::mmioWrite(uint32_t address, unsigned size, uint32_t value)
{
    value &= sizeMask(size);
    // Logged before the device sees it, as in out. A write that nobody claims is logged and then
    // dropped.
    record(LogEntry::Mmio, LogEntry::Write, size, address, value);
    if (Device *d = mmioOwner(address))
        d->mmioWrite(address, size, value);
}

std::vector<LogEntry> Machine::portLog(uint16_t first, uint16_t last) const
{
    std::vector<LogEntry> out;
    for (const LogEntry &e : log_) {
        // Judged by the starting port alone: a word access at first - 1 is left out although its
        // upper byte falls in the range.
        if (e.kind == LogEntry::Port && e.address >= first && e.address <= last)
            out.push_back(e);
    }
    return out;
}

// --- I/O permission ---

bool Machine::ioAllowed(uint16_t port, unsigned size) const
{
    // Level 3 opens all ports, whatever the bitmap says.
    if (ioLevel_ >= 3)
        return true;
    for (unsigned i = 0; i < size; ++i) {
        uint32_t p = uint32_t(port) + i;
        // Each byte of the access needs its own bit: port 0x3DA is bit 2 of byte 0x7B. An access
        // reaching past 0xFFFF is refused.
        if (p > 0xFFFF || !(ioBitmap_[p >> 3] & (1u << (p & 7))))
            return false;
    }
    return true;
}

void Machine::grantPorts(uint32_t from, uint32_t count, bool on)
{
    // The second condition keeps the bitmap index in bounds, whatever count is given.
    for (uint32_t p = from; p < from + count && p <= 0xFFFF; ++p) {
        if (on)
            ioBitmap_[p >> 3] |= static_cast<uint8_t>(1u << (p & 7));
        else
            ioBitmap_[p >> 3] &= static_cast<uint8_t>(~(1u << (p & 7)));
    }
}

// --- errors and state ---

void Machine::error(const std::string &who, const std::string &message)
{
    std::string text = who + ": " + message;
    // In this mode the call returns and the caller goes on; tests collect the messages with
    // takeErrors.
    if (recordErrors_) {
        errors_.push_back(text);
        return;
    }
    fprintf(stderr, "kxsim: error: %s\n", text.c_str());
    fflush(stderr);
    // _exit does not flush stdio buffers, so the last log lines would be lost without this.
    if (logFile)
        fflush(logFile);
    _exit(99);
}

std::vector<std::string> Machine::takeErrors()
{
    std::vector<std::string> out;
    // The swap also empties the machine's list, so each error is handed out once.
    out.swap(errors_);
    return out;
}

void Machine::dumpState(FILE *out) const
{
    for (const auto &d : devices_) {
        fprintf(out, "[%s]\n", d->name().c_str());
        d->dumpState(out);
    }
    for (const std::string &e : errors_)
        fprintf(out, "error %s\n", e.c_str());
}

// --- building the machine ---

static void applyLine(Machine &m, const DeviceSpec &spec, std::string &memoryFile, bool memoryReady)
{
    // configure runs each line through here twice. The first pass, with memoryReady false, only
    // picks up the memory file's name, since memory must exist before devices, pokes and loads can
    // be applied. The last memory-file line wins.
    if (spec.type == "memory-file" || spec.type == "log-file" || spec.type == "state-file") {
        if (spec.words.size() != 1)
            spec.fail("needs one file name");
        std::string path = spec.words[0];
        if (spec.type == "memory-file") {
            memoryFile = path;
        } else if (memoryReady && spec.type == "log-file") {
            // Appended to: a program's children run on the same description.
            m.logFile = fopen(path.c_str(), "a");
            if (!m.logFile)
                spec.fail("cannot write " + path);
        } else if (memoryReady) {
            m.stateFile = path;
        }
        return;
    }
    if (!memoryReady)
        return;
    if (spec.type == "errors") {
        if (spec.words.size() != 1 || (spec.words[0] != "record" && spec.words[0] != "fatal"))
            spec.fail("errors takes 'record' or 'fatal'");
        // Takes effect from this line on; errors raised by earlier lines were handled in the mode
        // set before.
        m.setRecordErrors(spec.words[0] == "record");
        return;
    }
    if (spec.type == "poke") {
        uint64_t address;
        if (spec.words.size() < 2 || !parseNumber(spec.words[0], address) || address > 0xFFFFFFFFu)
            spec.fail("poke takes an address and bytes");
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < spec.words.size(); ++i) {
            uint64_t b;
            // Bytes are hex without a prefix, so "10" means 16 here, while the address follows
            // parseNumber's notation. All bytes are checked before the first is written.
            if (!parseNumber("0x" + spec.words[i], b) || b > 0xFF)
                spec.fail("'" + spec.words[i] + "' is not a hex byte");
            bytes.push_back(static_cast<uint8_t>(b));
        }
        m.writePhysical(static_cast<uint32_t>(address), bytes.data(), bytes.size());
        return;
    }
    if (spec.type == "load") {
        uint64_t address;
        if (spec.words.size() != 2 || !parseNumber(spec.words[0], address) || address > 0xFFFFFFFFu)
            spec.fail("load takes an address and a file name");
        std::ifstream file(spec.words[1], std::ios::binary);
        if (!file)
            spec.fail("cannot read " + spec.words[1]);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        m.writePhysical(static_cast<uint32_t>(address), bytes.data(), bytes.size());
        return;
    }
    auto it = registry().find(spec.type);
    if (it == registry().end())
        spec.fail("unknown device type");
    std::unique_ptr<Device> device = it->second(spec);
    // A factory may return null, in which case the line adds no device.
    if (device)
        m.add(std::move(device));
}

static std::vector<DeviceSpec> parseDescription(const std::string &text)
{
    std::vector<DeviceSpec> specs;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in an error message matches the
        // description's text.
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        DeviceSpec spec;
        spec.line = number;
        std::string word;
        while (words >> word) {
            if (spec.type.empty()) {
                spec.type = word;
                continue;
            }
            size_t eq = word.find('=');
            // A word with text before "=" is an option, and a repeated key keeps its last value.
            // "=x" stays a plain word. The first word on the line is the type even if it contains
            // "=".
            if (eq == std::string::npos || eq == 0)
                spec.words.push_back(word);
            else
                spec.options[word.substr(0, eq)] = word.substr(eq + 1);
        }
        if (!spec.type.empty())
            specs.push_back(spec);
    }
    return specs;
}

// The BIOS's part of low memory: every vector points at an IRET in the
// system ROM; the data area describes an 80x25 colour text console.
static void writeLowMemory(Machine &m)
{
    const uint32_t iretAt = 0xFFF53;
    for (int n = 0; n < 256; ++n) {
        // A real-mode vector is the offset followed by the segment. F000:FF53 is 0xF0000 + 0xFF53
        // = 0xFFF53, the address of the IRET.
        m.poke16(n * 4, static_cast<uint16_t>(iretAt & 0xFFFF));
        m.poke16(n * 4 + 2, 0xF000);
    }
    m.poke8(iretAt, 0xCF);
    m.poke16(0x410, 0x0021);   // equipment: 80x25 colour
    // Agrees with the low memory region: 640 * 1024 = 0xA0000.
    m.poke16(0x413, 640);      // base memory in KB
    m.poke8(0x449, 0x03);      // video mode
    m.poke16(0x44A, 80);       // columns
    m.poke16(0x44C, 4096);     // page size
    m.poke16(0x463, 0x3D4);    // CRTC base port
    m.poke8(0x484, 24);        // rows - 1
    m.poke16(0x485, 16);       // character height
    static const char date[] = "01/01/99";
    // Eight characters without the terminating zero, filling 0xFFFF5 to 0xFFFFC.
    m.writePhysical(0xFFFF5, date, 8);
    m.poke8(0xFFFFE, 0xFC);    // model byte: AT
}

static void writeStateAtExit()
{
    Machine *m = currentMachine;
    if (!m || getpid() != ownerPid)
        return;
    if (m->logFile)
        fflush(m->logFile);
    if (m->stateFile.empty())
        return;
    FILE *out = fopen(m->stateFile.c_str(), "w");
    if (!out)
        return;
    m->dumpState(out);
    fclose(out);
}

void configure(const std::string &description)
{
    std::vector<DeviceSpec> specs = parseDescription(description);
    std::string memoryFile;
    auto m = new Machine();
    for (const DeviceSpec &s : specs)
        applyLine(*m, s, memoryFile, false);
    m->setup(memoryFile);
    // A named memory file that already has a first vector is left as it is, so its contents carry
    // over between runs. The vector written here reads back as 0xF000FF53, which is how a later
    // run recognises it.
    if (memoryFile.empty() || m->peek32(0) == 0)
        writeLowMemory(*m);
    Machine *old = currentMachine;
    // The program may have called ioperm or iopl before this configuration, and its permissions
    // must outlast the change.
    if (old)
        m->inheritIoPermission(*old);
    // Switched before the second pass, because code that runs while devices are added, such as
    // Device::fail and simProtectWindows, reaches the machine through machine().
    currentMachine = m;
    ownerPid = getpid();
    for (const DeviceSpec &s : specs)
        applyLine(*m, s, memoryFile, true);
    simMachineChanged(old, m);
    // The old machine's memory stays mapped where the program mapped it;
    // its devices go.
    if (old) {
        if (old->logFile)
            fclose(old->logFile);
        // Cleared so that the destructor does not close the same file again. Once the delete below
        // is done, references from machine() and device pointers taken earlier are dangling and
        // must be fetched anew.
        old->logFile = nullptr;
        delete old;
    }
}

void configureFile(const char *path)
{
    std::ifstream file(path);
    if (!file)
        configFail(std::string("cannot read ") + path);
    std::stringstream text;
    text << file.rdbuf();
    configure(text.str());
}

// Builds the machine on first use. The reference holds until the next configure, so it should not
// be kept across one.
Machine &machine()
{
    if (!currentMachine)
        simStart();
    return *currentMachine;
}

bool simHasMachine() { return currentMachine != nullptr; }

// A forked child does not write what its parent had buffered, nor lines
// of its own, into the parent's log.
static void flushLogBeforeFork()
{
    if (currentMachine && currentMachine->logFile)
        fflush(currentMachine->logFile);
}

static void stopLogInChild()
{
    // The FILE is let go without being closed. The child still fills its in-memory log.
    if (currentMachine)
        currentMachine->logFile = nullptr;
}

void simBuildInitialMachine()
{
    pthread_atfork(flushLogBeforeFork, nullptr, stopLogInChild);
    const char *path = getenv("KXSIM_MACHINE");
    // An empty variable counts as unset and gives the default machine.
    if (path && *path)
        configureFile(path);
    else
        configure(defaultDescription);
    atexit(writeStateAtExit);
}

} // namespace kxsim
