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
#include <set>
#include <string>
#include <utility>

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
    // refused instead of recursing.
    std::set<std::string> compiling;

    // Holds a path in `compiling` while its page compiles, however the
    // compilation ends (a fuzz target's fatal hook throws through it).
    // `entered()` is false when the path was already being compiled.
    class Compiling {
    public:
        Compiling(PageHost& host, std::string path) : host_(host), path_(std::move(path)) {
            entered_ = host_.compiling.insert(path_).second;
        }
        ~Compiling() {
            if (entered_)
                host_.compiling.erase(path_);
        }
        Compiling(const Compiling&) = delete;
        Compiling& operator=(const Compiling&) = delete;

        bool entered() const { return entered_; }

    private:
        PageHost& host_;
        std::string path_;
        bool entered_;
    };

private:
    std::ostream& warnings_;
};

} // namespace vapor
