#include "params/coupling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "params/descriptors.h"

namespace qv {
namespace {

using Changes = std::vector<std::pair<int32_t, int32_t>>;

Changes ToVector(const ChangeList& list) {
    Changes out;
    for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list.item[i].param, list.item[i].value);
    return out;
}

ParamSet DefaultsWith(const Changes& overrides) {
    ParamSet p = kDefaultParams;
    for (const auto& [slot, value] : overrides) p.v[slot] = value;
    return p;
}

// The list must describe exactly how `after` differs from `before`: every
// changed slot once with its new value, and nothing else but `edited`.
void ExpectListMatchesDiff(const ParamSet& before, const ParamSet& after, const ChangeList& list, int32_t edited,
                           const std::string& what) {
    ASSERT_GE(list.count, 0) << what;
    ASSERT_LE(list.count, 6) << what;
    std::vector<int32_t> listed(kParamCount, 0);
    for (int32_t i = 0; i < list.count; ++i) {
        const ParamChange c = list.item[i];
        ASSERT_GE(c.param, 0) << what;
        ASSERT_LT(c.param, kParamCount) << what;
        EXPECT_EQ(++listed[c.param], 1) << what << ": slot " << c.param << " listed twice";
        EXPECT_EQ(after.v[c.param], c.value) << what << ": slot " << c.param;
        if (c.param != edited) {
            EXPECT_NE(before.v[c.param], c.value) << what << ": slot " << c.param;
        }
    }
    for (int32_t s = 0; s < kParamCount; ++s) {
        if (before.v[s] != after.v[s]) {
            EXPECT_EQ(listed[s], 1) << what << ": slot " << s << " changed unlisted";
        }
    }
}

struct Case {
    const char* name;
    Changes start;  // overrides on a new assignment
    int32_t param;
    int32_t value;  // ignored for toggles
    Changes expected;
};

TEST(Coupling, SetMovesLinkedSlotsInOrder) {
    const std::vector<Case> cases = {
        {"eq hi chosen", {}, KeyEqHi, 100, {{KeyEqHi, 100}, {KeyEqHiOn, 1}}},
        {"eq hi off", {{KeyEqHiOn, 1}}, KeyEqHi, 0, {{KeyEqHi, 0}, {KeyEqHiOn, 0}}},
        {"eq hi already on", {{KeyEqHiOn, 1}}, KeyEqHi, 50, {{KeyEqHi, 50}}},
        {"eq lo same index switches on", {}, KeyEqLo, 13, {{KeyEqLo, 13}, {KeyEqLoOn, 1}}},
        {"eq lo off while off", {{KeyEqLo, 20}}, KeyEqLo, 0, {{KeyEqLo, 0}}},
        {"limit chosen", {}, PkLimit, 60, {{PkLimit, 60}, {PkLimitOn, 1}}},
        {"limit off takes normalize",
         {{PkLimitOn, 1}, {NormalizeOn, 1}},
         PkLimit,
         0,
         {{PkLimit, 0}, {PkLimitOn, 0}, {NormalizeOn, 0}}},
        {"limit off alone", {{PkLimitOn, 1}}, PkLimit, 0, {{PkLimit, 0}, {PkLimitOn, 0}}},
        {"normalize chosen", {}, Normalize, 50, {{Normalize, 50}, {PkLimitOn, 1}, {NormalizeOn, 1}}},
        {"normalize raises limit first",
         {{PkLimit, 0}},
         Normalize,
         50,
         {{Normalize, 50}, {PkLimit, 100}, {PkLimitOn, 1}, {NormalizeOn, 1}}},
        {"normalize off keeps limiter",
         {{PkLimitOn, 1}, {NormalizeOn, 1}},
         Normalize,
         0,
         {{Normalize, 0}, {NormalizeOn, 0}}},
        {"normalize changed while on", {{PkLimitOn, 1}, {NormalizeOn, 1}}, Normalize, 30, {{Normalize, 30}}},
        {"unlinked slot", {}, OutLevel, 400, {{OutLevel, 400}}},
        {"unlinked slot unchanged still listed", {}, CompRatio, 3, {{CompRatio, 3}}},
        {"normalize switch set on", {}, NormalizeOn, 1, {{PkLimitOn, 1}, {NormalizeOn, 1}}},
        {"limiter switch set off",
         {{PkLimitOn, 1}, {NormalizeOn, 1}},
         PkLimitOn,
         0,
         {{PkLimitOn, 0}, {NormalizeOn, 0}}},
        {"switch set to its state", {{PkLimitOn, 1}}, PkLimitOn, 1, {{PkLimitOn, 1}}},
        {"slot past the set", {}, kParamCount, 1, {}},
        {"negative slot", {}, -1, 1, {}},
    };
    for (const Case& c : cases) {
        const ParamSet before = DefaultsWith(c.start);
        ParamSet p = before;
        const ChangeList list = SetWithCoupling(p, c.param, c.value);
        EXPECT_EQ(ToVector(list), c.expected) << c.name;
        ExpectListMatchesDiff(before, p, list, c.param, c.name);
    }
}

TEST(Coupling, ToggleMovesLinkedSlotsInOrder) {
    const std::vector<Case> cases = {
        {"eq hi on keeps index", {}, KeyEqHiOn, 0, {{KeyEqHiOn, 1}}},
        {"eq hi off keeps index", {{KeyEqHiOn, 1}}, KeyEqHiOn, 0, {{KeyEqHiOn, 0}}},
        {"eq lo on at index 0", {{KeyEqLo, 0}}, KeyEqLoOn, 0, {{KeyEqLoOn, 1}}},
        {"limiter on", {}, PkLimitOn, 0, {{PkLimitOn, 1}}},
        {"limiter on raises level first", {{PkLimit, 0}}, PkLimitOn, 0, {{PkLimit, 100}, {PkLimitOn, 1}}},
        {"limiter off takes normalize",
         {{PkLimitOn, 1}, {NormalizeOn, 1}},
         PkLimitOn,
         0,
         {{PkLimitOn, 0}, {NormalizeOn, 0}}},
        {"limiter off alone", {{PkLimitOn, 1}}, PkLimitOn, 0, {{PkLimitOn, 0}}},
        {"normalize on", {}, NormalizeOn, 0, {{PkLimitOn, 1}, {NormalizeOn, 1}}},
        {"normalize on from nothing",
         {{PkLimit, 0}, {Normalize, 0}},
         NormalizeOn,
         0,
         {{PkLimit, 100}, {PkLimitOn, 1}, {Normalize, 1}, {NormalizeOn, 1}}},
        {"normalize on with limiter on",
         {{PkLimitOn, 1}, {Normalize, 0}},
         NormalizeOn,
         0,
         {{Normalize, 1}, {NormalizeOn, 1}}},
        {"normalize off keeps limiter", {{PkLimitOn, 1}, {NormalizeOn, 1}}, NormalizeOn, 0, {{NormalizeOn, 0}}},
        {"not a switch", {}, PkLimit, 0, {}},
        {"button is not a box switch", {}, Bypass, 0, {}},
        {"slot past the set", {}, kParamCount, 0, {}},
    };
    for (const Case& c : cases) {
        const ParamSet before = DefaultsWith(c.start);
        ParamSet p = before;
        const ChangeList list = ToggleWithCoupling(p, c.param);
        EXPECT_EQ(ToVector(list), c.expected) << c.name;
        ExpectListMatchesDiff(before, p, list, c.param, c.name);
    }
}

// A long run of mixed edits keeps the links, and every list reports exactly
// what changed.
TEST(Coupling, RandomEditsKeepTheLinks) {
    const int32_t switches[] = {KeyEqHiOn, KeyEqLoOn, PkLimitOn, NormalizeOn};
    ParamSet p = kDefaultParams;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % n);
    };
    for (int step = 0; step < 5000; ++step) {
        const ParamSet before = p;
        const std::string what = "step " + std::to_string(step);
        if (next(3) == 0) {
            const int32_t flag = switches[next(4)];
            ExpectListMatchesDiff(before, p, ToggleWithCoupling(p, flag), flag, what);
        } else {
            // Lean on the linked slots and their 0 rows.
            const int32_t linked[] = {KeyEqHi, KeyEqLo, PkLimit, Normalize};
            const int32_t slot = next(2) == 0 ? linked[next(4)] : next(kParamCount);
            const int32_t value = next(3) == 0 ? 0 : next(static_cast<uint32_t>(ParamHighest(slot)) + 1);
            const bool flipsSwitch =
                (slot == KeyEqHiOn || slot == KeyEqLoOn || slot == PkLimitOn || slot == NormalizeOn) &&
                (value != 0) != (p.v[slot] != 0);
            ParamSet toggled = p;
            const ChangeList toggle = ToggleWithCoupling(toggled, slot);
            const ChangeList list = SetWithCoupling(p, slot, value);
            EXPECT_EQ(p.v[slot], value) << what;
            if (flipsSwitch) {
                // Setting a switch to the other state is a right click on its box.
                EXPECT_EQ(ToVector(list), ToVector(toggle)) << what;
            } else {
                ASSERT_GE(list.count, 1) << what;
                EXPECT_EQ(list.item[0].param, slot) << what;
            }
            ExpectListMatchesDiff(before, p, list, slot, what);
        }
        if (p.v[NormalizeOn] != 0) {
            EXPECT_EQ(p.v[PkLimitOn], 1) << what;
            EXPECT_NE(p.v[Normalize], 0) << what;
        }
        if (p.v[PkLimitOn] != 0) {
            EXPECT_NE(p.v[PkLimit], 0) << what;
        }
        if (HasFailure()) break;
    }
}

