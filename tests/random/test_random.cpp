/*
 * Checks the engine's random generators against fixed reference sequences. MersenneTwister is
 * seeded from one word, a word array or the device, and read through uniformInt. Random is a
 * handle built by fromSeed; its integer, index, float, normal and normalExp draws are compared
 * exactly, value by value. Other tests show that copies of a Random share one generator, that
 * one-value ranges still use one word each, and that a float draw can reach 1.0. The rest cover
 * timeHash's call counter and the Randomizer module's crypto bytes and spawned children.
 */
#include "brisk/random/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

using brisk::MersenneTwister;
using brisk::Random;
using brisk::Randomizer;

// Expected values come from CPython's random module (the same MT19937 and
// array seeding; its state set directly for one-word seeding), with float
// steps rounded through struct and powf called from libm.

namespace {

// Bound passed to uniformInt and get whenever a test compares raw 32-bit words from the stream.
constexpr uint32_t anyWord = 4294967295u;

// Draws count words in a row, so the generator moves forward by that many words.
std::vector<uint32_t> firstWords(MersenneTwister& generator, int count) {
    std::vector<uint32_t> words;
    for (int i = 0; i < count; ++i)
        words.push_back(generator.uniformInt(anyWord));
    return words;
}

// Each case pairs a seeding call with the first three words it must produce, starting from a
// freshly made generator.
TEST(MersenneTwister, ReferenceSequences) {
    struct Case {
        const char* name;
        std::function<void(MersenneTwister&)> seed;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"word 5489", [](MersenneTwister& g) { g.seed(5489); }, {3499211612u, 581869302u, 3890346734u}},
        {"array {0x123, 0x234, 0x345, 0x456}",
         [](MersenneTwister& g) {
             const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
             g.seedArray(key, 4);
         },
         {1067595299u, 955945823u, 477289528u}},
        {"array {5489}",
         [](MersenneTwister& g) {
             const uint32_t key[] = {5489};
             g.seedArray(key, 1);
         },
         {3382763572u, 956215839u, 417760592u}},
        {"empty array mixes like {0}",
         [](MersenneTwister& g) { g.seedArray(nullptr, 0); },
         {3626764237u, 1654615998u, 3255389356u}},
    };
    // A new generator per case, so no case sees words left over from the one before.
    for (const Case& c : cases) {
        MersenneTwister generator;
        c.seed(generator);
        EXPECT_EQ(firstWords(generator, 3), c.words) << c.name;
    }

    // The 10000th word lies sixteen reloads in.
    MersenneTwister generator;
    generator.seed(5489);
    EXPECT_EQ(firstWords(generator, 10000).back(), 4123659995u);
}

