// The voice patch without a microphone: a spectrum whose peak and readings
// the test chooses, the Fourier's ring and queue filled as the audio side
// fills them, tones born, kept and killed frame by frame with their pages,
// and every fatal report of the kind.

#include "vapor/cochlite_voice.h"

#include "vapor/compiler.h"
#include "vapor/host.h"
#include "vapor/page.h"
#include "vapor/registry.h"

#include "brisk/audio/driver.h"
#include "brisk/core/numbers.h"
#include "brisk/reflect/examine.h"
#include "brisk/storage/storage.h"

#include "support/fatal.h"
#include "support/registration.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using brisk::Ref;
using cochlite::Cell;
using vapor::CochVoice;
using vapor::Page;
using vapor::Patch;

namespace {

// The rate handed to the chosen spectrum's constructor; nothing else here reads it.
constexpr uint32_t rate = 48000;

// Both halves at once: its cells are backs with resonators, its peak is
// whatever the test says, and a cell the test retires is no longer found.
class ChosenSpectrum : public cochlite::Spectrum {
public:
    ChosenSpectrum() : Spectrum(nullptr, rate) {}

    Ref<cochlite::Resonator::Rack> rack() const override { return nullptr; }
    // No observer list is kept, only the owner pointer. So the spectrum never calls an observer by
    // itself, and each test drives the Fourier by hand, as frame() does.
    void addObserver(const Ref<Observer>& observer) override { observer->owner = this; }
    // Clears the owner and counts the call. DestroyingTheVoiceDetachesTheFourier reads the count
    // and expects exactly one removal once the voice is gone.
    void removeObserver(const Ref<Observer>& observer) override {
        observer->owner = nullptr;
        ++removals;
    }
    // A linear search over the spectrum's own backs. A pointer from anywhere else gives null, and
    // so does a cell put in retired after it was queued, which is how a test makes a queued cell
    // look gone to the Fourier.
    Cell* findCell(const Cell* cell) const override {
        for (const Ref<Cell::Back>& held : cells) {
            if (held.get() == cell && !retired.count(cell))
                return held.get();
        }
        return nullptr;
    }
    // Never paused, so pausing plays no part in any test below.
    void setPaused(bool) override {}
    bool paused() const override { return false; }

    // A cell of the period on a note, its resonator fed `periods` periods
    // of the waveform (sample i of a period of P).
    Cell::Back& add(uint32_t period, int32_t note, const std::function<float(uint32_t i, uint32_t P)>& waveform) {
        // The back is owned by a Ref in cells, so the Cell& returned below stays valid while later
        // adds grow the vector. Tests hold one cell's reference across the next add, as with cell
        // and other.
        cells.push_back(new Cell::Back(this, period, note, 0.0f, 0.5f, 2.0f));
        std::vector<float> input;
        // Eight whole periods: k % period restarts the waveform every period. With a period of 60,
        // the resonator is fed 480 samples, i running 0..59 eight times.
        for (uint32_t k = 0; k < 8 * period; ++k)
            input.push_back(waveform(k % period, period));
        // Fed now, so that the resonator already has a period for the Fourier to copy when the
        // cell is first chosen as the peak.
        cells.back()->resonator()->process(input.data(), static_cast<uint32_t>(input.size()), nullptr);
        // The back is listed twice: cells owns it, and cells_ holds the bare pointer.
        cells_.push_back(cells.back().get());
        return *cells.back();
    }

    // At most one peak. Null leaves peaks_ empty, which the tests use as the "no peak" case.
    void choose(Cell* peak) {
        peaks_.clear();
        if (peak)
            peaks_.push_back(peak);
    }

    // Owns every back added during the test, including those from earlier loop rounds that no
    // longer sing.
    std::vector<Ref<Cell::Back>> cells;
    // Cells that findCell must treat as gone, even though their backs are still owned by cells.
    std::set<const Cell*> retired;
    int32_t removals = 0;
};

// The cell sings at `pitch` with RMS `amplitude`.
void sing(Cell& cell, float pitch, float amplitude) {
    // The multiplier is chosen so that the cell reads back at the pitch given, as the tests check
    // through cell.pitch() and each tone's note. For example, note 69 singing at 69.1 gives
    // exp2(-0.1 / 12), about 0.99424.
    cell.reading.multiplier = std::exp2((static_cast<float>(cell.note) - pitch) / 12.0f);
    // Power is the square of the RMS. An amplitude of 0.3 stores 0.09, and a tone's amp reads 0.3
    // back. An amplitude of 0.00099 stores under 1e-6 and is too quiet to find, while 0.002 is
    // found.
    cell.reading.outputPower = amplitude * amplitude;
}

// Three harmonics at 0.5, 0.25 and 0.1. The phase turns the first two opposite ways, so the
// fundamental's phase differs from one call to the next while the shape stays comparable.
float harmonicWave(uint32_t i, uint32_t period, double phase) {
    const double t = brisk::TWO_PI * double(i) / double(period);
    return static_cast<float>(0.5 * std::sin(t + phase) + 0.25 * std::cos(2 * t - phase) + 0.1 * std::sin(3 * t));
}

// Despite its name, this is the three-harmonic wave at phase 0.7, not a pure sine.
float sineWave(uint32_t i, uint32_t period) {
    return harmonicWave(i, period, 0.7);
}

// A port that is missing, or not a scalar, gives NaN. NaN compares unequal to everything, so any
// check on that port fails.
float value(Patch& patch, const std::string& port) {
    const Ref<vapor::Jack> jack = patch.output(port);
    return jack && jack->scalar() ? jack->scalar()->value() : NAN;
}

// A voice as a page declares it, its microphone replaced by the chosen
// spectrum: one frame is the audio side's block, then the voice's track.
// The page that declares the voice, with a host of its own, so that no
// source is cached from one test to the next.
struct Declaring {
    // The page has a null parent and points at this struct's own host. The page is declared last
    // and so destroyed first, while the host it points at is still alive.
    Declaring() : page(new Page(nullptr)) { page->host = &host; }

