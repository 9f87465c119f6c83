#pragma once

#include "MessagePump.h"
#include "ThemeFixture.h"

#include "plugin/VeltrinProcessor.h"
#include "ui/ScaledEditor.h"
#include "ui/VeltrinPanel.h"

#include <gtest/gtest.h>

#include <memory>

using VeltrinEditor = ScaledEditor<VeltrinPanel, VeltrinProcessor>;

// A processor with its editor open, as a host shows it; the theme is put back afterwards.
class EditorFixture : public ThemeFixture
{
protected:
    void SetUp() override
    {
        ThemeFixture::SetUp();
        processor = std::make_unique<VeltrinProcessor>();
        openEditor();
    }

    // MIDI-learn bindings live in the per-user settings file: the next test starts without them.
    void TearDown() override
    {
        editor.reset();
        const auto settingsFile = processor->midiControl.file();
        processor.reset();
        settingsFile.deleteFile();
        ThemeFixture::TearDown();
    }

    void openEditor()
    {
        editor.reset();
        editor.reset (dynamic_cast<VeltrinEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    VeltrinPanel& panel() { return editor->getPanel(); }

    template <typename Type>
    Type& child (const juce::String& id)
    {
        auto* found = dynamic_cast<Type*> (panel().findChildWithID (id));
        if (found == nullptr)
            throw std::runtime_error ("no component " + id.toStdString());
        return *found;
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }

    // The editor as the host window shows it, at its current size.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    std::unique_ptr<VeltrinProcessor> processor;
    std::unique_ptr<VeltrinEditor> editor;
};
