// The driver, DDC and monitor-database commands (vbe_*): the modes, depths,
// refresh rates and CRTC timings of display device 0, the monitor's
// identification and ranges over DDC, and the monitor database. The
// graphics and DDC drivers start on the first command that needs them and
// stay open; nothing is loaded, mapped or probed before that.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bpd.h"
#include "dbxengine.h"
#include "ddcimport.h"
#include "gaimport.h"
#include "modecrtc.h"
#include "pmhost.h"
#include "xconfwiz.h"

namespace {

// The graphics device, its group 1 and its configuration record; each flag
// is set only once its start succeeded (a failed start is tried again).
GA_deviceHeader *graphicsDevice;
GA_initTable *initTable;
GA_configRecord configRecord;
bool graphicsReady;

DDC_driverHeader *ddcDevice;
bool ddcReady;
uint8_t edidBuffer[DDC_EDID_BLOCK_SIZE];

const int kDefaultCrtcRefresh = 65;
const int kEdidTries = 4;
// refreshList holds at most this many rates before its -1.
const int kMaxRefreshRates = 20;
const char kPnpModel[] = "Plug and Play M";

// Messages go through Tcl's standard output channel, so that they keep
// their place among what the scripts print.
void printMessage(const std::string &text)
{
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    if (!out)
        return;
    Tcl_WriteChars(out, text.data(), static_cast<int>(text.size()));
    Tcl_Flush(out);
}

bool InitGraphicsDriver()
{
    if (!graphicsDevice)
        graphicsDevice = GA_openDevice(0);
    if (!graphicsDevice) {
        printMessage("Unable to initialize the Kestrix driver !\n"
                     "Make sure you have a vbeaf.drv file with the right permissions at the right place.\n");
        return false;
    }
    initTable = static_cast<GA_initTable *>(graphicsDevice->GetFunctionGroup(GA_GROUP_INIT, 0));
    if (!initTable) {
        printMessage("Unable to query the Kestrix driver initialization!\n");
        return false;
    }
    configRecord.structSize = GA_CONFIG_RECORD_SIZE;
    initTable->GetConfigInfo(&configRecord);
    graphicsReady = true;
    return true;
}

bool graphicsStarted() { return graphicsReady || InitGraphicsDriver(); }

bool InitDDCDriver()
{
    if (!ddcDevice)
        ddcDevice = DDC_openDevice(0);
    if (!ddcDevice) {
        printMessage("Unable to initialize the DDC driver !\n");
        return false;
    }
    ddcReady = true;
    return true;
}

// ComputeModeCRTC asks for clocks with signed words; the device's entry
// takes unsigned ones.
int32_t nearestDeviceClock(int32_t mode, int32_t pixelClock)
{
    return initTable->GetNearestPixelClock(static_cast<uint32_t>(mode), static_cast<uint32_t>(pixelClock));
}

bool modeInfo(long mode, GA_modeRecord &record)
{
    memset(&record, 0, sizeof record);
    record.structSize = GA_MODE_RECORD_SIZE;
    return initTable->GetVideoModeInfo(static_cast<uint32_t>(mode), &record) == 0;
}

long decimal(Tcl_Obj *word) { return strtol(Tcl_GetString(word), nullptr, 10); }

// A fixed-size text field up to its NUL or its end.
std::string field(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// The text as one list element, quoted as Tcl quotes it.
std::string listElement(const std::string &text)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    std::string element = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return element;
}

// "{text}", unless a brace or backslash in the text would break the
// braces: then the text quoted as a list element, so that the result
// always splits into its elements.
std::string braced(const std::string &text)
{
    if (text.find_first_of("{}\\") != std::string::npos)
        return listElement(text);
    return "{" + text + "}";
}

void appendText(Tcl_Interp *interp, const std::string &text) { Tcl_AppendResult(interp, text.c_str(), nullptr); }

int usage(Tcl_Interp *interp, const char *text) { return commandError(interp, text); }

// --- the graphics driver ---

int vbeGetVersion(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *)
{
    if (objc != 1)
        return usage(interp, "Usage: vbe_getversion");
    if (!graphicsStarted())
        return TCL_ERROR;
    uint32_t version = graphicsDevice->interfaceVersion;
    appendText(interp, std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF));
    return TCL_OK;
}

