// config.bpd's run entry: the words acted on, the console given back.
#include "cfg.h"

extern "C" int32_t _PXM_config(int argc, char **argv) { return CFG_run(argc, argv, 1); }
