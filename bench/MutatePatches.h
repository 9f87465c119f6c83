/*
 * Builds the three patches the mutation benchmarks share, each the default patch with a list of
 * parameter paths set to given values, returned as name and patch pairs in a fixed order.
 */
#pragma once

#include "patch/ParamSpec.h"
#include "patch/Patch.h"

#include <string>
#include <utility>
#include <vector>

namespace nyvel::bench
{

// Three sounds of the kinds layer B usually holds: a plucked electric piano, a slow moving pad
// and a bright bass with feedback and a filter.
inline std::vector<std::pair<std::string, fm::Patch>> typicalPatches()
{
    // Starts from the default patch and applies each path in list order, so settings not listed
    // keep their default values and a repeated path would end on its last value.
    const auto make = [] (std::initializer_list<std::pair<const char*, double>> fields) {
        fm::Patch p = fm::defaultPatch();
        for (const auto& [path, value] : fields)
            fm::setPath (p, path, value);
        return p;
    };
    // The order matters to callers that pick by index: 0 is piano, 1 pad, 2 bass; the vector is
    // built anew on every call.
    return {
        { "piano", make ({ { "routing.a.m.9", 0.0 }, { "routing.a.m.14", 0.0 }, { "routing.a.m.4", 0.5 },
                           { "routing.a.m.6", 0.35 }, { "routing.a.mix.2", 0.7 }, { "ops.1.ratio", 14 },
                           { "ops.1.env.decay", 0.4 }, { "ops.1.env.sustain", 0.0 }, { "ops.0.env.decay", 2.5 },
                           { "ops.0.env.sustain", 0.0 }, { "ops.0.env.release", 0.4 }, { "ops.2.env.decay", 1.5 },
                           { "ops.2.env.sustain", 0.0 } }) },
        { "pad", make ({ { "ops.0.env.attack", 0.4 }, { "ops.0.env.release", 1.5 }, { "ops.1.env.attack", 0.6 },
                         { "ops.1.ratio", 2 }, { "ops.1.bank", 1 }, { "ops.1.wave", 0.4 }, { "routing.a.m.9", 0.0 },
                         { "character.chorus.mix", 0.5 }, { "voice.unison.voices", 2 }, { "matrix.0.source", 1 },
                         { "matrix.0.dest", 3 }, { "matrix.0.depth", 0.02 }, { "lfo1.rate", 5.0 },
                         { "filter.type", 1 }, { "filter.cutoff", 3000 } }) },
        { "bass", make ({ { "routing.a.m.0", 0.3 }, { "routing.a.m.9", 0.0 }, { "routing.a.m.14", 0.0 },
                          { "routing.a.m.4", 0.6 }, { "ops.1.env.decay", 0.3 }, { "ops.1.env.sustain", 0.2 },
                          { "ops.0.env.release", 0.1 }, { "filter.type", 5 }, { "filter.cutoff", 1800 },
                          { "filter.envAmount", 2.0 }, { "filter.reso", 0.3 } }) },
    };
}

} // namespace nyvel::bench