// Each case seeds a fresh Random and checks six draws in a row with exact equality. Draws of every
// kind are stored as double so a single table can hold them. Any change to the arithmetic or to
// how many words a draw uses changes these values.
TEST(Random, DrawsOnKnownSeeds) {
    const int32_t min = INT32_MIN;
    const int32_t max = INT32_MAX;
    struct Case {
        const char* name;
        uint32_t seed;
        std::function<double(Random&)> draw;
        std::array<double, 6> values;
    };
    // get(max, min) mirrors get(min, max) draw for draw: each value is -1 minus its partner, for
    // example -1819742033 against 1819742032. Reversed unsigned bounds and index(0) instead give
    // values spread across the whole 32-bit range.
    const Case cases[] = {
        {"get(6u)", 1, [](Random& r) { return r.get(6u); }, {5, 3, 4, 0, 1, 3}},
        {"get(10u, 20u)", 2, [](Random& r) { return r.get(10u, 20u); }, {18, 18, 16, 12, 18, 17}},
        {"get(3u, 1u) wraps",
         3,
         [](Random& r) { return r.get(3u, 1u); },
         {2365658989u, 303761051, 3041471740u, 3607553670u, 1249426363, 521102283}},
        {"get(-5)", 4, [](Random& r) { return r.get(-5); }, {-2, -5, -1, 0, 0, -2}},
        {"get(3, 1)", 5, [](Random& r) { return r.get(3, 1); }, {1, 2, 1, 1, 3, 2}},
        {"get(-7, 7)", 6, [](Random& r) { return r.get(-7, 7); }, {3, 2, -4, -3, 3, 6}},
        {"get(min, max)",
         7,
         [=](Random& r) { return r.get(min, max); },
         {-1819742033, -1171069756, 1202242073, -777508362, -264530365, 2053951699}},
        {"get(max, min)",
         7,
         [=](Random& r) { return r.get(max, min); },
         {1819742032, 1171069755, -1202242074, 777508361, 264530364, -2053951700}},
        {"get(min)",
         8,
         [=](Random& r) { return r.get(min); },
         {-47736148, -1028385129, -1621423066, -999560552, -1813982911, -48957488}},
        {"index(10)", 9, [](Random& r) { return r.index(10); }, {5, 6, 8, 6, 1, 6}},
        {"index(0) wraps",
         10,
         [](Random& r) { return r.index(0); },
         {3312796937u, 1283169405, 89128932, 2124247567, 2721498432u, 1902734705}},
        {"get(1.0f)",
         11,
         [](Random& r) { return r.get(1.0f); },
         {0.18026968836784363, 0.06830684840679169, 0.019475240260362625, 0.6647202968597412, 0.4632185399532318,
          0.19411562383174896}},
        {"get(2.5f, 7.5f)",
         12,
         [](Random& r) { return r.get(2.5f, 7.5f); },
         {3.2708141803741455, 4.731108665466309, 6.200248718261719, 6.866935729980469, 3.816575050354004,
          2.93217134475708}},
        {"get(0.1f)",
         20,
         [](Random& r) { return r.get(0.1f); },
         {0.058813076466321945, 0.08874117583036423, 0.08977137506008148, 0.09544122964143753, 0.08915307372808456,
          0.09522780030965805}},
        {"get(1.0)",
         13,
         [](Random& r) { return r.get(1.0); },
         {0.7777024105738202, 0.2375412200349123, 0.8242785326613685, 0.9657491980429997, 0.9726011139048933,
          0.4534492474173122}},
        {"get(-1.0, 1.0)",
         14,
         [](Random& r) { return r.get(-1.0, 1.0); },
         {0.027886687545380484, 0.5463301041585935, 0.7408553714496253, -0.9839061029403642, -0.38052814898959175,
          0.9152074787317819}},
        {"normal(10, 2)",
         15,
         [](Random& r) { return r.normal(10.0f, 2.0f); },
         {10.751965522766113, 7.5548248291015625, 9.037954330444336, 9.644735336303711, 10.055922508239746,
          8.899517059326172}},
        {"normal(-1, 0.3f)",
         15,
         [](Random& r) { return r.normal(-1.0f, 0.3f); },
         {-0.887205183506012, -1.3667762279510498, -1.1443067789077759, -1.0532896518707275, -0.991611659526825,
          -1.1650724411010742}},
        {"normalExp(2, 3)",
         16,
         [](Random& r) { return r.normalExp(2.0f, 3.0f); },
         {0.5931324362754822, 2.0797109603881836, 3.4374501705169678, 0.7086113095283508, 1.2419193983078003,
          8.481858253479004}},
        {"normalExp(2, -2)",
         17,
         [](Random& r) { return r.normalExp(2.0f, -2.0f); },
         {-1.3457876443862915, -2.1548361778259277, -1.8580421209335327, -5.137726783752441, -2.448354959487915,
          -3.039435625076294}},
        {"normalExp(-1.5, 0.5)",
         18,
         [](Random& r) { return r.normalExp(-1.5f, 0.5f); },
         {-1.2902545928955078, -1.280503273010254, -1.0615073442459106, -1.104564905166626, -0.4181647300720215,
          -1.2710121870040894}},
    };
    // The seed differs between most cases; the two normal cases share seed 15, and the min/max
    // pair shares seed 7.
    for (const Case& c : cases) {
        Random random = Random::fromSeed(c.seed);
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(c.draw(random), c.values[i]) << c.name << " draw " << i;
    }
}

TEST(Random, FloatDrawRoundsUpToOne) {
    // Word 245381 after seeding by 48 is 4294967235, which is 1 - 2^-32 * 61
    // and rounds to 1.0f.
    Random random = Random::fromSeed(48);
    // These 245380 draws are skipped, so the get(1.0f) below uses word 245381.
    for (int i = 0; i < 245380; ++i)
        random.get(anyWord);
    EXPECT_EQ(random.get(1.0f), 1.0f);
}