    Ref<CochVoice> voice() const {
        // Each call makes a fresh voice under the same page. The Fourier is left for the caller to
        // attach.
        const Ref<CochVoice> made(new CochVoice(nullptr));
        made->parent = page.get();
        return made;
    }

    brisk::ModuleSet modules;
    // Built from modules, which is declared first and so is constructed before storage.
    brisk::Storage storage{modules};
    // Whatever the host writes to its warning stream collects here; no test below reads it.
    std::ostringstream warnings;
    vapor::PageHost host{warnings};
    Ref<Page> page;
};

class VoiceTest : public testing_support::ScratchTest {
protected:
    // The member order matters. declaring comes before voice, so the voice can be made from it.
    // spectrum is destroyed after voice, so the Fourier is removed from a spectrum that still
    // exists. addObserver sets the Fourier's owner; it does not register it for calls.
    VoiceTest() : voice(declaring.voice()) {
        voice->fourier = new CochVoice::Fourier(&spectrum);
        spectrum.addObserver(voice->fourier);
    }

    // The ASSERT returns only from this helper, so a failed load still lets the calling test run
    // on.
    void useTonePage(const std::string& text) {
        put("tone.page", text);
        ASSERT_TRUE(voice->load(declaring.storage.file((scratch_ / "tone.page").string())));
    }

    // One frame runs in a fixed order. First the Fourier queues the peak's period, as the audio
    // side's block would. Then the voice tracks the spectrum and reads that queue.
    void frame() {
        voice->fourier->observe(spectrum, 0.005f);
        voice->track(spectrum);
    }

    // One value per living tone, in the order of voice->tones.
    std::vector<float> of(const char* port) const {
        std::vector<float> values;
        for (const auto& tone : voice->tones)
            values.push_back(value(*tone, port));
        return values;
    }

