// A damaged project file must not take the host down with the plug-in: corrupt states go in
// through the built VST3 and LV2, the way a DAW hands them over when it opens a project.
#include "HostedPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// One block size serves prepareToPlay, the hosts and every check in playsCleanly.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// Set on the source before saving; each refused state must leave "tone" still at this value.
constexpr float kSavedTone = 0.25f;
// The fifteen-byte tag the test puts after an eight-byte length to mimic a wrapper's trailer.
const char* const kJucePrivateTag = "JUCEPrivateData";

juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& plugin, Format format, const juce::String& id)
{
    // Builds the id each format gives "tone": VST3 masks the string hash to 31 bits, LV2 prefixes
    // the plug-in URI.
    const auto hostId = format == Format::vst3 ? juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu)
                                               : juce::String ("des:") + NYVEL_LV2_URI + ":" + id;
    // Parameters that are not hosted parameters carry no id and are skipped; nullptr means no
    // match.
    for (auto* param : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            if (hosted->getParameterID() == hostId)
                return param;
    return nullptr;
}

// Where the plug-in's own bytes sit inside what the host saves: VST3 keeps them base64-encoded
// in its XML, LV2 as a base64 literal in its Turtle text.
class HostState
{
public:
    HostState (Format formatToUse, const juce::MemoryBlock& hostBlob) : format (formatToUse), blob (hostBlob)
    {
        if (format == Format::vst3)
        {
            // VST3: the plug-in's bytes are the base64 text of the IComponent child; if the XML or
            // that child is missing, `found` stays false.
            xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
            if (xml != nullptr)
                if (auto* component = xml->getChildByName ("IComponent"))
                    found = pluginBytes.fromBase64Encoding (component->getAllSubText());
            return;
        }

        text = blob.toString();
        // LV2: each pair of double quotes bounds one literal; the scan stops at the first that
        // qualifies or when a quote is left unclosed.
        for (int open = text.indexOfChar ('"'); open >= 0 && ! found;)
        {
            const int close = text.indexOfChar (open + 1, '"');
            if (close < 0)
                break;
            const auto literal = text.substring (open + 1, close);
            juce::MemoryBlock decoded;
            // JUCE's base64 form of a memory block carries a '.' after its length. The literal
            // must also decode to more than four bytes that start with "VC2!".
            if (literal.containsChar ('.') && decoded.fromBase64Encoding (literal) && decoded.getSize() > 4
                && std::memcmp (decoded.getData(), "VC2!", 4) == 0)
            {
                pluginBytes = decoded;
                literalStart = open + 1;
                literalEnd = close;
                found = true;
            }
            // The next opening quote is searched for after `close`, so a closing quote is never
            // reused as an opening one.
            open = text.indexOfChar (close + 1, '"');
        }
    }

    bool isValid() const { return found; }
    const juce::MemoryBlock& ownBytes() const { return pluginBytes; }

    // The host's blob with the plug-in's bytes replaced.
    juce::MemoryBlock with (const juce::MemoryBlock& bytes) const
    {
        juce::MemoryBlock out;
        if (format == Format::vst3)
        {
            // Works on a copy, so one HostState can wrap every corruption in turn; it dereferences
            // the XML and IComponent, so it needs isValid().
            auto copy = *xml;
            copy.getChildByName ("IComponent")->deleteAllTextElements();
            copy.getChildByName ("IComponent")->addTextElement (bytes.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (copy, out);
            return out;
        }
        // Splices at the offsets recorded in the constructor, leaving the rest of the Turtle text
        // byte for byte.
        const auto replaced = text.replaceSection (literalStart, literalEnd - literalStart, bytes.toBase64Encoding());
        out.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        return out;
    }

private:
    Format format;
    juce::MemoryBlock blob;
    std::unique_ptr<juce::XmlElement> xml;
    juce::String text;
    // Span of the matched literal inside `text`, between its quotes; set only for LV2.
    int literalStart = 0, literalEnd = 0;
    // The plug-in's own bytes, decoded from the host's blob.
    juce::MemoryBlock pluginBytes;
    bool found = false;
};

juce::MemoryBlock bytesOf (const void* data, size_t size) { return juce::MemoryBlock (data, size); }

// Noise that ends as a JUCE wrapper trailer would, declaring `declared` bytes of private data.
juce::MemoryBlock withTrailer (juce::MemoryBlock body, std::uint64_t declared)
{
    // The length goes in as eight raw bytes in the machine's byte order, then the tag without a
    // terminator: 32 noise bytes become 55.
    body.append (&declared, sizeof (declared));
    body.append (kJucePrivateTag, std::strlen (kJucePrivateTag));
    return body;
}

// Everything a damaged or foreign project could hold where the plug-in's state belongs.
std::vector<std::pair<juce::String, juce::MemoryBlock>> corruptions (const juce::MemoryBlock& good)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
    const auto size = good.getSize();
    // For a 100-byte state these keep 1, 8, 9, 50, 69, 76, 84 and 99 bytes. The `keep < size`
    // check drops any length at or past the end, including size - 31 wrapping round on a short
    // state.
    for (size_t keep : { (size_t) 1, (size_t) 8, (size_t) 9, size / 2, size - 31, size - 24, size - 16, size - 1 })
        if (keep < size)
            cases.emplace_back ("truncated to " + juce::String ((juce::int64) keep), bytesOf (good.getData(), keep));

