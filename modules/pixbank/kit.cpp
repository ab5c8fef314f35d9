// The kit's library entry, its export table, and opening and switching
// devices: the live device state block and, per device, the mode list,
// OEM text, VBE state and mode state it points at.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

// Gives a host its table of entries and opens graphics devices, of which one is live at a time.
// _PB_initLibrary copies the host's tables and has to run first, since later entries call through
// those copies. PB_openDevice swaps in the device's store, settles on a driver and fills pbState
// from the VBE BIOS or the VBE/AF header. Both routes return the address of pbState, so a caller
// with several devices copies the block out and hands the copies to PB_selectDevice. A switch must
// keep pbState, pbMode and the VBE layer's state on the same device.
PB_deviceState pbState;
// Constant data: the module runs no initialisers.
PB_modeState pbMode = PB_IDLE_MODE;
// Each store starts from PB_IDLE_MODE, so useStore loads a complete mode state even for a device
// that was never opened.
PB_deviceStore pbStores[PB_MAX_DEVICES] = {{{}, {}, PB_IDLE_MODE, {}, 0, nullptr, {}, nullptr, nullptr},
                                           {{}, {}, PB_IDLE_MODE, {}, 0, nullptr, {}, nullptr, nullptr},
                                           {{}, {}, PB_IDLE_MODE, {}, 0, nullptr, {}, nullptr, nullptr},
                                           {{}, {}, PB_IDLE_MODE, {}, 0, nullptr, {}, nullptr, nullptr}};
// Never null: it starts at store 0, which gives the first useStore a place to save to and
// PB_prepareVbe a record to attach before any open.
PB_deviceStore *pbCurrent = &pbStores[0];

namespace {

// The caller's block that pbState was last loaded from, null until the first switch. The next
// switch writes through this pointer, so the block must stay valid and writable until then.
const PB_deviceState *selectedBlock;
// Set by an open that brings a hook and kept by later opens without one. While it is null,
// PB_selectDevice does nothing.
PB_selectHook *selectHook;
// The driver handed in through PB_useLoadedDriver. While it is set, an open uses it for whichever
// device is asked for and loads no file.
void *rememberedDriver;

// The store a block belongs to, by the mode list it points at.
PB_deviceStore *storeOf(const PB_deviceState *block)
{
    // Addresses are compared, not mode numbers. A copy of pbState still carries the modeNumbers
    // pointer that PB_openDevice set, which leads back to the store.
    for (auto &store : pbStores)
        if (block->modeNumbers == store.modeNumbers)
            return &store;
    return nullptr;
}

// Makes a device's store the current one: its mode state becomes the live
// one and the VBE layer works on its state record and attribute-drop flag.
void useStore(PB_deviceStore *store)
{
    // The outgoing values are saved before pbCurrent moves; saving them afterwards would overwrite
    // the new device's own. If the store is already current, they go out and come back unchanged.
    pbCurrent->dropAttributes = VBE_dropAttributes;
    pbCurrent->mode = pbMode;
    pbCurrent = store;
    pbMode = store->mode;
    VBE_dropAttributes = store->dropAttributes;
    VBE_attachState(&store->vbe);
}

void copyOemText(const char *text)
{
    // strncpy writes no terminator when the text reaches its limit, so the last byte is set apart.
    // Longer text is cut to PB_OEM_TEXT_SIZE - 1 characters.
    strncpy(pbState.oemText, text, PB_OEM_TEXT_SIZE - 1);
    pbState.oemText[PB_OEM_TEXT_SIZE - 1] = 0;
}

// The modes the BIOS lists: of the first candidates numbered 0x100 and up,
// those that are usable graphics modes, with what they tell of the device.
void listBiosModes(const uint16_t *biosList)
{
    // The list is copied before the first VBE_readModeInfo call, so nothing that call does can
    // alter the list while it is walked. Numbers below 0x100 take no room in the copy.
    uint16_t candidates[PB_MAX_CANDIDATES];
    int count = 0;
    for (const uint16_t *at = biosList; *at != 0xFFFF && count < PB_MAX_CANDIDATES; ++at)
        if (*at >= 0x100)
            candidates[count++] = *at;

    // The loop below only sets these, so whatever an earlier open left in the block has to be
    // cleared first.
    pbState.haveMultiBuffer = pbState.haveVirtualScroll = 0;
    pbState.haveTripleBuffer = pbState.haveStereo = 0;
    pbState.linearFrameBase = 0;
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        VBE_modeInfo info;
        // Attribute bit 0x10 marks a graphics mode. Text modes and modes whose information cannot
        // be read are dropped.
        if (!VBE_readModeInfo(candidates[i], &info) || !(info.modeAttributes & 0x10))
            continue;
        // One place stays free for the closing 0xFFFF. The test comes before the flags, so a mode
        // that does not fit adds nothing to them either.
        if (listed == PB_MODE_LIST_ROOM - 1)
            continue;
        // The first listed mode with a linear framebuffer (bit 0x80) and a nonzero address
        // supplies the base for the whole device.
        if (pbState.linearFrameBase == 0 && (info.modeAttributes & 0x80))
            pbState.linearFrameBase = info.physBasePtr;
        // The BIOS counts the pages beyond the first, so a value of 1 already means two pages.
        if (info.numberOfImagePages > 0)
            pbState.haveMultiBuffer = pbState.haveVirtualScroll = 1;
        if (info.modeAttributes & 0x400)
            pbState.haveTripleBuffer = 1;
        if (info.modeAttributes & 0x800)
            pbState.haveStereo = 1;
        pbState.modeNumbers[listed++] = candidates[i];
    }
    pbState.modeNumbers[listed] = 0xFFFF;
}

