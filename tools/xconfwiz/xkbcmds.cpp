// The xkb_ commands: keyboard descriptions read from the server or built
// by it from components, their component names, the server's component
// lists, the rules files and the root window's rules property.
// The XKB file library's headers use FILE without declaring it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XKBfile.h>
#include <X11/extensions/XKBrules.h>

#include <algorithm>

#include "xconfwiz.h"
#include "xkb.h"

namespace {

// The words of each usage line stand in argv order, so a change to one of them goes together with
// the argc test and the argv indexes of its command.
const char readUsage[] = "Usage: xkb_read from_server|<filename>";
const char loadUsage[] = "Usage: xkb_load <keymap_pat> <keycodes_pat> <compat_pat> <types_pat> <symbols_pat> "
                         "<geometry_pat> [load|noload]";
const char freeUsage[] = "Usage: xkb_free <keyboard>";
const char componentsUsage[] = "Usage: xkb_components <keyboard>";
const char listComponentsUsage[] = "Usage: xkb_listcomponents <keymap_pat> <keycodes_pat> <compat_pat> <types_pat> "
                                   "<symbols_pat> <geometry_pat>";
const char resolveUsage[] = "Usage: xkb_resolvecomponents <rulesfile> <model> <layout> <variant> <options>";
const char listRulesUsage[] = "Usage: xkb_listrules <rulesfilename>";
const char getRulesPropUsage[] = "Usage: xkb_getrulesprop";
const char setRulesPropUsage[] = "Usage: xkb_setrulesprop <rulesfile> <model> <layout> <variant> <options>";

// Two separate limits: 1000 is what the server is asked for in one request, 400 is what a list
// shows. Hidden names use up part of the 1000 but not of the 400, as they are dropped only after
// the reply.
const int maxListed = 400;
const int maxComponentNames = 1000;

// keyboardRegistry: name -> description, owned here. Program-wide, as the
// names are: a name is never made twice while the program runs.
Tcl_HashTable keyboardRegistry;
// Guards the table above, which must not be searched before Tcl_InitHashTable has run.
bool registryMade = false;
int nextKeyboardNumber = 1;

void NewKeyboardName(char *name, size_t size)
{
    // The counter moves on with every try and is never set back, so after xkb1 is freed the next
    // name is still xkb2, and a script holding the old name cannot reach a newer keyboard by it.
    do
        snprintf(name, size, "xkb%d", nextKeyboardNumber++);
    while (Tcl_FindHashEntry(&keyboardRegistry, name));
}

// The name field is empty when the server keeps none: the geometry's own
// name stands for it.
void registerKeyboard(Tcl_Interp *interp, XkbDescPtr xkb)
{
    // Done before the description is entered, so whoever finds it by name already sees the
    // filled-in atom. Geometry and names can each be missing, hence both tests.
    if (xkb->geom && xkb->names && xkb->names->geometry == None)
        xkb->names->geometry = xkb->geom->name;
    char name[32];
    NewKeyboardName(name, sizeof name);
    int isNew;
    // With string keys Tcl keeps its own copy of the key, so the local buffer may go. From here on
    // the registry owns the description, and xkbFree is what releases it.
    Tcl_SetHashValue(Tcl_CreateHashEntry(&keyboardRegistry, name, &isNew), xkb);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
}

Display *mainDisplay(Tcl_Interp *interp)
{
    // Without a main window Tk leaves its message in the interpreter's result, so callers just
    // return TCL_ERROR.
    Tk_Window main = Tk_MainWindow(interp);
    return main ? Tk_Display(main) : nullptr;
}

// An empty word stands for none.
char *wordOrNone(const char *word) { return *word ? const_cast<char *>(word) : nullptr; }

// A null text still adds an empty element, which keeps the later elements of a fixed-order result
// at their positions.
void appendElement(Tcl_Interp *interp, const char *text) { Tcl_AppendElement(interp, text ? text : ""); }

// The six pattern words, argv[1] to argv[6]: keymap, keycodes, compat,
// types, symbols, geometry.
XkbComponentNamesRec componentPatterns(const char **argv)
{
    // The fields borrow the argv strings, so the record is good only while the command runs and
    // must not be freed like one the library fills in.
    XkbComponentNamesRec names;
    names.keymap = const_cast<char *>(argv[1]);
    names.keycodes = const_cast<char *>(argv[2]);
    names.compat = const_cast<char *>(argv[3]);
    names.types = const_cast<char *>(argv[4]);
    names.symbols = const_cast<char *>(argv[5]);
    names.geometry = const_cast<char *>(argv[6]);
    return names;
}

bool CheckXkbExtension(Display *display)
{
    // Only the yes or no is used; it lets xkbRead tell a missing extension from a keyboard that
    // could not be fetched.
    int opcode, event, error, major = 1, minor = 0;
    return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

int xkbRead(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, readUsage);
    // Any word but from_server is taken for a file name and refused before the display is touched.
    if (strcmp(argv[1], "from_server") != 0)
        return commandError(interp, "Reading from a file is not currently supported");
    Display *display = mainDisplay(interp);
    if (!display)
        return TCL_ERROR;
    if (!CheckXkbExtension(display))
        return commandError(interp, "Unable to initialize XKEYBOARD extension");
    XkbDescPtr xkb = XkbGetKeyboard(display, XkbAllComponentsMask, XkbUseCoreKbd);
    // A description without geometry counts as a failure too. It has to be released here, since it
    // never reaches the registry.
    if (!xkb || !xkb->geom) {
        if (xkb)
            XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
        return commandError(interp, "Couldn't get keyboard");
    }
    registerKeyboard(interp, xkb);
    return TCL_OK;
}

int xkbLoad(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    // The command name and six patterns make 7 words; an eighth may be load or noload, and leaving
    // it out means load.
    if (argc != 7 && argc != 8)
        return commandError(interp, loadUsage);
    Bool load = True;
    if (argc == 8) {
        if (strcmp(argv[7], "noload") == 0)
            load = False;
        else if (strcmp(argv[7], "load") != 0)
            return commandError(interp, loadUsage);
    }
    Display *display = mainDisplay(interp);
    if (!display)
        return TCL_ERROR;
    XkbComponentNamesRec names = componentPatterns(argv);
    // All components are wanted but none is needed (the 0), so one the server cannot supply does
    // not by itself fail the call. The result may therefore lack parts, and users of a registered
    // keyboard have to test for them. With noload the server builds the description without making
    // it the current keyboard.
    XkbDescPtr xkb = XkbGetKeyboardByName(display, XkbUseCoreKbd, &names, XkbGBN_AllComponentsMask, 0, load);
    if (!xkb)
        return commandError(interp, "Load failed");
    registerKeyboard(interp, xkb);
    return TCL_OK;
}

// The entry goes with the description: a name freed is unknown from then
// on, so nothing can reach the released description through it.
int xkbFree(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, freeUsage);
    XkbDescPtr xkb = FindKeyboard(interp, argv[1]);
    if (!xkb)
        return TCL_ERROR;
    // The entry goes first, while argv[1] still leads to it; the lookup cannot fail, as
    // FindKeyboard has just found the same name.
    Tcl_DeleteHashEntry(Tcl_FindHashEntry(&keyboardRegistry, argv[1]));
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return TCL_OK;
}

