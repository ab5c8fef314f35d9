// Internal links between the machine core, the call interception and the
// fault handlers of the simulation.
#ifndef KXSIM_SIMCORE_H
#define KXSIM_SIMCORE_H

#include <stddef.h>
#include <stdint.h>

namespace kxsim {

class Machine;

// Builds the first machine and installs the fault handlers (once).
void simStart();
void simBuildInitialMachine();
bool simHasMachine();
void simInstallFaultHandlers();
// The machine was rebuilt: forget what was cached about the old one.
void simMachineChanged(Machine *oldMachine, Machine *newMachine);
// Maps physical memory without recording a program mapping.
void *simMapPhysical(void *address, size_t length, int prot, int flags, int fd, uint64_t offset);
// Takes access away from every page of the program's mappings of physical
// memory that a register window covers, and gives it back to the others.
void simProtectWindows();
// The physical address behind a linear address of the program's mappings
// of physical memory; false when it is in none.
bool simLinearToPhysical(uintptr_t linear, uint32_t &physical);
// Sets the protection of pages bypassing the interception.
int simProtect(uintptr_t address, size_t length, int prot);

} // namespace kxsim

#endif
