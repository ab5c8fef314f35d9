// The simulated PC: one machine per process, built from a small text
// description, with physical memory, port I/O, memory-mapped register
// windows and PCI configuration space served to the program it runs in.
// Device models derive from kxsim::Device and register their type with
// KXSIM_DEVICE_TYPE in a file of their own; the core never names them.
#ifndef KXSIM_MACHINE_H
#define KXSIM_MACHINE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxsim {

class Machine;
class PciBus;

// One line of the machine description: "type [word ...] [key=value ...]".
struct DeviceSpec {
    std::string type;
    std::vector<std::string> words;             // bare words after the type
    std::map<std::string, std::string> options; // key=value pairs
    int line = 0;

    bool has(const std::string &key) const { return options.count(key) != 0; }
    std::string text(const std::string &key, const std::string &fallback = "") const;
    // Numbers take 0x, and a K, M or G suffix (binary multiples).
    uint64_t number(const std::string &key, uint64_t fallback = 0) const;
    // Ends the program with a message naming this line.
    [[noreturn]] void fail(const std::string &message) const;
};

// Parses a number as DeviceSpec::number does; false when it is not one.
bool parseNumber(const std::string &text, uint64_t &value);

// A device model. attach() claims what the device decodes (ports, register
// windows, PCI functions, memory regions); the access functions serve what
// it claimed. Sizes are 1, 2 or 4 bytes.
class Device {
public:
    explicit Device(std::string name) : name_(std::move(name)) {}
    virtual ~Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const std::string &name() const { return name_; }

    virtual void attach(Machine &machine) {}
    // Back to the power-on state.
    virtual void reset() {}

    virtual uint32_t portRead(uint16_t port, unsigned size) { return 0xFFFFFFFFu; }
    virtual void portWrite(uint16_t port, unsigned size, uint32_t value) {}
    virtual uint32_t mmioRead(uint32_t address, unsigned size) { return 0xFFFFFFFFu; }
    virtual void mmioWrite(uint32_t address, unsigned size, uint32_t value) {}

    // What a test may want to know after a run, as "key value" lines.
    virtual void dumpState(FILE *out) const {}

protected:
    // Reports what real hardware would not take (see Machine::error).
    void fail(const char *format, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::string name_;
};

// One access on the bus as the program made it.
struct LogEntry {
    enum Kind : uint8_t { Port = 'P', Mmio = 'M' };
    enum Dir : uint8_t { Read = 'R', Write = 'W' };
    Kind kind;
    Dir dir;
    uint8_t size;
    uint32_t address; // port number or physical address
    uint32_t value;
};

// A plain memory region of the machine (RAM, ROM, a framebuffer).
struct MemoryRegion {
    std::string name;
    uint32_t base;
    uint32_t size;
};

class Machine {
public:
    // --- what devices claim (from attach) ---
    // Ports first..last. `widths` is a mask of the access sizes the device
    // takes whole (1, 2, 4); wider accesses of other sizes reach it as bytes
    // at consecutive ports, low byte first, as the ISA bus splits them.
    void claimPorts(Device *device, uint16_t first, uint16_t last, unsigned widths = 1);
    // The device that claimed a port, or NULL.
    Device *portDevice(uint16_t port) const { return ports_[port].device; }
    // A register window: every access to [base, base + size) in a mapping
    // of physical memory faults and is served by the device, in order.
    void claimMmio(Device *device, uint32_t base, uint32_t size);
    void releaseMmio(Device *device, uint32_t base);
    void addMemory(const std::string &name, uint32_t base, uint32_t size);
    void removeMemory(const std::string &name);
    const std::vector<MemoryRegion> &memoryRegions() const { return regions_; }
    PciBus &pci() { return *pci_; }

    // --- devices ---
    Device *add(std::unique_ptr<Device> device);
    Device *find(const std::string &name) const;
    template <typename T> T *find(const std::string &name) const { return dynamic_cast<T *>(find(name)); }
    const std::vector<std::unique_ptr<Device>> &devices() const { return devices_; }
    void reset();

    // --- physical memory (offsets are physical addresses, 4 GiB) ---
    void readPhysical(uint32_t address, void *buffer, size_t length) const;
    void writePhysical(uint32_t address, const void *buffer, size_t length);
    uint8_t peek8(uint32_t address) const;
    uint16_t peek16(uint32_t address) const;
    uint32_t peek32(uint32_t address) const;
    void poke8(uint32_t address, uint8_t value) { writePhysical(address, &value, 1); }
    void poke16(uint32_t address, uint16_t value) { writePhysical(address, &value, 2); }
    void poke32(uint32_t address, uint32_t value) { writePhysical(address, &value, 4); }
    // A view of physical memory in the simulation's own address space,
    // shared with every mapping the program makes (kept until exit).
    uint8_t *view(uint32_t address, uint32_t length);
    int physicalFd() const { return memoryFd_; }

