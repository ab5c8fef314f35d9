// Host functions that modules call. Module code keeps the stack only 4-byte
// aligned, while i386 Linux code may assume 16: every host function reached
// through a table realigns its stack on entry.
#ifndef KESTRIX_HOSTCALL_H
#define KESTRIX_HOSTCALL_H

#define KX_MODULE_CALLBACK __attribute__((force_align_arg_pointer))

#endif
