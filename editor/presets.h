#pragma once
// The three one-click presets for the cleaning amounts. Nothing about presets
// is stored: the current one follows from the parameter values whenever asked.
#include <cstdint>

namespace OrvaneVocliss {

struct PresetDefinition {
    const char* name; // static UTF-8; callers may compare the pointers
    double noise;     // normalized target of Noise reduction (100)
    double room;      // normalized target of Room reduction (101)
};

constexpr std::uint32_t kNumPresets = 3;

// Rows in the order of their control tags kPresetNaturalTag.. kPresetStrongTag.
extern const PresetDefinition kPresets[kNumPresets];

// Reported when no row matches. An array, so its address is one and the same everywhere.
extern const char kCustomPresetName[];

// A parameter matches a target when it is closer than this.
constexpr double kPresetMatchTolerance = 1e-6;
// Applying a preset edits only parameters at least this far from their target.
constexpr double kPresetEditTolerance = 1e-9;

// Targets every preset gives the other three parameters: 0 dB, "処理後", bypass off.
constexpr double kPresetOutputTarget = 0.5;
constexpr double kPresetMonitorTarget = 0.0;
constexpr double kPresetBypassTarget = 0.0;

} // namespace OrvaneVocliss
