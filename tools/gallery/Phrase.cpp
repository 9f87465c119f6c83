#include "Phrase.h"

#include "fm/Message.h"
#include "fm/Processor.h"

#include <memory>

namespace nyvel::gallery
{

Stereo renderPhrase (const fm::Patch& patch, double gain)
{
    fm::Processor engine (kPhraseRate, patch);
    for (std::size_t i = 0; i < kPhraseNotes.size(); ++i)
    {
        fm::Message on;
        on.kind = fm::Message::NoteOn;
        on.time = kNoteSpacing * static_cast<double> (i);
        on.note = kPhraseNotes[i];
        on.velocity = 100.0;
        engine.scheduleDirect (on);
        fm::Message off;
        off.kind = fm::Message::NoteOff;
        off.time = on.time + kNoteHeld;
        off.note = kPhraseNotes[i];
        engine.scheduleDirect (off);
    }

    constexpr int kBlock = 128;
    const int blocks = static_cast<int> (kNoteSpacing * static_cast<double> (kPhraseNotes.size()) * kPhraseRate) / kBlock;
    Stereo out;
    std::vector<float> left (kBlock), right (kBlock);
    for (int b = 0; b < blocks; ++b)
    {
        engine.process (left.data(), right.data(), kBlock, b * kBlock / kPhraseRate);
        std::unique_ptr<fm::Patch> retired;
        while (engine.retired.pop (retired))
            retired.reset();
        for (int i = 0; i < kBlock; ++i)
        {
            out.left.push_back (static_cast<float> (gain * left[static_cast<std::size_t> (i)]));
            out.right.push_back (static_cast<float> (gain * right[static_cast<std::size_t> (i)]));
        }
    }
    return out;
}

} // namespace nyvel::gallery
