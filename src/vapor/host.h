#pragma once
// What the page language asks of the environment that pages run in: the
// cache of preprocessed sources, the owner of the number literals, the
// output that warnings go to, and the paths being compiled right now. The
// runtime environment is one; tests and fuzz targets make their own. Main
// thread only.

#include "brisk/core/refcount.h"
#include "brisk/storage/storage.h"
#include "vapor/compiler.h"
#include "vapor/constants.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vapor {

class PageHost {
public:
    explicit PageHost(std::ostream& warnings);
    virtual ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Each path is read and preprocessed once; a missing file is not looked
    // for again.
    Compiler::Source preprocessed(const brisk::File& file);
    // One line, "Warning: " included by the caller.
    void warn(const std::string& line);

    // The host of pages built outside any environment; warnings go to
    // standard output.
    static PageHost& standalone();

    brisk::Ref<Constants> constants;
    std::map<std::string, Compiler::Source> sourceCache;
    // A page that loads itself, directly or through its children, is
    // refused instead of recursing: the files being compiled, outermost
    // first.
    std::vector<brisk::File> compiling;

    // Holds a file in `compiling` while its page compiles, however the
    // compilation ends (a fuzz target's fatal hook throws through it).
    // `entered()` is false when the file was already being compiled, under
    // whatever path: "x/../x/a.page", "./a.page" or a link all name a.page.
    class Compiling {
    public:
        Compiling(PageHost& host, const brisk::File& file) : host_(host) {
            for (const brisk::File& open : host_.compiling) {
                if (open.path() == file.path() || open.sameAs(file))
                    return;
            }
            host_.compiling.push_back(file);
            entered_ = true;
        }
        // Compilations nest, so the last file held is this one's.
        ~Compiling() {
            if (entered_)
                host_.compiling.pop_back();
        }
        Compiling(const Compiling&) = delete;
        Compiling& operator=(const Compiling&) = delete;

        bool entered() const { return entered_; }

    private:
        PageHost& host_;
        bool entered_ = false;
    };

private:
    std::ostream& warnings_;
};

} // namespace vapor
