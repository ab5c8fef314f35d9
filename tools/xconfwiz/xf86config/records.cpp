// Members of the parsed configuration's records.
#include "xf86config.h"

namespace kxconfig {

// Keeps the ownership rules of a Display's ring of mode names and the set operations on option
// bits. A DisplayConfig owns its ring: setModes takes one over, a move hands it on and the
// destructor frees it.
bool BitSet256::any() const
{
    for (uint32_t w : words)
        if (w)
            return true;
    return false;
}

BitSet256 &BitSet256::operator|=(const BitSet256 &o)
{
    for (int i = 0; i < 8; ++i)
        words[i] |= o.words[i];
    return *this;
}

namespace {

// Releases a Display's ring of mode names.
void releaseRing(ModeLine *first)
{
    // A Display without a Modes line has no ring.
    if (!first)
        return;
    ModeLine *m = first;
    do {
        // The link is read before its node is deleted.
        ModeLine *next = m->next;
        delete m;
        m = next;
    } while (m && m != first);
}

} // namespace

DisplayConfig::DisplayConfig(DisplayConfig &&o) noexcept { *this = std::move(o); }

DisplayConfig &DisplayConfig::operator=(DisplayConfig &&o) noexcept
{
    if (this == &o)
        return *this;
    // The old ring goes first, as its only pointer is overwritten below.
    releaseRing(modes);
    depth = o.depth;
    for (int i = 0; i < 3; ++i) {
        weight[i] = o.weight[i];
        whiteColour[i] = o.whiteColour[i];
        blackColour[i] = o.blackColour[i];
    }
    viewportX = o.viewportX;
    viewportY = o.viewportY;
    virtualX = o.virtualX;
    virtualY = o.virtualY;
    modes = o.modes;
    // Without this both objects would free the same ring.
    o.modes = nullptr;
    visual = o.visual;
    options = o.options;
    driverOptions = std::move(o.driverOptions);
    return *this;
}

DisplayConfig::~DisplayConfig() { releaseRing(modes); }

void DisplayConfig::setModes(ModeLine *ring)
{
    // The new ring must not be the one already held, which is freed here.
    releaseRing(modes);
    modes = ring;
}

} // namespace kxconfig