    Declaring declaring;
    ChosenSpectrum spectrum;
    Ref<CochVoice> voice;
};

// The kind is found under the name Cochlite and made without a stream. Neither type can be created
// from a type ID, and a newly made voice asks for one partial.
TEST(CochVoiceKind, RegistersTheKindAndBothTypesThatNoStreamMakes) {
    ASSERT_EQ(vapor::PatchRegistry::table().count("Cochlite"), 1u);
    const Ref<Patch> made = vapor::PatchRegistry::table().at("Cochlite")->create(nullptr);
    testing_support::expectRegistered({CochVoice::typeID,
                                       "vapor::CochVoice",
                                       "Cochlite's functionality imported into Vapor.",
                                       {{"partials", ""}},
                                       "NullType",
                                       made,
                                       false});
    testing_support::expectRegistered({CochVoice::Tone::typeID,
                                       "vapor::CochVoice::Tone",
                                       "A tone detected by Cochlite.",
                                       {},
                                       "NullType",
                                       nullptr,
                                       false});
    EXPECT_EQ(static_cast<CochVoice&>(*made).partials, 1u);

    // Creating either type through its ID is fatal, with the same message for both.
    for (const brisk::TypeID& type : {CochVoice::typeID, CochVoice::Tone::typeID}) {
        testing_support::expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
    }
}

// freq, brightness and partial start at 1; every other metric starts at 0. Every metric describes
// itself the same way and carries a positive scalar wave.
TEST(CochVoiceKind, AToneOffersElevenMetricsWithTheirFirstValues) {
    const Ref<CochVoice> voice(new CochVoice(nullptr));
    const Ref<CochVoice::Tone> tone(new CochVoice::Tone(voice.get()));
    const std::vector<std::pair<std::string, float>> first = {
        {"amp", 0},     {"freq", 1},      {"brightness", 1}, {"note", 0},        {"stable", 0},        {"vibrato", 0},
        {"partial", 1}, {"partial.x", 0}, {"partial.y", 0},  {"partial.amp", 0}, {"partial.phase", 0},
    };
    EXPECT_EQ(tone->outputs.size(), first.size());
    for (const auto& [port, x] : first) {
        SCOPED_TRACE(port);
        const Ref<vapor::Jack> jack = tone->output(port);
        ASSERT_TRUE(jack && jack->scalar());
        EXPECT_EQ(jack->scalar()->value(), x);
        EXPECT_EQ(jack->scalar()->describe(), "Cochlite metric?");
        EXPECT_TRUE(jack->wave()->isA(vapor::Scalar::Positive::typeID));
    }
    // A negative phase written to the number is read back as is, so the port applies no range of
    // its own.
    tone->partialPhase.number = -2;
    EXPECT_EQ(value(*tone, "partial.phase"), -2) << "written as is, never clamped";
}

// The first patch stored under a name keeps it: a second patch for "x" is refused. A null patch is
// refused and not stored.
TEST(CochVoiceKind, SymbolsKeepTheirFirstPatch) {
    const Ref<CochVoice> voice(new CochVoice(nullptr));
    const Ref<Patch> a(new CochVoice(nullptr));
    const Ref<Patch> b(new CochVoice(nullptr));
    EXPECT_TRUE(voice->acceptSymbol("x", a.get()));
    EXPECT_FALSE(voice->acceptSymbol("x", b.get()));
    EXPECT_FALSE(voice->acceptSymbol("y", nullptr));
    ASSERT_EQ(voice->symbols.size(), 1u);
    EXPECT_EQ(voice->symbols.at("x"), a);
}

// One parameter set: the partials asked for, the period of the singing cell, and the partial
// numbers of the tones expected to be born.
struct PartialsCase {
    uint32_t partials;
    uint32_t period;
    std::vector<float> born;
};

class VoicePartials : public VoiceTest, public testing::WithParamInterface<PartialsCase> {};

// A period of P steps gives P / 2 harmonics; partial i needs i of them.
TEST_P(VoicePartials, ToneForEachPartialTheHarmonicsReach) {
    // Period 60 reaches three partials when three are asked. Period 18 stops at eight even when
    // forty are asked, and forty stays stored. Zero asked is raised to one.
    const PartialsCase& c = GetParam();
    useTonePage("Group : g { }\n");
    voice->partials = c.partials;
    Cell& cell = spectrum.add(c.period, 69, sineWave);
    // A tenth of a semitone above the cell's own note, so a tone's note must come from the
    // reading, not from the cell's note.
    sing(cell, 69.1f, 0.3f);
    spectrum.choose(&cell);
    frame();
    EXPECT_EQ(of("partial"), c.born);
    EXPECT_EQ(voice->partials, std::max(c.partials, 1u));
    for (const auto& tone : voice->tones) {
        EXPECT_NEAR(value(*tone, "note"), 69.1f, 1e-4);
        EXPECT_NEAR(value(*tone, "amp"), 0.3f, 1e-6);
        // A tone found in only one frame has no page yet. The second frame, which finds it again,
        // builds one.
        EXPECT_FALSE(tone->page) << "found in one frame";
    }
    frame();
    EXPECT_EQ(of("partial"), c.born);
    for (const auto& tone : voice->tones)
        EXPECT_TRUE(tone->page) << "found again";
}

INSTANTIATE_TEST_SUITE_P(CochVoice, VoicePartials,
                         testing::Values(PartialsCase{3, 60, {1, 2, 3}}, PartialsCase{40, 18, {1, 2, 3, 4, 5, 6, 7, 8}},
                                         PartialsCase{0, 60, {1}}));

// A jump of a semitone or more is a new note: new tones are born at once,
// and the old ones, no longer found, die after the voice's patience.
TEST_F(VoiceTest, ASlidingPitchKeepsItsTonesAndAJumpReplacesThem) {
    useTonePage("Group : g { }\n");
    voice->partials = 2;
    Cell& cell = spectrum.add(60, 60, sineWave);
    spectrum.choose(&cell);

    sing(cell, 60.0f, 0.2f);
    frame();
    frame();
    ASSERT_EQ(voice->tones.size(), 2u);
    std::vector<Ref<CochVoice::Tone>> first = voice->tones;
    const std::vector<Ref<Page::Weak>> pages = {first[0]->page->weak(), first[1]->page->weak()};
    // Every pitch here lies within a semitone of 60, so the same two tones are kept. Their notes
    // follow the cell, and their pages are not rebuilt.
    for (float pitch : {60.3f, 60.6f, 60.9f, 60.6f}) {
        sing(cell, pitch, 0.2f);
        frame();
        EXPECT_EQ(voice->tones, first) << pitch;
        EXPECT_EQ(of("note"), std::vector<float>(2, cell.pitch())) << pitch;
        EXPECT_EQ(first[0]->page->weak(), pages[0]) << "the page is built once";
    }

    // 61.8 lies 1.2 semitones above the last 60.6, so two new tones are appended behind the old
    // pair. For patience frames there are four tones. On the frame after that, the old pair is
    // dropped and the new pair moves to the front.
    for (uint32_t lost = 1; lost <= CochVoice::patience + 1; ++lost) {
        sing(cell, 61.8f, 0.2f);
        frame();
        const bool gone = lost > CochVoice::patience;
        ASSERT_EQ(voice->tones.size(), gone ? 2u : 4u) << lost;
        EXPECT_EQ(voice->tones[gone ? 0 : 2]->note.number, cell.pitch());
        EXPECT_EQ(voice->tones[gone ? 0 : 2]->partial.number, 1);
        EXPECT_EQ(voice->tones[gone ? 1 : 3]->partial.number, 2);
        if (!gone) {
            EXPECT_EQ(voice->tones[0], first[0]) << "the old note lives on a while, unchanged";
            // An old tone that is no longer found keeps the last note it heard.
            EXPECT_NEAR(first[0]->note.number, 60.6f, 0.01f);
        }
    }
    for (const auto& tone : first) {
        // The only reference left is the one in first. Clearing first is what frees the tones and,
        // with them, their pages.
        EXPECT_EQ(tone->refCount(), 1) << "the voice let go of it";
    }
    EXPECT_NE(pages[0]->patch, nullptr) << "held here with its tone";
    first.clear();
    EXPECT_EQ(pages[0]->patch, nullptr) << "a dead tone's page goes with it";
    EXPECT_EQ(pages[1]->patch, nullptr);
}

// A quiet peak, no peak, or a newest period from a cell on another note:
// the tones are not found, live on through the voice's patience, and then
// die together.
TEST_F(VoiceTest, AQuietPeakNoPeakOrAnotherNotesPeriodEndsEveryToneAfterThePatience) {
    useTonePage("Group : g { }\n");
    voice->partials = 3;
    // A second cell, on note 65, is kept singing loudly so that its period can be queued in the
    // third step.
    Cell& cell = spectrum.add(60, 64, sineWave);
    Cell& other = spectrum.add(60, 65, sineWave);
    sing(other, 65, 0.5f);

    struct Step {
        const char* label;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"below 0.001",
         [&] {
             // An amplitude of 0.00099 is below the threshold the label names; the 0.002 that each
             // round starts with is above it.
             sing(cell, 64, 0.00099f);
             frame();
         }},
        {"no peak",
         [&] {
             spectrum.choose(nullptr);
             frame();
         }},
        {"the newest period is another note's",
         [&] {
             // The Fourier queues the other cell's period, but track then sees cell as the peak.
             // The newest period belongs to a different note, so the tones are not found.
             spectrum.choose(&other);
             voice->fourier->observe(spectrum, 0.005f);
             spectrum.choose(&cell);
             voice->track(spectrum);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        spectrum.choose(&cell);
        // Each round starts again from a found note: quiet, but above the threshold. Two frames
        // give three tones with pages before the loss begins.
        sing(cell, 64, 0.002f);
        frame();
        frame();
        ASSERT_EQ(voice->tones.size(), 3u);
        const Ref<Page::Weak> page = voice->tones[0]->page->weak();
        // The tones survive exactly patience lost frames. The next lost frame ends all three at
        // once, together with their pages.
        for (uint32_t lost = 1; lost <= CochVoice::patience; ++lost) {
            step.change();
            EXPECT_EQ(voice->tones.size(), 3u) << lost;
        }
        step.change();
        EXPECT_TRUE(voice->tones.empty());
        EXPECT_EQ(page->patch, nullptr);
    }
}

// The patience counts frames, and once a few have gone by, the time they
// took: a loaded machine's long frames end a note's tone promptly.
TEST_F(VoiceTest, LongFramesEndAToneAfterThePatiencesTime) {
    useTonePage("Group : g { }\n");
    Cell& cell = spectrum.add(60, 64, sineWave);
    struct Case {
        float seconds;
        uint32_t lives;
    };
    // Frames of kFramePeriod, or of no time at all, last the full patience. Frames of 0.03 s last
    // three, and frames of 0.2 s last briefest - 1. The count is of lost frames survived before
    // the frame that empties the voice.
    for (const Case& c : {Case{CochVoice::kFramePeriod, CochVoice::patience}, Case{0.0f, CochVoice::patience},
                          Case{0.03f, 3}, Case{0.2f, CochVoice::briefest - 1}}) {
        // Each case starts with no tones, so the tone it counts is its own.
        voice->tones.clear();
        spectrum.choose(&cell);
        sing(cell, 64, 0.2f);
        // Three half-second frames that find the tone do not end it, whatever their length.
        for (int i = 0; i < 3; ++i) {
            voice->fourier->observe(spectrum, 0.005f);
            voice->track(spectrum, 0.5f);
        }
        ASSERT_EQ(voice->tones.size(), 1u) << "a long frame that finds it keeps it";
        spectrum.choose(nullptr);
        uint32_t lived = 0;
        for (; lived < 20; ++lived) {
            voice->track(spectrum, c.seconds);
            if (voice->tones.empty())
                break;
        }
        EXPECT_EQ(lived, c.lives) << "frames of " << c.seconds << " s";
    }
}

// The newest period from a neighbouring cell on the same note (the audio
// side's peak moved between blocks) still finds the tone.
TEST_F(VoiceTest, ANeighboursPeriodOnTheSameNoteKeepsTheTone) {
    useTonePage("Group : g { }\n");
    Cell& cell = spectrum.add(60, 64, sineWave);
    // The neighbour's own note is 65, but it sings 64.2, a tenth above the tone's 64.1.
    Cell& neighbour = spectrum.add(60, 65, sineWave);
    spectrum.choose(&cell);
    sing(cell, 64.1f, 0.2f);
    frame();
    ASSERT_EQ(voice->tones.size(), 1u);
    const Ref<CochVoice::Tone> tone = voice->tones[0];
    sing(neighbour, 64.2f, 0.2f);
    for (int i = 0; i < 20; ++i) {
        // The neighbour's period is queued while cell stays the peak that track sees. Every one of
        // the twenty frames still finds the tone, and lostFrames never counts.
        spectrum.choose(&neighbour);
        voice->fourier->observe(spectrum, 0.005f);
        spectrum.choose(&cell);
        voice->track(spectrum);
        ASSERT_EQ(voice->tones.size(), 1u) << i;
        EXPECT_EQ(voice->tones[0], tone);
        EXPECT_EQ(tone->lostFrames, 0u);
    }
}

// A note's first blocks may place it most of a semitone off: a young tone
// follows its pitch that far, once it has settled only half a semitone.
TEST_F(VoiceTest, AYoungToneSettlesOnItsNoteWithinASemitone) {
    useTonePage("Group : g { }\n");
    Cell& cell = spectrum.add(60, 64, sineWave);
    spectrum.choose(&cell);
    struct Case {
        uint32_t age;
        float to;
        bool same;
    };
    // A young tone of age 1 follows a move to 64.8 and, at settling - 1, follows a move to 63.2,
    // both within a semitone. A whole semitone to 65.0 makes a new tone. Once settled, 0.8 of a
    // semitone is already too far.
    for (const Case& c : {Case{1, 64.8f, true}, Case{CochVoice::settling - 1, 63.2f, true}, Case{1, 65.0f, false},
                          Case{CochVoice::settling, 64.8f, false}}) {
        voice->tones.clear();
        sing(cell, 64.0f, 0.2f);
        for (uint32_t i = 0; i < c.age; ++i)
            frame();
        ASSERT_EQ(voice->tones.size(), 1u);
        const Ref<CochVoice::Tone> tone = voice->tones[0];
        // A tone's age is the number of frames that have found it, so it equals the frames run
        // here.
        ASSERT_EQ(tone->age, c.age);
        sing(cell, c.to, 0.2f);
        frame();
        EXPECT_EQ(voice->tones.front() == tone && voice->tones.size() == 1, c.same)
            << "from note 64 at age " << c.age << " to " << c.to;
        // Whether the tone is kept or replaced, the last tone carries the cell's current pitch.
        EXPECT_EQ(voice->tones.back()->note.number, cell.pitch());
    }
}

// A long frame may catch the peak on its way from one note to the next, at
// a pitch the voice never hears again: that tone gets no page, and the
// step is two notes with a page each.
TEST_F(VoiceTest, APitchPassedThroughInOneFrameMakesNoPage) {
    useTonePage("Group : g { }\n");
    Cell& cell = spectrum.add(60, 57, sineWave);
    spectrum.choose(&cell);
    sing(cell, 57.0f, 0.2f);
    // Two frames beyond settling, so that the starting tone is settled and has its page.
    for (uint32_t i = 0; i < CochVoice::settling + 2; ++i)
        frame();
    ASSERT_EQ(voice->tones.size(), 1u);
    const Ref<CochVoice::Tone> from = voice->tones[0];
    ASSERT_TRUE(from->page);

    // Seven tenths above a settled tone is a new tone, which becomes between.
    sing(cell, 57.7f, 0.2f);
    frame();
    ASSERT_EQ(voice->tones.size(), 2u);
    const Ref<CochVoice::Tone> between = voice->tones[1];
    // 58.71 is 1.01 semitones above between's 57.7, so between is never found again. It dies
    // without a page, and only the two notes it lay between ever get one.
    sing(cell, 58.71f, 0.2f);
    std::set<const CochVoice::Tone*> paged;
    for (uint32_t i = 0; i <= CochVoice::patience + 1; ++i) {
        frame();
        for (const auto& tone : voice->tones) {
            if (tone->page)
                paged.insert(tone.get());
        }
        EXPECT_FALSE(between->page) << i;
    }
    ASSERT_EQ(voice->tones.size(), 1u) << "both tones on the way are gone";
    EXPECT_NE(voice->tones[0], between);
    EXPECT_EQ(paged, (std::set<const CochVoice::Tone*>{from.get(), voice->tones[0].get()}));
}

// Each frame a tone page of a Group that reads the tone; the Group's ports
// are the tone's own jacks.
TEST_F(VoiceTest, TonePagesReadTheirToneAndEveryStoredSymbol) {
    useTonePage("Import tone;\nImport alpha;\nImport beta;\n"
                "Group : g { Input { +note = tone.note; +x = tone.partial.x; +a = alpha.note; } }\n");
    // alpha carries note 12, which the page reads through alpha.note. beta keeps its first values.
    const Ref<CochVoice::Tone> alpha(new CochVoice::Tone(voice.get()));
    alpha->note.number = 12;
    const Ref<CochVoice::Tone> beta(new CochVoice::Tone(voice.get()));
    EXPECT_TRUE(voice->acceptSymbol("beta", beta.get()));
    EXPECT_TRUE(voice->acceptSymbol("alpha", alpha.get()));
    // alpha is already stored, so beta cannot replace it; every page still reads alpha's 12.
    EXPECT_FALSE(voice->acceptSymbol("alpha", beta.get()));

    voice->partials = 2;
    Cell& cell = spectrum.add(60, 57, sineWave);
    sing(cell, 57, 0.4f);
    spectrum.choose(&cell);
    frame();
    // Two frames, so that both tones have pages.
    frame();
    ASSERT_EQ(voice->tones.size(), 2u);
    for (const auto& tone : voice->tones) {
        Page& page = *tone->page;
        // Each page resolves tone to its own tone, and every other symbol to the patch the voice
        // stored under that name.
        EXPECT_EQ(page.findSymbol("tone").get(), tone.get());
        EXPECT_EQ(page.findSymbol("alpha").get(), alpha.get());
        EXPECT_EQ(page.findSymbol("beta").get(), beta.get());
        const Ref<Patch> g = page.findSymbol("g");
        ASSERT_TRUE(g);
        EXPECT_EQ(value(*g, "note"), 57);
        EXPECT_EQ(value(*g, "x"), value(*tone, "partial.x"));
        EXPECT_EQ(value(*g, "a"), 12);
    }
}

TEST_F(VoiceTest, HarmonicsAreAlignedToTheFundamental) {
    useTonePage("Group : g { }\n");
    voice->partials = 3;
    for (double phase : {0.0, 1.0, 2.5, -2.0, 3.1}) {
        SCOPED_TRACE(phase);
        voice->tones.clear();
        // A new cell is added for each phase. Older cells stay in the spectrum but are never
        // chosen again.
        Cell& cell = spectrum.add(60, 60, [phase](uint32_t i, uint32_t P) { return harmonicWave(i, P, phase); });
        sing(cell, 60, 0.5f);
        spectrum.choose(&cell);
        frame();
        const CochVoice::Fourier& fourier = *voice->fourier;
        ASSERT_EQ(fourier.analysedCell, &cell);
        // A period of 60 gives 30 harmonics, just as a period of 18 gives 9 below.
        ASSERT_EQ(fourier.harmonicCount, 30u);

        // The transform by its definition, from the samples it read.
        std::complex<double> bins[60];
        // A direct discrete Fourier transform of the 60 samples the Fourier copied. It is
        // independent of the transform under test.
        for (uint32_t k = 0; k < 60; ++k) {
            for (uint32_t n = 0; n < 60; ++n)
                bins[k] += double(fourier.samples[n]) * std::polar(1.0, -brisk::TWO_PI * double(k * n) / 60.0);
        }
        ASSERT_GT(std::abs(bins[1]), 1.0) << "the resonator gave a period with a fundamental";
        // u is the unit phase of the fundamental, divided by 60. Each expected harmonic is its bin
        // scaled by 1/60 and turned back by the fundamental's phase, the same turn for every k.
        const std::complex<double> u = bins[1] / std::abs(bins[1]) / 60.0;
        for (uint32_t k = 0; k < 60; ++k) {
            const std::complex<double> expected = bins[k] * std::conj(u);
            EXPECT_NEAR(fourier.harmonics[k].x, expected.real(), 1e-4) << k;
            EXPECT_NEAR(fourier.harmonics[k].y, expected.imag(), 1e-4) << k;
        }

        ASSERT_EQ(voice->tones.size(), 3u);
        CochVoice::Tone& first = *voice->tones[0];
        // After that turn, the first partial lies on the positive x axis, with zero phase.
        EXPECT_GE(value(first, "partial.x"), 0);
        EXPECT_NEAR(value(first, "partial.y"), 0, 1e-6);
        EXPECT_NEAR(value(first, "partial.phase"), 0, 1e-5);
        for (const auto& tone : voice->tones) {
            const float x = value(*tone, "partial.x");
            const float y = value(*tone, "partial.y");
            // A partial's amp and phase are the polar form of its x and y.
            EXPECT_FLOAT_EQ(value(*tone, "partial.amp"), std::sqrt(x * x + y * y));
            EXPECT_FLOAT_EQ(value(*tone, "partial.phase"), std::atan2(y, x));
        }
    }
}

TEST_F(VoiceTest, ASilentPeriodGivesHarmonicsOfNoAmplitudeAndNoPhase) {
    useTonePage("Group : g { }\n");
    voice->partials = 2;
    // A period of silence: the fundamental has no phase to align by.
    Cell& cell = spectrum.add(60, 60, [](uint32_t, uint32_t) { return 0.0f; });
    sing(cell, 60, 0.5f);
    spectrum.choose(&cell);
    frame();
    // Every value is exactly zero, not NaN, for both tones.
    EXPECT_EQ(of("partial.x"), (std::vector<float>{0, 0}));
    EXPECT_EQ(of("partial.y"), (std::vector<float>{0, 0}));
    EXPECT_EQ(of("partial.amp"), (std::vector<float>{0, 0}));
    EXPECT_EQ(of("partial.phase"), (std::vector<float>{0, 0}));
}

// Two cells take turns at the peak; a full queue takes no more periods, so
// the ring holds exactly the queued cells' samples.
TEST_F(VoiceTest, AFullQueueDropsThePeriodAndEveryCellReadsItsOwn) {
    CochVoice::Fourier& fourier = *voice->fourier;
    Cell& long_ = spectrum.add(60, 60, sineWave);
    Cell& short_ = spectrum.add(18, 100, [](uint32_t i, uint32_t P) { return harmonicWave(i, P, 1.5); });
    // 65 blocks alternate between the cells, the long one on even blocks. The first 64 blocks fill
    // the queue with 32 of each, 32 × 60 + 32 × 18 = 2496 samples. The 65th, a long period, is
    // dropped.
    for (uint32_t block = 0; block < 65; ++block) {
        spectrum.choose(block % 2 == 0 ? &long_ : &short_);
        fourier.observe(spectrum, 0.005f);
    }
    EXPECT_EQ(fourier.queuedCells(), 64u);
    EXPECT_EQ(fourier.queuedSamples(), 32u * 60 + 32u * 18);

    fourier.analyze();
    EXPECT_EQ(fourier.queuedCells(), 0u);
    EXPECT_EQ(fourier.queuedSamples(), 0u);
    // The last period queued, block 63, is the short cell's. The analysis reads that period, and
    // the long cell's periods are drained with it.
    EXPECT_EQ(fourier.analysedCell, &short_) << "the 64th period is the short cell's";
    EXPECT_EQ(fourier.harmonicCount, 9u);
    float own[CochVoice::Fourier::kMaxPeriod];
    // The short cell's own period, copied from its resonator, must match the first 18 samples
    // exactly.
    short_.resonator()->copyPeriod(own);
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_EQ(fourier.samples[i], own[i]) << i;

    // Room again after the drain.
    spectrum.choose(&long_);
    fourier.observe(spectrum, 0.005f);
    EXPECT_EQ(fourier.queuedCells(), 1u);
    EXPECT_EQ(fourier.queuedSamples(), 60u);
}

TEST_F(VoiceTest, AQueuedCellThatIsGoneIsSkippedWithItsSamples) {
    CochVoice::Fourier& fourier = *voice->fourier;
    Cell& kept = spectrum.add(60, 60, sineWave);
    Cell& gone = spectrum.add(30, 80, [](uint32_t i, uint32_t P) { return harmonicWave(i, P, 2.0); });
    // The kept cell is queued first, then the cell that will be retired.
    for (Cell* peak : {&kept, &gone}) {
        spectrum.choose(peak);
        fourier.observe(spectrum, 0.005f);
    }
    // Retired after it was queued, so only analyze can notice that it is gone.
    spectrum.retired.insert(&gone);
    fourier.analyze();
    // The gone cell's 30 samples are dropped with it. The analysis falls back on the kept cell's
    // period of 60.
    EXPECT_EQ(fourier.queuedSamples(), 0u);
    EXPECT_EQ(fourier.analysedCell, &kept);
    EXPECT_EQ(fourier.harmonicCount, 30u);
    float own[CochVoice::Fourier::kMaxPeriod];
    kept.resonator()->copyPeriod(own);
    for (uint32_t i = 0; i < 60; ++i)
        EXPECT_EQ(fourier.samples[i], own[i]) << i;

    // With nothing queued the last analysis stays.
    fourier.analyze();
    EXPECT_EQ(fourier.analysedCell, &kept);
    EXPECT_EQ(fourier.harmonicCount, 30u);
}

TEST_F(VoiceTest, DestroyingTheVoiceDetachesTheFourier) {
    // Letting go of the voice must remove its Fourier from the spectrum exactly once.
    voice = nullptr;
    EXPECT_EQ(spectrum.removals, 1);
}

// A frame with a tone that the page cannot be built for.
struct FatalCase {
    const char* label;
    const char* page;
    const char* symbol;
    std::string message;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.label;
}

class VoiceFatal : public testing::TestWithParam<FatalCase> {};

TEST_P(VoiceFatal, TheFirstToneStopsTheProgram) {
    const FatalCase& c = GetParam();
    testing_support::expectFatal(
        [&c] {
            Declaring declaring;
            ChosenSpectrum spectrum;
            const Ref<CochVoice> voice = declaring.voice();
            voice->fourier = new CochVoice::Fourier(&spectrum);
            // The file is written to the working directory, so the storage opens it by its bare
            // name.
            if (c.page)
                std::ofstream("tone.page") << c.page;
            // A missing page makes load return false, yet the run goes on until a tone needs that
            // page.
            EXPECT_EQ(voice->load(declaring.storage.file(c.page ? "tone.page" : "missing.page")), c.page != nullptr);
            const Ref<CochVoice::Tone> lent(new CochVoice::Tone(voice.get()));
            // In the RefusedSymbol case, the name tone is already taken before any tone's page is
            // built. The fatal report the case expects is the page refusing to import it.
            if (c.symbol)
                voice->acceptSymbol(c.symbol, lent.get());
            Cell& cell = spectrum.add(60, 60, sineWave);
            sing(cell, 60, 0.5f);
            spectrum.choose(&cell);
            // Enough frames for the first tone to be confirmed and need its page.
            for (uint32_t i = 0; i < CochVoice::confirmation; ++i) {
                voice->fourier->observe(spectrum, 0.005f);
                voice->track(spectrum);
            }
        },
        c.message, "src/vapor/cochlite_voice.cpp");
}

INSTANTIATE_TEST_SUITE_P(CochVoice, VoiceFatal,
                         testing::Values(FatalCase{"NoLoad", nullptr, nullptr,
                                                   "No load command given to Cochlite patch!"},
                                         FatalCase{"RefusedSymbol", "Group : g { }\n", "tone",
                                                   "Cochlite page refused to import symbol `tone'..."}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CochVoiceFatal, AToneMissingItsPageStopsWithTheCompilersReport) {
    testing_support::expectFatal(
        [] {
            Declaring declaring;
            ChosenSpectrum spectrum;
            const Ref<CochVoice> voice = declaring.voice();
            voice->fourier = new CochVoice::Fourier(&spectrum);
            std::ofstream("tone.page") << "Group : g { }\nGroup : h ; { }\n";
            voice->load(declaring.storage.file("tone.page"));
            Cell& cell = spectrum.add(60, 60, sineWave);
            sing(cell, 60, 0.5f);
            spectrum.choose(&cell);
            for (uint32_t i = 0; i < CochVoice::confirmation; ++i) {
                voice->fourier->observe(spectrum, 0.005f);
                voice->track(spectrum);
            }
        },
        "tone.page: line 2\nExpected '{' after patch declaration.");
}

// Drivers above every other, registered in the child only.
class InputlessDriver : public brisk::AudioDriver {
public:
    class Device : public brisk::AudioDevice {
    public:
        explicit Device(const Info& info, bool opens) : AudioDevice(info), opens_(opens) {}
        // A device made with opens false refuses to open its stream, which is how the refused
        // microphone is staged.
        bool open(Stream&) override { return opens_; }
        bool close(Stream&) override { return true; }
        double streamTime(Stream&) override { return 0; }
        double cpuLoad(Stream&) override { return 0; }

    private:
        bool opens_;
    };

    // The driver holds only pointers. Each test declares its devices before the driver, so they
    // outlive it.
    explicit InputlessDriver(std::vector<Device*> devices) : AudioDriver("test", 50.0f), devices_(devices) {}
    bool init() override { return true; }
    bool shutdown() override { return true; }
    int32_t deviceCount() override { return static_cast<int32_t>(devices_.size()); }
    brisk::AudioDevice* device(int32_t index) override { return devices_[index]; }

private:
    std::vector<Device*> devices_;
};

// The fixed API name and rate of 44100 are what the expected report prints after the device's name
// and channel counts.
brisk::AudioDevice::Info deviceInfo(const char* name, uint32_t inputs, uint32_t outputs, float rating) {
    brisk::AudioDevice::Info info;
    info.name = name;
    info.api = "Test API";
    info.inputs = inputs;
    info.outputs = outputs;
    info.rate = 44100;
    info.rating = rating;
    return info;
}

TEST(CochVoiceFatal, NoDeviceWithInputs) {
    testing_support::expectFatal(
        [] {
            // A device with outputs only: with no inputs anywhere, updating the voice is fatal.
            InputlessDriver::Device speaker(deviceInfo("Speaker", 0, 2, 3), true);
            InputlessDriver driver({&speaker});
            const Ref<CochVoice> voice(new CochVoice(nullptr));
            voice->update();
        },
        "No audio input found on system!", "src/vapor/cochlite_voice.cpp");
}

// The best-rated device with inputs is chosen, and it refuses.
TEST(CochVoiceFatal, ARefusedInputStreamNamesTheDevice) {
    testing_support::expectFatal(
        [] {
            // Best mic and Tied mic share rating 2, and only Best mic refuses. The report names
            // Best mic, so the tie is not settled in the later device's favour. There is no
            // fallback to Tied mic, which would have opened.
            InputlessDriver::Device first(deviceInfo("First mic", 1, 0, 1), true);
            InputlessDriver::Device best(deviceInfo("Best mic", 4, 2, 2), false);
            InputlessDriver::Device tie(deviceInfo("Tied mic", 1, 0, 2), true);
            InputlessDriver driver({&first, &best, &tie});
            const Ref<CochVoice> voice(new CochVoice(nullptr));
            voice->update();
        },
        "Voice: failed to open micophone:\nBest mic (Test API)\n(4 ins, 2 outs, 44100hz)",
        "src/vapor/cochlite_voice.cpp");
}

} // namespace
