/*
 * Tests reading the plug-in URI from an LV2 manifest and the install path for each plug-in format.
 * lv2PluginUri must return the subject typed as lv2:Plugin, written either as a prefixed name or
 * as a full IRI. It skips UI and preset subjects that mention the plug-in, and returns nothing
 * when no subject qualifies or the text is cut short.
 */
#include "render/PluginLocation.h"

#include <gtest/gtest.h>

using namespace nyvel::render;

TEST (Lv2PluginUri, IsTheSubjectDeclaredAsAPluginNotItsUiOrPresets)
{
    const auto manifest = R"(@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .

<https://tevra.audio/plugins/nyvel-veltrin:UI>
	a ui:X11UI ;
	lv2:binary <libNyvel%20Veltrin.so> .

<https://tevra.audio/plugins/nyvel-veltrin>
	a lv2:Plugin ;
	lv2:binary <libNyvel%20Veltrin.so> ;
	rdfs:seeAlso <dsp.ttl> .

<https://tevra.audio/plugins/nyvel-veltrin:preset1>
	a pset:Preset ;
	lv2:appliesTo <https://tevra.audio/plugins/nyvel-veltrin> .
)";
    EXPECT_EQ (lv2PluginUri (manifest), "https://tevra.audio/plugins/nyvel-veltrin");
    EXPECT_EQ (lv2PluginUri ("<urn:a> a <http://lv2plug.in/ns/lv2core#Plugin> ."), "urn:a");
    // A type name that only begins with 'Plugin' must not match.
    EXPECT_EQ (lv2PluginUri ("<urn:a> a lv2:PluginBase ."), "");
    EXPECT_EQ (lv2PluginUri ("<urn:ui> a ui:X11UI ."), "");
    EXPECT_EQ (lv2PluginUri (""), "");
    // An IRI without its closing '>' yields nothing rather than a partial URI.
    EXPECT_EQ (lv2PluginUri ("<unterminated a lv2:Plugin"), "");
}

TEST (InstalledPluginPath, IsWhereTheRunCommandInstalls)
{
    // Bundles go under a hidden folder for each format inside the given home, named after the
    // plug-in.
    EXPECT_EQ (installedPluginPath (PluginFormat::vst3, "/home/u"), std::filesystem::path ("/home/u/.vst3/Nyvel Veltrin.vst3"));
    EXPECT_EQ (installedPluginPath (PluginFormat::lv2, "/home/u"), std::filesystem::path ("/home/u/.lv2/Nyvel Veltrin.lv2"));
}
