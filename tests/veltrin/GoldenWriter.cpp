// Writes the reference renders of the current build, on the baseline instructions:
// nyvel_golden_writer <file>. Run it only on a build whose sound is the one to keep; the golden
// render test compares against the file.
#include "GoldenCases.h"
#include "GoldenFile.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: nyvel_golden_writer <file>\n");
        return 2;
    }
    nyvel::veltrin::golden::GoldenSet set;
    for (const auto& c : nyvel::veltrin::golden::goldenCases())
        set[c.name] = c.render (nyvel::fm::InstructionSet::Baseline);
    if (! nyvel::veltrin::golden::writeGoldenSet (argv[1], set))
    {
        std::fprintf (stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf ("%zu renders written to %s\n", set.size(), argv[1]);
    return 0;
}
