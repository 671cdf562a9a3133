// The timeline editor's window and task, its keys, its files under
// "veloria/" and its sound preview.

#include "vapor/timeline_ui.h"
#include "vapor/editor_files.h"
#include "vapor/read_slot.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/core/command.h"
#include "brisk/gui/gui.h"
#include "brisk/gui/runner.h"
#include "brisk/player/controls.h"
#include "brisk/reflect/serialforms.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

namespace vapor {

namespace {

const brisk::RegisteredUI<Timeline_UI> editorTask("vapor.timeline", "Vapor's timeline editor.");

const char* const kFolder = "veloria/";

} // namespace

Timeline_UI::Timeline_UI(brisk::Universe::Entity* owner, const brisk::Ref<Timeline>& given) : GUILayout(owner) {
    brisk::Universe* universe = owner->universe;
    if (given) {
        timeline = given;
    } else {
        timeline = new Timeline;
        preview = new Preview(*universe, timeline);
    }
    canvas = new Canvas(universe->createAnonymousEntity(), this, timeline.get());
    xRuler = new Ruler(universe->createAnonymousEntity(), canvas, 0, false);
    yRuler = new Ruler(universe->createAnonymousEntity(), canvas, 1, true);
    corner = new Corner(universe->createAnonymousEntity());
    // Placed at once, so that the layout owns them from the start; the GUI
    // places them again when the window is added.
    resized();
    // The minus signs and underscores of the labels are strokes under a
    // pixel high, which a picture sampled once a pixel can miss.
    if (universe->console)
        universe->console->dispatch(brisk::Command("aa on"));
}

Timeline_UI::~Timeline_UI() {
    delete preview;
    preview = nullptr;
    timeline = nullptr;
}

void Timeline_UI::resized() {
    const float a = aspect;
    const float m = 56 * pixelSize();
    const float xs = std::max(0.5f, 1 - m);
    const float ys = std::min(-0.5f * a, m - a);
    add(canvas, brisk::Rectangle(brisk::Point(-1, ys), brisk::Point(xs, a)), brisk::View(nullptr), 0);
    add(xRuler, brisk::Rectangle(brisk::Point(-1, -a), brisk::Point(xs, ys)), brisk::View(nullptr), 0);
    add(yRuler, brisk::Rectangle(brisk::Point(xs, ys), brisk::Point(1, a)), brisk::View(nullptr), 0);
    add(corner, brisk::Rectangle(brisk::Point(xs, -a), brisk::Point(1, ys)), brisk::View(nullptr), 0);
}

// The region being renamed has no settled name yet: its loops are looked
// for once the renaming ends.
void Timeline_UI::update() {
    if (!preview)
        return;
    const bool renaming = canvas->mode == Canvas::Rename && canvas->target;
    preview->update(renaming ? &canvas->target->label : nullptr);
}

void Timeline_UI::focusUpdate(brisk::GUICursor&) {
    canvas->keys();
}

void Timeline_UI::focusLost(brisk::GUICursor&) {
    canvas->clearSelection();
}

void Timeline_UI::Canvas::keys() {
    const brisk::Keyboard& keyboard = *entity->universe->keyboard;

    if (mode == SavePrompt || mode == LoadPrompt) {
        if (keyboard.escape.get_pressed()) {
            mode = Idle;
            typedName.clear();
        } else if (keyboard.editLine(typedName)) {
            if (mode == SavePrompt)
                save();
            else
                load();
            mode = Idle;
        }
        return;
    }

    // A line ended while renaming settles the name, and the same frame's
    // Enter starts no new renaming.
    const bool settled = mode == Rename && rename();

    if (keyboard.control.get_held()) {
        if (keyboard.a.get_pressed() && mode != Rename) {
            clearSelection();
            for (auto& [region, entry] : cache) {
                if (!onAxes(*region))
                    continue;
                selection.insert(region);
                refreshRegion(*region);
            }
        }
        if (keyboard.s.get_pressed()) {
            mode = SavePrompt;
            typedName.clear();
        }
        if (keyboard.l.get_pressed()) {
            mode = LoadPrompt;
            typedName.clear();
        }
        return;
    }

    if (keyboard.del.get_pressed() && !selection.empty())
        deleteSelection();
    if (keyboard.escape.get_pressed()) {
        if (mode == Rename) {
            mode = Idle;
            refreshRegion(*target);
        } else if (!selection.empty()) {
            clearSelection();
        }
    }
    if (keyboard.enter.get_pressed() && !settled) {
        if (mode == Rename) {
            mode = Idle;
            refreshRegion(*target);
        } else if (selection.size() == 1) {
            mode = Rename;
            target = *selection.begin();
            refreshRegion(*target);
        }
    }
}

// The regions are keyed by label, so every typed character moves the region
// to a new key at once. True when the typed line ended, which ends the
// renaming.
bool Timeline_UI::Canvas::rename() {
    std::string label = target->label;
    const bool ended = entity->universe->keyboard->editLine(label);
    if (label != target->label)
        relabel(label);
    if (ended) {
        mode = Idle;
        refreshRegion(*target);
    }
    return ended;
}

void Timeline_UI::Canvas::relabel(const std::string& label) {
    Region renamed = *target;
    renamed.label = label;
    const bool selected = selection.erase(target) != 0;
    cache.erase(target);
    timeline->remove(*target);
    target = &timeline->add(renamed);
    if (selected)
        selection.insert(target);
    refreshRegion(*target);
    timeline->rebuildGroups();
}

// Renaming ends first: the region it names may be among those going.
void Timeline_UI::Canvas::deleteSelection() {
    if (mode == Rename)
        mode = Idle;
    target = nullptr;
    for (Region* region : selection) {
        cache.erase(region);
        timeline->remove(*region);
    }
    selection.clear();
    timeline->rebuildGroups();
}

// A name that would leave the folder, a file that cannot be written or
// read, or one that holds no timeline is refused with its reason, on
// screen and in the log; the regions stay as they were.
void Timeline_UI::Canvas::save() {
    const std::string shown = kFolder + typedName;
    editing::Outcome outcome;
    if (const std::string refusal = editing::nameRefusal(typedName); !refusal.empty())
        outcome.text = "Cannot save " + shown + ": " + refusal;
    else
        outcome = editing::save(file(shown), shown, [this](brisk::Serializer& out) {
            out << static_cast<const brisk::Reflected*>(timeline);
        });
    report(outcome);
}

// The regions read replace the editor's own in place, so the rulers and the
// preview, which hold the editor's timeline, follow the file too.
void Timeline_UI::Canvas::load() {
    mode = Idle;
    const std::string shown = kFolder + typedName;
    editing::Outcome outcome;
    if (const std::string refusal = editing::nameRefusal(typedName); !refusal.empty()) {
        outcome.text = "Cannot open " + shown + ": " + refusal;
        report(outcome);
        return;
    }
    const brisk::File source = file(shown);
    outcome = editing::open(source, shown, [&]() -> std::string {
        brisk::Deserializer in = source.read();
        if (!in.good())
            return "not a timeline file";
        ReadSlot read;
        in.readPointer(read.slot, Timeline::typeID);
        const Timeline* loaded = dynamic_cast<const Timeline*>(read.slot);
        if (read.slot && !loaded)
            brisk::pointerOfWrongType();
        if (!loaded)
            return "it holds no timeline; the file is unusable";

        clearSelection();
        cache.clear();
        target = nullptr;
        timeline->regions = loaded->regions;
        timeline->rebuildGroups();
        for (auto& [key, region] : timeline->regions)
            refreshRegion(region);
        return {};
    });
    report(outcome);
}

void Timeline_UI::Canvas::report(const editing::Outcome& outcome) {
    std::cout << "vapor.timeline: " << outcome.text << std::endl;
    const brisk::Clock* clock = entity->universe->clock;
    notice.show(outcome, clock ? clock->time() : 0);
}

Timeline_UI::Preview::Preview(const brisk::ModuleSet& modules, const brisk::Ref<Timeline>& timeline)
    : modules(modules), timeline(timeline), ticker(new Ticker), ramper(new Ramper), xAxis(new Normalized("X axis")),
      yAxis(new Normalized("Y axis")) {
    ticker->start = modules.clock ? modules.clock->time() : 0;
    timeline->setAxis(0, xAxis->jack());
    timeline->setAxis(1, yAxis->jack());
}

Timeline_UI::Preview::~Preview() {
    textures.clear();
}

void Timeline_UI::Preview::update(const std::string* unsettled) {
    const float now = modules.clock ? modules.clock->time() : 0;
    if (const brisk::Keyboard* keyboard = modules.keyboard) {
        if (keyboard->home.get_pressed())
            ticker->start = now;
        if (keyboard->left.get_held())
            ticker->start += 0.25f;
        if (keyboard->right.get_held())
            ticker->start -= 0.25f;

        float target = ramper->target;
        if (keyboard->shift.get_held())
            target = std::min(1.0f, target + (1 - target) * 0.0003f + 0.0001f);
        else
            target = std::max(0.0f, target * 0.9997f - 0.0001f);
        if (keyboard->up.get_held())
            target = std::min(1.0f, target + 0.01f);
        if (keyboard->down.get_held())
            target = std::max(0.0f, target - 0.01f);
        ramper->target = target;
    }
    const float elapsed = now - ticker->start;
    ticker->time = elapsed - std::trunc(elapsed / 3600) * 3600;
    ramper->level = ramper->level + (ramper->target - ramper->level) * 0.01f;

    // The outputs of a name still being typed get no new textures.
    std::set<const Wave*> unsettledOutputs;
    // Erased to nothing, a name is still being typed.
    if (const auto group = unsettled ? timeline->groups.find(*unsettled) : timeline->groups.end();
        group != timeline->groups.end()) {
        unsettledOutputs.insert(&group->second);
        for (const auto& [key, coord] : group->second.coords)
            unsettledOutputs.insert(&coord);
    }

    for (auto& [name, texture] : textures)
        texture->uses = 0;
    for (const auto& [name, wave] : timeline->outputs) {
        auto found = textures.find(name);
        if (found == textures.end()) {
            if (unsettledOutputs.count(wave) != 0)
                continue;
            const std::string path = kFolder + std::string("audio/") + name + ".ogg";
            const bool present = modules.storage && modules.storage->file(path).isFile();
            // A region name without its own loop is said once; its other
            // outputs' loops are optional.
            if (!present && timeline->groups.count(name) != 0 && missing.insert(name).second)
                std::cout << "vapor.timeline: no loop for " << name << " (" << path << ")" << std::endl;
            const brisk::Ref<Texture> made(new Texture(present ? modules.audio : nullptr, path, wave->jack()));
            found = textures.emplace(name, made).first;
        }
        ++found->second->uses;
    }
    for (auto texture = textures.begin(); texture != textures.end();) {
        if (texture->second->uses == 0) {
            texture = textures.erase(texture);
            continue;
        }
        texture->second->update();
        ++texture;
    }
}

Timeline_UI::Preview::Texture::Texture(brisk::Audio* audioModule, const std::string& path,
                                       const brisk::Ref<Jack>& output)
    : audio(audioModule), source(output) {
    if (!audio)
        return;
    const brisk::Ref<brisk::AudioStream> sound = brisk::Audio::stream(path, true);
    if (!sound || !audio)
        return;
    amp = new brisk::Amp(sound, 0);
    audio->pause(amp);
    std::cout << "TEXTURE ON" << std::endl;
}

Timeline_UI::Preview::Texture::~Texture() {
    if (!amp)
        return;
    amp->set_volume(0);
    audio->stop(amp);
}

void Timeline_UI::Preview::Texture::update() {
    if (!amp)
        return;
    const Scalar* const value = source ? source->scalar() : nullptr;
    const float w = value ? value->value() : 0;
    if (w == 0 && amp->get_volume() == 0)
        audio->pause(amp);
    else
        audio->play(amp);
    amp->set_volume(std::max(0.0f, 0.1f * w));
}

} // namespace vapor
