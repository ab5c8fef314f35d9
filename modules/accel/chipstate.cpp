// Register lists (count, save, restore) and the chip-state file: the
// registers of a card the BIOS started are kept in the configuration
// directory, so that a card the BIOS did not start can be brought up from
// them.
#include "accel.h"

namespace {

enum { WIDTH_NONE = 0 };

bool isNested(uint32_t entry) { return (entry & ACCEL_REG_NESTED) == ACCEL_REG_NESTED; }

// Bytes an entry's value takes: indexed registers one, plain ones their
// width; entries of an unknown width stand for no register.
uint32_t valueBytes(uint32_t entry)
{
    uint32_t code = entry >> ACCEL_REG_WIDTH_SHIFT;
    if (code > 2)
        return WIDTH_NONE;
    if (entry & ACCEL_REG_INDEXED)
        return 1;
    return 1u << code;
}

uint16_t portOf(uint32_t entry)
{
    uint32_t port = entry & 0xFFFF;
    if (entry & ACCEL_REG_IOBASE)
        port += accelDevice.header.ioBase;
    return static_cast<uint16_t>(port);
}

uint8_t indexOf(uint32_t entry) { return static_cast<uint8_t>(entry >> 16); }

const uint32_t *nestedList(const uint32_t *at) { return reinterpret_cast<const uint32_t *>(uintptr_t(at[1])); }

// Calls visit(entry) for every register of the list in order, nested lists
// in their place.
template <typename Visit> void walkList(const uint32_t *list, int layout, Visit &visit)
{
    uint32_t step = layout == ACCEL_LIST_PAIRS ? 2 : 1;
    while (*list != ACCEL_REG_END) {
        if (isNested(*list)) {
            walkList(nestedList(list), layout, visit);
            list += 2; // the entry and its pointer, in both layouts
            continue;
        }
        if (valueBytes(*list) != WIDTH_NONE)
            visit(*list);
        list += step;
    }
}

uint32_t readRegister(uint32_t entry)
{
    uint16_t port = portOf(entry);
    if (entry & ACCEL_REG_INDEXED) {
        if (port == VGA_ATTR_INDEX) {
            PORT_in8(VGA_INPUT_STATUS_1); // the attribute flip-flop to the index
            PORT_out8(VGA_ATTR_INDEX, indexOf(entry));
            return PORT_in8(VGA_ATTR_DATA_READ);
        }
        return VGA_readIndexed(port, indexOf(entry));
    }
    if (port == VGA_MISC_WRITE)
        port = VGA_MISC_READ;
    switch (valueBytes(entry)) {
    case 1: return PORT_in8(port);
    case 2: return PORT_in16(port);
    default: return PORT_in32(port);
    }
}

void writeRegister(uint32_t entry, uint32_t value)
{
    uint16_t port = portOf(entry);
    if (entry & ACCEL_REG_INDEXED) {
        if (port == VGA_ATTR_INDEX) {
            // The index goes out without bit 5: the screen stays blank
            // until the mode set turns it on.
            PORT_in8(VGA_INPUT_STATUS_1);
            PORT_out8(VGA_ATTR_INDEX, indexOf(entry));
            PORT_out8(VGA_ATTR_INDEX, static_cast<uint8_t>(value));
            return;
        }
        VGA_writeIndexed(port, indexOf(entry), static_cast<uint8_t>(value));
        return;
    }
    switch (valueBytes(entry)) {
    case 1: PORT_out8(port, static_cast<uint8_t>(value)); return;
    case 2: PORT_out16(port, static_cast<uint16_t>(value)); return;
    default: PORT_out32(port, value); return;
    }
}

} // namespace

uint32_t registerListSize(const uint32_t *list, int layout)
{
    uint32_t total = 0;
    auto count = [&total](uint32_t entry) { total += valueBytes(entry); };
    walkList(list, layout, count);
    return total;
}

uint8_t *saveRegisterList(const uint32_t *list, uint8_t *buffer, int layout)
{
    auto save = [&buffer](uint32_t entry) {
        uint32_t value = readRegister(entry);
        uint32_t bytes = valueBytes(entry);
        memcpy(buffer, &value, bytes);
        buffer += bytes;
    };
    walkList(list, layout, save);
    return buffer;
}

