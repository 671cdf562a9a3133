/*
 * Plays one audio file as a patch whose volume, pitch and speed follow three scalar inputs. load
 * builds the chain source → Pitch → Amp and leaves it paused in the environment's mixer. Once
 * loaded, update sets volume and playback rate from the inputs on every call and plays or pauses
 * the amp. The rate also carries a transposition in semitones, which fit finds from the notes in
 * the file path, fitScale and fitNotes.
 */
#include "vapor/texture.h"

#include "brisk/audio/audio.h"
#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "brisk/storage/storage.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace vapor {

brisk::TypeID Texture::typeID;

namespace {

using brisk::registered::member;

// Volumes below this count as 0 and let the sound pause.
constexpr float kTextureSilentAmp = 0.001f;
// The rate input is clamped to this range.
constexpr float kTextureSlowestRate = 0.00001f;
constexpr float kTextureFastestRate = 1000.0f;
constexpr int32_t kTexturePitchMode = 2;
// Twelve shifts, −6..5, reach every pitch class once.
constexpr int32_t kLowestShift = -6;
constexpr int32_t kHighestShift = 5;
// Weights of the fit: a note off the scale outweighs any number of missing
// wanted notes, which outweigh any shift.
constexpr int32_t kMissingCost = 10;
constexpr int32_t kOffscaleCost = 100;
constexpr int32_t kWorstCost = 12000;

const bool textureRegistered = [] {
    brisk::registered::Class<Texture> c("vapor::Texture",
                                        "An audio texture consisting of a loop with possible intro/outro.", 1,
                                        &brisk::registered::Class<Texture>::cannotCreate);
    // The three reflected members; stream chooses streaming in load.
    c.addMember(member(&Texture::stream, "stream", ""))
        .addMember(member(&Texture::fitScale, "fitScale", ""))
        .addMember(member(&Texture::fitNotes, "fitNotes", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Texture> textureKind("Texture");

int32_t noteOf(char letter) {
    // Indexed by letter − 'A': 'A' gives 9, 'C' gives 0, 'G' gives 7. Callers pass only 'A'..'G'.
    static constexpr int32_t classes[] = {9, 11, 0, 2, 4, 5, 7};
    return classes[letter - 'A'];
}

} // namespace

Texture::Texture(Environment* environment) : environment(environment) {
    // Three scalar inputs, read by update.
    inputs.emplace("amp", Input{Scalar::typeID, nullptr});
    inputs.emplace("pitch", Input{Scalar::typeID, nullptr});
    inputs.emplace("rate", Input{Scalar::typeID, nullptr});
}

Texture::~Texture() {
    // Only a loaded texture has an amplifier in the mixer to stop.
    if (amplifier)
        mixer->stop(amplifier);
    amplifier = nullptr;
    pitchEffect = nullptr;
    source = brisk::Signal();
}

bool Texture::load(const brisk::File& file) {
    // A second load is fatal.
    if (amplifier)
        BRISK_FATAL("Texture Load() called twice...");
    // Kept for tryFit, which reads notes out of the path.
    streamName = file.path();

    // With stream set, the file is streamed; otherwise it is loaded whole as a clip, and a clip
    // without data fails the load.
    if (stream != 0) {
        source = brisk::Audio::streamFile(file, false);
    } else {
        const brisk::AudioClip clip = environment->loadAudio(file);
        if (!clip.data())
            return false;
        source = clip.player(true);
    }
    if (!source)
        return false;

    pitchEffect = new brisk::Pitch(source, 1.0f, kTexturePitchMode);
    amplifier = new brisk::Amp(brisk::Signal(pitchEffect), 0);
    mixer = environment->mixer();
    // Starts paused; silent = true lets the first update with a volume play it.
    mixer->pause(amplifier);
    silent = true;
    return true;
}

void Texture::update() {
    if (!amplifier)
        return;
    // While a fit is pending and either setting is non-empty, tryFit runs on each update. It
    // clears the flag only once the path has both '_' and '.'.
    if (fitPending && (!fitScale.empty() || !fitNotes.empty()))
        tryFit();

    float volume = inputValue("amp", 0);
    // Anything under kTextureSilentAmp, negatives included, becomes exactly 0, and that also
    // decides silentNow.
    if (volume < kTextureSilentAmp)
        volume = 0;
    amplifier->set_volume(std::max(volume, 0.0f));

    const float speed = std::clamp(inputValue("rate", 1.0f), kTextureSlowestRate, kTextureFastestRate);
    const float shift = inputValue("pitch", 0);
    // fitShift and the pitch input add in semitones before the speed scales them; a negative rate
    // is held at 0.
    pitchEffect->set_rate(std::max(brisk::Semitones(fitShift + shift) * speed, 0.0f));

    // The pause waits a frame, so the ramp down to silence is heard.
    const bool silentNow = volume == 0;
    // While silent, each update pauses again, or plays at the first nonzero volume.
    if (silent) {
        if (silentNow)
            mixer->pause(amplifier);
        else
            mixer->play(amplifier);
    }
    silent = silentNow;
}

void Texture::tryFit() {
    const size_t underscore = streamName.rfind('_');
    const size_t dot = streamName.rfind('.');
    // Without either character there are no notes to read, and fitPending stays set.
    if (underscore == std::string::npos || dot == std::string::npos)
        return;
    // A dot before the underscore leaves the notes running to the end.
    const std::string notes =
        dot > underscore ? streamName.substr(underscore, dot - underscore) : streamName.substr(underscore);
    // Example: "rain_CEG.ogg" gives "_CEG". parseNotes skips the underscore and anything that is
    // not a capital A–G.
    fitShift = fit(parseNotes(notes), fitScale, fitNotes);
    fitPending = false;
}

Texture::Notes Texture::parseNotes(const std::string& text) {
    Notes notes;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only capitals A–G are notes; a following 'b' or '#' modifies the note.
        if (text[i] < 'A' || text[i] > 'G')
            continue;
        int32_t note = noteOf(text[i]);
        // 'b' lowers by a semitone with wrap, so C (0) becomes 11; '#' raises, so B (11) becomes
        // 0.
        if (i + 1 < text.size() && text[i + 1] == 'b')
            note = (note + 11) % 12;
        else if (i + 1 < text.size() && text[i + 1] == '#')
            note = (note + 1) % 12;
        notes.insert(note);
    }
    return notes;
}

float Texture::fit(const Notes& sound, const std::string& scale, const std::string& wanted) {
    const Notes wantedNotes = parseNotes(wanted);
    const Notes scaleNotes = parseNotes(scale);

    int32_t bestShift = 0;
    int32_t bestCost = kWorstCost;
    // Cost is the shift's size, plus 10 per wanted note the shifted sound lacks, plus 100 per
    // shifted note off the scale. Strict < keeps the first of equal costs, so −3 beats 3. Example:
    // sound {1, 5, 8} with scale "CDEFGAB" and nothing wanted: shift −1 gives {0, 4, 7} at cost 1,
    // while +1 gives {2, 6, 9} at cost 101.
    for (int32_t shift = kLowestShift; shift <= kHighestShift; ++shift) {
        Notes shifted;
        // ((n + s) % 12 + 12) % 12 keeps negative sums in 0..11.
        for (const int32_t note : sound)
            shifted.insert(((note + shift) % 12 + 12) % 12);
        int32_t cost = std::abs(shift);
        for (const int32_t note : wantedNotes)
            cost += shifted.count(note) ? 0 : kMissingCost;
        for (const int32_t note : shifted)
            cost += scaleNotes.count(note) ? 0 : kOffscaleCost;
        if (cost < bestCost) {
            bestCost = cost;
            bestShift = shift;
        }
    }

    // Hundreds count off-scale notes and the remainder's tens count missing wanted notes; both are
    // printed to standard output.
    if (bestCost > kOffscaleCost - 1) {
        std::cout << "  WARN: offscale notes x " << bestCost / kOffscaleCost << std::endl;
        bestCost %= kOffscaleCost;
    }
    if (bestCost > kMissingCost - 1)
        std::cout << "  WARN: failed inclusions x " << bestCost / kMissingCost << std::endl;
    // Semitones, which update adds to the pitch input.
    return static_cast<float>(bestShift);
}

} // namespace vapor