int vbeGetConfigInfo(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *)
{
    if (objc != 1)
        return usage(interp, "Usage: vbe_getconfiginfo");
    if (!graphicsStarted())
        return TCL_ERROR;
    for (const char *text : {configRecord.vendorName, configRecord.chipName, configRecord.dacName,
                             configRecord.clockName, configRecord.versionText, configRecord.buildDate})
        Tcl_AppendElement(interp, field(text, sizeof configRecord.vendorName).c_str());
    return TCL_OK;
}

// Calls fn with each mode of the device's list whose information can be
// had and which has a linear framebuffer, in list order.
template <typename F> void forEachLinearMode(F fn)
{
    for (const uint16_t *mode = graphicsDevice->modeList; mode && *mode != GA_MODE_LIST_END; mode++) {
        GA_modeRecord record;
        if (modeInfo(*mode, record) && (record.attributes & GA_ATTR_LINEAR))
            fn(*mode, record);
    }
}

int vbeGetModeList(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    if (objc > 2)
        return usage(interp, "Usage: vbe_getmodelist <depth>");
    if (!graphicsStarted())
        return TCL_ERROR;
    bool anyDepth = objc == 1;
    long depth = anyDepth ? 0 : decimal(objv[1]);
    forEachLinearMode([&](uint16_t mode, const GA_modeRecord &record) {
        if (anyDepth || record.bitsPerPixel == depth)
            appendText(interp, std::to_string(mode) + " ");
    });
    return TCL_OK;
}

int vbeGetModeRes(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    if (objc > 2)
        return usage(interp, "Usage: vbe_getmoderes [bpp]");
    if (!graphicsStarted())
        return TCL_ERROR;
    long depth = objc == 2 ? decimal(objv[1]) : 8;
    forEachLinearMode([&](uint16_t, const GA_modeRecord &record) {
        if (record.bitsPerPixel == depth)
            Tcl_AppendElement(interp,
                              (std::to_string(record.xResolution) + "x" + std::to_string(record.yResolution)).c_str());
    });
    return TCL_OK;
}

// The one mode a command names: the usage text for a wrong word count, the
// driver started, the mode's information had; false with the completion
// code in code otherwise.
bool namedMode(Tcl_Interp *interp, int objc, Tcl_Obj *const *objv, const char *usageText, GA_modeRecord &record,
               int &code)
{
    code = objc != 2 ? usage(interp, usageText) : TCL_ERROR;
    return objc == 2 && graphicsStarted() && modeInfo(decimal(objv[1]), record);
}

int vbeGetModeInfo(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    GA_modeRecord record;
    int code;
    if (!namedMode(interp, objc, objv, "Usage: vbe_getmodeinfo <modenum>", record, code))
        return code;
    appendText(interp, std::to_string(record.xResolution) + " " + std::to_string(record.yResolution) + " " +
                           std::to_string(record.bitsPerPixel));
    return TCL_OK;
}

int vbeGetModeRefresh(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    GA_modeRecord record;
    int code;
    if (!namedMode(interp, objc, objv, "Usage: vbe_getmoderefresh num_mode", record, code))
        return code;
    // The driver ends the list with -1 after at most 20 rates; a list
    // without its end is read no further than that.
    for (int i = 0; record.refreshList && i <= kMaxRefreshRates && record.refreshList[i] != -1; i++)
        appendText(interp, std::to_string(record.refreshList[i]) + " ");
    return TCL_OK;
}

// The rate the CRTC timing is computed for: modes of up to 384 lines at 75
// Hz, modes up to 640x480 at 70 Hz, larger ones at the rate asked for.
float crtcRefresh(const GA_modeRecord &record, long asked)
{
    if (record.yResolution <= 384)
        return 75;
    if (record.xResolution > 640 || record.yResolution > 480)
        return static_cast<float>(asked);
    return 70;
}

int vbeGetModeCrtcInfo(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    if (objc < 2 || objc > 3)
        return usage(interp, "Usage: vbe_getmodecrtcinfo <modenum> [refreshrate]");
    if (!graphicsStarted())
        return TCL_ERROR;
    long mode = decimal(objv[1]);
    long asked = objc == 3 ? decimal(objv[2]) : kDefaultCrtcRefresh;
    GA_modeRecord record;
    if (!modeInfo(mode, record)) {
        char message[64];
        snprintf(message, sizeof message, "GetVideoModeInfo failed for mode 0x%lx!\n", mode);
        printMessage(message);
        return TCL_ERROR;
    }
    GA_crtcTimings crtc;
    if (!ComputeModeCRTC(nearestDeviceClock, static_cast<uint16_t>(mode), &record, crtcRefresh(record, asked), 0,
                         &crtc))
        return TCL_ERROR;
    char text[128];
    snprintf(text, sizeof text, "%.2f %d %d %d %d %d %d %d %d", crtc.pixelClock / 1000000.0, record.xResolution,
             crtc.hSyncStart, crtc.hSyncEnd, crtc.hTotal, record.yResolution, crtc.vSyncStart, crtc.vSyncEnd,
             crtc.vTotal);
    appendText(interp, text);
    if (crtc.flags & GA_CRTC_INTERLACED)
        Tcl_AppendElement(interp, "Interlace");
    if (crtc.flags & GA_CRTC_NEG_HSYNC)
        Tcl_AppendElement(interp, "-hsync");
    if (crtc.flags & GA_CRTC_NEG_VSYNC)
        Tcl_AppendElement(interp, "-vsync");
    return TCL_OK;
}

