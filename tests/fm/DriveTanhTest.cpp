// The drive's tanh stands in for the library's: it must match it closely everywhere a sample
// can land, saturate cleanly, and give every lane of a vector the scalar version's bits, since
// grouped and single voices must sound the same.
#include "fm/DriveTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using nyvel::fm::driveTanh;
// Two lanes: the width every x86-64 machine has, which is all the test needs.
using Two = double __attribute__ ((vector_size (2 * sizeof (double))));
using TwoBits = long long __attribute__ ((vector_size (2 * sizeof (long long))));

double scalar (double x)
{
    double y;
    driveTanh<double, long long> (x, y);
    return y;
}

std::vector<double> sweep()
{
    std::vector<double> xs { 0.0, -0.0, 1e-300, -1e-300, 1e-12, 1e-6, 0.25, 0.3465, 0.3466, 0.5, 1.0, 3.0, 9.5, 19.06, 20.0, 21.0, 1e300 };
    for (double x = -25.0; x <= 25.0; x += 0.0137)
        xs.push_back (x);
    for (double x = 1e-9; x < 1.0; x *= 1.7)
    {
        xs.push_back (x);
        xs.push_back (-x);
    }
    return xs;
}

TEST (DriveTanh, StaysWithinAFewUnitsOfTheLastPlaceOfTheLibrary)
{
    for (const double x : sweep())
    {
        EXPECT_NEAR (scalar (x), std::tanh (x), 1e-15) << x;
        EXPECT_EQ (scalar (-x), -scalar (x)) << "odd at " << x;
    }
}

TEST (DriveTanh, SaturatesAtTheEndsAndOnNonNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (scalar (inf), 1.0);
    EXPECT_EQ (scalar (-inf), -1.0);
    EXPECT_EQ (scalar (std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ (scalar (40.0), 1.0);
    EXPECT_EQ (scalar (-40.0), -1.0);
    EXPECT_EQ (scalar (0.0), 0.0);
}

TEST (DriveTanh, EveryLaneGivesTheScalarBits)
{
    const std::vector<double> xs = sweep();
    for (std::size_t i = 0; i + 2 <= xs.size(); i += 2)
    {
        // Lanes from both ends of the sweep, so neighbours take different ranges.
        const Two in { xs[i] * 3.0, -xs[xs.size() - 1 - i] };
        Two out;
        driveTanh<Two, TwoBits> (in, out);
        for (int l = 0; l < 2; ++l)
        {
            const double expected = scalar (in[l]);
            EXPECT_EQ (std::memcmp (&out[l], &expected, sizeof (double)), 0) << in[l];
        }
    }
}

} // namespace
