#pragma once

#include <span>
#include <vector>

namespace nyvel::mut
{

// Measurements of one rendered note (times in seconds from the note start). A record that
// could not be measured has `invalid` set and fixed neutral values (see invalidFeatures).
struct Features
{
    double peak = 0.0;
    double rms = 0.0;
    double clipFraction = 0.0;
    double spectralFrames = 0.0;
    double attack = 0.0;
    double length = 0.0;
    double releaseDrop = 0.0;
    double sustainRatio = 0.0;
    double centroid = 0.0;
    double flatness = 0.0;
    double flux = 0.0;
    double fluctuation = 0.0;
    double roughness = 0.0;
    double aggression = 0.0;
    double dirt = 0.0;
    double motion = 0.0;
    double punch = 0.0;
    double sideRatio = 0.0;
    bool stereo = false;
    bool invalid = false;
};

// The record of a signal too short or too quiet to measure.
Features invalidFeatures();

// Measures a mono render laid out as renderFm makes it (note on at 0.05 s, off at 0.75 s).
// Any signal, including empty, silent or non-finite ones, gives a finite record.
Features features (std::span<const float> x, double sampleRate);

// Adds the stereo width of a valid record from its mid and side signals.
void stereoFeatures (Features& f, std::span<const float> mid, std::span<const float> side, double sampleRate);

} // namespace nyvel::mut