TEST(Coupling, PanelEditsShowInTheBoxes) {
    ParamSet p = kDefaultParams;
    ToggleWithCoupling(p, KeyEqHiOn);
    EXPECT_STREQ(BoxText(p, KeyEqHi, 0), "10.0 k");
    ToggleWithCoupling(p, KeyEqLoOn);
    EXPECT_STREQ(BoxText(p, KeyEqLo, 0), "100");

    ToggleWithCoupling(p, NormalizeOn);
    EXPECT_STREQ(BoxText(p, PkLimit, 0), "100%");
    EXPECT_STREQ(BoxText(p, Normalize, 0), "98%");
    EXPECT_STREQ(BoxText(p, PkLimit, 1), "+0.0db");
    EXPECT_STREQ(BoxText(p, Normalize, 1), "-0.18db");

    SetWithCoupling(p, PkLimit, 0);
    for (int32_t inDb : {0, 1}) {
        EXPECT_STREQ(BoxText(p, PkLimit, inDb), "Off");
        EXPECT_STREQ(BoxText(p, Normalize, inDb), "Off");
    }

    SetWithCoupling(p, KeyEqHi, 0);
    EXPECT_STREQ(BoxText(p, KeyEqHi, 0), "Off");
    EXPECT_EQ(p.v[KeyEqHiOn], 0);
}

}  // namespace
}  // namespace qv
