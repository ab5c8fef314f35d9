// xkbview: a Tk widget of class Xkbui that draws a keyboard of the
// registry inside a 3-D border, through an off-screen pixmap when double
// buffering is on.
#include <stddef.h>
#include <string.h>

#include <string>

#include "xkb.h"

namespace {

// Implements the Tcl command xkbview and the widget behind each path it creates. Option changes,
// exposures and resizes lead to scheduleRedraw, which lets DisplayXkbView run when Tcl is idle;
// that drawing looks the keyboard up by name and rebuilds the kxui view for the current size. The
// window and the widget command are torn down together whichever goes first, with a null v->window
// as the mark that destruction has begun, and the record is freed once no caller holds it.
Tk_ConfigSpec xkbviewConfigSpecs[] = {
    {TK_CONFIG_BORDER, "-background", "background", "Background", "#cdb79e", offsetof(XkbView, border),
     TK_CONFIG_COLOR_ONLY, nullptr},
    {TK_CONFIG_BORDER, "-background", "background", "Background", "white", offsetof(XkbView, border),
     TK_CONFIG_MONO_ONLY, nullptr},
    {TK_CONFIG_SYNONYM, "-bd", "borderWidth", nullptr, nullptr, 0, 0, nullptr},
    {TK_CONFIG_SYNONYM, "-bg", "background", nullptr, nullptr, 0, 0, nullptr},
    {TK_CONFIG_PIXELS, "-borderwidth", "borderWidth", "BorderWidth", "2", offsetof(XkbView, borderWidth), 0, nullptr},
    {TK_CONFIG_INT, "-dbl", "doubleBuffer", "DoubleBuffer", "1", offsetof(XkbView, doubleBuffer), 0, nullptr},
    {TK_CONFIG_PIXELS, "-height", "height", "Height", "100", offsetof(XkbView, height), 0, nullptr},
    {TK_CONFIG_STRING, "-keyboard", "keyboard", nullptr, "xkb1", offsetof(XkbView, keyboard), 0, nullptr},
    {TK_CONFIG_SYNONYM, "-kbd", "keyboard", nullptr, nullptr, 0, 0, nullptr},
    {TK_CONFIG_RELIEF, "-relief", "relief", "Relief", "raised", offsetof(XkbView, relief), 0, nullptr},
    {TK_CONFIG_PIXELS, "-width", "width", "Width", "300", offsetof(XkbView, width), 0, nullptr},
    {TK_CONFIG_END, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};

// The size the widget asks for, whatever -width and -height say.
const int requestedWidth = 200, requestedHeight = 150;

void DisplayXkbView(ClientData clientData);

// redrawPending folds the requests made before the next idle moment into one drawing: three Expose
// events in a row queue one call. With a null window nothing is queued, as the record may be freed
// before the call would run.
void scheduleRedraw(XkbView *v)
{
    if (!v->redrawPending && v->window) {
        v->redrawPending = 1;
        Tcl_DoWhenIdle(DisplayXkbView, v);
    }
}

// At creation flags is 0 and Tk fills the options not given from the table's defaults; the
// configure subcommand passes TK_CONFIG_ARGV_ONLY, which leaves them as they are.
int ConfigureXkbView(Tcl_Interp *interp, XkbView *v, int argc, const char **argv, int flags)
{
    if (Tk_ConfigureWidget(interp, v->window, xkbviewConfigSpecs, argc, argv, reinterpret_cast<char *>(v), flags) !=
        TCL_OK)
        return TCL_ERROR;
    Tk_SetWindowBackground(v->window, Tk_3DBorderColor(v->border)->pixel);
    // Made the first time double buffering is on and kept until DestroyXkbView. With graphics
    // exposures off, the copy from the pixmap does not bring back a NoExpose event each time.
    if (!v->copyGC && v->doubleBuffer) {
        XGCValues values;
        values.function = GXcopy;
        values.graphics_exposures = False;
        v->copyGC = Tk_GetGC(v->window, GCFunction | GCGraphicsExposures, &values);
    }
    Tk_GeometryRequest(v->window, requestedWidth, requestedHeight);
    Tk_SetInternalBorder(v->window, v->borderWidth);
    scheduleRedraw(v);
    return TCL_OK;
}

// A side less twice the offset that is 0 or less leaves nothing to draw:
// the keyboard is left out rather than drawn over a wrapped-around size.
void DisplayXkbView(ClientData clientData)
{
    XkbView *v = static_cast<XkbView *>(clientData);
    // Cleared ahead of the early return below; left set, it would keep scheduleRedraw from queuing
    // another drawing.
    v->redrawPending = 0;
    Tk_Window w = v->window;
    if (!w || !Tk_IsMapped(w))
        return;
    int width = Tk_Width(w), height = Tk_Height(w);
    Drawable target = Tk_WindowId(w);
    Pixmap pixmap = None;
    if (v->doubleBuffer && v->copyGC) {
        pixmap = Tk_GetPixmap(v->display, Tk_WindowId(w), width, height, DefaultDepthOfScreen(Tk_Screen(w)));
        target = pixmap;
    }
    // This must come before the keyboard: it covers the whole target, and a new pixmap starts with
    // undefined contents.
    Tk_Fill3DRectangle(w, target, v->border, 0, 0, width, height, v->borderWidth, v->relief);

    // A flat border takes no room. Otherwise a window of 200 by 150 with a border of 2 leaves 196
    // by 146 at (2, 2).
    int offset = v->relief == TK_RELIEF_FLAT ? 0 : v->borderWidth;
    int innerWidth = width - 2 * offset, innerHeight = height - 2 * offset;
    KXUI_viewOptions options = {};
    options.present = KXUI_WidthMask | KXUI_HeightMask | KXUI_XOffsetMask | KXUI_YOffsetMask | KXUI_ColormapMask |
                      KXUI_MarginWidthMask | KXUI_MarginHeightMask;
    options.xOffset = options.yOffset = offset;
    options.width = static_cast<unsigned short>(innerWidth > 0 ? innerWidth : 0);
    options.height = static_cast<unsigned short>(innerHeight > 0 ? innerHeight : 0);
    options.colormap = Tk_Colormap(w);

    XkbDescPtr xkb = FindKeyboard(v->interp, v->keyboard ? v->keyboard : "");
    if (xkb) {
        // A view is bound to its drawable and size, and with double buffering that drawable is the
        // pixmap freed below, so the view is rebuilt for each drawing. With no inner area it stays
        // null, which kxuiDrawView accepts.
        kxuiFreeView(v->view);
        v->view = nullptr;
        if (innerWidth > 0 && innerHeight > 0)
            v->view = kxuiViewInit(v->display, target, innerWidth, innerHeight, xkb, &options);
        kxuiDrawView(v->view);
    }
    if (pixmap != None) {
        XCopyArea(v->display, pixmap, Tk_WindowId(w), v->copyGC, 0, 0, width, height, 0, 0);
        Tk_FreePixmap(v->display, pixmap);
    }
}

// Runs when the window is already gone, hence the display kept in the record. The options are
// freed before the record because Tk_FreeOptions finds their values in it.
void DestroyXkbView(char *memory)
{
    XkbView *v = reinterpret_cast<XkbView *>(memory);
    Tk_FreeOptions(xkbviewConfigSpecs, memory, v->display, 0);
    if (v->copyGC)
        Tk_FreeGC(v->display, v->copyGC);
    kxuiFreeView(v->view);
    ckfree(memory);
}

void XkbViewEventProc(ClientData clientData, XEvent *event)
{
    XkbView *v = static_cast<XkbView *>(clientData);
    switch (event->type) {
    case Expose:
    case ConfigureNotify:
        scheduleRedraw(v);
        break;
    case DestroyNotify:
        if (v->window) {
            // Cleared before the command is deleted, since the deletion calls
            // XkbViewCmdDeletedProc, which would otherwise destroy the window again.
            v->window = nullptr;
            Tcl_DeleteCommandFromToken(v->interp, v->widgetCommand);
        }
        if (v->redrawPending) {
            Tcl_CancelIdleCall(DisplayXkbView, v);
            v->redrawPending = 0;
        }
        Tcl_EventuallyFree(v, DestroyXkbView);
        break;
    default:
        break;
    }
}

// When a script deletes the command, Tk_DestroyWindow raises DestroyNotify, whose handler sees the
// null window, leaves the command alone and lets the record go. Nothing may use v after that call.
void XkbViewCmdDeletedProc(ClientData clientData)
{
    XkbView *v = static_cast<XkbView *>(clientData);
    if (v->window) {
        Tk_Window w = v->window;
        v->window = nullptr;
        Tk_DestroyWindow(w);
    }
}

// An option word may be cut to any prefix of two characters or more.
bool isOption(const char *word, const char *option)
{
    // So "co" selects configure and "cg" cget, while "c" selects neither.
    size_t length = strlen(word);
    return length >= 2 && strncmp(word, option, length) == 0;
}

// Returns a Tcl result code, or -1 for an unknown word, for which the caller writes the message.
int widgetCommand(XkbView *v, Tcl_Interp *interp, int argc, const char **argv)
{
    const char *word = argv[1];
    char *record = reinterpret_cast<char *>(v);
    if (isOption(word, "cget")) {
        if (argc != 3) {
            Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " cget option\"", nullptr);
            return TCL_ERROR;
        }
        return Tk_ConfigureValue(interp, v->window, xkbviewConfigSpecs, record, argv[2], 0);
    }
    if (isOption(word, "configure")) {
        if (argc == 2)
            return Tk_ConfigureInfo(interp, v->window, xkbviewConfigSpecs, record, nullptr, 0);
        if (argc == 3)
            return Tk_ConfigureInfo(interp, v->window, xkbviewConfigSpecs, record, argv[2], 0);
        return ConfigureXkbView(interp, v, argc - 2, argv + 2, TK_CONFIG_ARGV_ONLY);
    }
    // The caller queues a redraw after any recognised word, so there is nothing left to do here.
    if (isOption(word, "refresh"))
        return TCL_OK;
    return -1;
}

int XkbViewWidgetCmd(ClientData clientData, Tcl_Interp *interp, int argc, const char **argv)
{
    XkbView *v = static_cast<XkbView *>(clientData);
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " option ?arg arg ...?\"", nullptr);
        return TCL_ERROR;
    }
    // The command may destroy the widget; the hold keeps the record readable for scheduleRedraw
    // until the release.
    Tcl_Preserve(v);
    int code = widgetCommand(v, interp, argc, argv);
    if (code < 0) {
        Tcl_AppendResult(interp, "bad option \"", argv[1], "\":  must be cget, configure, or refresh", nullptr);
        code = TCL_ERROR;
    } else {
        scheduleRedraw(v);
    }
    Tcl_Release(v);
    return code;
}

