// Built into the testing variant of the game only: a task that plays a sine
// of 440 Hz at half of full scale through the master mixer for
// "testing.frames" updates, says in which format it plays and when it
// stops, and ends the run through the program's own quit route.

#include "brisk/audio/audio.h"
#include "brisk/audio/synth/oscillator.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/program/program.h"

#include <iostream>

namespace {

class ToneTask : public brisk::Module {
public:
    explicit ToneTask(const brisk::ModuleSet& modules)
        : Module(modules), frames_(console->variable<int32_t>("testing.frames", 1)) {
        const brisk::AudioFormat format = audio->format();
        std::cout << "testing.tone: " << format.channels << " channels at " << format.rate << " Hz" << std::endl;
        tone_ = new brisk::Oscillator(1, format.rate, 440.0f, brisk::Oscillator::Sine, 0.5f, 0.0f);
        audio->play(tone_);
    }

    ~ToneTask() override { audio->stop(tone_); }

    void update() override {
        if (++updates_ < frames_)
            return;
        std::cout << "testing.tone: stops in frame " << clock->get_frames() << " after " << updates_ << " updates"
                  << std::endl;
        program->terminate();
    }

private:
    int32_t frames_;
    int32_t updates_ = 0;
    brisk::Ref<brisk::Oscillator> tone_;
};

brisk::RegisteredTask<ToneTask> registration("testing.tone", "Plays a sine of 440 Hz until the run ends.");

} // namespace
