/*
 * Turns key events into voice starts and releases for a Processor. noteOnNow builds a plan of
 * start options, chord notes outside and unison voices inside, then either allocates fresh voices
 * (polyphonic) or moves or replaces the current line (mono and legato modes). noteOffNow holds
 * keys back while the pedal is down, and sustainChanged replays them at pedal-up. heldNotes keeps
 * key order for last-note priority, currentVoices the voices of the latest note, and the scratch
 * vectors gated and allocated are refilled on each call. allocate keeps the voice limit with steal
 * fades and hands out idle voices, cutting voices outright when none is free.
 */
#include "patch/Catalogue.h"
#include "patch/Patch.h"
#include "fm/Processor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nyvel::fm
{
namespace
{
// Voice modes; any other value, 0 included, plays polyphonically.
constexpr int monoMode = 1;
constexpr int legatoMode = 2;

// Whole-number patch fields; NaN and values outside the int range give 0.
int wholeField (double x) noexcept
{
    // The bounds lie just outside int's range, so the truncation toward zero always fits: 2.7
    // gives 2 and -2147483648.5 gives -2147483648. NaN fails both comparisons and gives 0.
    return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int> (x) : 0;
}

bool contains (const std::vector<Voice*>& list, const Voice* voice) noexcept
{
    return std::find (list.begin(), list.end(), voice) != list.end();
}

void removeKey (std::vector<int>& keys, int key) noexcept
{
    keys.erase (std::remove (keys.begin(), keys.end(), key), keys.end());
}
} // namespace

int Processor::stealFadeSamples() const noexcept
{
    // 20 ms of the internal rate, e.g. 960 samples at 48000 Hz. The max keeps very low rates from
    // giving a zero-length fade.
    return std::max (1, static_cast<int> (0.02 * context.internalRate));
}

void Processor::noteOnNow (int note, double velocity) noexcept
{
    // Counts every note-on; Voice::start mixes it into the LFO starts so successive notes differ.
    context.noteCount += 1.0;

    const auto& v = patch->values;
    const Idx& ix = idx();
    const auto field = [&v] (int index) { return v[static_cast<std::size_t> (index)]; };

    ChordNotes chord = chordNotesFixed (wholeField (field (ix.chordType)), wholeField (field (ix.chordInversion)));
    // An empty chord plays the key alone, so n below is at least 1 and the gain never divides by
    // zero.
    if (chord.count < 1)
    {
        chord.offsets[0] = 0;
        chord.count = 1;
    }
    const int chordSize = chord.count;
    const int unison = std::clamp (wholeField (field (ix.unisonVoices)), 1, 3);
    const double unisonDetune = field (ix.unisonDetune);
    const double unisonSpread = field (ix.unisonSpread);
    const double humanizeDetune = field (ix.humanizeDetune);
    const double strum = field (ix.chordStrum);
    const bool randomPhase = unison >= 2 && field (ix.unisonPhaseRand) != 0.0;

    // Chord notes outside, unison voices inside.
    std::array<Voice::StartOptions, 8 * 3> plan {};
    int n = 0;
    for (int l = 0; l < chordSize; ++l)
    {
        for (int u = 0; u < unison; ++u)
        {
            Voice::StartOptions& entry = plan[static_cast<std::size_t> (n++)];
            entry.patch = patch.get();
            entry.derived = &derived;
            entry.note = note;
            entry.velocity = velocity;
            entry.targetPitch = note + chord.offsets[static_cast<std::size_t> (l)];
            // Spreads unison voices evenly from -1 to 1: with 3 voices u = 0, 1, 2 give -1, 0, 1,
            // and one voice sits at 0. The detune is then at most half the patch's unison detune
            // either way.
            entry.unisonPos = unison > 1 ? 2.0 * u / (unison - 1) - 1.0 : 0.0;
            entry.detune = entry.unisonPos * unisonDetune * 0.5;
            if (humanizeDetune > 0.0)
                entry.detune += context.rand() * humanizeDetune;
            entry.pan = entry.unisonPos * unisonSpread;
            entry.chordPos = chordSize > 1 ? static_cast<double> (l) / (chordSize - 1) : 0.0;
            entry.strum = l * strum;
            entry.randomPhase = randomPhase;
        }
    }
    // Equal-power share of the key: 3 chord notes with 2 unison voices make n = 6, each at
    // 1/sqrt(6), about 0.41.
    const double gain = 1.0 / std::sqrt (static_cast<double> (n));
    for (int i = 0; i < n; ++i)
        plan[static_cast<std::size_t> (i)].gain = gain;

    const int mode = wholeField (field (ix.voiceMode));
    const int maxVoices = wholeField (field (ix.maxVoices));

    if (mode != monoMode && mode != legatoMode)
    {
        // A repeated key restarts rather than stacks.
        for (auto& voice : voices)
            if (voice.active && voice.gate && voice.note == note)
                voice.release();

        // Only as many plan entries start as allocate hands back.
        allocate (n, maxVoices, allocated);
        for (std::size_t i = 0; i < allocated.size(); ++i)
            allocated[i]->start (plan[i]);
        currentVoices = allocated;
        return;
    }

    // Moves the key to the back, so the back is always the most recent key still down.
    removeKey (heldNotes, note);
    heldNotes.push_back (note);

    // The current line's voices still sounding and not being stolen. `held` records whether any
    // still has its gate, which legato needs.
    gated.clear();
    bool held = false;
    for (Voice* voice : currentVoices)
    {
        if (voice->active && ! voice->isFading())
        {
            gated.push_back (voice);
            held = held || voice->gate;
        }
    }

    // Same voice count: retrigger the same voices, gliding from their present pitches. Random
    // phase is off so a running line does not jump.
    if (! gated.empty() && static_cast<int> (gated.size()) == n)
    {
        // The same line moves on: same voices, new pitches.
        for (std::size_t i = 0; i < gated.size(); ++i)
        {
            Voice::StartOptions entry = plan[i];
            // Legato keeps the envelopes only while a key of the line is still down; after its
            // release a new key retriggers them.
            entry.legato = mode == legatoMode && held;
            entry.glide = true;
            entry.glideFrom = gated[i]->pitch;
            entry.randomPhase = false;
            gated[i]->start (entry);
        }
        currentVoices = gated;
        return;
    }

    // The line changes shape (chord or unison size): fade the old voices, glide the new ones
    // from where the old line was.
    const bool glide = ! gated.empty();
    double base = 0.0;
    if (glide)
    {
        const Voice& first = *gated.front();
        // The old line's root, taken as its current pitch minus its chord offset: pitch 64.5 with
        // target 67 for note 60 (offset 7) gives 57.5. Each new voice then glides from its own
        // offset above that root.
        base = first.pitch - (first.targetPitch - first.note);
        for (Voice* voice : gated)
            voice->startStealFade (stealFadeSamples());
    }

    // The limit is at least n, so the new line always fits even when maxVoices is smaller.
    allocate (n, std::max (maxVoices, n), allocated);
    for (std::size_t i = 0; i < allocated.size(); ++i)
    {
        Voice::StartOptions entry = plan[i];
        entry.glide = glide;
        entry.glideFrom = entry.targetPitch - note + base;
        allocated[i]->start (entry);
    }
    currentVoices = allocated;
}

void Processor::noteOffNow (int note) noexcept
{
    // No voice can hold a key outside the MIDI range; ignoring it keeps the lists bounded.
    if (note < 0 || note > 127)
        return;

    if (sustainOn)
    {
        // The voices keep their gates; the key is recorded once and replayed at pedal-up.
        if (std::find (sustained.begin(), sustained.end(), note) == sustained.end())
            sustained.push_back (note);
        return;
    }

    const int mode = wholeField (patch->values[static_cast<std::size_t> (idx().voiceMode)]);

    gated.clear();
    for (Voice* voice : currentVoices)
        if (voice->active && voice->gate)
            gated.push_back (voice);

    // Voices on this key outside the current line are released here; the current line is handled
    // below.
    for (auto& voice : voices)
        if (voice.active && voice.gate && voice.note == note && ! contains (gated, &voice))
            voice.release();

    removeKey (heldNotes, note);
    if (gated.empty())
        return;

    if (mode == monoMode || mode == legatoMode)
    {
        if (heldNotes.empty())
        {
            for (Voice* voice : gated)
                voice->release();
            return;
        }

        // Last-note priority: the line returns to the most recent key still held.
        const int last = heldNotes.back();
        // If the line already plays the last held key, nothing changes. Otherwise the key is
        // popped because noteOnNow pushes it back, and the line retriggers there at its own
        // velocity.
        if (gated.front()->note != last)
        {
            heldNotes.pop_back();
            noteOnNow (last, gated.front()->velocity);
        }
        return;
    }

    // Polyphonically, the current line ends only when its own key goes up.
    if (gated.front()->note == note)
    {
        heldNotes.clear();
        for (Voice* voice : gated)
            voice->release();
    }
}

void Processor::sustainChanged (bool down) noexcept
{
    const bool wasDown = sustainOn;
    sustainOn = down;
    // Only a down-to-up change replays. With sustainOn already false, noteOffNow releases instead
    // of recording again.
    if (! wasDown || down)
        return;

    // Swapping keeps both lists' reserved storage, so the replay allocates nothing.
    sustained.swap (sustainReplay);
    for (const int note : sustainReplay)
        noteOffNow (note);
    sustainReplay.clear();
}

void Processor::allNotesOff() noexcept
{
    // The pedal goes up with everything else: a note played after a panic must not hang on a
    // pedal-down that the host may never take back.
    sustainOn = false;
    heldNotes.clear();
    sustained.clear();
    for (auto& voice : voices)
        voice.release();
}

void Processor::allocate (int count, int limit, std::vector<Voice*>& out) noexcept
{
    out.clear();
    const int fadeSamples = stealFadeSamples();

    int busy = 0;
    // Voices in a steal fade no longer count against the limit.
    for (const auto& voice : voices)
        if (voice.active && ! voice.isFading())
            ++busy;

    // Over the limit: fade out the oldest voices, released ones first.
    for (int excess = busy + count - limit; excess > 0; --excess)
    {
        Voice* victim = nullptr;
        // The first pass looks only at released voices, the second at all of them; each picks the
        // earliest startClock.
        for (const bool releasedOnly : { true, false })
        {
            for (auto& voice : voices)
            {
                if (! voice.active || voice.isFading() || (releasedOnly && voice.gate))
                    continue;
                if (victim == nullptr || voice.startClock < victim->startClock)
                    victim = &voice;
            }
            if (victim != nullptr)
                break;
        }
        if (victim == nullptr)
            break;
        victim->startStealFade (fadeSamples);
    }

    // Steal-fading voices stay active, so only truly idle voices are taken here.
    for (auto& voice : voices)
        if (! voice.active && static_cast<int> (out.size()) < count)
            out.push_back (&voice);

    // Every voice is taken: cut the one nearest the end of its fade, else the lowest-numbered.
    while (static_cast<int> (out.size()) < count)
    {
        Voice* pick = nullptr;
        for (auto& voice : voices)
            if (voice.isFading() && ! contains (out, &voice) && (pick == nullptr || voice.fade < pick->fade))
                pick = &voice;
        if (pick == nullptr)
            for (auto& voice : voices)
                if (! contains (out, &voice))
                {
                    pick = &voice;
                    break;
                }
        if (pick == nullptr)
            break;
        pick->toIdle();
        out.push_back (pick);
    }
}

} // namespace nyvel::fm
