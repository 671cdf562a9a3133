/*
 * Implements Joiner. The first two loaded files become the group and joint sources. Each exported
 * "item" joins the group whose range holds its JOIN value nearest the middle, or a newly built
 * one, and gets a joint page. Each update moves items when dynamic, drops joints whose item is
 * gone, updates joint pages and then group pages, and removes finished groups together with their
 * joints.
 */
#include "vapor/joiner.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/registry.h"

#include <cmath>
#include <iostream>
#include <iterator>

namespace vapor {

brisk::TypeID Joiner::typeID;

namespace {

const bool joinerRegistered = [] {
    brisk::registered::Class<Joiner> c("vapor::Joiner", "Creates persistent groups in response to exports.", 1);
    c.addMember(brisk::registered::member(&Joiner::dynamic, "dynamic", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Joiner> joinerKind("Joiner");

// The file and line that Instancer's fatal errors report are those of this definition.
const Instancer::Texts texts{"No Group source given to Joiner patch...", "Joiner page refused to import symbol ",
                             "Joiner page failed to build: ", __FILE__, __LINE__};

const char* const kNoJointSource = "No Joint source given to Joiner patch...";

} // namespace

Joiner::Joiner(Environment* environment) : Instancer(environment, texts) {}

bool Joiner::load(const brisk::File& file) {
    if (isEmpty(source)) {
        source = preprocessed(file);
        return !isEmpty(source);
    }
    if (isEmpty(jointSource)) {
        jointSource = preprocessed(file);
        return !isEmpty(jointSource);
    }
    return false;
}

bool Joiner::acceptSpecial(const std::string& name, Patch* patch) {
    if (name != "item")
        return false;
    addItem(patch);
    return true;
}

float Joiner::distance(const Group& group, float x) const {
    const Scalar* const min = group.min->scalar();
    const Scalar* const max = group.max->scalar();
    if (!min || !max)
        fatal("Joiner group's min/max values stopped working!");
    const double low = min->value();
    const double high = max->value();
    // Maps the range onto [0, 1] and takes twice the distance from its middle: for min 0 and max
    // 10, x 5 gives 0, x 10 gives 1 and x 15 gives 2. When min equals max the quotient is infinite
    // or NaN, which no test against 1 accepts.
    return static_cast<float>(2 * std::fabs((x - low) / (high - low) - 0.5));
}

Joiner::Group& Joiner::findGroup(float x) {
    // Starting at 1 admits only groups that hold x, ends included; <= lets each later group at an
    // equal distance take over.
    float best = 1;
    Group* chosen = nullptr;
    for (Group& group : groups) {
        const float d = distance(group, x);
        if (d <= best) {
            chosen = &group;
            best = d;
        }
    }
    return chosen ? *chosen : newGroup();
}

Joiner::Group& Joiner::newGroup() {
    const brisk::Ref<Page> page = buildPage(source, {});
    const brisk::Ref<Jack> min = page->output("GROUP.min");
    const brisk::Ref<Jack> max = page->output("GROUP.max");
    if (!min || !min->scalar() || !max || !max->scalar())
        fatal("Joiner's group page must output these scalars:\nGROUP.min and GROUP.max");
    // A list keeps each group at one address while others come and go, which the joints' group
    // pointers need.
    return groups.emplace_back(Group{page, page->output("GROUP.survive"), min, max});
}

brisk::Ref<Page> Joiner::buildJoint(Patch* item, Group* group) const {
    if (!item || !group)
        fatal("Joint build failed!  Invalid item?");
    return buildPage(jointSource, {{"item", item}, {"group", group->page.get()}}, kNoJointSource);
}

void Joiner::addItem(Patch* item) {
    if (isEmpty(jointSource))
        fatal(kNoJointSource);
    // Held weakly, so a destroyed item is seen as gone and its joint is dropped in the next
    // update.
    const brisk::Ref<Patch::Weak> handle = item->weak();
    const brisk::Ref<Jack> join = item->output("JOIN");
    if (!join)
        fatal("Patch exported to Joiner lacks JOIN output.");
    const Scalar* const value = join->scalar();
    if (!value)
        fatal("Patch given to Joiner has non-scalar JOIN");

    Group& group = findGroup(value->value());
    ++group.members;
    const brisk::Ref<Page> page = buildJoint(item, &group);
    joints.push_back(Joint{page, &group, handle, join});
}

void Joiner::update() {
    if (dynamic) {
        // Moves come before the page updates, so a joint that changes group this frame is updated
        // through its new page.
        for (Joint& joint : joints)
            move(joint);
    }

    for (auto joint = joints.begin(); joint != joints.end();) {
        if (joint->item->patch) {
            ++joint;
            continue;
        }
        --joint->group->members;
        joint = joints.erase(joint);
    }

    for (Joint& joint : joints) {
        joint.page->update();
        ++joint.frames;
    }
    for (Group& group : groups) {
        group.page->update();
        ++group.age;
    }

    for (auto group = groups.begin(); group != groups.end();) {
        const Scalar* const survive = group->survive ? group->survive->scalar() : nullptr;
        // A group with a scalar GROUP.survive ends when it reads exactly 0, members or not; one
        // without it ends when no joint points at it.
        const bool done = survive ? survive->value() == 0 : group->members == 0;
        // Taken before removal, because erasing the group invalidates its iterator.
        const auto next = std::next(group);
        if (done)
            removeGroup(group);
        group = next;
    }
}

// A joint whose item is gone stays where it is: this update drops it, and
// there is no item left to build a new joint page for.
void Joiner::move(Joint& joint) {
    const Scalar* const join = joint.join->scalar();
    if (!join || !joint.item->patch)
        return;
    const float x = join->value();
    if (distance(*joint.group, x) <= 1)
        return;

    // A joint not yet updated was just placed in this group, whose range held its value at that
    // time.
    if (joint.frames == 0) {
        std::cout << "Warning: group does not contain an item which was just added to it!\n"
                  << "  Group age: " << joint.group->age << " (frames)\n"
                  << "  Group range: [" << joint.group->min->scalar()->value() << ", "
                  << joint.group->max->scalar()->value() << "]\n"
                  << "  Item value: " << x << std::endl;
    }
    Group& found = findGroup(x);
    if (&found == joint.group)
        return;
    --joint.group->members;
    joint.group = &found;
    // The assignment releases the old joint page; frames carries over.
    joint.page = buildJoint(joint.item->patch, &found);
    ++found.members;
}

void Joiner::removeGroup(std::list<Group>::iterator group) {
    // Its joints go first, compared against the group's address while the group still exists.
    joints.remove_if([&](const Joint& joint) { return joint.group == &*group; });
    groups.erase(group);
}

} // namespace vapor
