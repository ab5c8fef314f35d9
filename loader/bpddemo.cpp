// Loads a portable module, lists how the loader laid it out and calls one
// of its exports: the smallest host there is.
#include <stdio.h>
#include <stdlib.h>

#include "bpd.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s module.bpd\n", argv[0]);
        return 2;
    }
    BPD_module *m = BPD_load(argv[1]);
    if (!m) {
        fprintf(stderr, "%s: cannot load (loader error %d)\n", argv[1], BPD_lastError());
        return 1;
    }
    printf("loaded %s: code at 0x%08x (RVA 0x%x), data at 0x%08x, exports at 0x%08x\n", argv[1], m->codeBase,
           m->codeRva, m->dataBase, m->exportBase);
    typedef int (*FormatEntry)(char *, int, const char *, int, int, const char *);
    FormatEntry format = reinterpret_cast<FormatEntry>(BPD_findExport(m, "TM_format"));
    if (format) {
        char text[80];
        format(text, sizeof text, "module says: %d + %d = %s", 2, 3, "five");
        printf("%s\n", text);
    }
    BPD_unload(m);
    return 0;
}
