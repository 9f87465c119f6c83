/*
 * Converts a Patch to and from nested JSON whose shape follows the catalogue's dotted paths, with
 * all-digit components becoming array elements. Each path is split once and cached. toJson and
 * fromJson walk the rows in catalogue order and keep the chain of containers from the previous
 * row, so a shared prefix is not walked again. Writing creates containers as needed and writes
 * Bool rows as JSON booleans. Reading starts from defaultPatch, skips absent keys and passes each
 * found value through coerce or coerceString.
 */
#include "patch/PatchJson.h"

#include "patch/ParamSpec.h"
#include "json/Json.h"
#include "json/NumberReader.h"

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace nyvel::fm
{
namespace
{

// One component of a dotted path. All-digit components address array elements.
struct PathPart
{
    std::string key;
    bool isIndex = false;
    std::size_t index = 0;
};

using SplitPath = std::vector<PathPart>;

// E.g. "ops.2.env.decay" splits into ops, 2 (index 2), env and decay. The <= bound means every
// path yields at least one part; an empty path or a trailing dot adds an empty key.
std::vector<SplitPath> splitAllPaths()
{
    std::vector<SplitPath> result;
    for (const auto& row : spec())
    {
        SplitPath parts;
        std::size_t start = 0;
        while (start <= row.path.size())
        {
            const auto dot = row.path.find ('.', start);
            const auto end = dot == std::string::npos ? row.path.size() : dot;
            PathPart part;
            part.key = row.path.substr (start, end - start);
            part.isIndex = ! part.key.empty() && part.key.find_first_not_of ("0123456789") == std::string::npos;
            if (part.isIndex)
                part.index = std::stoul (part.key);
            parts.push_back (std::move (part));
            start = end + 1;
        }
        result.push_back (std::move (parts));
    }
    return result;
}

// The catalogue's paths, split once, in catalogue order.
const std::vector<SplitPath>& splitPaths()
{
    static const std::vector<SplitPath> kPaths = splitAllPaths();
    return kPaths;
}

json::Value& elementAt (json::Value& array, std::size_t index)
{
    // Pads with default-constructed values up to index, so writing element 5 of an empty array
    // creates six elements.
    while (array.items.size() <= index)
        array.items.emplace_back();
    return array.items[index];
}

json::Value makeContainer (bool isArray)
{
    json::Value v;
    v.type = isArray ? json::Value::Array : json::Value::Object;
    return v;
}

// The container for `part` inside `parent`; an absent or null slot becomes an empty one.
json::Value& containerFor (json::Value& parent, const PathPart& part, bool isArray)
{
    // Arrays are addressed by part.index and objects by part.key. isArray comes from whether the
    // next component is an index, so "ops" becomes an array because "0" follows it.
    json::Value* slot = parent.type == json::Value::Array ? &elementAt (parent, part.index) : parent.get (part.key);
    if (slot == nullptr)
        return parent.set (part.key, makeContainer (isArray));
    if (slot->type == json::Value::Null)
        *slot = makeContainer (isArray);
    return *slot;
}

void storeLeaf (json::Value& parent, const PathPart& part, json::Value leaf)
{
    if (parent.type == json::Value::Array)
        elementAt (parent, part.index) = std::move (leaf);
    else
        parent.set (part.key, std::move (leaf));
}

const std::string& stringValue (const Patch& patch, int slot)
{
    // Slot 0 is the name and slot k + 1 is macroNames[k], matching the string slots that build()
    // assigns.
    return slot == 0 ? patch.name : patch.macroNames[static_cast<std::size_t> (slot - 1)];
}

std::string& stringValue (Patch& patch, int slot)
{
    return slot == 0 ? patch.name : patch.macroNames[static_cast<std::size_t> (slot - 1)];
}

json::Value leafFor (const Patch& patch, const SpecEntry& row)
{
    json::Value leaf;
    if (row.kind == String)
    {
        leaf.type = json::Value::String;
        leaf.text = stringValue (patch, row.index);
        return leaf;
    }

    // If values is too short for the row, the row default is written instead.
    const double v = static_cast<std::size_t> (row.index) < patch.values.size()
                         ? patch.values[static_cast<std::size_t> (row.index)]
                         : row.def;
    if (row.kind == Bool)
    {
        leaf.type = json::Value::Bool;
        leaf.boolean = v != 0.0;
    }
    else
    {
        leaf.type = json::Value::Number;
        leaf.number = v;
    }
    return leaf;
}

// Number of leading container components (all but the last) that two paths share.
std::size_t sharedContainers (const SplitPath& a, const SplitPath& b)
{
    // E.g. "voice.unison.voices" and "voice.unison.detune" share 2 containers, while
    // "voice.chord.type" after "voice.unison.phaseRand" shares 1. The last component is never
    // counted because it is the leaf.
    std::size_t n = 0;
    while (n + 1 < a.size() && n + 1 < b.size() && a[n].key == b[n].key)
        ++n;
    return n;
}

// `part` inside `container`; nullptr when either is absent or `container` is not an array or object.
const json::Value* lookUp (const json::Value* container, const PathPart& part)
{
    if (container == nullptr)
        return nullptr;
    if (container->type == json::Value::Array)
        return part.isIndex && part.index < container->items.size() ? &container->items[part.index] : nullptr;
    if (container->type == json::Value::Object)
        return container->get (part.key);
    return nullptr;
}

bool isTrimmed (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A string read as a number: trimmed, empty is 0, anything not wholly a number is NaN.
double numberFromText (std::string_view s)
{
    while (! s.empty() && isTrimmed (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isTrimmed (s.back()))
        s.remove_suffix (1);
    if (s.empty())
        return 0.0;

    double x = 0.0;
    const char* end = s.data() + s.size();
    // readNumber must consume the whole trimmed text: " 12 " gives 12, while "12abc" gives NaN,
    // which coerce then replaces with the row default.
    if (json::readNumber (s.data(), end, x) != end)
        return std::numeric_limits<double>::quiet_NaN();
    return x;
}

double numberFromLeaf (const json::Value& leaf)
{
    switch (leaf.type)
    {
        case json::Value::Null:   return 0.0;
        case json::Value::Bool:   return leaf.boolean ? 1.0 : 0.0;
        case json::Value::Number: return leaf.number;
        case json::Value::String: return numberFromText (leaf.text);
        // Arrays and objects give NaN, which coerce turns into the row default.
        default:                  return std::numeric_limits<double>::quiet_NaN();
    }
}

double boolFromLeaf (const json::Value& leaf)
{
    // Only true, exactly 1, "true" or "1" switch a Bool row on; anything else, including null and
    // 2, reads as off.
    const bool on = (leaf.type == json::Value::Bool && leaf.boolean)
                    || (leaf.type == json::Value::Number && leaf.number == 1.0)
                    || (leaf.type == json::Value::String && (leaf.text == "true" || leaf.text == "1"));
    return on ? 1.0 : 0.0;
}

std::string textFromLeaf (const json::Value& leaf, const SpecEntry& row)
{
    switch (leaf.type)
    {
        case json::Value::String: return leaf.text;
        case json::Value::Bool:   return leaf.boolean ? "true" : "false";
        case json::Value::Number: return json::jsNumber (leaf.number);
        // Null, arrays and objects keep the row's default text.
        default:                  return row.text;
    }
}

} // namespace

std::string toJson (const Patch& patch)
{
    const auto& rows = spec();
    const auto& paths = splitPaths();

    json::Value root = makeContainer (false);

    // Containers along the previous row's path, reused for the prefix the next row shares.
    // Only the last kept container grows before deeper entries are pushed again, so the
    // pointers kept here stay valid.
    std::vector<json::Value*> chain { &root };
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const auto& path = paths[r];
        // Keeps root plus the containers shared with the previous path, then appends the rest.
        // E.g. after "routing.a.m.15", "routing.a.mix.0" keeps root, routing and a, then pushes
        // the new mix array.
        chain.resize (1 + (r == 0 ? 0 : sharedContainers (path, paths[r - 1])));
        for (std::size_t i = chain.size() - 1; i + 1 < path.size(); ++i)
            chain.push_back (&containerFor (*chain.back(), path[i], path[i + 1].isIndex));
        storeLeaf (*chain.back(), path.back(), leafFor (patch, rows[r]));
    }
    return json::stringify (root);
}

bool fromJson (std::string_view text, Patch& patch, std::string* error)
{
    json::Value root;
    if (! json::parse (text, root, error))
        return false;

    // Starting from the defaults means keys absent from the text keep their catalogue defaults,
    // unlike normalize, which fills missing values with 0.
    Patch result = defaultPatch();
    const auto& rows = spec();
    const auto& paths = splitPaths();

    // Containers along the previous row's path (nullptr where absent), reused for shared prefixes.
    std::vector<const json::Value*> chain { &root };
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const auto& path = paths[r];
        chain.resize (1 + (r == 0 ? 0 : sharedContainers (path, paths[r - 1])));
        // A missing container gives nullptr, which lookUp passes on, so every row below it is
        // skipped.
        for (std::size_t i = chain.size() - 1; i + 1 < path.size(); ++i)
            chain.push_back (lookUp (chain.back(), path[i]));

        const json::Value* leaf = lookUp (chain.back(), path.back());
        if (leaf == nullptr)
            continue;

        const auto& row = rows[r];
        if (row.kind == String)
            stringValue (result, row.index) = coerceString (row, textFromLeaf (*leaf, row));
        else
            result.values[static_cast<std::size_t> (row.index)] =
                coerce (row, row.kind == Bool ? boolFromLeaf (*leaf) : numberFromLeaf (*leaf));
    }

    // The patch is replaced only after every row is read; on a parse error it is left unchanged.
    patch = std::move (result);
    return true;
}

} // namespace nyvel::fm