    // --- the bus as the program sees it (logged) ---
    uint32_t in(uint16_t port, unsigned size);
    void out(uint16_t port, unsigned size, uint32_t value);
    uint32_t mmioRead(uint32_t address, unsigned size);
    void mmioWrite(uint32_t address, unsigned size, uint32_t value);
    Device *mmioOwner(uint32_t address) const;
    // Bus accesses so far: the machine's clock. A model that works on its
    // own (a 2D engine) measures its progress in it.
    uint64_t busCycles() const { return cycles_; }
    bool mmioPage(uint32_t pageAddress) const; // any window on this 4 KiB page

    // --- I/O permission as ioperm/iopl granted it ---
    bool ioAllowed(uint16_t port, unsigned size) const;
    void grantPorts(uint32_t from, uint32_t count, bool on);
    void setIoLevel(int level) { ioLevel_ = level; }
    // The permission belongs to the process: a rebuilt machine keeps it.
    void inheritIoPermission(const Machine &from)
    {
        ioBitmap_ = from.ioBitmap_;
        ioLevel_ = from.ioLevel_;
    }
    int ioLevel() const { return ioLevel_; }

    // --- the log of every port and register-window access ---
    const std::vector<LogEntry> &log() const { return log_; }
    void clearLog() { log_.clear(); }
    // Port accesses only, optionally of one port range.
    std::vector<LogEntry> portLog(uint16_t first = 0, uint16_t last = 0xFFFF) const;

    // --- errors: what real hardware would not take ---
    // By default an error ends the program ("kxsim: error: ..." on standard
    // error, exit status 99); with recording on it is kept for the test.
    void error(const std::string &who, const std::string &message);
    void setRecordErrors(bool on) { recordErrors_ = on; }
    std::vector<std::string> takeErrors();

    void dumpState(FILE *out) const;

    // Internal: built by kxsim::configure.
    Machine();
    ~Machine();
    void setup(const std::string &memoryFile);
    void writeLogLine(const LogEntry &entry);
    FILE *logFile = nullptr;
    std::string stateFile;

private:
    struct PortClaim {
        Device *device;
        unsigned widths;
    };
    struct MmioClaim {
        Device *device;
        uint32_t base, size;
    };
    void record(LogEntry::Kind kind, LogEntry::Dir dir, unsigned size, uint32_t address, uint32_t value);
    uint32_t portReadSplit(uint16_t port, unsigned size);
    void portWriteSplit(uint16_t port, unsigned size, uint32_t value);

    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<PortClaim> ports_; // 65536 entries
    std::vector<MmioClaim> mmio_;
    std::vector<MemoryRegion> regions_;
    PciBus *pci_ = nullptr;
    int memoryFd_ = -1;
    std::vector<uint8_t> ioBitmap_; // 65536 bits, 1 = allowed
    int ioLevel_ = 0;
    std::vector<LogEntry> log_;
    uint64_t cycles_ = 0;
    bool recordErrors_ = false;
    std::vector<std::string> errors_;
};

// The machine of this process. Built when the library loads: from the file
// named by KXSIM_MACHINE, else from the default description.
Machine &machine();

// Rebuilds the machine from a description text (linked tests). Physical
// memory is cleared; the program's mappings of it stay valid.
void configure(const std::string &description);
void configureFile(const char *path);
extern const char *const defaultDescription;

// Device types known to the description.
using DeviceFactory = std::unique_ptr<Device> (*)(const DeviceSpec &spec);
struct DeviceRegistration {
    DeviceRegistration(const char *type, DeviceFactory factory);
};
#define KXSIM_DEVICE_TYPE(type, factory) \
    static const ::kxsim::DeviceRegistration kxsimRegistration_##factory(type, factory)

// Hooks for calls the simulation answers besides /dev/mem (consoles):
// return true when the hook served the call and set *result.
using OpenHook = bool (*)(const char *path, int flags, int *result);
using IoctlHook = bool (*)(int fd, unsigned long request, void *argument, int *result);
void addOpenHook(OpenHook hook);
void addIoctlHook(IoctlHook hook);

} // namespace kxsim

#endif
