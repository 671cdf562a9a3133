// Page files of arbitrary bytes through the preprocessor and the compiler,
// then one update of what was built. Every input ends compiled, with
// warnings, or in a documented report.
//
// An input is the text of "page.vpr" up to a zero byte and the text of
// "other.vpr", which the first may load (and which may load it back).

#include "support/fuzz_support.h"

#include "brisk/storage/storage.h"
#include "vapor/host.h"
#include "vapor/page.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path folder;

void write(const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    const std::string seeds = fuzzing::seedDirectory();
    if (!seeds.empty()) {
        using namespace std::string_literals;
        const std::string pages[] = {
            "#define TWICE(x) { (x * 2) }\nGroup : k { Input { +three = 3; +four = 4; } }\n"
            "Group : sum { Input { +v = (k.three + TWICE(k.four)); } }\n"s,
            "Group : g { Input { +a = (2 + 3 * 4); +b = (10 - 4 - 3); +c = (2 ^ 3 ^ 2); +d = (2 SIN 0 + 1); } }\n"
            "Group : h { Input { +e = (1 < 2 & 3 > 4 | 5 >= 5); +f = (7 MOD 4 % 3 / 2 LOG 8); } }\n"s,
            "Group : a { Input = 5; }\nExport a -> b;\nExport this.a -> a;\nGroup : c { Input = b; }\n"
            "Alias : p { Import mine = a; }\nImport b;\n"s,
            "Page : sub { Load(\"other.vpr\"); }\nGroup : g { Input = (sub.a * 2); }\n\0"
            "Group : a { Input = 4; }\nPage : back { Load(\"page.vpr\"); }\n"s,
            "Group : a { }\nGroup : a { }"s,
            "Group : g {\n Input = (a *-1); }\n"s,
            "circle : c { radius = 1; }\nGroup : g { Input = this; }\nSTOP_PARSING_HERE\nGroup : g ; }"s,
            "Group : g { Output -> this; Output { default -> +g.x; } Load(\"x\"); }\n"s,
            "Group : g { Input = (0 / 0); }\nGroup : h { Input = (- 2 ^ 0.5); }\n"s,
            "#define A {A}\nA"s,
        };
        int i = 0;
        for (const std::string& page : pages)
            fuzzing::writeSeed(seeds, "seed-" + std::to_string(i++), page);
        std::exit(0);
    }
    folder = std::filesystem::temp_directory_path() / ("fuzz-page-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    write("page.vpr", input.line());
    write("other.vpr", input.rest());

    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    std::ostringstream warnings;
    // Each input starts afresh: the cache holds the files of this input only.
    vapor::PageHost host(warnings);
    try {
        const brisk::Ref<vapor::Page> page(new vapor::Page(nullptr));
        page->host = &host;
        if (page->load(storage.file((folder / "page.vpr").string())))
            page->update();
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error ends the input.
    }
    return 0;
}
