#pragma once
// A development module that shows one directory as a scrolling list with an
// icon per entry; the keys walk the tree and delete entries (Delete twice).
// The task "browser" runs it. Icons are figure files under
// "resource/browser"; a missing one is fatal at construction.

#include "brisk/core/module.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/view.h"
#include "brisk/storage/storage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brisk {

class Browser : public Module {
public:
    explicit Browser(const ModuleSet& modules);

    void refresh();
    void update() override;

    View view;
    std::map<std::string, Figure> iconByExtension;
    Figure backdrop;
    Figure folderOpenIcon;
    Figure folderIcon;
    Figure fileIcon;
    Figure unknownIcon;
    Figure upIcon;
    Figure bar;
    std::string label;
    File currentDir;
    File parentDir;
    std::vector<File> entries;
    std::vector<Figure> icons;
    // 0 is the ".." row, i is entries[i - 1].
    uint32_t selection = 0;
    uint32_t scroll = 0;
    bool deleteArmed = false;

private:
    void goTo(const File& directory);
    File root() const;
};

} // namespace brisk