int xkbComponents(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, componentsUsage);
    XkbDescPtr xkb = FindKeyboard(interp, argv[1]);
    if (!xkb)
        return TCL_ERROR;
    Display *display = xkb->dpy;
    // The result has five elements: keycodes, types, compat, symbols, then geometry. This is not
    // the order of the pattern words, where compat comes before types and a keymap leads.
    const Atom atoms[4] = {xkb->names ? xkb->names->keycodes : None, xkb->names ? xkb->names->types : None,
                           xkb->names ? xkb->names->compat : None, xkb->names ? xkb->names->symbols : None};
    for (Atom atom : atoms)
        appendElement(interp, atom != None ? XkbAtomText(display, atom, XkbMessage) : "");
    // Read from the geometry itself, so it needs no names record.
    appendElement(interp, xkb->geom && xkb->geom->name != None ? XkbAtomText(display, xkb->geom->name, XkbMessage) : "");
    return TCL_OK;
}

void appendList(Tcl_Interp *interp, const std::vector<std::string> &entries)
{
    // Adds the entries as one nested list element, so each call makes the result one element
    // longer. Callers start from an empty result.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const std::string &e : entries)
        Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(e.c_str(), -1));
    Tcl_Obj *result = Tcl_GetObjResult(interp);
    // Tcl does not allow a shared object to be changed in place. The copy is made the result
    // first, so the append below changes what the script gets.
    if (Tcl_IsShared(result)) {
        result = Tcl_DuplicateObj(result);
        Tcl_SetObjResult(interp, result);
    }
    Tcl_ListObjAppendElement(interp, result, list);
}

