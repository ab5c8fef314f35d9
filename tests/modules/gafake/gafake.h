// What the fake graphics libraries answer, shared with their tests.
#ifndef KESTRIX_TEST_GAFAKE_H
#define KESTRIX_TEST_GAFAKE_H

// DeviceCount answers GAFAKE_DEVICES; OpenDevice gives a header of its own
// for indexes below that, else NULL; SelectDevice answers the index plus
// GAFAKE_SELECT_BIAS; ErrorCode answers GAFAKE_ERROR_BASE plus the number of
// CloseDevice calls so far.
enum {
    GAFAKE_DEVICES = 2,
    GAFAKE_SELECT_BIAS = 10,
    GAFAKE_ERROR_BASE = 40,
    // What the edited table's functions answer instead.
    GAFAKE_EDITED = 99
};

// ReservedEntry(n) tells what _GA_initLibrary received.
enum {
    GAFAKE_Q_SERVICES = 0,    // the service table's address
    GAFAKE_Q_IMPORTS = 1,     // the import table's address
    GAFAKE_Q_HOOKS = 2,       // the host hooks' address
    GAFAKE_Q_INIT_CALLS = 3,  // how often _GA_initLibrary ran
    GAFAKE_Q_HOOK_RESULT = 4, // what the host hook answers
    GAFAKE_Q_IMPORTS_SIZE = 5,
    GAFAKE_Q_HOOKS_SIZE = 6,
    GAFAKE_Q_SERVICES_SIZE = 7
};

// ErrorText(n) gives these texts of what it received.
enum {
    GAFAKE_T_CONFIG_DIR = 100,
    GAFAKE_T_MODULE_PATH = 101
};

#endif
