#pragma once

#include "patch/Patch.h"

#include <array>

namespace nyvel::mut
{

// Questions about the four-operator network of one patch (routing A, and routing B where
// morphing makes it audible). Reads and writes the patch it was made for, which must be
// normalised and outlive it.
class Network
{
public:
    static constexpr int kOps = 4;

    explicit Network (fm::Patch& patch);

    double& value (int index) { return patch.values[(std::size_t) index]; }
    double value (int index) const { return patch.values[(std::size_t) index]; }
    double& opField (int k, int offset) { return value (ix.op[(std::size_t) k] + offset); }
    double opField (int k, int offset) const { return value (ix.op[(std::size_t) k] + offset); }
    double& envField (int k, int offset) { return opField (k, fm::OpField::env + offset); }
    double envField (int k, int offset) const { return opField (k, fm::OpField::env + offset); }

    // Routing-A depth by which s modulates d (s == d: self-feedback).
    double& depth (int s, int d) { return value (ix.routingAM[(std::size_t) (4 * s + d)]); }
    double depth (int s, int d) const { return value (ix.routingAM[(std::size_t) (4 * s + d)]); }
    double& mixA (int k) { return value (ix.routingAMix[(std::size_t) k]); }
    double mixA (int k) const { return value (ix.routingAMix[(std::size_t) k]); }
    double mixB (int k) const { return value (ix.routingBMix[(std::size_t) k]); }
    bool morphOn() const { return value (ix.routingMorphOn) != 0.0; }

    int syncSource (int k) const { return (int) opField (k, fm::OpField::syncSource); }

    // Heard directly: in routing A's output, or in routing B's while morphing.
    bool carrier (int k) const;
    bool carrierA (int k) const { return mixA (k) > 0.0; }
    // The operator with the largest routing-A mix, the first on ties.
    int mainCarrier() const;
    // Carriers and everything that modulates an active operator (routing A, or B while morphing).
    std::array<bool, kOps> activeSet() const;
    // Sync sources of active operators other than themselves.
    std::array<bool, kOps> syncMasters (const std::array<bool, kOps>& active) const;

    // A sine without warp and without hard sync from another operator.
    bool plain (int k) const;
    // Synced by another operator.
    bool synced (int k) const;
    // Its (snapped) ratio is a multiple of 0.5.
    bool harmonic (int k) const;
    // Its ratio follows the played key exactly.
    bool trackable (int k) const;
    // Ratio as the engine hears it: snapped when "ratioSnap" is set.
    double heardRatio (int k) const;
    // Deepest routing-A connection s → d that stays clean: plainer operators take more.
    double cap (int s, int d) const;
    // Whether b is reachable from a along routing-A modulation and hard sync (a == b counts).
    bool reaches (int a, int b) const;

private:
    fm::Patch& patch;
    const fm::Idx& ix;
};

} // namespace nyvel::mut
