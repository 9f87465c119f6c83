// veltrin-presets: writes the two embedded layer-B banks from the recipe file.
//
//   veltrin-presets resources/fm_recipes.txt resources
//
// reads the recipes and writes resources/fm_presets.json and resources/fm_factory.json, then
// prints how many presets each category holds.

#include "BankText.h"
#include "Recipes.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace
{

// Reads the whole file in binary mode and throws when the file cannot be opened.
std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw std::runtime_error ("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates the target file. A failure to open leaves the stream failed, so flush reports it along
// with any failure while writing.
void writeFile (const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    if (! out.flush())
        throw std::runtime_error ("cannot write " + path.string());
}

} // namespace

// Both banks come from one preset list, and bankText selects each bank's presets by their file
// field.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: veltrin-presets RECIPES OUTPUT_DIR\n";
        return 1;
    }

    try
    {
        const auto presets = nyvel::presets::buildPresets (readFile (argv[1]));
        const std::filesystem::path dir = argv[2];
        // fm_presets.json is written first, so if the factory bank then fails to write, the
        // presets bank is already on disk.
        writeFile (dir / "fm_presets.json", nyvel::presets::bankText (presets, nyvel::presets::BankFile::Presets));
        writeFile (dir / "fm_factory.json", nyvel::presets::bankText (presets, nyvel::presets::BankFile::Factory));

        // A std::map prints the categories sorted by name, with counts taken over both banks.
        std::map<std::string, int> perCategory;
        for (const auto& preset : presets)
            ++perCategory[preset.cat];
        for (const auto& [cat, count] : perCategory)
            std::cout << cat << ": " << count << "\n";
        std::cout << presets.size() << " presets\n";
    }
    catch (const std::exception& error)
    {
        std::cerr << "veltrin-presets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