PB_deviceState *openBios()
{
    PB_prepareVbe();
    VBE_infoBlock info;
    memset(&info, 0, sizeof info);
    pbState.vbeVersion = VBE_probe(&info);
    if (pbState.vbeVersion == 0)
        return nullptr;
    listBiosModes(reinterpret_cast<const uint16_t *>(info.modeList));
    // The BIOS counts memory in 64 KB blocks: a totalMemory of 128 gives 8192 KB.
    pbState.memoryKB = info.totalMemory * 64;
    pbState.haveRefreshControl = pbState.vbeVersion >= 0x300;
    pbState.have8BitDac = (info.capabilities & 0x1) != 0;
    pbState.nonVgaController = (info.capabilities & 0x2) != 0;
    pbState.haveHwStereoSync = (info.capabilities & 0x8) != 0;
    pbState.haveEvcStereoSync = (info.capabilities & 0x10) != 0;
    // The blue line is on by default where the BIOS reports no hardware stereo sync. Index 255 is
    // the palette entry that PB_enterModeExt turns blue for an 8-bit stereo mode using the line.
    pbState.blueLineSync = pbState.haveHwStereoSync == 0;
    pbState.blueLineIndex = 255;
    copyOemText(reinterpret_cast<const char *>(info.oemString));
    pbState.haveBankCode = 0;
    // The code is asked for only if the host's stub30 returns nonzero, and just the result is kept
    // here. PB_vbeModeSet asks again, with the bank shift of the mode being set.
    if (PBH_stub30()) {
        int32_t length;
        void *code;
        pbState.haveBankCode = VBE_bankSwitchCode(&length, &code, 0, 0);
    }
    return &pbState;
}

// Another device still drives with it (a host may hand the kit's own image
// back through PB_useLoadedDriver).
bool driverInUse(const void *driver)
{
    for (const PB_deviceStore &store : pbStores)
        if (store.driver == driver)
            return true;
    return false;
}

// A flag of the state from a bit of the driver's attributes: the masked bit.
int32_t attributeBit(uint32_t attributes, uint32_t bit) { return static_cast<int32_t>(attributes & bit); }

