// veltrin-gallery: every layer-B preset to hear and to see.
//
//   veltrin-gallery OUTPUT_DIR
//
// renders every preset, levelled, playing notes 36, 48 and 72, and writes OUTPUT_DIR/index.html
// with, per preset, its name, category, spectrogram (pictures/*.png), a player for the phrase
// (audio/*.wav) and its measured figures. Open index.html in a browser.

#include "GalleryPage.h"
#include "Phrase.h"
#include "Spectrogram.h"
#include "WavFile.h"

#include "veltrin/FmPresets.h"
#include "veltrin/LayerB.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace
{

using namespace nyvel;

// "007-warm-blanket": list position, then the name in lower case with dashes.
std::string fileStem (std::size_t position, const std::string& name)
{
    // The position is zero-padded to three digits, and longer numbers stay whole. Each run of
    // other characters becomes one dash, and a trailing one is kept. For example, 7 and "Warm
    // Blanket!" give "007-warm-blanket-".
    std::string stem = std::to_string (position);
    stem.insert (0, stem.size() < 3 ? 3 - stem.size() : 0, '0');
    stem += '-';
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char> (c);
        if (std::isalnum (u))
            stem += static_cast<char> (std::tolower (u));
        else if (stem.back() != '-')
            stem += '-';
    }
    return stem;
}

std::vector<float> monoOf (const gallery::Stereo& stereo)
{
    // The length follows the left channel; renderPhrase fills both channels together.
    std::vector<float> mono (stereo.left.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (stereo.left[i] + stereo.right[i]);
    return mono;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: veltrin-gallery OUTPUT_DIR\n";
        return 1;
    }

    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // Errors are ignored here. A missing directory shows up later, when writePng or writeWav16
    // fails.
    std::filesystem::create_directories (dir / "pictures", error);
    std::filesystem::create_directories (dir / "audio", error);

    const auto& all = veltrin::veltrinFmPresetsAll();
    std::vector<gallery::Exhibit> exhibits;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        const auto& preset = all[i];
        // The same levelled patch and gain drive both the phrase and the per-note measurements, so
        // the figures describe what the player plays.
        const auto level = veltrin::levelled (preset.patch);
        const auto phrase = gallery::renderPhrase (level.patch, level.gain);

        gallery::Exhibit exhibit;
        exhibit.name = preset.name;
        exhibit.cat = preset.cat;
        exhibit.hidden = veltrin::fmPresetHidden (preset.cat);
        exhibit.gain = level.gain;
        const std::string stem = fileStem (i, preset.name);
        exhibit.picture = "pictures/" + stem + ".png";
        exhibit.audio = "audio/" + stem + ".wav";
        for (std::size_t n = 0; n < gallery::kPhraseNotes.size(); ++n)
            exhibit.notes[n] = presets::measureNote (presets::renderPresetNote (level.patch, gallery::kPhraseNotes[n], level.gain));

        // Because of short-circuit evaluation, the WAV is not attempted when the PNG fails. Either
        // failure ends the run before index.html is written.
        if (! gallery::writePng ((dir / exhibit.picture).string(), gallery::spectrogram (monoOf (phrase), gallery::kPhraseRate, 240))
            || ! gallery::writeWav16 ((dir / exhibit.audio).string(), phrase.left, phrase.right, static_cast<int> (gallery::kPhraseRate)))
        {
            std::cerr << "veltrin-gallery: cannot write into " << dir.string() << "\n";
            return 1;
        }
        exhibits.push_back (std::move (exhibit));
        // The carriage return rewrites one progress line in place.
        std::cout << "\r" << i + 1 << " / " << all.size() << std::flush;
    }

    std::ofstream page (dir / "index.html", std::ios::binary | std::ios::trunc);
    page << gallery::galleryPage (exhibits);
    if (! page.flush())
    {
        std::cerr << "\nveltrin-gallery: cannot write " << (dir / "index.html").string() << "\n";
        return 1;
    }
    std::cout << "\n" << (dir / "index.html").string() << "\n";
    return 0;
}
