// drvconform's entry: the shell does the work.
#include "drvconform.h"

int main(int argc, char **argv) { return drvconformMain(argc, argv); }