PB_deviceState *openAccelDriver()
{
    AF_driverHeader *driver = static_cast<AF_driverHeader *>(pbState.loadedDriver);
    // From here on, routines that test activeDriver, such as PB_queryMode and PB_restoreTextMode,
    // go to the driver instead of the BIOS.
    pbState.activeDriver = driver;
    // The list of an image the kit read ends with the image at the latest.
    const int16_t *mode = driver->availableModes;
    const uint8_t *end = nullptr;
    // A size of 0 gives no end to check against, and the list then runs to its -1 or until the
    // room is used up. With a size, a list pointer outside the image leaves the device without
    // modes.
    if (uint32_t size = PB_driverImageSize(driver)) {
        end = reinterpret_cast<const uint8_t *>(driver) + size;
        if (reinterpret_cast<const uint8_t *>(mode) < reinterpret_cast<const uint8_t *>(driver) ||
            reinterpret_cast<const uint8_t *>(mode) >= end)
            mode = nullptr;
    }
    int listed = 0;
    // An entry is read only if both its bytes lie inside the image: with 0x1000 bytes, the last
    // one can start at 0xFFE. A driver without GetVideoModeInfo gets an empty list.
    for (; mode && driver->GetVideoModeInfo && (!end || reinterpret_cast<const uint8_t *>(mode + 1) <= end) &&
           *mode != -1 && listed < PB_MODE_LIST_ROOM - 1;
         ++mode) {
        AF_modeInfo info;
        // The driver returns 0 for success, the reverse of VBE_readModeInfo.
        if (driver->GetVideoModeInfo(driver, *mode, &info) == 0)
            pbState.modeNumbers[listed++] = static_cast<uint16_t>(*mode);
    }
    pbState.modeNumbers[listed] = 0xFFFF;

    // These flags hold the masked bit, not 1: haveStereo becomes 0x1000 here but 1 in openBios.
    // Test them for zero or nonzero and never compare them with 1.
    uint32_t a = driver->attributes;
    pbState.haveMultiBuffer = attributeBit(a, 0x1);
    pbState.haveVirtualScroll = attributeBit(a, 0x2);
    pbState.have8BitDac = attributeBit(a, 0x80);
    pbState.haveAccel2D = attributeBit(a, 0x10);
    pbState.haveHwCursor = attributeBit(a, 0x40);
    pbState.haveTripleBuffer = attributeBit(a, 0x800);
    pbState.haveStereo = attributeBit(a, 0x1000);
    pbState.haveHwStereoSync = attributeBit(a, 0x4000);
    pbState.haveEvcStereoSync = attributeBit(a, 0x8000);
    pbState.nonVgaController = attributeBit(a, 0x100);
    pbState.haveRefreshControl = driver->afVersion >= 0x200;
    pbState.blueLineSync = pbState.haveHwStereoSync == 0;
    pbState.blueLineIndex = 255;

    pbState.linearFrameBase = driver->linearBasePtr;
    pbState.memoryKB = static_cast<int32_t>(driver->totalMemory);
    // The name may fill its field without a closing zero, so it is closed in a buffer one byte
    // longer before copyOemText searches for its end.
    char vendor[sizeof driver->oemVendorName + 1];
    memcpy(vendor, driver->oemVendorName, sizeof driver->oemVendorName);
    vendor[sizeof driver->oemVendorName] = 0;
    copyOemText(vendor);
    pbState.haveBankCode = driver->setBank32 != nullptr;
    // A fixed value, not the driver's own version; haveRefreshControl above is taken from
    // afVersion instead.
    pbState.vbeVersion = 0x200;
    return &pbState;
}

} // namespace

