#pragma once

#include "Audition.h"

#include <array>
#include <string>
#include <vector>

namespace nyvel::gallery
{

// One preset as the gallery shows it.
struct Exhibit
{
    std::string name;
    std::string cat;
    bool hidden = false;
    double gain = 1.0;                       // the levelling gain
    std::string picture;                     // spectrogram, relative to the page
    std::string audio;                       // phrase, relative to the page
    std::array<presets::NoteShape, 3> notes; // measured at the judge notes
};

// The gallery page: every preset in list order, grouped by category, with its spectrogram, an
// audio player and its figures.
std::string galleryPage (const std::vector<Exhibit>& exhibits);

} // namespace nyvel::gallery