// A server without a list (no XKEYBOARD) gives six empty lists, as a
// server that knows no matching component does.
int xkbListComponents(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 7)
        return commandError(interp, listComponentsUsage);
    Display *display = mainDisplay(interp);
    if (!display)
        return TCL_ERROR;
    XkbComponentNamesRec patterns = componentPatterns(argv);
    // A variable because the call writes back how many names did not fit; that number is not read
    // here.
    int max = maxComponentNames;
    XkbComponentListPtr list = XkbListComponents(display, XkbUseCoreKbd, &patterns, &max);
    Tcl_ResetResult(interp);
    // Without a reply the counts stay 0, so componentListEntries never looks at the null pointers
    // and gives six empty lists.
    const XkbComponentNameRec *kinds[6] = {nullptr};
    int counts[6] = {0};
    if (list) {
        const XkbComponentNameRec *k[6] = {list->keymaps, list->keycodes, list->compat,
                                           list->types,   list->symbols,  list->geometry};
        const int c[6] = {list->num_keymaps, list->num_keycodes, list->num_compat,
                          list->num_types,   list->num_symbols,  list->num_geometry};
        std::copy(k, k + 6, kinds);
        std::copy(c, c + 6, counts);
    }
    for (int i = 0; i < 6; i++)
        appendList(interp, componentListEntries(kinds[i], counts[i]));
    // The entries are copies by now, so the server's list can go.
    if (list)
        XkbFreeComponentList(list);
    return TCL_OK;
}

int xkbResolveComponents(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 6)
        return commandError(interp, resolveUsage);
    FILE *file = fopen(argv[1], "r");
    if (!file)
        return commandError(interp, "Can't open rules file");
    // From here on two things are held, the open file and the rules; each way out has to give back
    // those it has.
    XkbRF_RulesPtr rules = XkbRF_Create(0, 0);
    if (!rules) {
        fclose(file);
        return commandError(interp, "Can't create rules structure");
    }
    if (!XkbRF_LoadRules(file, rules)) {
        fclose(file);
        XkbRF_Free(rules, True);
        return commandError(interp, "Can't load rules");
    }
    XkbRF_VarDefsRec defs = {};
    defs.model = wordOrNone(argv[2]);
    defs.layout = wordOrNone(argv[3]);
    defs.variant = wordOrNone(argv[4]);
    defs.options = wordOrNone(argv[5]);
    // Starts out all null, so a component the rules do not settle comes out as an empty element,
    // and free does nothing for it.
    XkbComponentNamesRec names = {};
    XkbRF_GetComponents(rules, &defs, &names);
    // The same order as the pattern words of xkb_load, so the six elements can be passed on to it
    // as they are. The strings belong to the caller, which frees each once Tcl has copied it.
    char *const found[6] = {names.keymap, names.keycodes, names.compat, names.types, names.symbols, names.geometry};
    for (char *name : found) {
        appendElement(interp, name);
        free(name);
    }
    XkbRF_Free(rules, True);
    fclose(file);
    return TCL_OK;
}

void appendDescriptions(Tcl_Interp *interp, const XkbRF_DescribeVarsRec &vars)
{
    std::vector<std::string> names, descriptions;
    // Both lists grow in step, so a name and its description share an index: 3 models give two
    // lists of 3. A missing text becomes an empty string to keep that pairing.
    for (int i = 0; i < static_cast<int>(vars.num_desc) && i < maxListed; i++) {
        names.push_back(vars.desc[i].name ? vars.desc[i].name : "");
        descriptions.push_back(vars.desc[i].desc ? vars.desc[i].desc : "");
    }
    appendList(interp, names);
    appendList(interp, descriptions);
}

int xkbListRules(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, listRulesUsage);
    XkbRF_RulesPtr rules = XkbRF_Create(0, 0);
    if (!rules)
        return commandError(interp, "Can't create rules structure");
    Tcl_ResetResult(interp);
    // Success gives eight lists, names then descriptions for models, layouts, variants and
    // options. When nothing can be loaded the result stays empty and the command still succeeds.
    if (XkbRF_LoadDescriptionsByName(const_cast<char *>(argv[1]), nullptr, rules)) {
        appendDescriptions(interp, rules->models);
        appendDescriptions(interp, rules->layouts);
        appendDescriptions(interp, rules->variants);
        appendDescriptions(interp, rules->options);
    }
    XkbRF_Free(rules, True);
    return TCL_OK;
}

