/*
 * Builds the whole gallery as one HTML string. galleryPage writes a fixed head and introduction,
 * then walks the exhibits in order, opening a new heading whenever the category changes. It emits
 * one card per exhibit with the name, gain, spectrogram image, audio player and a table of
 * figures. Every string taken from an exhibit passes through escaped before it goes into element
 * text or an attribute. The figures table labels row i with kPhraseNotes[i], so each exhibit's
 * notes must follow the phrase order.
 */
#include "GalleryPage.h"

#include "Phrase.h"

#include <cstdio>

namespace nyvel::gallery
{
namespace
{

// Replaces the four characters that have markup meaning, so names and paths can sit in element
// text and in double-quoted attributes. Single quotes are left as they are, since every attribute
// written here uses double quotes.
std::string escaped (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Times above 100 s print as a dash, so the 1e9 that NoteShape keeps for a fall that never happens
// shows as a dash, not a huge number. For example, 0.734 prints as "0.73 s".
std::string seconds (double t)
{
    if (t > 100.0)
        return "&ndash;";
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f s", t);
    return text;
}

// The format must consume exactly one double, and snprintf cuts any result longer than 31
// characters.
std::string number (const char* format, double x)
{
    char text[32];
    std::snprintf (text, sizeof (text), format, x);
    return text;
}

std::string cell (const std::string& text)
{
    std::string out = "<td>";
    out += text;
    out += "</td>";
    return out;
}

// Writes one row per entry in exhibit.notes, labelled by the kPhraseNotes entry at the same index;
// both have three entries. Attack is converted from seconds to milliseconds, so 0.02 prints as "20
// ms".
std::string figures (const Exhibit& exhibit)
{
    std::string table = "<table><tr><th>note</th><th>attack</th><th>&minus;20 dB</th><th>&minus;40 dB</th>"
                        "<th>at 1 s</th><th>centroid</th><th>peak</th></tr>";
    for (std::size_t i = 0; i < exhibit.notes.size(); ++i)
    {
        const auto& n = exhibit.notes[i];
        table += "<tr>";
        table += cell (std::to_string (kPhraseNotes[i]));
        table += cell (number ("%.0f ms", n.attackTime * 1000.0));
        table += cell (seconds (n.fall20Time));
        table += cell (seconds (n.fall40Time));
        table += cell (number ("%.1f dB", n.levelAt1s));
        table += cell (number ("%.0f Hz", n.centroid));
        table += cell (number ("%.2f", n.peak));
        table += "</tr>";
    }
    table += "</table>";
    return table;
}

} // namespace

std::string galleryPage (const std::vector<Exhibit>& exhibits)
{
    std::string page = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Nyvel Veltrin layer-B presets</title>
<style>
body { font-family: sans-serif; background: #16161a; color: #ddd; margin: 2em; }
h2 { border-bottom: 1px solid #444; padding-top: 1em; }
.card { display: inline-block; vertical-align: top; width: 600px; margin: 0 1.5em 1.5em 0; }
.card img { width: 100%; height: 200px; image-rendering: auto; border: 1px solid #333; }
.card audio { width: 100%; }
.name { font-size: 1.2em; font-weight: bold; }
.hidden { color: #c96; font-size: 0.8em; margin-left: 0.5em; }
table { border-collapse: collapse; font-size: 0.8em; width: 100%; }
td, th { padding: 1px 6px; text-align: right; }
</style></head><body>
<h1>Nyvel Veltrin: the layer-B library</h1>
<p>Every preset levelled as the plug-in levels it, playing notes 36, 48 and 72 (each held 1 s).
Spectrograms run from 40 Hz to 16 kHz on a log scale (lines at 100 Hz, 1 kHz, 10 kHz), 80 dB of range.
Figures per note: time to within 3 dB of the peak, times to fall 20 and 40 dB below it, level at 1 s,
spectral centroid from 0.2 to 1 s, and the peak sample after levelling.</p>
)";
    // A heading is written only when the category differs from the previous exhibit's. Exhibits
    // must therefore arrive grouped by category, and a category that comes back later gets a
    // second heading.
    std::string category;
    for (const auto& exhibit : exhibits)
    {
        if (exhibit.cat != category)
        {
            category = exhibit.cat;
            page += "<h2>";
            page += escaped (category);
            // Each heading's hidden note comes from the first exhibit of that category run.
            if (exhibit.hidden)
                page += " <span class=\"hidden\">(not offered for layer B)</span>";
            page += "</h2>\n";
        }
        page += "<div class=\"card\"><div class=\"name\">";
        page += escaped (exhibit.name);
        page += "</div><div>gain ";
        page += number ("%.2f", exhibit.gain);
        page += "</div><img src=\"";
        page += escaped (exhibit.picture);
        page += "\" alt=\"spectrogram of ";
        page += escaped (exhibit.name);
        page += "\"><audio controls preload=\"none\" src=\"";
        page += escaped (exhibit.audio);
        page += "\"></audio>";
        page += figures (exhibit);
        page += "</div>\n";
    }
    page += "</body></html>\n";
    return page;
}

} // namespace nyvel::gallery
