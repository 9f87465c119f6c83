#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where everything sits on the panel: a pure function of the panel's bounds and of what each
// group holds, so the arrangement can be checked without building a single component.
struct PanelItem
{
    enum Kind
    {
        picker,
        letterKnob,
        knob,
        choiceSwitch,
        absent
    };

    Kind kind = absent;
    int choices = 0; // for a switch

    // Its share of a group's width: wide for the picker, narrow for lettered envelope knobs.
    float weight() const;
};

struct PanelGroupArea
{
    juce::Rectangle<float> bounds;
    std::vector<juce::Rectangle<float>> items;
};

struct PanelArea
{
    juce::Rectangle<float> content;
    std::vector<juce::Rectangle<float>> starts;
    juce::Rectangle<float> presetBar;
    juce::Rectangle<float> gear;
    juce::Rectangle<float> panic;
    juce::Rectangle<float> themeDots;
    juce::Rectangle<float> settings;
    juce::Rectangle<float> keyboard;
    juce::Rectangle<float> mutator;
    float unit = 0.0f; // width per unit of weight
    std::vector<PanelGroupArea> groups;
};

PanelArea layoutPanel (juce::Rectangle<float> bounds, const std::vector<std::vector<PanelItem>>& groups,
                       int numStarts, int numThemes);
