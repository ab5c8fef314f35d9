// The DDC test bench: machine, module start-up and the tests' I2C master.
#include "ddcbench.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kxsim/pci.h"

namespace ddctest {

namespace {

// Port first and value second, the reverse of the glibc function of the same name. The memory
// clobber keeps the compiler from moving memory accesses across the port write.
void outl(uint16_t port, uint32_t v) { asm volatile("outl %%eax, %%dx" : : "d"(port), "a"(v) : "memory"); }
uint32_t inl(uint16_t port)
{
    uint32_t v;
    asm volatile("inl %%dx, %%eax" : "=a"(v) : "d"(port) : "memory");
    return v;
}

} // namespace

// The ddc device sits at 00:0c.0, the slot Driver::init reads, so the two must change together.
// Errors are recorded for the fixture's TearDown, and the log is cleared last so that a test
// starts with an empty one.
void configureMachine(const std::string &chipLine)
{
    kxsim::configure("vga\n"
                     "pci 00:00.0 id=8086:1237 class=060000 rev=02\n"
                     "ddc 00:0c.0 " +
                     chipLine + "\n");
    kxsim::machine().setRecordErrors(true);
    kxsim::machine().clearLog();
}

// Looks the device up on each call and dereferences the result, so configureMachine must have run
// first.
kxsim::DdcChip &chip() { return *kxsim::machine().find<kxsim::DdcChip>("ddc"); }
kxsim::Vga &vga() { return *kxsim::machine().find<kxsim::Vga>("vga"); }

PCI_deviceRecord readPciRecord(uint8_t bus, uint8_t device, uint8_t function)
{
    PCI_deviceRecord record = {};
    record.prefix[0] = bus;
    record.prefix[1] = device;
    record.prefix[2] = function;
    uint8_t *header = reinterpret_cast<uint8_t *>(&record) + sizeof record.prefix;
    for (unsigned reg = 0; reg < 64; reg += 4) {
        // PCI configuration mechanism 1: the enable bit, then bus, device, function and register.
        // Device 0x0C, register 0x10 gives 0x80000000 + 0x6000 + 0x10 = 0x80006010.
        outl(0xCF8, 0x80000000u | bus << 16 | device << 11 | function << 8 | reg);
        uint32_t v = inl(0xCFC);
        for (unsigned i = 0; i < 4; ++i)
            header[reg + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return record;
}

Driver::Driver(const std::string &moduleFile)
{
    module_ = BPD_load((std::string(KX_DRIVER_DIR) + "/" + moduleFile).c_str());
}

Driver::~Driver()
{
    // Unmaps before unloading; both members are null if the matching step failed.
    if (mapping_)
        munmap(mapping_, mappingLength_);
    if (module_)
        BPD_unload(module_);
}

DDC_initDriverFn Driver::entry() const
{
    return module_ ? reinterpret_cast<DDC_initDriverFn>(BPD_findExport(module_, "_DDC_initDriver")) : nullptr;
}

DDC_driverHeader *Driver::init()
{
    // These three outlive the call, so a module may keep their addresses. The PCI record lives
    // only until init returns.
    static int context;
    static const DDC_hostImports imports = {sizeof(DDC_hostImports)};
    static const DDC_hostServices services = {sizeof(DDC_hostServices), nullptr};
    PCI_deviceRecord pci = readPciRecord(0, 0x0C, 0);
    DDC_initDriverFn f = entry();
    header_ = f ? f(&context, &pci, &imports, &services) : nullptr;
    return header_;
}

bool Driver::mapWindow()
{
    if (!header_ || !header_->registerLength)
        return false;
    int fd = open("/dev/mem", O_RDWR);
    if (fd < 0)
        return false;
    // mmap needs a page-aligned offset. For 0xD83FF800, base is 0xD83FF000 and lead 0x800; a
    // length of 0x800 then rounds up to one page. registerMap gets lead added back, so it points
    // at registerBase itself.
    uint32_t base = header_->registerBase & ~0xFFFu;
    uint32_t lead = header_->registerBase - base;
    mappingLength_ = (lead + header_->registerLength + 0xFFF) & ~size_t(0xFFF);
    void *p = mmap64(nullptr, mappingLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, base);
    close(fd);
    if (p == MAP_FAILED)
        return false;
    mapping_ = static_cast<uint8_t *>(p);
    header_->registerMap = mapping_ + lead;
    return true;
}

int Driver::start()
{
    // The order matters: the entry supplies the window, and DetectChip may reach registers through
    // registerMap, so the mapping comes between them.
    if (!init() || !mapWindow() || !header_->DetectChip)
        return 0;
    return header_->DetectChip();
}

// --- I2C ---

void I2cMaster::open() { h_.OpenI2CPort(); }
void I2cMaster::close() { h_.CloseI2CPort(); }

// A released clock may be held low by the monitor a while.
void I2cMaster::scl(int level)
{
    h_.DriveSCL(0, level);
    // Waits only after a release, and for at most 1000 polls, so a clock held low for good cannot
    // hang a test.
    for (int wait = 0; level && wait < 1000 && !h_.SenseSCL(); ++wait) {
    }
}

void I2cMaster::sda(int level) { h_.DriveSDA(0, level); }

void I2cMaster::start()
{
    // SDA goes up while SCL is still low, so this also works as a repeated start; SDA falling
    // while SCL is high is the start condition.
    sda(1);
    scl(1);
    sda(0);
    scl(0);
}

void I2cMaster::stop()
{
    sda(0);
    scl(1);
    sda(1);
}

bool I2cMaster::writeByte(uint8_t byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        sda((byte >> bit) & 1);
        scl(1);
        scl(0);
    }
    // The ninth clock belongs to the receiver: SDA is released so the monitor can pull it low, and
    // it is sensed before SCL falls.
    sda(1);
    scl(1);
    bool acknowledged = h_.SenseSDA() == 0;
    scl(0);
    return acknowledged;
}

// SDA is released before every bit: some chips latch what they sensed.
uint8_t I2cMaster::readByte(bool acknowledge)
{
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        sda(1);
        scl(1);
        byte = static_cast<uint8_t>(byte << 1 | (h_.SenseSDA() & 1));
        scl(0);
    }
    sda(acknowledge ? 0 : 1);
    scl(1);
    scl(0);
    sda(1);
    return byte;
}

bool I2cMaster::readEdid(std::array<uint8_t, 128> &block)
{
    open();
    // From whatever the port's opening left on the lines to an idle bus.
    sda(1);
    scl(1);
    start();
    // The write address sets the offset to 0; a repeated start with the read address 0xA1 follows.
    bool ok = writeByte(0xA0) && writeByte(0x00);
    if (ok) {
        start();
        ok = writeByte(0xA1);
    }
    for (size_t i = 0; ok && i < block.size(); ++i)
        block[i] = readByte(i + 1 < block.size());
    if (!ok)
        scl(0);
    stop();
    close();
    return ok;
}

// Takes the whole address byte, direction bit included, so 0xA4 means a write to device 0x52.
bool I2cMaster::probe(uint8_t address)
{
    open();
    sda(1);
    scl(1);
    start();
    bool acknowledged = writeByte(address);
    stop();
    close();
    return acknowledged;
}

// --- the log ---

std::vector<kxsim::LogEntry> mmioLog()
{
    std::vector<kxsim::LogEntry> out;
    for (const kxsim::LogEntry &e : kxsim::machine().log()) {
        if (e.kind == kxsim::LogEntry::Mmio)
            out.push_back(e);
    }
    return out;
}

std::string describe(const kxsim::LogEntry &e)
{
    char text[64];
    snprintf(text, sizeof text, "%s %s %u 0x%x 0x%x", e.kind == kxsim::LogEntry::Port ? "port" : "mmio",
             e.dir == kxsim::LogEntry::Read ? "in" : "out", e.size, e.address, e.value);
    return text;
}

} // namespace ddctest
