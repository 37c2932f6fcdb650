// The one road of every edit: the value set with the panel's links or as it
// stands, each change told before anything is derived from it, then what the
// changes feed derived again.
#include "params/edit.h"

#include <gtest/gtest.h>

#include <vector>

#include "params/descriptors.h"

using namespace qv;

namespace {

constexpr uint32_t kRate = 44100;

// A fresh instance at its defaults, everything derived, 24-bit.
Instance Fresh() {
    Instance s{};
    s.SampleFormat = SampleFormat::k24Bit;
    s.LiveParams = kDefaultParams;
    s.BaseParams = kDefaultParams;
    DeriveAll(s, kRate);
    return s;
}

struct Told {
    std::vector<ParamChange> changes;
    std::vector<uint32_t> limitLevelThen;  // the derived limit level at each report
    const Instance* s;
};

void Tell(void* context, const ParamChange& c) {
    Told& t = *static_cast<Told*>(context);
    t.changes.push_back(c);
    t.limitLevelThen.push_back(t.s->Coef.limitLevel);
}

}  // namespace

// With the links, a Normalize level switches the limiter on (raising its
// level) before Normalize; as given, only the value set moves. Either way
// the derived values end as a full derivation of the new values gives them.
TEST(EditValue, LinksOrAsGivenThenDerivedAsAFullDerivationWould) {
    for (const LinkPolicy links : {LinkPolicy::kWithLinks, LinkPolicy::kAsGiven}) {
        Instance s = Fresh();
        s.LiveParams.v[PkLimit] = 0;
        s.LiveParams.v[PkLimitOn] = 0;
        s.LiveParams.v[NormalizeOn] = 0;
        DeriveAll(s, kRate);
        Told told{{}, {}, &s};
        const ChangeReport report{Tell, &told};
        const ChangeList c = EditValue(s, kRate, Normalize, 50, links, &report);
        ASSERT_EQ(told.changes.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(c.cause, Normalize);
        if (links == LinkPolicy::kWithLinks) {
            // The level, the limiter, Normalize's own level and switch.
            ASSERT_EQ(c.count, 4);
            EXPECT_EQ(c.item[0].param, Normalize);
            EXPECT_EQ(s.LiveParams.v[PkLimit], 100);
            EXPECT_EQ(s.LiveParams.v[PkLimitOn], 1);
            EXPECT_EQ(s.LiveParams.v[NormalizeOn], 1);
        } else {
            ASSERT_EQ(c.count, 1);
            EXPECT_EQ(s.LiveParams.v[PkLimitOn], 0);
        }
        // Told before the derivation: the limit level was still that of a
        // ceiling of 0.
        for (uint32_t level : told.limitLevelThen) EXPECT_EQ(level, 0u);
        Instance full = s;
        DeriveAll(full, kRate);
        EXPECT_EQ(s.Coef.limitLevel, full.Coef.limitLevel);
        EXPECT_EQ(s.Coef.normGainLeft, full.Coef.normGainLeft);
        EXPECT_EQ(s.Coef.normalizeLevel, full.Coef.normalizeLevel);
    }
}

// A right click's switch, and a preview that sets nothing.
TEST(EditValue, ToggleAndPreview) {
    Instance s = Fresh();
    const ParamSet before = s.LiveParams;
    ParamSet after;
    const ChangeList preview = PreviewEdit(s.LiveParams, KeyEqHi, 30, LinkPolicy::kWithLinks, &after);
    ASSERT_EQ(preview.count, 2);  // the frequency, and the band switched on
    EXPECT_EQ(after.v[KeyEqHiOn], 1);
    for (int32_t i = 0; i < kParamCount; ++i) EXPECT_EQ(s.LiveParams.v[i], before.v[i]) << i;

    const int32_t wasOn = s.LiveParams.v[KeyEqLoOn];
    const ChangeList c = ToggleSwitch(s, kRate, KeyEqLoOn);
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(s.LiveParams.v[KeyEqLoOn], wasOn ? 0 : 1);
    EXPECT_EQ(EditValue(s, kRate, kParamCount, 1, LinkPolicy::kAsGiven).count, 0);
}
