#include "plugin/MidiControl.h"

void MidiControl::push (int cc, int value) noexcept
{
    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        events[(size_t) scope.startIndex1] = { cc, value };
}

bool MidiControl::pop (Ev& ev) noexcept
{
    const auto scope = fifo.read (1);
    if (scope.blockSize1 == 0)
        return false;
    ev = events[(size_t) scope.startIndex1];
    return true;
}

bool MidiControl::accepts (int midiChannel) const noexcept
{
    const auto wanted = channel.load (std::memory_order_relaxed);
    return wanted == 0 || midiChannel < 1 || midiChannel > 16 || midiChannel == wanted;
}