// --- the monitor over DDC ---

// Reads the EDID block into the summary: up to four reads, a block that is
// not EDID counting as a failed read.
bool readEdid(DDC_edidSummary &summary)
{
    if (!ddcReady && !InitDDCDriver())
        return false;
    if (DDC_probeMonitor(ddcDevice) != DDC_PROBE_OK)
        return false;
    for (int i = 0; i < kEdidTries; i++) {
        if (DDC_readI2CBlock(DDC_EDID_ADDRESS, edidBuffer, DDC_EDID_BLOCK_SIZE, 0) &&
            DDC_parseEdidBlock(edidBuffer, &summary, 0))
            return true;
    }
    return false;
}

int vbeGetEdid(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *)
{
    if (objc != 1)
        return usage(interp, "Usage: vbe_getedid");
    DDC_edidSummary summary;
    memset(&summary, 0, sizeof summary);
    if (!readEdid(summary)) {
        appendText(interp, "FAILED");
        return TCL_OK;
    }
    // Monitors that give 31 kHz as their lowest rate take the 30 kHz
    // modes as well.
    if (summary.hSyncMin == 31)
        summary.hSyncMin = 30;
    char numbers[64];
    snprintf(numbers, sizeof numbers, " %d %d-%d %d-%d", summary.productCode, summary.hSyncMin - 1,
             summary.hSyncMax + 1, summary.vRefreshMin, summary.vRefreshMax);
    appendText(interp, listElement(field(summary.manufacturer, sizeof summary.manufacturer)) + " " +
                           braced(field(summary.monitorName, sizeof summary.monitorName)) + " " +
                           braced(field(summary.serialNumber, sizeof summary.serialNumber)) + numbers);
    return TCL_OK;
}

// --- the monitor database ---

std::string monitorText(const DBX_monitorRecord &record)
{
    char numbers[64];
    snprintf(numbers, sizeof numbers, " %d %d %d %d", record.hSyncMin - 1, record.hSyncMax + 1, record.vRefreshMin,
             record.vRefreshMax);
    return braced(field(record.manufacturer, sizeof record.manufacturer)) + " " +
           braced(field(record.model, sizeof record.model)) + numbers;
}

int openFailed(Tcl_Interp *interp) { return commandError(interp, "Open of monitor database failed."); }

// Closes the database the command opened and fails with the message.
int closeAndFail(Tcl_Interp *interp, const char *message)
{
    DBX_close();
    return commandError(interp, message);
}

int vbeOpenMonitorDb(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    if (objc != 2)
        return usage(interp, "Usage: vbe_openmonitordb <path>");
    if (!DBX_open(Tcl_GetString(objv[1])))
        return openFailed(interp);
    return TCL_OK;
}

int vbeCloseMonitorDb(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *)
{
    if (objc != 1)
        return usage(interp, "Usage: vbe_closemonitordb");
    DBX_close();
    return TCL_OK;
}

int vbeGetFirstMonitor(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *)
{
    if (objc != 1)
        return usage(interp, "Usage: vbe_getfirstmonitor");
    DBX_monitorRecord record;
    if (DBX_first(&record) != DBX_OK)
        return TCL_ERROR;
    appendText(interp, monitorText(record));
    return TCL_OK;
}

int vbeGetNextMonitor(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *)
{
    if (objc != 1)
        return usage(interp, "Usage: vbe_getnextmonitor");
    DBX_monitorRecord record;
    int result = DBX_next(&record);
    if (result == DBX_ERR_NOTFOUND) {
        appendText(interp, "DBX_EOF");
        return TCL_OK;
    }
    if (result != DBX_OK)
        return TCL_ERROR;
    appendText(interp, monitorText(record));
    return TCL_OK;
}

