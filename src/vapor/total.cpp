/*
 * Registers Total under three kind names and computes its statistics only when read. A connection
 * with addNew creates a group whose Set keeps the source's current value as fallback. Later plain
 * connections to that name append members. output splits "group.word", finds the word in kWords
 * and lazily builds one Metric per statistic in the group's Set. Each Metric walks its Set's
 * members at read time and skips those whose Wave is gone.
 */
#include "vapor/total.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/register.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>

namespace vapor {

brisk::TypeID Total::typeID;

namespace {

using brisk::registered::Class;

const bool totalRegistered = [] {
    Class<Total> c("vapor::Total", "A totaling of numerical inputs.  Useful with dynamic instantiation...", 1,
                   &Class<Total>::cannotCreate);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Total> totalKind("Total");
const RegisteredPatch<Total> statisticsKind("Statistics");
const RegisteredPatch<Total> statsKind("Stats");

// Pairs an output suffix with its describe text; kWords is in Statistic order, so an entry's index
// is its statistic.
struct Word {
    const char* word;
    const char* description;
};

// By statistic. "Produce" is what the product has always called itself.
constexpr Word kWords[Total::Metric::Count] = {
    {"sum", "Sum"},         {"mean", "Mean"}, {"deviation", "Deviation"},
    {"product", "Produce"}, {"max", "Max"},   {"min", "Min"},
};

// Starting bounds for the running max and min; with no live member value returns the fallback
// before they are used.
constexpr float kLowest = -1e24f;
constexpr float kHighest = 1e24f;

} // namespace

std::string Total::Metric::describe() const {
    if (statistic < 0 || statistic >= Count)
        return "Unknown Total type";
    return kWords[statistic].description;
}

float Total::Metric::value() const {
    int32_t n = 0;
    float sum = 0;
    float squares = 0;
    float product = 1;
    float highest = kLowest;
    float lowest = kHighest;
    for (const brisk::Ref<Jack>& member : set.members) {
        const Scalar* const source = member->scalar();
        if (!source)
            continue;
        const float x = source->value();
        ++n;
        sum += x;
        squares += x * x;
        product *= x;
        if (x > highest)
            highest = x;
        if (x < lowest)
            lowest = x;
    }

    // Checked before the empty case, so an empty group reads 0 rather than the fallback. Sample
    // deviation: for 1, 2, 3, squares is 14 and sum is 6, giving (14 - 12) / 2 = 1, so the result
    // is 1; a variance that rounding makes negative reads 0.
    if (statistic == Deviation) {
        if (n < 2)
            return 0;
        const float count = static_cast<float>(n);
        const float variance = (squares - sum * sum / count) / (count - 1);
        return variance > 0 ? sqrtf(variance) : 0;
    }
    if (n == 0)
        return set.fallback;
    switch (statistic) {
    case Sum:
        return sum;
    case Mean:
        return sum / static_cast<float>(n);
    case Product:
        return product;
    case Max:
        return highest;
    case Min:
        return lowest;
    default:
        BRISK_FATAL("Total::Metric::value(): invalid metric type");
    }
}

bool Total::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    const Scalar* const source = jack ? jack->scalar() : nullptr;
    if (!source)
        return false;

    const auto found = groups.find(name);
    if (found == groups.end()) {
        if (!addNew)
            return false;
        // The declaring jack is not kept as a member: only its value at this moment is, as the
        // fallback.
        groups.emplace(name, brisk::Ref<Set>(new Set(source->value())));
        return true;
    }
    if (addNew)
        return false;
    std::vector<brisk::Ref<Jack>>& members = found->second->members;
    members.push_back(jack);
    // Each join also drops members whose Wave has died, so dead jacks do not build up.
    std::erase_if(members, [](const brisk::Ref<Jack>& member) { return !member->scalar(); });
    return true;
}

brisk::Ref<Jack> Total::output(const std::string& name) {
    // "hits.mean" gives group "hits" and word "mean"; "hits" alone gives "sum"; "hits." gives an
    // empty word, which matches no entry.
    const size_t dot = name.find('.');
    const std::string group = name.substr(0, dot);
    const std::string word = dot == std::string::npos ? "sum" : name.substr(dot + 1);

    const auto found = groups.find(group);
    if (found == groups.end())
        return brisk::Ref<Jack>();
    const auto known =
        std::find_if(std::begin(kWords), std::end(kWords), [&word](const Word& w) { return word == w.word; });
    if (known == std::end(kWords))
        return brisk::Ref<Jack>();

    Set& set = *found->second;
    const int32_t statistic = static_cast<int32_t>(known - std::begin(kWords));
    // Cached per Set and statistic, so repeated requests hand out the same Metric's jack.
    brisk::Ref<Metric>& metric = set.metrics[statistic];
    if (!metric)
        metric = new Metric(set, statistic);
    return metric->jack();
}

} // namespace vapor
