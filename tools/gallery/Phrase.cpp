/*
 * Renders the gallery phrase through the FM engine. Each note of kPhraseNotes starts kNoteSpacing
 * seconds after the previous one and is released kNoteHeld seconds after its own start. The stereo
 * result is scaled by gain and narrowed to float.
 */
#include "Phrase.h"

#include "fm/OfflineRender.h"

#include <vector>

namespace nyvel::gallery
{

Stereo renderPhrase (const fm::Patch& patch, double gain)
{
    std::vector<fm::ScheduledNote> notes;
    for (std::size_t i = 0; i < kPhraseNotes.size(); ++i)
    {
        const double on = kNoteSpacing * static_cast<double> (i);
        notes.push_back ({ static_cast<double> (kPhraseNotes[i]), on, on + kNoteHeld });
    }

    constexpr int kBlock = 128;
    // The length is the whole phrase span rounded down to whole 128-sample blocks. Here that is
    // 1.5 × 3 × 32000 = 144000 samples, exactly 1125 blocks.
    const int frames = static_cast<int> (kNoteSpacing * static_cast<double> (kPhraseNotes.size()) * kPhraseRate) / kBlock * kBlock;
    const auto render = fm::renderOffline (patch, kPhraseRate, notes, frames);
    Stereo out;
    for (std::size_t i = 0; i < render.left.size(); ++i)
    {
        out.left.push_back (static_cast<float> (gain * render.left[i]));
        out.right.push_back (static_cast<float> (gain * render.right[i]));
    }
    return out;
}

} // namespace nyvel::gallery
