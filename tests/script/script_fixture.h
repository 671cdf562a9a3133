#pragma once
// A real program built in-process, in a fresh working directory and on an X
// server of its own for its window, whose script module runs scripts that
// the test writes there. What the scripts print is read from the console's
// output.

#include "brisk/console/console.h"
#include "brisk/program/program.h"
#include "brisk/script/scripts.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class ScriptFixture : public testing_support::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("BRISK_BATCH", "1", 1);
        screen_ = std::make_unique<testing_support::Xvfb>();
        screen_->useHere();
        testing::internal::CaptureStdout();
        char name[] = "veloria";
        char dummy[] = "#set audio.dummy 1";
        char* argv[] = {name, dummy};
        program = new brisk::Program(2, argv);
        startupText = testing::internal::GetCapturedStdout();
        scripts = program->scripts;
        console = program->console;
    }

    void TearDown() override {
        testing::internal::CaptureStdout();
        delete program;
        testing::internal::GetCapturedStdout();
        screen_.reset();
        ScratchTest::TearDown();
    }

    // Writes a file under the test's directory and names it by its full path.
    brisk::File write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = scratch_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return program->storage->file(path.string());
    }

    // Takes what was printed to the console so far.
    std::string output() const {
        std::string text = console->output.str();
        console->output.str("");
        return text;
    }

    // Runs a self-checking script: it prints "FAILED: ..." for every check
    // that does not hold, and "done" at its end.
    void expectScriptPasses(const std::string& name, const std::string& text) {
        output();
        const std::string prelude = "void expect(bool ok, const string &in what) {\n"
                                    "    if (!ok) Console << \"FAILED: \" << what << \"\\n\";\n"
                                    "}\n";
        ASSERT_TRUE(scripts->runTestScript(write(name, prelude + text))) << output();
        printed = output();
        EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
        EXPECT_NE(printed.find("done"), std::string::npos) << printed;
    }

    brisk::Program* program = nullptr;
    brisk::Scripts* scripts = nullptr;
    brisk::Console* console = nullptr;
    // What the last self-checking script printed.
    std::string printed;
    // Standard output while the program started.
    std::string startupText;

private:
    std::unique_ptr<testing_support::Xvfb> screen_;
};
