#pragma once
// A small Vapor environment for the tests of patch kinds, with the modules
// it needs and nothing else: the dummy renderer on a 960x640 screen, the
// dummy audio device, input from the test's back-end and a clock whose real
// time only the test moves. Pages load from text the test writes; step()
// updates them as a frame does, with the frame step the test has set, and
// leaves the scene's views in place for the test to read until the next
// step clears them.

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"
#include "environment_rig.h"
#include "vapor/environment.h"
#include "vapor/page.h"
#include "vapor/registry.h"

#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vapor_test {

class KindTest : public EnvironmentRig {
protected:
    void SetUp() override {
        EnvironmentRig::SetUp();
        buildEnvironment();
    }

    // A patch of that kind, outside any page.
    brisk::Ref<vapor::Patch> make(const std::string& kind) const {
        return vapor::PatchRegistry::table().at(kind)->create(environment.get());
    }

    // Compiles the text as a page of the environment; null when it failed.
    // Each page gets a file of its own: the environment keeps what it read
    // of a file.
    vapor::Page* load(const std::string& text) {
        const std::string name = "page" + std::to_string(++pages_) + ".vpr";
        put(name, text);
        brisk::Command command("load " + name);
        environment->handle(command);
        if (command.replies != std::vector<std::string>{"Successfully built vapor page."})
            return nullptr;
        return environment->pages.back().get();
    }

    template <class Kind> Kind& child(vapor::Page& page, const std::string& name) const {
        return dynamic_cast<Kind&>(*page.findSymbol(name));
    }

    float read(vapor::Page& page, const std::string& path) const {
        const brisk::Ref<vapor::Jack> jack = page.output(path);
        EXPECT_TRUE(jack && jack->scalar()) << path;
        return jack && jack->scalar() ? jack->scalar()->value() : -12345;
    }

    // Clears the previous frame's tree, then updates every page.
    void step() {
        graphics->update();
        for (const brisk::Ref<vapor::Page>& page : environment->pages)
            page->update();
    }

    // The scene's views in the order they are drawn, back to front.
    std::vector<std::pair<float, brisk::View>> views() const {
        std::vector<std::pair<float, brisk::View>> drawn;
        for (const auto& [depth, view] : environment->sceneView.data->children)
            drawn.emplace_back(depth, view);
        return drawn;
    }

private:
    int pages_ = 0;
};

} // namespace vapor_test
