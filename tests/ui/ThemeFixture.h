#pragma once

#include "ui/Theme.h"

#include <gtest/gtest.h>

// Tests that pick a theme put the process back on the theme it had and remove the user's theme
// file, so every other test sees the default.
class ThemeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        themeBefore = veltrin_theme::index();
        veltrin_theme::file().deleteFile();
    }

    void TearDown() override
    {
        veltrin_theme::set (themeBefore, false);
        veltrin_theme::file().deleteFile();
    }

private:
    int themeBefore = 0;
};
