#include "render/WavOutput.h"

namespace nyvel::render
{
namespace
{
std::string writeError (const std::string& name, const juce::FileOutputStream& stream)
{
    const auto reason = stream.getStatus().getErrorMessage().toStdString();
    return "cannot write " + name + (reason.empty() ? std::string() : ": " + reason);
}
} // namespace

bool WavOutput::open (const std::filesystem::path& file, int channelCount, int sampleRate, SampleFormat format, std::string& error)
{
    name = file.string();
    channels = channelCount;
    frames = 0;

    // juce::File takes absolute paths only.
    auto output = std::make_unique<juce::FileOutputStream> (juce::File (std::filesystem::absolute (file).string()));
    if (output->failedToOpen() || ! output->setPosition (0) || output->truncate().failed())
    {
        error = writeError (name, *output);
        return false;
    }

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (output.get(), sampleRate, (unsigned int) channels, bitsPerSample (format), {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write " + name + ": no " + std::to_string (bitsPerSample (format)) + "-bit WAV format for "
              + std::to_string (channels) + " channels";
        return false;
    }
    stream = output.release();
    return true;
}

bool WavOutput::write (const float* const* channelData, int count, std::string& error)
{
    if (! writer->writeFromFloatArrays (channelData, channels, count))
    {
        error = writeError (name, *stream);
        return false;
    }
    frames += count;
    return true;
}

bool WavOutput::finish (std::string& error)
{
    // The writer puts the final sizes in the header when flushed; the stream's own flush reaches
    // the disk and keeps the reason for anything refused, which the writer's destructor would not.
    writer->flush();
    stream->flush();
    const bool ok = stream->getStatus().wasOk();
    if (! ok)
        error = writeError (name, *stream);
    writer.reset();
    stream = nullptr;
    return ok;
}

} // namespace nyvel::render
