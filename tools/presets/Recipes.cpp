/*
 * Turns a recipe text into a list of designed presets. readRecords splits the text into header
 * records, either a template or a preset, each collecting the indented key=value settings below
 * it. buildPresets then walks the records in text order, storing templates in a map, and builds
 * each preset in four steps: the default patch, the settings of its template chain with the
 * farthest parent first, its own settings, and finally fm::normalize. apply reads one setting,
 * which is an operator alias, a shorthand that fills several fields or appends a route to the
 * first free matrix or macro slot, or a plain parameter path. Values pass through valueFor, which
 * takes a number or a name written without spaces. Every mistake throws std::runtime_error through
 * fail, carrying the recipe line.
 */
#include "Recipes.h"

#include "patch/Catalogue.h"
#include "patch/ParamSpec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace nyvel::presets
{
namespace
{

// One "key=value" setting and the line it came from.
struct Setting
{
    std::string key;
    std::string value;
    // 1-based line in the recipe text; every error that apply raises for this setting quotes it.
    int line = 0;
};

// A stored template: the template it extends (empty for none) and its own settings, which run
// after the parent's so they override them.
struct Template
{
    std::string parent;
    std::vector<Setting> settings;
};

// One record from readRecords. settings collects every indented line after the header up to the
// next header.
struct Header
{
    int line = 0;
    // When true the record goes into the template map; cat, role and file are filled only for
    // preset headers.
    bool isTemplate = false;
    std::string name;
    std::string parent;   // templates: the template it extends; presets: the template it starts from
    std::string cat;
    std::string role;
    BankFile file = BankFile::Presets;
    std::vector<Setting> settings;
};

// Marked noreturn, so callers such as freeSlot and valueFor may end on a call to it without
// returning a value.
[[noreturn]] void fail (int line, const std::string& message)
{
    throw std::runtime_error ("recipe line " + std::to_string (line) + ": " + message);
}

// Strips spaces, tabs and carriage returns from both ends; a string made only of these gives an
// empty string.
std::string trimmed (std::string_view s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\r");
    return std::string (s.substr (first, last - first + 1));
}

// Always returns at least one part and keeps empty parts: "a,,b" gives "a", "", "b", and "" gives
// a single empty string. Callers that split on spaces skip the empty tokens themselves.
std::vector<std::string> split (std::string_view s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true)
    {
        const auto end = s.find (separator, start);
        parts.push_back (trimmed (s.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Names compare without spaces, so "Harmonic Sweep" is written HarmonicSweep in a recipe.
std::string compact (std::string_view name)
{
    std::string out;
    for (const char c : name)
        if (c != ' ')
            out += c;
    return out;
}

// Index of the first name whose space-free form equals symbol exactly, case included, or -1. Only
// the list side is compacted, so the recipe must already write the name without spaces.
template <typename Names>
int symbolIn (const Names& names, std::string_view symbol)
{
    int index = 0;
    for (const auto& name : names)
    {
        if (compact (name) == symbol)
            return index;
        ++index;
    }
    return -1;
}

// This and the next two helpers copy the catalogue's names into a vector so symbolIn can search
// them like the fixed name arrays.
std::vector<std::string> chordNames()
{
    std::vector<std::string> names;
    for (const auto& chord : fm::chords())
        names.push_back (chord.name);
    return names;
}

std::vector<std::string> destNames()
{
    std::vector<std::string> names;
    for (const auto& dest : fm::dests())
        names.push_back (dest.name);
    return names;
}

std::vector<std::string> divisionNames()
{
    std::vector<std::string> names;
    for (const auto& division : fm::divisions())
        names.push_back (division.name);
    return names;
}

bool endsWith (std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr (s.size() - tail.size()) == tail;
}

// The number a name stands for in the field at `path`, or -1 when the field has no names or
// the name is not one of them.
int symbolFor (std::string_view path, std::string_view symbol)
{
    // The order of the tests matters: "ops.0.sync.mode" ends in ".sync.mode" and is caught here
    // before the later "ops." … ".mode" test could read it as an operator mode.
    if (endsWith (path, ".bank"))
        return symbolIn (fm::kBankNames, symbol);
    if (endsWith (path, ".warp.type"))
        return symbolIn (fm::kWarps, symbol);
    if (endsWith (path, ".sync.mode"))
        return symbolIn (fm::kSyncModes, symbol);
    if (path.starts_with ("ops.") && endsWith (path, ".mode"))
        return symbolIn (fm::kOpModes, symbol);
    if (path == "voice.mode")
        return symbolIn (fm::kVoiceModes, symbol);
    if (path == "voice.chord.type")
        return symbolIn (chordNames(), symbol);
    if (path == "filter.type")
        return symbolIn (fm::kFilterTypes, symbol);
    if (path.starts_with ("lfo") && endsWith (path, ".wave"))
        return symbolIn (fm::kLfoWaves, symbol);
    if (path.starts_with ("lfo") && endsWith (path, ".division"))
        return symbolIn (divisionNames(), symbol);
    // Modulation sources are resolved by fm::sourceIndex rather than by position in a name list.
    if (endsWith (path, ".source") || endsWith (path, ".via"))
        return fm::sourceIndex (symbol);
    if (endsWith (path, ".dest"))
        return symbolIn (destNames(), symbol);
    return -1;
}

// A value for the field at `path`: a number, or one of the field's names.
double valueFor (const std::string& path, const std::string& text, int line)
{
    // from_chars must consume the whole text, so "0.5x" is not a number and falls through to the
    // name lookup. from_chars also refuses a leading '+'. An empty path accepts numbers only,
    // because symbolFor returns -1 for it.
    double x = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), x);
    if (error == std::errc() && end == text.data() + text.size())
        return x;
    const int symbol = symbolFor (path, text);
    if (symbol < 0)
        fail (line, "\"" + text + "\" is neither a number nor a name for " + path);
    // A name is stored as its index in the field's name list.
    return symbol;
}

void setField (fm::Patch& patch, const std::string& path, const std::string& text, int line)
{
    // A false result from fm::setPath is reported as an unknown setting.
    if (! fm::setPath (patch, path, valueFor (path, text, line)))
        fail (line, "no setting " + path);
}

// Operator aliases: the two carriers and their modulators.
int operatorFor (std::string_view alias)
{
    // Carriers a and b are operators 0 and 1, and their modulators ma and mb are 2 and 3.
    // std::less<> lets find take a string_view directly.
    static const std::map<std::string, int, std::less<>> kOperators { { "a", 0 }, { "b", 1 }, { "ma", 2 }, { "mb", 3 } };
    const auto found = kOperators.find (alias);
    return found != kOperators.end() ? found->second : -1;
}

int operatorOrFail (std::string_view alias, int line)
{
    const int op = operatorFor (alias);
    if (op < 0)
        fail (line, "no operator \"" + std::string (alias) + "\" (a, b, ma, mb)");
    return op;
}

std::string opPath (int op, std::string_view field)
{
    // For example, opPath(2, "ratio") gives "ops.2.ratio".
    return "ops." + std::to_string (op) + "." + std::string (field);
}

// Fields given as a comma list in one setting.
void setList (fm::Patch& patch, const std::vector<std::string>& paths, const std::vector<std::string>& values, int line)
{
    // Values fill the paths from the front, and any missing trailing values leave their fields as
    // they were: "chorus=0.3" sets only the chorus mix.
    if (values.size() > paths.size() || values.empty())
        fail (line, "expected at most " + std::to_string (paths.size()) + " values");
    for (std::size_t i = 0; i < values.size(); ++i)
        setField (patch, paths[i], values[i], line);
}

void setEnvelope (fm::Patch& patch, int op, const std::vector<std::string>& values, int line)
{
    // Envelope values come in the order attack, decay, sustain, release.
    setList (patch, { opPath (op, "env.attack"), opPath (op, "env.decay"), opPath (op, "env.sustain"), opPath (op, "env.release") },
             values, line);
}

// A route's fourth value names the operator it acts on ("-" for all four).
std::vector<std::string> withOperatorNumber (std::vector<std::string> values, int line)
{
    // "lfo1,pitch,0.2,ma" becomes "lfo1,pitch,0.2,2", and "-" becomes "-1". Lists with three or
    // fewer values are returned unchanged, and a route's fifth value, via, is left as it is.
    if (values.size() > 3)
        values[3] = values[3] == "-" ? "-1" : std::to_string (operatorOrFail (values[3], line));
    return values;
}

// First block whose `field` is still 0, for settings that append a route.
int freeSlot (const fm::Patch& patch, const std::string& prefix, int count, const char* field, int line)
{
    // A slot counts as free when the stored value of its `field` is exactly 0. The value is found
    // through the spec entry for "prefix k.field". Slots fill in setting order, template settings
    // first.
    for (int k = 0; k < count; ++k)
        if (patch.values[static_cast<std::size_t> (fm::spec()[static_cast<std::size_t> (
                fm::specIndex (prefix + std::to_string (k) + "." + field))].index)] == 0.0)
            return k;
    fail (line, "every " + prefix + " slot is taken");
}

void apply (fm::Patch& patch, const Setting& setting)
{
    const auto& [key, value, line] = setting;
    const auto values = split (value, ',');

    // The text before the first dot is tried as an operator alias, so "ma.ratio" addresses
    // operator 2. "voice.mode" has the prefix "voice", which is not an alias, so it falls through
    // to the later branches.
    const auto dot = key.find ('.');
    const int op = dot == std::string::npos ? -1 : operatorFor (std::string_view (key).substr (0, dot));
    if (op >= 0)
    {
        const std::string field = key.substr (dot + 1);
        // Feedback goes to entry 5*op of the routing matrix, whose entries are indexed 4*from+to.
        // That is the diagonal, where an operator modulates itself: op 2 gives 10 = 4*2+2.
        if (field == "mix")
            setField (patch, "routing.a.mix." + std::to_string (op), value, line);
        else if (field == "fb")
            setField (patch, "routing.a.m." + std::to_string (5 * op), value, line);
        else if (field == "env")
            setEnvelope (patch, op, values, line);
        else
            setField (patch, opPath (op, field), value, line);
        return;
    }

    if (key == "amp" || key == "menv")
    {
        // amp gives the same four values to carriers 0 and 1; menv gives them to modulators 2 and
        // 3.
        const int first = key == "amp" ? 0 : 2;
        setEnvelope (patch, first, values, line);
        setEnvelope (patch, first + 1, values, line);
    }
    else if (key == "mod" || key == "morphmod")
    {
        if (values.size() != 3)
            fail (line, key + " takes source,target,amount");
        const int from = operatorOrFail (values[0], line);
        const int to = operatorOrFail (values[1], line);
        const char* routing = key == "mod" ? "routing.a.m." : "routing.b.m.";
        // "mod=ma,a,0.4" writes 0.4 to routing.a.m.8, since 4*2+0 = 8. morphmod writes the same
        // index in routing.b.
        setField (patch, routing + std::to_string (4 * from + to), values[2], line);
    }
    else if (key == "morphmix")
    {
        if (values.size() != 2)
            fail (line, "morphmix takes operator,level");
        setField (patch, "routing.b.mix." + std::to_string (operatorOrFail (values[0], line)), values[1], line);
    }
    else if (key == "route")
    {
        // Each route takes the next of the 16 matrix slots whose source is still 0, and its values
        // are source, dest, depth, op and via.
        const std::string slot = "matrix." + std::to_string (freeSlot (patch, "matrix.", 16, "source", line)) + ".";
        setList (patch, { slot + "source", slot + "dest", slot + "depth", slot + "op", slot + "via" },
                 withOperatorNumber (values, line), line);
    }
    else if (key == "macro")
    {
        // Macro mappings use up to 32 slots, and a slot is free while its macro field is 0. The
        // values are macro, dest, depth and op.
        const std::string slot = "macroMap." + std::to_string (freeSlot (patch, "macroMap.", 32, "macro", line)) + ".";
        setList (patch, { slot + "macro", slot + "dest", slot + "depth", slot + "op" }, withOperatorNumber (values, line), line);
    }
    else if (key == "vibrato")
    {
        // cents, rate in Hz, delay in seconds (the vibrato then fades in over the same time)
        if (values.size() != 3)
            fail (line, "vibrato takes cents,rate,delay");
        // Vibrato takes over lfo1 (sine wave, rate, delay, and fade equal to the delay) and routes
        // it to pitch in a new matrix slot.
        setField (patch, "lfo1.wave", "Sine", line);
        setField (patch, "lfo1.rate", values[1], line);
        setField (patch, "lfo1.delay", values[2], line);
        setField (patch, "lfo1.fade", values[2], line);
        const std::string slot = "matrix." + std::to_string (freeSlot (patch, "matrix.", 16, "source", line)) + ".";
        setField (patch, slot + "source", "lfo1", line);
        setField (patch, slot + "dest", "pitch", line);
        // Depth is the cent value divided by 2400, so 50 cents gives about 0.0208. The value is
        // computed here, so it goes straight to setPath, and the empty path makes valueFor accept
        // only a number.
        if (! fm::setPath (patch, slot + "depth", valueFor ("", values[0], line) / 2400.0))
            fail (line, "no setting " + slot + "depth");
    }
    else if (key == "unison")
        setList (patch, { "voice.unison.voices", "voice.unison.detune", "voice.unison.spread" }, values, line);
    else if (key == "chorus")
        setList (patch, { "character.chorus.mix", "character.chorus.rate", "character.chorus.depth" }, values, line);
    else if (key == "filter")
        setList (patch, { "filter.type", "filter.cutoff", "filter.reso", "filter.keytrack", "filter.envAmount" }, values, line);
    else if (key == "modenv1" || key == "modenv2")
    {
        // key.substr(6) is "1" or "2", which gives "modEnv1." or "modEnv2.".
        const std::string env = "modEnv" + key.substr (6) + ".";
        setList (patch, { env + "attack", env + "decay", env + "sustain", env + "release" }, values, line);
    }
    else
        setField (patch, key, value, line);
}

// Lines are counted from 1, and a '#' starts a comment anywhere on a line. A line whose raw text
// begins with a space or tab holds settings for the latest record; any other non-empty line is a
// header.
std::vector<Header> readRecords (std::string_view text)
{
    std::vector<Header> records;
    int line = 0;
    std::size_t start = 0;
    while (start < text.size())
    {
        // std::min covers a final line with no newline. start then moves past the end of the text
        // and the loop stops.
        const auto end = std::min (text.find ('\n', start), text.size());
        const std::string_view raw = text.substr (start, end - start);
        start = end + 1;
        ++line;

        const std::string content = trimmed (raw.substr (0, raw.find ('#')));
        if (content.empty())
            continue;

        // Indentation is read from the raw line, not the trimmed content. raw is non-empty here
        // because content is.
        if (raw.front() == ' ' || raw.front() == '\t')
        {
            if (records.empty())
                fail (line, "a setting before the first header");
            // One line may hold several settings separated by spaces, and runs of spaces give
            // empty tokens that are skipped. "key=" is accepted with an empty value, but "=value"
            // is rejected.
            for (const auto& token : split (content, ' '))
            {
                if (token.empty())
                    continue;
                const auto equals = token.find ('=');
                if (equals == std::string::npos || equals == 0)
                    fail (line, "\"" + token + "\" is not key=value");
                records.back().settings.push_back ({ token.substr (0, equals), token.substr (equals + 1), line });
            }
            continue;
        }

        Header header;
        header.line = line;
        // "[Pad < Base]" gives the template Pad with parent Base. "[A < B < C]" has three parts
        // and is rejected.
        if (content.front() == '[')
        {
            if (content.back() != ']')
                fail (line, "a template header is [name] or [name < parent]");
            const auto parts = split (std::string_view (content).substr (1, content.size() - 2), '<');
            if (parts.size() > 2 || parts[0].empty())
                fail (line, "a template header is [name] or [name < parent]");
            header.isTemplate = true;
            header.name = parts[0];
            header.parent = parts.size() == 2 ? parts[1] : "";
        }
        else
        {
            // "Name | Category | factory PAD | Base" has four parts. An empty last part means no
            // template, because applyTemplate returns at once on an empty name.
            const auto parts = split (content, '|');
            if (parts.size() != 4)
                fail (line, "a preset header is Name | Category | presets or factory ROLE | template");
            header.name = parts[0];
            header.cat = parts[1];
            header.parent = parts[3];
            // The bank part is split on single spaces, so "factory  PAD", with two spaces, gives
            // three parts and is rejected.
            const auto where = split (parts[2], ' ');
            if (where.size() == 1 && where[0] == "presets")
                header.file = BankFile::Presets;
            else if (where.size() == 2 && where[0] == "factory"
                     && (where[1] == "PAD" || where[1] == "CHORDS" || where[1] == "BASS" || where[1] == "LEAD"))
            {
                header.file = BankFile::Factory;
                header.role = where[1];
            }
            else
                fail (line, "the bank is \"presets\" or \"factory\" with a role PAD, CHORDS, BASS or LEAD");
        }
        records.push_back (std::move (header));
    }
    return records;
}

// Recursion reaches the farthest parent first, so each template's settings override its parent's.
// buildPresets accepts a parent only if it is already defined, and names never repeat, so chains
// cannot loop. depth caps a chain at 17 templates.
void applyTemplate (fm::Patch& patch, const std::map<std::string, Template>& templates, const std::string& name,
                    int line, int depth = 0)
{
    if (name.empty())
        return;
    const auto found = templates.find (name);
    if (found == templates.end())
        fail (line, "no template \"" + name + "\" above this line");
    if (depth > 16)
        fail (line, "templates nest too deep");
    applyTemplate (patch, templates, found->second.parent, line, depth + 1);
    for (const auto& setting : found->second.settings)
        apply (patch, setting);
}

} // namespace

// Records are handled in text order, so a template serves only the presets below it. Preset names
// must be unique across both banks, and template names are kept in a separate set of names. The
// result keeps the order of the text.
std::vector<DesignedPreset> buildPresets (std::string_view recipeText)
{
    std::map<std::string, Template> templates;
    std::set<std::string> names;
    std::vector<DesignedPreset> presets;
    for (auto& record : readRecords (recipeText))
    {
        if (record.isTemplate)
        {
            if (! record.parent.empty() && templates.count (record.parent) == 0)
                fail (record.line, "no template \"" + record.parent + "\" above this line");
            if (! templates.emplace (record.name, Template { record.parent, std::move (record.settings) }).second)
                fail (record.line, "template \"" + record.name + "\" twice");
            continue;
        }

        if (! names.insert (record.name).second)
            fail (record.line, "preset \"" + record.name + "\" twice");

        DesignedPreset preset;
        preset.file = record.file;
        preset.cat = record.cat;
        preset.role = record.role;
        // Each preset starts from the default patch, then its template chain and its own settings
        // are applied, and normalize runs last so it sees every setting.
        preset.patch = fm::defaultPatch();
        preset.patch.name = record.name;
        applyTemplate (preset.patch, templates, record.parent, record.line);
        for (const auto& setting : record.settings)
            apply (preset.patch, setting);
        fm::normalize (preset.patch);
        presets.push_back (std::move (preset));
    }
    return presets;
}

} // namespace nyvel::presets