    juce::Random random (5);
    for (int length : { 1, 23, 24, 100, 5000 })
    {
        juce::MemoryBlock noise ((size_t) length);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        cases.emplace_back ("noise of " + juce::String (length), noise);
    }

    // Declared lengths just under and at 32-bit limits, far beyond memory, overflowing once added
    // to an offset (max and max - 30), the real size, and 40, more than the 32 bytes of noise.
    const std::uint64_t lengths[] = { 0x7fffffffu, 0xffffffffu, (std::uint64_t) 1 << 40, ~(std::uint64_t) 0,
                                      ~(std::uint64_t) 0 - 30, (std::uint64_t) size, 40 };
    for (auto declared : lengths)
    {
        juce::MemoryBlock noise (32);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        cases.emplace_back ("noise declaring " + juce::String ((juce::int64) declared), withTrailer (noise, declared));
        // An empty body gives the 23-byte trailer by itself.
        cases.emplace_back ("trailer alone declaring " + juce::String ((juce::int64) declared), withTrailer ({}, declared));
    }

    // The real state with the length before its trailing tag rewritten, if it has the tag.
    const auto tagLength = std::strlen (kJucePrivateTag);
    // Only when the real state ends in the tag and is long enough to hold an eight-byte length
    // before it.
    if (size > tagLength + 8 && std::memcmp (static_cast<const char*> (good.getData()) + size - tagLength, kJucePrivateTag, tagLength) == 0)
        for (auto declared : lengths)
        {
            auto damaged = good;
            // Overwrites the eight bytes just before the tag with each declared length.
            std::memcpy (static_cast<char*> (damaged.getData()) + size - tagLength - 8, &declared, 8);
            cases.emplace_back ("real state declaring " + juce::String ((juce::int64) declared), damaged);
        }

    auto flipped = good;
    // XORs every seventh byte from offset 8 with 0x5a, so the first eight bytes stay intact and
    // the damage falls past them.
    for (size_t i = 8; i < size; i += 7)
        static_cast<char*> (flipped.getData())[i] ^= 0x5a;
    cases.emplace_back ("real state with flipped bytes", flipped);
    return cases;
}

bool playsCleanly (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    bool clean = true;
    // Eight blocks: the note starts in block 0 and stops in block 6. Every block runs even after a
    // bad sample, since `clean` only accumulates.
    for (int block = 0; block < 8; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (block == 6)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                clean = clean && std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 1.0f;
    }
    return clean;
}

class CorruptState : public testing::TestWithParam<Format>
{
};
} // namespace

TEST_P (CorruptState, DamagedProjectStatesAreRefusedWithoutCrashingTheHost)
{
    juce::String error;
    auto source = loadPlugin (GetParam(), kRate, kBlock, error);
    ASSERT_NE (source, nullptr) << error;
    auto* sourceTone = hostParameter (*source, GetParam(), "tone");
    ASSERT_NE (sourceTone, nullptr);
    sourceTone->setValueNotifyingHost (kSavedTone);
    source->prepareToPlay (kRate, kBlock);
    // Playing also makes the "tone" change reach the plug-in before its state is saved.
    ASSERT_TRUE (playsCleanly (*source));
    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    const HostState host (GetParam(), saved);
    ASSERT_TRUE (host.isValid()) << "the plug-in's own bytes were not found in the host's state";

    auto plugin = loadPlugin (GetParam(), kRate, kBlock, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (kRate, kBlock);
    // A baseline: the intact state must be accepted, and must restore "tone", before any
    // corruption is tried.
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (playsCleanly (*plugin));
    auto* tone = hostParameter (*plugin, GetParam(), "tone");
    ASSERT_NE (tone, nullptr);
    ASSERT_NEAR (tone->getValue(), kSavedTone, 1e-4);

    for (const auto& [name, bytes] : corruptions (host.ownBytes()))
    {
        // The damaged bytes go inside an otherwise sound host blob, so they get past the wrapper
        // and reach the plug-in's own state reading.
        const auto blob = host.with (bytes);
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_TRUE (playsCleanly (*plugin)) << name;
        // "tone" still holding 0.25 shows that nothing from the damaged state was applied.
        EXPECT_NEAR (tone->getValue(), kSavedTone, 1e-4) << name << ": a refused state must change nothing";
    }

    // The whole host blob damaged, too.
    for (size_t keep : { (size_t) 0, (size_t) 3, saved.getSize() / 3, saved.getSize() - 1 })
    {
        // Truncating the host's own blob, down to nothing, checks only that playing stays clean,
        // not the "tone" value.
        plugin->setStateInformation (saved.getData(), (int) keep);
        EXPECT_TRUE (playsCleanly (*plugin)) << "host blob truncated to " << keep;
    }

    // After every corruption, the intact state must still restore and play as before.
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (playsCleanly (*plugin));
    EXPECT_NEAR (tone->getValue(), kSavedTone, 1e-4);
}

// formatName turns each Format into the instance name of each test.
INSTANTIATE_TEST_SUITE_P (Formats, CorruptState, testing::Values (Format::vst3, Format::lv2), formatName);
