/*
 * Computes the whole panel layout as rectangles. The header row holds the starting-point buttons,
 * preset bar, gear and PANIC, placed right to left. The content below is filled bottom up with
 * keyboard and mutator. The groups share what is left above them, and each group's items are
 * placed by weight within it. A single width per unit of weight, unit, is derived from all the
 * groups' weights; it sizes each group and also sets the item row's vertical position.
 */
#include "ui/PanelLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMargin = 16.0f;
constexpr float kGap = 16.0f;
constexpr float kStartStrip = 360.0f;
constexpr float kButtonHeight = 30.0f;
constexpr float kBarWidth = 340.0f;
constexpr float kDotPitch = 28.0f;
constexpr float kDotSize = 18.0f;

// Places a group's components left to right over its inner width, each taking its weight's share
// of what is left, so rounding never leaves the last one short or pushes it out.
std::vector<juce::Rectangle<float>> placeItems (juce::Rectangle<float> group, const std::vector<PanelItem>& items, float unit)
{
    std::vector<juce::Rectangle<float>> placed;
    // Items share the group's width less 10 px of padding on each side.
    float remaining = std::max (group.getWidth() - 20.0f, 0.0f);
    float weightLeft = 0.0f;
    for (const auto& item : items)
        weightLeft += item.weight();
    float left = group.getX() + 10.0f;
    // z is the item row's reference line: 40 px below the group's top plus half of a knob's
    // diameter, which is capped at 98.
    const float z = group.getY() + 40.0f + (std::min (unit, 98.0f) - 6.0f) / 2.0f;

    for (const auto& item : items)
    {
        const float q = item.weight();
        // Each item takes its weight's share of the width still left, rounded down. For weights 1,
        // 1, 1 over 300 px: floor(300 / 3) = 100, then floor(200 / 2) = 100, then the last takes
        // all 100. The tiny floor on weightLeft stops a division by zero when the weights run out.
        const float c = std::min (remaining, std::floor (remaining * q / std::max (weightLeft, 1e-9f)));
        switch (item.kind)
        {
            case PanelItem::picker:
                // A picker is inset 8 px on each side and is 90 px tall, starting 26 px above z.
                placed.emplace_back (left + 8.0f, z - 26.0f, std::max (c - 16.0f, 0.0f), 90.0f);
                break;
            case PanelItem::choiceSwitch:
                placed.emplace_back (left + 6.0f, z - 14.0f, std::max (c - 12.0f, 0.0f), 54.0f);
                break;
            case PanelItem::letterKnob:
            {
                // A lettered knob's diameter is at most 58, and its box adds 34 px for caption and
                // value text. A plain knob's diameter is at most 98 and adds 32 px.
                const float d = std::min (c, 58.0f);
                placed.emplace_back (left, z - (d - 4.0f) / 2.0f, c, d + 34.0f);
                break;
            }
            case PanelItem::knob:
            {
                const float d = std::min (c, 98.0f);
                placed.emplace_back (left, z - (d - 6.0f) / 2.0f, c, d + 32.0f);
                break;
            }
            case PanelItem::absent:
                // An absent item gets an empty rectangle but still takes up its share of width.
                placed.emplace_back (left, z, 0.0f, 0.0f);
                break;
        }
        left += c;
        remaining -= c;
        weightLeft -= q;
    }
    return placed;
}

} // namespace

float PanelItem::weight() const
{
    switch (kind)
    {
        case picker: return 2.9f;
        case letterKnob: return 0.66f;
        case knob: return 1.0f;
        // A switch widens with its number of choices: 2 choices give 1.6, 5 give 2.3.
        case choiceSwitch: return choices < 4 ? 0.5f * static_cast<float> (choices) + 0.6f
                                              : 0.36f * static_cast<float> (choices) + 0.5f;
        case absent: return 1.0f;
    }
    // Reached only by a kind outside the enum.
    return 1.0f;
}

