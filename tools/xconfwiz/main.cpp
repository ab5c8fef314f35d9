// xconfwiz: the X configuration program.
#include "xconfwiz.h"

int main(int argc, char **argv) { return xconfwizMain(argc, argv); }
