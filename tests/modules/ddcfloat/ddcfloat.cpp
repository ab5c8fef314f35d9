// A test DDC module for a chip whose DDC lines have no monitor: the lines
// are open-drain wires pulled up, so they read as the library drives them
// (or, with DDCFLOAT_STUCK_SDA, the data line reads low whatever it does).
// It asks for no register window and takes any PCI device.
#include "ddcfloat.h"
#include "klibc.h"

#ifndef DDCFLOAT_STUCK_SDA
#define DDCFLOAT_STUCK_SDA 0
#endif

namespace {

DDCFLOAT_device device;
int drivenScl = 1, drivenSda = 1;

int wireScl() { return drivenScl; }
int wireSda() { return DDCFLOAT_STUCK_SDA ? 0 : drivenSda; }

void recordMove()
{
    if (device.moves < DDCFLOAT_TRACE_SIZE)
        device.trace[device.moves] = static_cast<uint8_t>((wireScl() ? DDCFLOAT_SCL : 0) | (wireSda() ? DDCFLOAT_SDA : 0));
    ++device.moves;
}

void openPort(void) { ++device.opens; }
void closePort(void) { ++device.closes; }
void driveScl(int32_t, int32_t level)
{
    drivenScl = level & 1;
    recordMove();
}
void driveSda(int32_t, int32_t level)
{
    drivenSda = level & 1;
    recordMove();
}
int senseScl(void) { return wireScl(); }
int senseSda(void) { return wireSda(); }

int queryDdc(uint8_t *capabilities, int32_t *channels)
{
    *capabilities = 0x0F;
    *channels = 1;
    return 1;
}
int queryPower(uint16_t *) { return 0; }
void selectPower(int32_t) {}
void copyInfo(DDC_driverInfo *) {}

int detectChip(void)
{
    DDC_driverHeader &h = device.header;
    h.CopyDriverInfo = copyInfo;
    h.QueryPowerStates = queryPower;
    h.SelectPowerState = selectPower;
    h.QueryDDCSupport = queryDdc;
    h.OpenI2CPort = openPort;
    h.DriveSCL = driveScl;
    h.DriveSDA = driveSda;
    h.SenseSCL = senseScl;
    h.SenseSDA = senseSda;
    h.CloseI2CPort = closePort;
    return 1;
}

} // namespace

extern "C" DDC_driverHeader *_DDC_initDriver(void *context, const PCI_deviceRecord *, const DDC_hostImports *,
                                             const DDC_hostServices *)
{
    if (!context)
        return nullptr;
    memset(&device, 0, sizeof device);
    strcpy(device.header.signature, DDC_SIGNATURE);
    device.header.interfaceVersion = DDC_INTERFACE_VERSION;
    device.header.driverRevision = DDC_DRIVER_REVISION;
    device.header.DetectChip = detectChip;
    return &device.header;
}
