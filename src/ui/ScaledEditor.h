#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

// A fixed-design panel in a resizable window: the panel keeps its own size and is drawn through a
// scale, so every part grows and shrinks together. The scale is kept as "ui_scale" in the
// parameter state, so a project reopens its editor at the size it was left at.
template <typename Panel, typename Processor>
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2.0;

    ScaledEditor (Processor& owner, juce::ValueTree parameterState)
        : juce::AudioProcessorEditor (owner), panel (owner), state (std::move (parameterState))
    {
        addAndMakeVisible (panel);
        const int w = panel.getWidth();
        const int h = panel.getHeight();
        // Read before the limits are set: setting them resizes the window, which stores a scale.
        const double s = std::clamp (initialScale (w, h), kMinScale, kMaxScale);
        setResizable (true, true);
        setResizeLimits (w / 2, h / 2, 2 * w, 2 * h);
        getConstrainer()->setFixedAspectRatio (static_cast<double> (w) / h);
        setSize (juce::roundToInt (w * s), juce::roundToInt (h * s));
    }

    void resized() override
    {
        const int w = panel.getWidth();
        if (w <= 0 || getWidth() <= 0)
            return;
        const double s = static_cast<double> (getWidth()) / w;
        panel.setTransform (juce::AffineTransform::scale (static_cast<float> (s)));
        state.setProperty ("ui_scale", s, nullptr);
    }

    Panel& getPanel() noexcept { return panel; }

private:
    // The saved scale; without one, the largest that fits the screen, never above natural size.
    double initialScale (int w, int h) const
    {
        const double saved = state.getProperty ("ui_scale");
        if (saved > 0.0)
            return saved;
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        if (display == nullptr)
            return 1.0;
        const auto area = display->userArea;
        return std::min (0.85 * area.getHeight() / h, std::min (1.0, 0.95 * area.getWidth() / w));
    }

    Panel panel;
    juce::ValueTree state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};
