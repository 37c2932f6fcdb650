// Settings that outlive the host's projects.
#pragma once
#include <cstdint>

namespace qv {

struct Preferences {
    int32_t autoTracking;   // the panel follows the host's channel selection
    int32_t showLimitInDb;  // the Pk Limit and Normalize boxes show decibels
};
extern Preferences g_prefs;

}  // namespace qv
