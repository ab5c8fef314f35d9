// The keyword tables of the XF86Config sections, in lookup order: the first
// entry whose name matches wins, and names sharing a token are aliases.
#include "xf86config.h"

namespace kxconfig {

// In every keyword table, the entry with token -1 ends the list and has to stay last. A token has
// meaning only together with its table: 30 is "autorepeat" in keyboardTable but "chipid" in
// deviceTable.
const ConfigKeyword topLevelTable[] = {
    {10002, "section"},
    {-1, ""},
};

const ConfigKeyword unitTable[] = {
    {1001, "hz"},
    {1002, "khz"},
    {1003, "mhz"},
    {-1, ""},
};

// "svga" and "vga256" are aliases, so the two spellings cannot be told apart after lookup.
const ConfigKeyword driverTable[] = {
    {1010, "svga"},
    {1010, "vga256"},
    {1011, "vga2"},
    {1012, "mono"},
    {1013, "vga16"},
    {1014, "accel"},
    {1015, "fbdev"},
    {1016, "corvane"},
    {-1, ""},
};

// readFilesSection compares against these numbers as literals, so renumbering an entry means
// changing its switch as well.
const ConfigKeyword filesTable[] = {
    {10004, "endsection"},
    {1045, "fontpath"},
    {1046, "rgbpath"},
    {1047, "modulepath"},
    {-1, ""},
};

// The numbers appear as literals in readServerFlagsSection. 1058 to 1062 are recognised there
// without storing anything.
const ConfigKeyword serverFlagsTable[] = {
    {10004, "endsection"},
    {1050, "notrapsignals"},
    {1051, "dontzap"},
    {1052, "dontzoom"},
    {1054, "disablevidmodeextension"},
    {1055, "allownonlocalxvidtune"},
    {1056, "disablemodindev"},
    {1057, "allownonlocalmodindev"},
    {1058, "allowmouseopenfail"},
    {1059, "pciprobe1"},
    {1060, "pciprobe2"},
    {1061, "pciforceconfig1"},
    {1062, "pciforceconfig2"},
    {-1, ""},
};

// Tokens 33, 40 to 45 and 110 to 114 are also the keys of keyboardStrings; the others that
// readKeyboardSection handles have a case in its switch. "rightalt" and "altgr" set the same key.
const ConfigKeyword keyboardTable[] = {
    {10004, "endsection"},
    {39, "protocol"},
    {30, "autorepeat"},
    {31, "servernumlock"},
    {32, "xleds"},
    {33, "vtinit"},
    {34, "leftalt"},
    {35, "rightalt"},
    {35, "altgr"},
    {36, "scrolllock"},
    {37, "rightctl"},
    {38, "vtsysreq"},
    {47, "panix106"},
    {40, "xkbkeymap"},
    {41, "xkbcompat"},
    {42, "xkbtypes"},
    {43, "xkbkeycodes"},
    {44, "xkbgeometry"},
    {45, "xkbsymbols"},
    {46, "xkbdisable"},
    {110, "xkbrules"},
    {111, "xkbmodel"},
    {112, "xkblayout"},
    {113, "xkbvariant"},
    {114, "xkboptions"},
    {-1, ""},
};

// These tokens are stored directly in specialKeyMap and double as indexes into keyMapNames, so
// they must stay 0 to 5 in this order.
const ConfigKeyword keyMapTable[] = {
    {0, "meta"},
    {1, "compose"},
    {2, "modeshift"},
    {3, "modelock"},
    {4, "scrolllock"},
    {5, "control"},
    {-1, ""},
};

// Holds both end keywords because pointer settings can be closed by either; readPointerSection is
// told which one to expect. "device" and "port" are aliases.
const ConfigKeyword pointerTable[] = {
    {56, "protocol"},
    {50, "emulate3buttons"},
    {58, "emulate3timeout"},
    {10005, "endsubsection"},
    {10004, "endsection"},
    {57, "device"},
    {57, "port"},
    {51, "baudrate"},
    {52, "samplerate"},
    {53, "cleardtr"},
    {54, "clearrts"},
    {55, "chordmiddle"},
    {59, "repeatedmiddle"},
    {62, "resolution"},
    {60, "devicename"},
    {61, "alwayscore"},
    {63, "zaxismapping"},
    {64, "buttons"},
    {-1, ""},
};

// Covers only the axis names. Button numbers reach readZAxisMapping as number tokens.
const ConfigKeyword zAxisTable[] = {
    {68, "x"},
    {69, "y"},
    {-1, ""},
};

// The numbers must stay consecutive from 1020, since readPointerSection subtracts that base and
// the mouse code compares the result with fixed protocol numbers. Inserting an entry in the middle
// would shift all later protocols.
const ConfigKeyword mouseProtocolTable[] = {
    {1020, "microsoft"},
    {1021, "mousesystems"},
    {1022, "mmseries"},
    {1023, "logitech"},
    {1024, "busmouse"},
    {1025, "mouseman"},
    {1026, "ps/2"},
    {1027, "mmhittab"},
    {1028, "glidepoint"},
    {1029, "intellimouse"},
    {1030, "thinkingmouse"},
    {1031, "imps/2"},
    {1032, "thinkingmouseps/2"},
    {1033, "mousemanplusps/2"},
    {1034, "glidepointps/2"},
    {1035, "netmouseps/2"},
    {1036, "netscrollps/2"},
    {1037, "sysmouse"},
    {1038, "auto"},
    {1039, "xqueue"},
    {1040, "osmouse"},
    {-1, ""},
};

// "s3mclk" and "mclk" share a token, as do "set_memclk" and "set_mclk". The identifier and vendor
// name tokens are the same as in monitorTable.
const ConfigKeyword deviceTable[] = {
    {10004, "endsection"},
    {10006, "identifier"},
    {10007, "vendorname"},
    {14, "boardname"},
    {10, "chipset"},
    {20, "ramdac"},
    {21, "dacspeed"},
    {11, "clocks"},
    {12, "option"},
    {13, "videoram"},
    {22, "speedup"},
    {23, "nospeedup"},
    {24, "clockprog"},
    {25, "biosbase"},
    {26, "membase"},
    {15, "iobase"},
    {16, "dacbase"},
    {17, "copbase"},
    {18, "posbase"},
    {19, "instance"},
    {27, "clockchip"},
    {28, "s3mnadjust"},
    {29, "s3mclk"},
    {29, "mclk"},
    {30, "chipid"},
    {31, "chiprev"},
    {100, "vgabase"},
    {101, "s3refclk"},
    {102, "s3blankdelay"},
    {103, "textclockfreq"},
    {32, "set_memclk"},
    {32, "set_mclk"},
    {33, "set_lcdclk"},
    {-1, ""},
};

// "modeline" and "mode" have different tokens, so a one-line mode and a mode block can be told
// apart.
const ConfigKeyword monitorTable[] = {
    {10004, "endsection"},
    {10006, "identifier"},
    {10007, "vendorname"},
    {1072, "modelname"},
    {1071, "modeline"},
    {1070, "displaysize"},
    {1073, "bandwidth"},
    {1074, "horizsync"},
    {1075, "vertrefresh"},
    {1076, "mode"},
    {1077, "gamma"},
    {-1, ""},
};

// A mode block closes with its own "endmode"; "endsection" is not a keyword here.
const ConfigKeyword modeTable[] = {
    {1090, "dotclock"},
    {1091, "htimings"},
    {1092, "vtimings"},
    {1093, "flags"},
    {1094, "hskew"},
    {1095, "endmode"},
    {-1, ""},
};

const ConfigKeyword moduleTable[] = {
    {10004, "endsection"},
    {2000, "load"},
    {-1, ""},
};

// Contains "subsection" as well as "endsection", while the matching "endsubsection" is in
// displayTable.
const ConfigKeyword screenTable[] = {
    {10004, "endsection"},
    {1110, "driver"},
    {1111, "device"},
    {1112, "monitor"},
    {1113, "screenno"},
    {1114, "blanktime"},
    {1115, "standbytime"},
    {1116, "suspendtime"},
    {1117, "offtime"},
    {10003, "subsection"},
    {1118, "defaultcolordepth"},
    {1119, "refreshrate"},
    {-1, ""},
};

// Closes with "endsubsection" only. "option" has the same token, 12, as in deviceTable.
const ConfigKeyword displayTable[] = {
    {10005, "endsubsection"},
    {70, "modes"},
    {72, "viewport"},
    {71, "virtual"},
    {73, "visual"},
    {74, "black"},
    {75, "white"},
    {76, "depth"},
    {77, "weight"},
    {12, "option"},
    {78, "invertvclk"},
    {79, "blankdelay"},
    {80, "earlysc"},
    {-1, ""},
};

// Subtracting 90 from a token gives the index of its name in visualNames: "truecolor" is 94 and
// leads to entry 4.
const ConfigKeyword visualTable[] = {
    {90, "staticgray"},
    {91, "grayscale"},
    {92, "staticcolor"},
    {93, "pseudocolor"},
    {94, "truecolor"},
    {95, "directcolor"},
    {-1, ""},
};

// The sign is part of the keyword, so each sync polarity has its own token. "hskew" is 1139 here
// but 1094 in modeTable.
const ConfigKeyword modeFlagTable[] = {
    {1130, "interlace"},
    {1131, "+hsync"},
    {1132, "-hsync"},
    {1133, "+vsync"},
    {1134, "-vsync"},
    {1135, "composite"},
    {1136, "+csync"},
    {1137, "-csync"},
    {1138, "doublescan"},
    {1139, "hskew"},
    {-1, ""},
};

// "None" comes first, so a protocol number is one less than its index: "ps/2" is protocol 6 and
// its name is entry 7. The null pointer marks the end.
const char *const mouseProtocolNames[] = {
    "None", "Microsoft", "MouseSystems", "MMSeries", "Logitech", "BusMouse", "Mouseman", "PS/2", "MMHitTab", "GlidePoint", "IntelliMouse", "ThinkingMouse", "IMPS/2", "ThinkingMousePS/2", "MouseManPlusPS/2", "GlidePointPS/2", "NetMousePS/2", "NetScrollPS/2", "SysMouse", "Auto",
    nullptr,
};

const char *const visualNames[6] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor", "DirectColor"};
// Indexed by keyMapTable token, so 5 gives "Control".
const char *const keyMapNames[6] = {"Meta", "Compose", "ModeShift", "ModeLock", "ScrollLock", "Control"};

// Runs parallel to screenNames: entry 3 is DRIVER_VGA16 here and "VGA16" there. Any reordering or
// addition has to be made in both arrays.
const int screenDrivers[SCREEN_COUNT] = {DRIVER_SVGA, DRIVER_VGA2, DRIVER_MONO, DRIVER_VGA16, DRIVER_ACCEL};
const char *const screenNames[SCREEN_COUNT] = {"SVGA", "VGA2", "MONO", "VGA16", "Accel"};

} // namespace kxconfig