const uint8_t *restoreRegisterList(const uint32_t *list, const uint8_t *buffer, int layout)
{
    auto restore = [&buffer](uint32_t entry) {
        uint32_t value = 0;
        uint32_t bytes = valueBytes(entry);
        memcpy(&value, buffer, bytes);
        writeRegister(entry, value);
        buffer += bytes;
    };
    walkList(list, layout, restore);
    return buffer;
}

// --- the chip-state file ---

namespace {

// The directory copy is shorter than ACCEL_CONFIG_DIR_SIZE; the stem,
// the dot and two digits follow it.
enum { STATE_FILE_NAME_SIZE = ACCEL_CONFIG_DIR_SIZE + 16 };

void stateFileName(char *name)
{
    const chipIdentity &chip = chipIdentities[accelDevice.chipIndex];
    snprintf(name, STATE_FILE_NAME_SIZE, "%s%s.%02x", accelConfigDir, chip.stateFileStem, accelDevice.revision);
}

const uint32_t *stateList(void) { return chipIdentities[accelDevice.chipIndex].descriptor->stateRegisters; }

// The miscellaneous output bits the driver relies on once the file's values
// are in: the CRTC and input status at their colour addresses (0x3Dx), and
// the CPU's access to video memory.
const uint8_t MISC_COLOUR_ADDRESSES = 0x01;
const uint8_t MISC_MEMORY_ACCESS = 0x02;

// Whether the values of a state list leave the card where the driver can
// reach it: a file whose values would disable it is not taken.
bool stateKeepsCardReachable(const uint32_t *list, const uint8_t *values)
{
    bool reachable = true;
    const uint8_t *at = values;
    auto check = [&](uint32_t entry) {
        if (!(entry & ACCEL_REG_INDEXED) && portOf(entry) == VGA_MISC_WRITE) {
            const uint8_t needed = MISC_COLOUR_ADDRESSES | MISC_MEMORY_ACCESS;
            reachable = reachable && (*at & needed) == needed;
        }
        at += valueBytes(entry);
    };
    walkList(list, ACCEL_LIST_SINGLE, check);
    return reachable;
}

} // namespace

namespace {

// The chip's state list, a buffer for its values and its state file.
struct StateFile {
    const uint32_t *list = stateList();
    uint32_t size = registerListSize(list, ACCEL_LIST_SINGLE);
    uint8_t *buffer = nullptr;
    FILE *file = nullptr;

    // GA_INIT_OK, GA_INIT_NO_MEMORY, or noFile when the file does not open.
    int32_t open(const char *mode, int32_t noFile)
    {
        buffer = static_cast<uint8_t *>(malloc(size));
        if (!buffer)
            return GA_INIT_NO_MEMORY;
        char name[STATE_FILE_NAME_SIZE];
        stateFileName(name);
        file = fopen(name, mode);
        return file ? GA_INIT_OK : noFile;
    }

    // Closes what open took and passes the result on.
    int32_t close(int32_t result)
    {
        if (file)
            fclose(file);
        free(buffer);
        return result;
    }
};

} // namespace

int32_t saveChipState(void)
{
    StateFile state;
    if (int32_t result = state.open("wb", GA_INIT_STATE_FILE_IO))
        return state.close(result);
    screenOff();
    saveRegisterList(state.list, state.buffer, ACCEL_LIST_SINGLE);
    screenOn();
    size_t written = fwrite(state.buffer, 1, state.size, state.file);
    return state.close(written < state.size ? GA_INIT_STATE_FILE_IO : GA_INIT_OK);
}

int32_t restoreChipState(void)
{
    StateFile state;
    if (int32_t result = state.open("rb", GA_INIT_NO_STATE_FILE))
        return state.close(result);
    if (fread(state.buffer, 1, state.size, state.file) < state.size ||
        !stateKeepsCardReachable(state.list, state.buffer))
        return state.close(GA_INIT_STATE_FILE_IO);
    screenOff();
    VGA_clearIndexedBits(VGA_CRTC_INDEX, 0x11, 0x80); // CR0-CR7 writable
    restoreRegisterList(state.list, state.buffer, ACCEL_LIST_SINGLE);
    screenOn();
    return state.close(GA_INIT_OK);
}
