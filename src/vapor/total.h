#pragma once
// The kind "Total" (also "Statistics", "Stats"): named groups of sources,
// each group declared once with '+' (its source then gives the value read
// while the group has no live member) and joined by every plain connection
// to its name after that, so the copies of an instanced page can feed one
// group. Its outputs "group.sum", "group.mean", "group.deviation",
// "group.product", "group.max" and "group.min" ("group" alone is the sum)
// are computed whenever they are read. Main thread only.

#include "vapor/patch.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vapor {

class Total : public Patch {
public:
    class Set;

    class Metric : public Scalar {
    public:
        enum Statistic : int32_t { Sum, Mean, Deviation, Product, Max, Min, Count };

        Metric(const Set& set, int32_t statistic) : set(set), statistic(statistic) {}

        brisk::TypeID type() const override { return Scalar::typeID; }
        std::string describe() const override;
        float value() const override;
        float bottom() const override { return 0; }
        float span() const override { return 1; }
        float step() const override { return 0.00001f; }

        // Owns this Metric.
        const Set& set;
        int32_t statistic;
    };

    class Set : public brisk::RefCounted {
    public:
        explicit Set(float fallback) : fallback(fallback) {}

        // May hold Jacks whose source is gone.
        std::vector<brisk::Ref<Jack>> members;
        float fallback;
        // Made on first request.
        brisk::Ref<Metric> metrics[Metric::Count];
    };

    static brisk::TypeID typeID;

    explicit Total(Environment*) {}

    brisk::TypeID type() const override { return typeID; }
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    using Patch::connectInput;
    brisk::Ref<Jack> output(const std::string& name) override;

    std::map<std::string, brisk::Ref<Set>> groups;
};

} // namespace vapor