extern "C" {

// The record attached is the current store's, so PB_openDevice switches stores before openBios
// gets here.
void PB_prepareVbe(void)
{
    VBE_init();
    VBE_attachState(&pbCurrent->vbe);
}

// An index out of range returns null before anything changes. A missing VBE BIOS also returns
// null, but by then the device's store is already the current one.
PB_deviceState *PB_openDevice(int32_t allowAccelDriver, int32_t device, PB_selectHook *hook)
{
    if (device < 0 || device >= PB_MAX_DEVICES)
        return nullptr;
    useStore(&pbStores[device]);
    pbState.modeNumbers = pbCurrent->modeNumbers;
    pbState.oemText = pbCurrent->oemText;
    if (hook) {
        selectHook = hook;
        hook->SelectGraphicsDevice(device);
    }
    // Each device keeps its own driver: a reopen replaces only this
    // device's, and frees it only when the kit read it from a file.
    pbState.activeDriver = nullptr;
    void *previous = pbCurrent->driver;
    pbCurrent->driver = nullptr;
    // This store's driver was cleared just above, so driverInUse sees only the other devices'
    // drivers. That cleared entry also makes a null previous count as in use, so PB_releaseDriver
    // is not called for it.
    if (previous != rememberedDriver && !driverInUse(previous))
        PB_releaseDriver(previous);
    // The driver is settled even when allowAccelDriver is 0: loadedDriver then names it, while
    // activeDriver stays null and the BIOS route is taken.
    pbCurrent->driver = rememberedDriver ? rememberedDriver : PB_loadAccelDriver(nullptr, device);
    pbState.loadedDriver = pbCurrent->driver;
    // No routine word is ever 0: before the first mode set they do nothing.
    PB_emptyRoutineWords();
    if (!allowAccelDriver || !pbState.loadedDriver)
        return openBios();
    return openAccelDriver();
}

PB_deviceState *PB_openDefault(int32_t allowAccelDriver) { return PB_openDevice(allowAccelDriver, 0, nullptr); }

// Needs a hook from an earlier open; selecting the block that is already selected does nothing.
void PB_selectDevice(PB_deviceState *block)
{
    if (!selectHook || block == selectedBlock)
        return;
    // The live state goes back to the old block before the new one is loaded, or changes made
    // since the last switch would be lost.
    if (selectedBlock)
        memcpy(const_cast<PB_deviceState *>(selectedBlock), &pbState, sizeof pbState);
    selectedBlock = block;
    memcpy(&pbState, block, sizeof pbState);
    // pbMode and the VBE record are not part of the block, so they are switched through its store.
    // This comes before the hook, which then runs with the new device's state in place.
    if (PB_deviceStore *store = storeOf(block))
        useStore(store);
    selectHook->SelectGraphicsDevice(block->deviceNumber);
}

PB_selectHook *PB_currentSelectHook(void) { return selectHook; }
void PB_emptyEntry(void) {}
// Handed to the host's PrepareModeChange before a mode set; the opens neither read nor change it.
int32_t pbHostDevice;
void PB_setHostDevice(int32_t device) { pbHostDevice = device; }
// Takes effect at the next open and stays in force for later ones. Null brings back loading from a
// file.
void PB_useLoadedDriver(void *driver) { rememberedDriver = driver; }

} // extern "C"