// A range "min-max" of two numbers 0-255 and nothing else.
bool parseRange(const char *text, uint8_t &low, uint8_t &high)
{
    uint8_t *values[2] = {&low, &high};
    for (int i = 0; i < 2; i++) {
        if (*text < '0' || *text > '9')
            return false;
        unsigned value = 0;
        while (*text >= '0' && *text <= '9') {
            value = value * 10 + static_cast<unsigned>(*text++ - '0');
            if (value > 255)
                return false;
        }
        *values[i] = static_cast<uint8_t>(value);
        if (i == 0 && *text++ != '-')
            return false;
    }
    return *text == '\0';
}

int vbeUpdatePnp(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    static const char usageText[] = "Usage: vbe_updatepnp monitor.dbx hrange vrange";
    if (objc != 4)
        return usage(interp, usageText);
    uint8_t hMin, hMax, vMin, vMax;
    if (!parseRange(Tcl_GetString(objv[2]), hMin, hMax) || !parseRange(Tcl_GetString(objv[3]), vMin, vMax))
        return usage(interp, usageText);
    if (!DBX_open(Tcl_GetString(objv[1])))
        return openFailed(interp);
    DBX_monitorRecord record;
    int found = DBX_first(&record);
    while (found == DBX_OK && strncmp(record.model, kPnpModel, strlen(kPnpModel)) != 0)
        found = DBX_next(&record);
    if (found != DBX_OK)
        return closeAndFail(interp, "Update of monitor database failed: unable to find PnP entry.");
    record.hSyncMin = hMin;
    record.hSyncMax = hMax;
    record.vRefreshMin = vMin;
    record.vRefreshMax = vMax;
    // The change is written back: closing alone would drop it.
    if (DBX_update(&record) != DBX_OK || DBX_save() != DBX_OK)
        return closeAndFail(interp, "Update of monitor database failed.");
    DBX_close();
    return TCL_OK;
}

int systemError(Tcl_Interp *interp, int error) { return commandError(interp, strerror(error)); }

int vbeGenerateMon(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const *objv)
{
    if (objc != 3)
        return usage(interp, "Usage: vbe_generatemon monitor.dbx index");
    long index = decimal(objv[2]);
    if (!DBX_open(Tcl_GetString(objv[1])))
        return openFailed(interp);
    DBX_monitorRecord record;
    if (DBX_first(&record) != DBX_OK)
        return closeAndFail(interp, "Index out of range.");
    for (; index != 0; index--) {
        if (DBX_next(&record) != DBX_OK)
            return closeAndFail(interp, "Index out of range.");
    }
    DBX_close();

    char path[PM_CONFIG_DIR_SIZE + 16];
    if (!PATH_join(path, sizeof path, PM_getConfigDir(), "mon00.dat"))
        return systemError(interp, ENAMETOOLONG);
    FILE *file = fopen(path, "wb");
    if (!file)
        return systemError(interp, errno);
    if (fwrite(&record, sizeof record, 1, file) != 1) {
        int error = errno;
        fclose(file);
        return systemError(interp, error ? error : EIO);
    }
    if (fclose(file) != 0)
        return systemError(interp, errno);
    return TCL_OK;
}

struct VbeCommand {
    const char *name;
    Tcl_ObjCmdProc *proc;
};

const VbeCommand vbeCommands[] = {
    {"vbe_getversion", vbeGetVersion},
    {"vbe_getmodelist", vbeGetModeList},
    {"vbe_getmodeinfo", vbeGetModeInfo},
    {"vbe_getmoderefresh", vbeGetModeRefresh},
    {"vbe_getconfiginfo", vbeGetConfigInfo},
    {"vbe_getmodecrtcinfo", vbeGetModeCrtcInfo},
    {"vbe_openmonitordb", vbeOpenMonitorDb},
    {"vbe_closemonitordb", vbeCloseMonitorDb},
    {"vbe_getfirstmonitor", vbeGetFirstMonitor},
    {"vbe_getnextmonitor", vbeGetNextMonitor},
    {"vbe_getmoderes", vbeGetModeRes},
    {"vbe_getedid", vbeGetEdid},
    {"vbe_updatepnp", vbeUpdatePnp},
    {"vbe_generatemon", vbeGenerateMon},
};

} // namespace

int InitVbeCommands(Tcl_Interp *interp)
{
    for (const VbeCommand &command : vbeCommands)
        Tcl_CreateObjCommand(interp, command.name, command.proc, nullptr, nullptr);
    return TCL_OK;
}