PanelArea layoutPanel (juce::Rectangle<float> bounds, const std::vector<std::vector<PanelItem>>& groups,
                       int numStarts, int numThemes)
{
    PanelArea area;
    const float x = bounds.getX();
    const float y = bounds.getY();
    // The header is 48 px, less on a panel too short for it. The content starts below it inside 16
    // px margins.
    const float header = std::min (bounds.getHeight() - 2.0f * kMargin, 48.0f);
    const float cw = bounds.getWidth() - 2.0f * kMargin;
    const float r = std::max (bounds.getHeight() - 2.0f * kMargin - header, 0.0f);
    area.content = { x + kMargin, y + kMargin + header, std::max (cw, 0.0f), r };

    // Header, right to left: starting points, preset bar, gear, PANIC.
    const float m = std::min (cw, kStartStrip);
    // The start strip is 360 px wide, ending 8 px past the content's right edge. When the content
    // is narrower than 360, the strip moves right by half the shortfall.
    const float stripLeft = x + cw - m - (kStartStrip - m) / 2.0f + 8.0f;
    const float headerTop = y + kMargin + (header - kButtonHeight) / 2.0f;
    // With no starting points no buttons are made; the max only guards the division.
    const float startWidth = kStartStrip / static_cast<float> (std::max (numStarts, 1));
    for (int i = 0; i < numStarts; ++i)
        area.starts.emplace_back (stripLeft + startWidth * static_cast<float> (i), headerTop, startWidth, kButtonHeight);
    area.presetBar = { stripLeft - 14.0f - kBarWidth, headerTop, kBarWidth, kButtonHeight };
    area.gear = { area.presetBar.getX() - 48.0f, headerTop, 34.0f, kButtonHeight };
    area.panic = { area.gear.getX() - 96.0f, headerTop, 84.0f, kButtonHeight };
    // The theme dots sit at a fixed spot, spaced 28 px apart, with the last dot's 18 px size
    // closing the row: 4 themes give 102 px.
    area.themeDots = { 278.0f, 0.0f, kDotPitch * static_cast<float> (numThemes) - (kDotPitch - kDotSize), 64.0f };

    area.settings = area.content;

    // Bottom up: keyboard, mutator, then the groups in what is left.
    const auto& content = area.content;
    const float keyboardHeight = std::min (r, 96.0f);
    area.keyboard = { content.getX(), content.getBottom() - keyboardHeight, content.getWidth(), keyboardHeight };
    const float mutatorHeight = std::min (r, 96.0f);
    area.mutator = { content.getX(), area.keyboard.getY() - kGap - mutatorHeight, content.getWidth(), mutatorHeight };
    // Groups get what lies between the content's top and the mutator, less a 16 px gap, capped at
    // 176 px.
    const float groupHeight = std::clamp (area.mutator.getY() - kGap - content.getY(), 0.0f, 176.0f);

    float totalWeight = 0.0f;
    for (const auto& group : groups)
        for (const auto& item : group)
            totalWeight += item.weight();
    const float count = static_cast<float> (groups.size());
    // Each group costs 20 px of padding plus a 16 px gap, and the last group has no gap after it;
    // hence the 16 px added back. For 1000 px, 3 groups and a total weight of 10, unit is (1016 -
    // 108) / 10 = 90.8.
    area.unit = (cw + kGap - 36.0f * count) / std::max (1.0f, totalWeight);

    float gx = content.getX();
    for (size_t g = 0; g < groups.size(); ++g)
    {
        float groupWeight = 0.0f;
        for (const auto& item : groups[g])
            groupWeight += item.weight();
        const float remaining = std::max (content.getRight() - gx, 0.0f);
        const float wanted = area.unit * groupWeight + 20.0f;
        const bool last = g + 1 == groups.size();
        // The last group, and any group that would overrun, takes exactly the width left, so the
        // row never passes the content's right edge.
        const float width = (last || wanted > remaining) ? remaining : wanted;
        PanelGroupArea placed;
        placed.bounds = { gx, content.getY(), width, groupHeight };
        placed.items = placeItems (placed.bounds, groups[g], area.unit);
        area.groups.push_back (std::move (placed));
        gx += width + kGap;
    }
    return area;
}
