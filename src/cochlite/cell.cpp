/*
 * Implements both halves of a cell. The shared getters turn the Reading into pitch, frequency,
 * loudness and quality values. On the audio thread, the back takes any new parameters, copies the
 * resonator's followers into the reading, updates a power-weighted pitch offset and its spread,
 * scores the undertone and overtone chain members, and pushes the reading. On the main thread, the
 * front derives parameters from the tuning, sends only changed ones through the parameter queue,
 * and drains the reading queue each frame. The front configures the back's resonator before
 * handing it to the rack.
 */
#include "cochlite/cell.h"

#include "cochlite/cochlite.h"
#include "cochlite/spectrum.h"

#include "brisk/core/numbers.h"

#include <algorithm>
#include <cmath>

namespace cochlite {

namespace {

// 1/(2 pi 1.5) with the program's pi: a 1.5 Hz corner.
constexpr float offsetRC = 0.10610325f;
const float ln2 = std::log(2.0f);

} // namespace

Cell::Cell(Spectrum* owner, uint32_t period, int32_t note, float fraction) noexcept
    : owner(owner), note(note), fraction(fraction), period(period) {}

float Cell::weightDivisor() const noexcept {
    // Adds 1 only when the weight is exactly 0, so meanOffset and vibrato return 0 before any
    // output power has arrived instead of dividing by zero. A tiny nonzero weight is used as it
    // is.
    return reading.weight + (reading.weight == 0.0f ? 1.0f : 0.0f);
}

float Cell::nominalPitch() const noexcept {
    return static_cast<float>(note) + fraction;
}

float Cell::pitchOffset() const noexcept {
    // A multiplier of 2 gives fraction - 12, one octave lower; a multiplier of 1 leaves the step's
    // own fraction.
    return fraction - 12.0f * std::log2(reading.multiplier);
}

float Cell::meanOffset() const noexcept {
    return reading.weightedOffset / weightDivisor();
}

float Cell::vibrato() const noexcept {
    // Spread over weight is the power-weighted variance of the offset around its mean, so its root
    // is a deviation in semitones.
    return std::sqrt(reading.weightedSpread / weightDivisor());
}

float Cell::periodFrequency() const noexcept {
    // For example, a sample rate of 48000 and a period of 100 give 480 Hz.
    return static_cast<float>(owner->sampleRate()) / static_cast<float>(period);
}

float Cell::amplitude() const noexcept {
    return std::sqrt(reading.outputPower);
}

float Cell::clarity() const noexcept {
    // Output amplitude less error amplitude, divided by the raw input's amplitude.
    return (std::sqrt(reading.outputPower) - std::sqrt(reading.errorPower)) / std::sqrt(reading.rawPower);
}

float Cell::brightness() const noexcept {
    // For a sine with a period of P samples, the slope's RMS is 2 pi / P times the output's RMS,
    // so multiplying by P / 2 pi brings the ratio to 1.
    return std::sqrt(reading.outputSlopePower) * (static_cast<float>(period) / brisk::TWO_PI) /
           std::sqrt(reading.outputPower);
}

float Cell::pitch() const noexcept {
    // The same sum as nominalPitch plus pitchOffset: note 69, fraction 0.25 and multiplier 1 give
    // 69.25.
    return static_cast<float>(note) + fraction - 12.0f * std::log2(reading.multiplier);
}

float Cell::stablePitch() const noexcept {
    // Uses the smoothed, power-weighted offset instead of the instantaneous one, so short dips in
    // tracking move it little.
    return static_cast<float>(note) + meanOffset();
}

float Cell::trackedFrequency() const noexcept {
    return periodFrequency() / (reading.multiplier * parameters.rate);
}

float Cell::nominalFrequency() const noexcept {
    return periodFrequency() / parameters.rate;
}

float Cell::fundamental() const noexcept {
    // Matches are clamped at 0 before the sixth power, so a negative match cannot turn positive.
    // The power sharpens the score: a match of 0.9 counts as about 0.53.
    const float under = std::pow(std::max(reading.undertoneMatch, 0.0f), 6.0f);
    const float over = 1.0f - std::pow(std::max(reading.overtoneMatch, 0.0f), 6.0f);
    // The score is high only when every undertone member matched and no overtone member did.
    return std::clamp(std::min(under, over), 0.0f, 1.0f);
}

Cell::Back::Back(Spectrum* owner, uint32_t period, int32_t note, float fraction, float low, float high)
    : Cell(owner, period, note, fraction), resonator_(new Resonator(period, 1.0f)), parameterQueue_(512),
      readingQueue_(512) {
    // The span is kept between 0.24 and 5.1 times the cell's frequency, whatever the spectrum's
    // note range asks for.
    resonator_->setupIntervals(std::max(low, 0.24f), std::min(high, 5.1f));
}

void Cell::Back::applyParameters() noexcept {
    resonator_->rate = parameters.rate;
    resonator_->feedback = parameters.feedback;
    resonator_->smoothing = parameters.smoothing;
    resonator_->trackGain = parameters.trackGain;
    resonator_->range = parameters.range;
    // Runs after all five fields are set.
    resonator_->updateChains();
}

void Cell::Back::process(float dt) noexcept {
    bool arrived = false;
    // Drains the queue; when several records are waiting, each pop overwrites the last, so only
    // the newest is applied.
    while (parameterQueue_.pop(parameters))
        arrived = true;
    // Nothing else writes the resonator's parameters, so a block without a
    // new record would only write them again.
    if (arrived)
        applyParameters();

    const Resonator& r = *resonator_;
    reading.multiplier = r.multiplier();
    reading.outputPower = r.outputPower();
    reading.inputPower = r.inputPower();
    reading.outputSlopePower = r.outputSlopePower();
    reading.inputSlopePower = r.inputSlopePower();
    reading.rawPower = r.rawPower();
    reading.errorPower = r.errorPower();
    reading.outputMean = r.outputWindow().mean();
    reading.outputVariance = r.outputWindow().variance();

    // A multiplier above 1 consumes the input faster: the tone is lower.
    const float offset = fraction - 12.0f * std::log(reading.multiplier) / ln2;
    // A one-pole coefficient for the 1.5 Hz corner: with dt = 0.01 s, alpha = 0.01 / 0.1161, about
    // 0.086.
    const float alpha = dt / (dt + offsetRC);
    // The mean and d come from the weights before this block's update, so the spread is measured
    // against the previous mean.
    const float mean = reading.weightedOffset / weightDivisor();
    const float d = offset - mean;
    const float E = reading.outputPower;
    // All three averages are weighted by output power E, so quiet blocks barely move the mean
    // offset.
    reading.weight += alpha * (E - reading.weight);
    reading.weightedOffset += alpha * (offset * E - reading.weightedOffset);
    reading.weightedSpread += alpha * (E * d * d - reading.weightedSpread);

    // Keeps the worst undertone match. It starts at 1, so the divisor stays 1 unless some member
    // scores below 1. The first member is divisor 2. Each score is measured against the cell's own
    // output power.
    float best = 1.0f;
    int32_t divisor = 1;
    int32_t i = 0;
    for (const Resonator* member = r.firstUndertone(); member; member = member->nextMember(), ++i) {
        const float s = 1.0f - member->errorPower() / r.outputPower();
        if (s < best) {
            best = s;
            divisor = i + 2;
        }
    }
    reading.undertoneMatch = best;
    reading.undertoneDivisor = divisor;

    // Keeps the best overtone match above 0, indexing through prime(). The prime stays 1 when no
    // member scores above 0.
    best = 0.0f;
    int32_t primeFound = 1;
    i = 0;
    for (const Resonator* member = r.firstOvertone(); member; member = member->nextMember(), ++i) {
        const float s = 1.0f - member->errorPower() / member->outputPower();
        if (s > best) {
            best = s;
            primeFound = static_cast<int32_t>(prime(static_cast<uint32_t>(i)));
        }
    }
    reading.overtoneMatch = best;
    reading.overtonePrime = primeFound;

    // A full queue drops this reading; the next block sends a newer one.
    readingQueue_.tryPush(reading);
}

Cell::Front::Front(Spectrum* owner, uint32_t period, int32_t note, float fraction)
    : Cell(owner, period, note, fraction) {
    // low and high are frequency ratios of the spectrum's lowest and highest notes to the cell: a
    // cell at 440 Hz with a lowest note at 110 Hz gets low = 0.25.
    const Tuning& tuning = owner->analyser()->tuning();
    const float f = tuning.frequency(note, fraction);
    back_ = new Back(owner, period, note, fraction, tuning.frequency(owner->lowNote(), 0.0f) / f,
                     tuning.frequency(owner->highNote(), 0.0f) / f);
    // The back gets its first parameters directly, not through the queue, and they are applied
    // before the rack receives the resonator.
    parameters = derived();
    back_->parameters = parameters;
    back_->applyParameters();
    owner->rack()->add(back_->resonator());
}

Cell::Front::~Front() {
    // The resonator leaves the rack before the back reference is dropped.
    owner->rack()->remove(back_->resonator());
    back_ = nullptr;
}

Cell::Parameters Cell::Front::derived() const {
    const Tuning& tuning = owner->analyser()->tuning();
    Parameters p;
    // Samples per second over samples per period, divided by the tuned frequency: 48000 / 100 =
    // 480 Hz against 440 Hz gives a rate of about 1.09.
    p.rate = static_cast<float>(owner->sampleRate()) / static_cast<float>(period) / tuning.frequency(note, fraction);
    p.feedback = tuning.feedback;
    // A follower time constant of two periods: a period of 100 gives about 0.005.
    p.smoothing = 1.0f - std::exp(-1.0f / (2.0f * static_cast<float>(period)));
    p.trackGain = p.smoothing;
    // 1.5 / steps semitones: with 4 steps, 2^(1/32) is about 1.022.
    p.range = std::pow(2.0f, 1.5f / (12.0f * static_cast<float>(tuning.steps)));
    return p;
}

void Cell::Front::tuneParameters() {
    const Parameters p = derived();
    // Skips the push when nothing changed, so an unchanged tuning costs the audio thread no work.
    if (p == parameters)
        return;
    parameters = p;
    back_->parameterQueue().push(p);
}

void Cell::Front::update() {
    // Drains the queue; the last reading popped, which is the newest, stays in reading.
    while (back_->readingQueue().pop(reading)) {
    }
}

} // namespace cochlite