namespace {

// A slot of the table from an entry of another signature; a cast, not a
// call, so that the table stays constant data (the module runs no
// initialisers).
#define AS(slot, entry) reinterpret_cast<decltype(PB_libraryExports::slot)>(entry)

// Callers reach an entry by its position, so a new one inserted in the middle would shift all
// slots after it.
PB_libraryExports exportTable = {
    PB_LIBRARY_EXPORTS_SIZE,
    PB_prepareVbe,                                            // 0
    PB_openDefault,                                           // 1
    PB_openDevice,                                            // 2
    PB_selectDevice,                                          // 3
    PB_emptyEntry,                                            // 4
    PB_queryMode,                                                              // 5
    AS(PB_modeText, PB_modeText),                 // 6
    AS(PB_enterMode, PB_enterMode),               // 7
    AS(PB_enterModeVirtual, PB_enterModeVirtual), // 8
    AS(PB_enterModeExt, PB_enterModeExt),         // 9
    AS(PB_maxRefresh, PB_maxRefresh),             // 10
    AS(PB_timingForRefresh, PB_timingForRefresh), // 11
    AS(PB_timingForHSync, PB_timingForHSync),     // 12
    PB_restoreTextMode,                                                        // 13
    PB_packColor,                                                              // 14
    PB_enableStereo,                                                           // 15
    PB_disableStereo,                                                          // 16
    PB_setBlueLineSync,                                                        // 17
    PB_setBlueLineIndex,                                                       // 18
    AS(PB_drawText, PB_drawText),                 // 19
    PB_loadPalette,                                                            // 20
    PB_moveDisplayStart,                                                       // 21
    _PB_setBank,                                                               // 22
    _PB_beginPixel,                                                            // 23
    _PB_putPixel,                                                              // 24
    _PB_putPixelFast,                                                          // 25
    _PB_endPixel,                                                              // 26
    _PB_clear,                                                                 // 27
    _PB_beginLine,                                                             // 28
    _PB_line,                                                                  // 29
    _PB_lineFast,                                                              // 30
    _PB_endLine,                                                               // 31
    PB_selectActivePage,                                                       // 32
    PB_showPage,                                                               // 33
    _PB_beginDirectAccess,                                                     // 34
    _PB_endDirectAccess,                                                       // 35
    PB_defaultPalette,                                                         // 36
    PB_setHostDevice,                                                          // 37
    _PB_setBankASM,                                                            // 38
    PB_useLoadedDriver,                                                        // 39
    AS(queryCpu, _PB_queryCpu),                                                 // 40
    AS(vgaSetPalette, _VGA_setPalette),                                              // 41
    VBE_init,                                                                  // 42
    VBE_transferBuffer,                                                        // 43
    VBE_attachState,                                                           // 44
    VBE_callWithBuffer,                                                        // 45
    VBE_probe,                                                                 // 46
    VBE_readModeInfo,                                                          // 47
    VBE_pageBytes,                                                             // 48
    VBE_selectMode,                                                            // 49
    VBE_currentMode,                                                           // 50
    VBE_selectBank,                                                            // 51
    VBE_currentBank,                                                           // 52
    VBE_setLinePixels,                                                         // 53
    VBE_setLineBytes,                                                          // 54
    VBE_lineLength,                                                            // 55
    VBE_maxLineLength,                                                         // 56
    VBE_moveDisplayStart,                                                      // 57
    VBE_displayStart,                                                          // 58
    VBE_selectDacWidth,                                                        // 59
    VBE_dacWidth,                                                              // 60
    VBE_loadPalette,                                                           // 61
    VBE_bankedWindowPtr,                                                       // 62
    VBE_linearWindowPtr,                                                       // 63
    VBE_pmBankCode,                                                            // 64
    VBE_pmDisplayStartCode,                                                    // 65
    VBE_pmPaletteCode,                                                         // 66
    VBE_releasePmCode,                                                         // 67
    VBE_bankSwitchCode,                                                        // 68
    VBE_selectModeTimed,                                                       // 69
    VBE_scheduleDisplayStart,                                                  // 70
    VBE_flipStatus,                                                            // 71
    VBE_stereoOn,                                                              // 72
    VBE_stereoOff,                                                             // 73
    VBE_scheduleStereoStart,                                                   // 74
    VBE_nearestPixelClock,                                                     // 75
};

#undef AS

} // namespace

// The three structure sizes must match exactly. They are checked before the first copy, so a
// refused call leaves the earlier copies as they were.
extern "C" PB_libraryExports *_PB_initLibrary(const struct PM_serviceTable *services, const PB_hostHooks *hooks,
                                              const PB_driverFileHooks *fileHooks)
{
    if (!services || !hooks || !fileHooks || services->structSize != PM_SERVICE_TABLE_SIZE ||
        hooks->structSize != PB_HOST_HOOKS_SIZE || fileHooks->structSize != PB_DRIVER_FILE_HOOKS_SIZE)
        return nullptr;
    memcpy(&pbServices, services, sizeof pbServices);
    memcpy(&pbHooks, hooks, sizeof pbHooks);
    memcpy(&pbFileHooks, fileHooks, sizeof pbFileHooks);
    return &exportTable;
}
