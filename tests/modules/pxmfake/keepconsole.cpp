// config.bpd's work with a text screen that returns with the console still
// taken, as a careless module would.
#include "cfg.h"

extern "C" int32_t _PXM_config(int argc, char **argv) { return CFG_run(argc, argv, 0); }