// random makes three calls per round and twin draws three words per round, and afterwards the two
// still give the same next word. So every one-value call uses exactly one word even though its
// result is fixed, and only a zero factor in normalExp skips the stream.
TEST(Random, OneValueRangesNeedNoLuck) {
    Random random = Random::fromSeed(21);
    Random twin = Random::fromSeed(21);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(random.get(0u), 0u);
        EXPECT_EQ(random.index(1), 0u);
        EXPECT_EQ(random.get(-9, -9), -9);
        twin.get(anyWord);
        twin.get(anyWord);
        twin.get(anyWord);
    }

    // A zero factor takes nothing from the stream.
    EXPECT_EQ(random.normalExp(5.0f, 0.0f), 0.0f);
    EXPECT_EQ(random.get(anyWord), twin.get(anyWord));
}

// The first half reads six words from a reference stream. Reads that alternate between the
// original and its copy reproduce those six words exactly, which shows the two handles share one
// stream rather than each holding its own.
TEST(Random, CopiesShareOneGenerator) {
    Random reference = Random::fromSeed(7);
    std::vector<uint32_t> expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back(reference.get(anyWord));

    std::optional<Random> original = Random::fromSeed(7);
    Random copy = *original;
    std::vector<uint32_t> interleaved;
    for (int i = 0; i < 3; ++i) {
        interleaved.push_back(original->get(anyWord));
        interleaved.push_back(copy.get(anyWord));
    }
    EXPECT_EQ(interleaved, expected);

    // Seeding through the copy also reseeds the original, which then gives seed 9's first word.
    copy.seed(9);
    const uint32_t afterSeed = original->get(anyWord);
    EXPECT_EQ(afterSeed, Random::fromSeed(9).get(anyWord));

    // The generator lives as long as any handle.
    original.reset();
    Random twin = Random::fromSeed(9);
    twin.get(anyWord);
    // After one word has been drawn for seed 9, the copy goes on with the second word, exactly
    // like twin.
    EXPECT_EQ(copy.get(anyWord), twin.get(anyWord));
}

// Two generators seeded from the device must differ in their first four words; identical output
// would mean both received the same seed.
TEST(MersenneTwister, DeviceSeedingDiffersPerGenerator) {
    MersenneTwister a;
    MersenneTwister b;
    a.seedFromDevice();
    b.seedFromDevice();
    EXPECT_NE(firstWords(a, 4), firstWords(b, 4));
}

// calls is whatever the counter gave on the first call. The call with 1000 adds calls + 1 before
// the final xor, and the next call with zeros returns calls + 2, so every call increases the
// counter by one.
TEST(MersenneTwister, TimeHashFoldsBytesInMemoryOrderAndCounts) {
    const uint32_t calls = MersenneTwister::timeHash(0, 0);
    // Base-257 folds of 08 07 06 05 04 03 02 01 and E8 03 00 00 00 00 00 00.
    EXPECT_EQ(MersenneTwister::timeHash(0x0102030405060708, 1000), (4185565220u + calls + 1u) ^ 121334507u);
    EXPECT_EQ(MersenneTwister::timeHash(0, 0), calls + 2u);
}

// Each Randomizer is built from an empty ModuleSet and starts with no reseeds. 32 bytes must
// differ from all zeros, from a second request to the same module and from another module's
// output.
TEST(Randomizer, CryptoBytesDifferAcrossModules) {
    Randomizer first{brisk::ModuleSet{}};
    Randomizer second{brisk::ModuleSet{}};
    EXPECT_EQ(first.reseedCount(), 0u);

    using Bytes = std::array<uint8_t, 32>;
    Bytes a{};
    Bytes again{};
    Bytes b{};
    first.cryptoRandom(a.data(), a.size());
    first.cryptoRandom(again.data(), again.size());
    second.cryptoRandom(b.data(), b.size());
    EXPECT_NE(a, Bytes{});
    EXPECT_NE(a, again);
    EXPECT_NE(a, b);
}

// Assigning the module to a Random yields a handle on the module's own stream, so seeding that
// handle with 99 fixes the stream. spawn then seeds the child from the stream's next word, which
// is the first word of seed 99.
TEST(Randomizer, SpawnSeedsFromTheModuleStream) {
    Randomizer randomizer{brisk::ModuleSet{}};
    Random shared = randomizer;
    shared.seed(99);
    Random child = randomizer.spawn();

    const uint32_t childSeed = Random::fromSeed(99).get(anyWord);
    EXPECT_EQ(child.get(anyWord), Random::fromSeed(childSeed).get(anyWord));
}

} // namespace