int xkbviewCommand(ClientData clientData, Tcl_Interp *interp, int argc, const char **argv)
{
    Tk_Window mainWindow = static_cast<Tk_Window>(clientData);
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args:  should be \"", argv[0], " pathName ?options?\"", nullptr);
        return TCL_ERROR;
    }
    Tk_Window w = Tk_CreateWindowFromPath(interp, mainWindow, argv[1], nullptr);
    if (!w)
        return TCL_ERROR;
    Tk_SetClass(w, "Xkbui");

    // ckalloc leaves the memory unset, and Tk_ConfigureWidget releases an option's old value
    // before storing a new one, so the pointers must start as null.
    XkbView *v = reinterpret_cast<XkbView *>(ckalloc(sizeof(XkbView)));
    *v = XkbView{};
    v->window = w;
    v->display = Tk_Display(w);
    v->interp = interp;
    v->width = -1;
    v->height = -1;
    v->relief = TK_RELIEF_FLAT;
    v->doubleBuffer = 1;
    v->widgetCommand = Tcl_CreateCommand(interp, Tk_PathName(w), XkbViewWidgetCmd, v, XkbViewCmdDeletedProc);
    Tk_CreateEventHandler(w, ExposureMask | StructureNotifyMask, XkbViewEventProc, v);
    // On failure, destroying the window is the whole clean-up: the event handler registered above
    // deletes the command and frees the record.
    if (ConfigureXkbView(interp, v, argc - 2, argv + 2, 0) != TCL_OK) {
        Tk_DestroyWindow(w);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(Tk_PathName(w), -1));
    return TCL_OK;
}

} // namespace

void InitXkbViewCommand(Tcl_Interp *interp, Tk_Window mainWindow)
{
    Tcl_CreateCommand(interp, "xkbview", xkbviewCommand, mainWindow, nullptr);
}
