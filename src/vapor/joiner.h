#pragma once
// The kind "Joiner": pages export patches to it as "item", each with a
// numeric output "JOIN", and it sorts them into groups by that value. A
// group is an instance page of the first loaded file that states the range
// it holds through "GROUP.min" and "GROUP.max", and may state how long it
// lives through "GROUP.survive"; each item gets a joint, an instance page of
// the second loaded file that receives the item and its group's page. While
// dynamic, an item whose value leaves its group's range moves to a group
// that holds it. Main thread only.

#include "vapor/instancer.h"
#include "vapor/page.h"

#include <cstdint>
#include <list>

namespace vapor {

class Joiner : public Instancer {
public:
    struct Group {
        brisk::Ref<Page> page;
        // Null when the page has no "GROUP.survive".
        brisk::Ref<Jack> survive;
        brisk::Ref<Jack> min;
        brisk::Ref<Jack> max;
        // Joints that point here.
        int32_t members = 0;
        // Updates of the page so far.
        int32_t age = 0;
    };

    struct Joint {
        brisk::Ref<Page> page;
        // Groups stay where they are in their list until they go.
        Group* group;
        brisk::Ref<Patch::Weak> item;
        brisk::Ref<Jack> join;
        // Updates since the item arrived; a move keeps them.
        int32_t frames = 0;
    };

    static brisk::TypeID typeID;

    explicit Joiner(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    // The first file is the group page, the second the joint page; a third
    // is refused. A file that preprocesses to nothing leaves its source
    // empty for the next one to fill.
    bool load(const brisk::File& file) override;
    // Moves, drops the joints of items that are gone, updates the joints'
    // pages and then the groups', and drops the groups that are done.
    void update() override;

    // 0 in the middle of the group's range, 1 at either end, above 1 outside.
    float distance(const Group& group, float x) const;
    // The group that holds x nearest its middle, the later one of a tie; a
    // new group when none holds it.
    Group& findGroup(float x);
    Group& newGroup();
    brisk::Ref<Page> buildJoint(Patch* item, Group* group) const;
    void addItem(Patch* item);

    // In order of creation.
    std::list<Group> groups;
    // In order of arrival.
    std::list<Joint> joints;
    // The group page's source is the inherited one.
    Compiler::Source jointSource;
    bool dynamic = true;

protected:
    bool acceptSpecial(const std::string& name, Patch* patch) override;

private:
    void move(Joint& joint);
    void removeGroup(std::list<Group>::iterator group);
};

} // namespace vapor