int xkbGetRulesProp(ClientData, Tcl_Interp *interp, int argc, const char **)
{
    if (argc != 1)
        return commandError(interp, getRulesPropUsage);
    Display *display = mainDisplay(interp);
    if (!display)
        return TCL_ERROR;
    char *rulesFile = nullptr;
    XkbRF_VarDefsRec defs = {};
    // No property is not an error: the script gets an empty result instead of five elements.
    if (!XkbRF_GetNamesProp(display, &rulesFile, &defs))
        return TCL_OK;
    char *const values[5] = {rulesFile, defs.model, defs.layout, defs.variant, defs.options};
    for (char *value : values) {
        appendElement(interp, value);
        free(value);
    }
    return TCL_OK;
}

int xkbSetRulesProp(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 6)
        return commandError(interp, setRulesPropUsage);
    Display *display = mainDisplay(interp);
    if (!display)
        return TCL_ERROR;
    // The property gets the bare file name, so "rules/xorg" is stored as "xorg"; a word without a
    // slash is used whole. The same word can thus serve xkb_resolvecomponents, which opens it as a
    // path.
    const char *slash = strrchr(argv[1], '/');
    XkbRF_VarDefsRec defs = {};
    defs.model = wordOrNone(argv[2]);
    defs.layout = wordOrNone(argv[3]);
    defs.variant = wordOrNone(argv[4]);
    defs.options = wordOrNone(argv[5]);
    if (!XkbRF_SetNamesProp(display, const_cast<char *>(slash ? slash + 1 : argv[1]), &defs))
        return commandError(interp, "Unable to set rules property");
    return TCL_OK;
}

} // namespace

std::vector<std::string> componentListEntries(const XkbComponentNameRec *names, int count)
{
    std::vector<std::string> entries;
    // The limit counts the entries kept, so hidden names passed over do not shorten the list.
    for (int i = 0; i < count && static_cast<int>(entries.size()) < maxListed; i++) {
        unsigned flags = names[i].flags;
        if (flags & XkbLC_Hidden)
            continue;
        bool isDefault = flags & XkbLC_Default, partial = flags & XkbLC_Partial;
        char flag = isDefault && partial ? '*' : isDefault ? '#' : partial ? '+' : ' ';
        // The cut applies to the name before the flag is put in front, so an entry has at most 31
        // characters: a 40-character default name gives "#" and its first 30.
        entries.push_back(flag + std::string(names[i].name ? names[i].name : "").substr(0, 30));
    }
    return entries;
}

XkbDescPtr FindKeyboard(Tcl_Interp *interp, const char *name)
{
    // Before InitXkbCommands has run there is no table to search, and each name is simply unknown.
    Tcl_HashEntry *entry = registryMade ? Tcl_FindHashEntry(&keyboardRegistry, name) : nullptr;
    if (!entry) {
        Tcl_AppendResult(interp, "No keyboard named \"", name, "\"", nullptr);
        return nullptr;
    }
    return static_cast<XkbDescPtr>(Tcl_GetHashValue(entry));
}

int InitXkbCommands(Tcl_Interp *interp)
{
    // The registry is shared by all interpreters of the program. Making the table again for a
    // second one would lose the keyboards already entered.
    if (!registryMade) {
        Tcl_InitHashTable(&keyboardRegistry, TCL_STRING_KEYS);
        registryMade = true;
    }
    const struct {
        const char *name;
        Tcl_CmdProc *proc;
    } commands[] = {
        {"xkb_read", xkbRead},
        {"xkb_load", xkbLoad},
        {"xkb_free", xkbFree},
        {"xkb_components", xkbComponents},
        {"xkb_listcomponents", xkbListComponents},
        {"xkb_resolvecomponents", xkbResolveComponents},
        {"xkb_listrules", xkbListRules},
        {"xkb_getrulesprop", xkbGetRulesProp},
        {"xkb_setrulesprop", xkbSetRulesProp},
    };
    // No delete procedure is given, so registered keyboards stay when an interpreter or a command
    // goes away.
    for (const auto &c : commands)
        Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
    return TCL_OK;
}
