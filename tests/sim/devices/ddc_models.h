// The family models behind the "ddc" device type: each returns its model
// for a chip name of its family, or nothing.
#ifndef KXSIM_DDC_MODELS_H
#define KXSIM_DDC_MODELS_H

#include <memory>

#include "kxsim/ddc.h"

namespace kxsim {

std::unique_ptr<Device> makeMacronixChip(const DeviceSpec &spec, const std::string &chip);
std::unique_ptr<Device> makeProMotionChip(const DeviceSpec &spec, const std::string &chip);
std::unique_ptr<Device> makeTwinTurboChip(const DeviceSpec &spec, const std::string &chip);
std::unique_ptr<Device> makeLagunaChip(const DeviceSpec &spec, const std::string &chip);

} // namespace kxsim

#endif
