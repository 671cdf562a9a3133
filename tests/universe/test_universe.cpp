/*
 * Tests the entity-and-aspect Universe. Static initialisation registers a small tree of test
 * aspect classes with the reflection registry, and each test then drives the universe's update,
 * lock/unlock, domain walks, layers and serialisation. The tests check when aspects join their
 * domains, when destruction takes effect, and how reads hand aspects to entities. The fixture
 * links its ModuleSet and Universe in both directions and clears the shared log before each test.
 * Drawn visits and destructors append to that log, so the tests can assert order. The death tests
 * at the end match each misuse against its fatal message.
 */
#include "brisk/core/errors.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "brisk/reflect/serialforms.h"
#include "brisk/storage/storage.h"
#include "brisk/universe/universe.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

using brisk::Examine;
using brisk::Reflected;
using brisk::SerialBuffer;
using brisk::TypeID;
using brisk::Universe;
using brisk::registered::Saved;
using brisk::registered::Synced;
using Entity = Universe::Entity;
using Aspect = Universe::Aspect;
using Node = Universe::Domain_Node;

namespace test {

// Shared record of Drawn activity: a visit appends the aspect's name and a destructor appends "~"
// plus the name. Tests compare whole sequences against it, so anything logged before the step
// under test must be cleared first.
std::vector<std::string> log;

// Aspect whose visits and deletion are observable through log; onVisit lets a test run arbitrary
// code in the middle of a domain walk.
struct Drawn : Aspect {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    // Attached to an entity this way, the aspect waits with a null node until the universe next
    // registers it, as the first test shows.
    Drawn(Entity* e, std::string n) : Aspect(e), name(std::move(n)) {}
    // Used by makeDrawn when a reader creates the aspect; name stays empty, so such an aspect logs
    // just "~" when deleted.
    explicit Drawn(Universe* u) : Aspect(u) {}
    ~Drawn() override { log.push_back("~" + name); }
    void visit() {
        log.push_back(name);
        if (onVisit)
            onVisit();
    }
    std::string name;
    std::function<void()> onVisit;
};

// Subclass of Drawn, so its domain becomes a child of Drawn's domain and Drawn walks reach it.
struct Sprite : Drawn {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    using Drawn::Drawn;
};

// Aspect outside the Drawn tree, used where a second aspect class or a file lookup is needed.
struct Control : Aspect {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    explicit Control(Entity* e) : Aspect(e) {}
};

// An aspect class with two parents, which domains refuse.
struct Twin : Aspect {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    explicit Twin(Entity* e) : Aspect(e) {}
};

// Reflected class that is not an aspect but holds one aspect pointer, used for sync reads and for
// the non-aspect domain refusal.
struct Holder : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    Aspect* aspect = nullptr;
};

// Two shared references of a class no entity is: what they read is held
// only until the unit ends.
struct Shelf : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    brisk::Ref<Holder> first;
    brisk::Ref<Holder> second;
};

// All start as default IDs and are filled in by the registration lambda below before any test body
// runs.
TypeID Drawn::typeID, Sprite::typeID, Control::typeID, Twin::typeID, Holder::typeID, Shelf::typeID;

Reflected* makeDrawn(brisk::Deserializer* reader) {
    return new Drawn(reader->context()->universe);
}

// Each class is constructed, given its parents, has its ID stored, then is finished. Drawn is
// handled before Sprite and Control before Twin, so each parent's ID is already filled when a
// child names it.
const bool registered = [] {
    // Only Drawn gets a real factory; the others use cannotCreate, so Drawn is the only test
    // aspect a stream can construct.
    brisk::registered::Class<Drawn> drawn("test::Drawn", "", 1, &makeDrawn);
    drawn.addParent(&Aspect::typeID);
    Drawn::typeID = drawn.id();
    brisk::registered::finishClass(drawn.id());
    brisk::registered::Class<Sprite> sprite("test::Sprite", "", 1, &brisk::registered::Class<Sprite>::cannotCreate);
    sprite.addParent(&Drawn::typeID);
    Sprite::typeID = sprite.id();
    brisk::registered::finishClass(sprite.id());
    brisk::registered::Class<Control> control("test::Control", "", 1, &brisk::registered::Class<Control>::cannotCreate);
    control.addParent(&Aspect::typeID);
    Control::typeID = control.id();
    brisk::registered::finishClass(control.id());
    brisk::registered::Class<Twin> twin("test::Twin", "", 1, &brisk::registered::Class<Twin>::cannotCreate);
    // Registered with two parents, the shape that domain() refuses in the misuse cases.
    twin.addParent(&Aspect::typeID).addParent(&Control::typeID);
    Twin::typeID = twin.id();
    brisk::registered::finishClass(twin.id());
    // The aspect member is Saved and Synced, so both normal and synchronising buffers carry it.
    brisk::registered::Class<Holder> holder("test::UHolder", "", 1);
    holder.addMember(
        brisk::registered::MemberPresent<Holder, Aspect*>::create(&Holder::aspect, "aspect", "", Saved | Synced, 1));
    Holder::typeID = holder.id();
    brisk::registered::finishClass(holder.id());
    brisk::registered::Class<Shelf> shelf("test::Shelf", "", 1);
    // Both Ref members are Saved and Synced, so the stream built in the shared-aspect test fills
    // them through the normal reader.
    shelf
        .addMember(brisk::registered::MemberPresent<Shelf, brisk::Ref<Holder>>::create(&Shelf::first, "first", "",
                                                                                       Saved | Synced, 1))
        .addMember(brisk::registered::MemberPresent<Shelf, brisk::Ref<Holder>>::create(&Shelf::second, "second", "",
                                                                                       Saved | Synced, 1));
    Shelf::typeID = shelf.id();
    brisk::registered::finishClass(shelf.id());
    return true;
}();

} // namespace test

namespace {

class UniverseTest : public testing::Test {
protected:
    // Members are built in declaration order, so modules exists before the universe takes it; the
    // back-pointer is set afterwards so code reached through the module set can find this
    // universe.
    UniverseTest() : universe(modules) { modules.universe = &universe; }
    void SetUp() override { test::log.clear(); }

    // Wraps the Drawn domain in its typed view and visits every member, including those of child
    // domains such as Sprite's.
    void walk() { Universe::Domain<test::Drawn>(universe.domain(test::Drawn::typeID)).forEach(&test::Drawn::visit); }

    brisk::ModuleSet modules;
    Universe universe;
};

TEST_F(UniverseTest, NewAspectsJoinAtTheNextUpdateDrainOrWalk) {
    Entity* e = universe.createEntity("e");
    auto* a = new test::Drawn(e, "a");
    // Not registered yet: the aspect waits until an update, drain or walk.
    EXPECT_EQ(a->node, nullptr);
    EXPECT_TRUE(universe.domain(test::Drawn::typeID)->members.empty());
    universe.update();
    EXPECT_EQ(a->node, universe.domain(test::Drawn::typeID));

    // A waiting Sprite, registered by the walk below rather than by an update.
    new test::Sprite(e, "b");
    walk(); // a walk started while unlocked registers first
    EXPECT_EQ(test::log, (std::vector<std::string>{"a", "b"}));
}

TEST(UniverseFiles, AnAspectOpensFilesThroughItsUniversesStorage) {
    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    modules.storage = &storage;
    Universe universe(modules);
    test::Control control(universe.createEntity("editor"));
    // The path is passed through unchanged; the file need not exist.
    const brisk::File file = control.file("vapor/bass.fen");
    EXPECT_EQ(file.storage(), &storage);
    EXPECT_EQ(file.path(), "vapor/bass.fen");
    EXPECT_FALSE(file.exists());

    // A universe whose module set has no storage yields a null file.
    brisk::ModuleSet bare;
    Universe without(bare);
    test::Control lone(without.createEntity("lone"));
    EXPECT_TRUE(lone.file("vapor/bass.fen").isNull());
}

TEST_F(UniverseTest, ChangesInsideAWalkWaitForTheOutermostUnlock) {
    Entity* e = universe.createEntity("e");
    Entity* doomed = universe.createEntity("doomed");
    auto* a = new test::Drawn(e, "a");
    new test::Drawn(doomed, "d");
    auto* alone = new test::Drawn(e, "alone");
    universe.update();
    // Runs inside the walk while the universe is locked, so the new aspect, the entity destruction
    // and the aspect destruction are all deferred to the unlock.
    a->onVisit = [&] {
        new test::Drawn(e, "born");
        universe.destroyEntity(doomed);
        universe.destroyAspect(alone);
    };
    walk();
    // "born" was not visited; "d" was visited although its entity was doomed.
    std::vector<std::string> visited(test::log.begin(), test::log.begin() + 3);
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "alone", "d"}));
    // The drain: registration, then the aspect deleted on its own, then the entity.
    EXPECT_EQ(std::vector<std::string>(test::log.begin() + 3, test::log.end()),
              (std::vector<std::string>{"~alone", "~d"}));
    // The walk's lock is released, and the drain left only e with a and born, both registered.
    EXPECT_EQ(universe.lockCount(), 0u);
    EXPECT_EQ(universe.entities().size(), 1u);
    EXPECT_EQ(e->aspects.size(), 2u);
    for (Aspect* aspect : e->aspects)
        EXPECT_NE(aspect->node, nullptr);
}

TEST_F(UniverseTest, NestedLocksDrainOnlyAtTheOutermostUnlock) {
    Entity* e = universe.createEntity("e");
    auto* a = new test::Drawn(e, "a");
    universe.update();
    universe.lock();
    universe.lock();
    // Deferred: neither unlock below the outermost one drains.
    universe.destroyAspect(a);
    universe.unlock();
    EXPECT_TRUE(test::log.empty());
    universe.unlock();
    EXPECT_EQ(test::log, (std::vector<std::string>{"~a"}));
    // A null aspect is ignored both unlocked and locked, and so is a null entity while unlocked; a
    // locked destroyEntity(nullptr) is fatal, per the misuse cases.
    universe.destroyAspect(nullptr);
    universe.lock();
    universe.destroyAspect(nullptr);
    universe.unlock();
    universe.destroyEntity(nullptr);
}

TEST_F(UniverseTest, DestroyingAWaitingAspectRegistersItFirst) {
    Entity* e = universe.createEntity("e");
    auto* a = new test::Drawn(e, "a");
    // The aspect never reached its domain, yet destroying it deletes it at once and leaves the
    // domain empty.
    universe.destroyAspect(a);
    EXPECT_EQ(test::log, (std::vector<std::string>{"~a"}));
    EXPECT_TRUE(universe.domain(test::Drawn::typeID)->members.empty());
}

TEST_F(UniverseTest, DeletedAspectsLeaveEveryQueue) {
    // An entity deleted at once takes its waiting aspects with it: they must
    // never be registered afterwards.
    Entity* e = universe.createEntity("e");
    new test::Drawn(e, "gone");
    universe.destroyEntity(e);
    universe.update();
    EXPECT_TRUE(universe.domain(test::Drawn::typeID)->members.empty());

    // An aspect whose destructor deletes another aspect of the same batch.
    Entity* f = universe.createEntity("f");
    auto* first = new test::Drawn(f, "first");
    auto* second = new test::Drawn(f, "second");
    universe.update();
    // The lower address is made the killer, so the roles do not depend on which allocation came
    // first.
    test::Drawn* killer = first < second ? first : second;
    test::Drawn* victim = first < second ? second : first;
    killer->onVisit = [victim] { delete victim; };
    universe.lock();
    universe.destroyAspect(killer);
    universe.destroyAspect(victim);
    // Deletes the victim behind the universe's back while both are queued for destruction.
    killer->visit(); // deletes the victim directly, while it is queued
    // Clears the visit entries so that only destructors run by the unlock are counted.
    test::log.clear();
    universe.unlock();
    // Only the killer's destructor runs at the unlock; the victim, already gone, is not deleted
    // again.
    EXPECT_EQ(test::log.size(), 1u);
    EXPECT_TRUE(f->aspects.empty());
}

TEST_F(UniverseTest, DomainsFollowTheClassTree) {
    Node* root = universe.rootNode();
    // Domains are created on demand. Asking for Sprite also creates its ancestor Drawn under the
    // root, and a second request returns the same node.
    EXPECT_EQ(root->children.size(), 0u);
    Node* sprite = universe.domain(test::Sprite::typeID);
    Node* drawn = universe.domain(test::Drawn::typeID);
    EXPECT_EQ(sprite->parent, drawn);
    EXPECT_EQ(drawn->parent, root);
    EXPECT_EQ(root->children, (std::set<Node*>{drawn}));
    EXPECT_EQ(universe.domain(test::Sprite::typeID), sprite);

    Entity* e = universe.createEntity("e");
    new test::Sprite(e, "s");
    new test::Drawn(e, "d");
    // Control gets its own domain beside Drawn; the Drawn walk below does not reach it.
    new test::Control(e);
    universe.update();
    walk(); // the Drawn domain visits its own members before the Sprite child
    EXPECT_EQ(test::log, (std::vector<std::string>{"d", "s"}));
}

TEST_F(UniverseTest, SubLayersHangBelowTheirClassAndNumberAcrossUniverses) {
    const Universe::Layer layer = universe.createLayer(test::Drawn::typeID);
    brisk::ModuleSet otherModules;
    Universe other(otherModules);
    const Universe::Layer second = other.createLayer(test::Drawn::typeID);
    // Layer IDs are numbered across universes: the other universe's first layer takes the next ID.
    EXPECT_EQ(second.id, layer.id + 1);

    Entity* e = universe.createEntity("e");
    auto* inLayer = new test::Sprite(e, "layered");
    universe.registerAspect(inLayer, layer); // keeps its first layer: root
    EXPECT_EQ(universe.destLayer(inLayer).id, 0u);
    auto* layered = new test::Drawn(universe.createEntity("l"), "sub");
    // Takes the aspect off the waiting queue, so it can be registered again into the sub-layer.
    universe.forgetAspect(layered);
    universe.registerAspect(layered, layer);
    universe.update();
    EXPECT_EQ(layered->node->layer().id, layer.id);
    // In the sub-layer, the Sprite domain hangs below that layer's Drawn node.
    EXPECT_EQ(universe.findDomain(test::Sprite::typeID, layer)->parent, layered->node);
    walk(); // the root layer's walk reaches the sub-layer too
    std::sort(test::log.begin(), test::log.end());
    EXPECT_EQ(test::log, (std::vector<std::string>{"layered", "sub"}));
}

TEST_F(UniverseTest, ReflectionOfTheUniverseTypes) {
    // The exact text, separator lines included, comes from the Entity registration's descriptions.
    EXPECT_EQ(Entity::typeID.describe(), "----------------------------------------\nEntity\n"
                                         "A polymorphic object represented as a collection of Aspects.\n"
                                         "* name - The name of this entity, for convenience purposes.\n"
                                         "* aspects - All Aspects of this entity.\n"
                                         "----------------------------------------\n");
    Entity* e = universe.createEntity("thing");
    auto* a = new test::Drawn(e, "a");
    auto* b = new test::Drawn(e, "b");
    universe.update();
    Examine aspects = Examine(*e).member("aspects");
    EXPECT_EQ(aspects.size(), 2u);
    Examine first = aspects.first();
    // Set elements are examined as const pointers to the aspect's concrete type.
    EXPECT_TRUE(first.isConst());
    EXPECT_EQ(first.typeName(), "test::Drawn * const");
    // The set's first element is the lower of the two addresses.
    EXPECT_EQ(first.pointee().address(), std::min<void*>(a, b));
    std::vector<std::string> nodeMembers;
    Examine node(*universe.rootNode());
    // Names are gathered from firstMember on, for as long as moreMembers reports more.
    for (std::string n = node.firstMember(); node.moreMembers(); n = node.nextMember())
        nodeMembers.push_back(n);
    EXPECT_EQ(nodeMembers, (std::vector<std::string>{"parent", "children", "members"}));
}

TEST_F(UniverseTest, AnEntityReadFromAStreamOwnsItsAspects) {
    Entity* e = universe.createEntity("saved");
    new test::Drawn(e, "x");
    new test::Drawn(e, "y");
    SerialBuffer buffer(&modules, brisk::SerialNormal);
    // Written as a Reflected pointer, so the entity's aspects go into the stream too.
    buffer.write() << static_cast<const Reflected*>(e);

    const size_t before = universe.entities().size();
    Reflected* read = nullptr;
    buffer.read() >> read;
    // A normal read creates a new entity instead of reusing e.
    auto* copy = dynamic_cast<Entity*>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "saved");
    ASSERT_EQ(copy->aspects.size(), 2u);
    for (Aspect* aspect : copy->aspects)
        EXPECT_EQ(aspect->entity, copy);
    // The anonymous entities the aspects were made on are gone.
    EXPECT_EQ(universe.entities().size(), before + 1);
    universe.update();
    // The two original aspects plus the two read copies, all registered by the update.
    EXPECT_EQ(universe.domain(test::Drawn::typeID)->members.size(), 4u);
}

TEST_F(UniverseTest, SynchronisingReadsHandUniverseObjectsBack) {
    Entity* e = universe.createEntity("e");
    test::Holder holder;
    holder.aspect = new test::Drawn(e, "synced");
    universe.update();

    test::Holder empty;
    SerialBuffer message(&modules, brisk::SerialSync);
    // A synchronising message of a Holder whose aspect is null; reading it into holder replaces
    // the pointer, and the universe deletes the dropped aspect and detaches it from e.
    message.write().writeValue(empty);
    message.read().readValue(holder);
    EXPECT_EQ(holder.aspect, nullptr);
    EXPECT_EQ(test::log, (std::vector<std::string>{"~synced"}));
    EXPECT_TRUE(e->aspects.empty());
}

// A synchronising read that replaces an entity's aspects lets go of the old
// ones through the universe: deleted at once, or at the outermost unlock when
// a walk holds the universe, and never left behind naming the entity.
TEST_F(UniverseTest, SyncReadIntoAnEntityReleasesTheAspectsItDrops) {
    // Runs once unlocked and once under a lock held across the read, where the deletions must wait
    // for the unlock.
    for (const bool locked : {false, true}) {
        test::log.clear();
        Entity* source = universe.createEntity("source");
        // An empty name, so the copy made in target is told apart from old1 and old2 in the log.
        new test::Drawn(source, "");
        SerialBuffer message(&modules, brisk::SerialSync);
        message.write() << static_cast<const Reflected*>(source);

        Entity* target = universe.createEntity("target");
        new test::Drawn(target, "old1");
        new test::Drawn(target, "old2");
        universe.update();

        if (locked)
            universe.lock();
        Reflected* slot = target;
        message.read() >> slot;
        // A synchronising read updates the existing entity in place.
        ASSERT_EQ(slot, target);
        if (locked) {
            EXPECT_TRUE(test::log.empty());
            universe.unlock();
        }
        std::sort(test::log.begin(), test::log.end());
        // Sorted because the order in which the two old aspects are deleted is not asserted.
        EXPECT_EQ(test::log, (std::vector<std::string>{"~old1", "~old2"})) << locked;
        ASSERT_EQ(target->aspects.size(), 1u);
        EXPECT_EQ((*target->aspects.begin())->entity, target);
        universe.update();
        // The source's aspect plus the one read into target.
        EXPECT_EQ(universe.domain(test::Drawn::typeID)->members.size(), 2u);
        universe.destroyEntity(source);
        universe.destroyEntity(target);
        // Destroying both entities leaves the domain empty before the next round.
        EXPECT_TRUE(universe.domain(test::Drawn::typeID)->members.empty());
    }
}

// Two entities of one unit that list the same aspect: the first to read it
// keeps it, and the second leaves it out. Neither is destroyed by the other's
// read, although only the unit still refers to them.
TEST_F(UniverseTest, AnAspectListedByTwoEntitiesStaysWithTheFirst) {
    std::vector<uint8_t> bytes;
    // Appends value least significant byte first, e.g. put(0x0102, 2) pushes 0x02 then 0x01.
    auto put = [&bytes](uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // A record is a '+' byte followed by the index, the type's hash and its version, in 2, 8 and 4
    // bytes.
    auto record = [&](uint16_t index, TypeID type) {
        bytes.push_back('+');
        put(index, 2);
        put(type.hash(), 8);
        put(type.version(), 4);
    };
    record(1, test::Shelf::typeID);
    record(2, Entity::typeID); // first: an entity holding a new aspect
    put(0, 4);
    put(1, 4);
    record(3, test::Drawn::typeID);
    put(4, 2); // the Aspect part's type, at its first use
    put(Aspect::typeID.hash(), 8);
    put(1, 4);
    bytes.push_back('+'); // second: an entity naming the same aspect
    put(2, 2);
    put(0, 4);
    put(1, 4);
    bytes.push_back('-');
    put(3, 4);
    SerialBuffer buffer(&modules, brisk::SerialNormal);
    buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));

    const size_t before = universe.entities().size();
    Reflected* read = nullptr;
    buffer.read() >> read;
    // Holds the shelf for the rest of the test, and with it what it read.
    brisk::Ref<Reflected> shelf(read);
    ASSERT_NE(dynamic_cast<test::Shelf*>(read), nullptr);

    // Both entities stay in the universe, which owns them; the aspect's own
    // holding entity is gone.
    ASSERT_EQ(universe.entities().size(), before + 2);
    Entity* keeper = nullptr;
    Entity* other = nullptr;
    // The entity holding one aspect kept it; the one holding none left it out.
    for (Entity* entity : universe.entities()) {
        if (entity->aspects.size() == 1)
            keeper = entity;
        else if (entity->aspects.empty())
            other = entity;
    }
    ASSERT_NE(keeper, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ((*keeper->aspects.begin())->entity, keeper);
}

// With a fatal hook that throws (fuzz targets, tests), a read that fails
// part way through an entity's aspects leaves the entity as it was.
TEST_F(UniverseTest, AnInterruptedSyncReadLeavesTheEntityWhole) {
    struct Thrown {};
    Entity* source = universe.createEntity("source");
    new test::Drawn(source, "");
    new test::Drawn(source, "");
    SerialBuffer message(&modules, brisk::SerialSync);
    message.write() << static_cast<const Reflected*>(source);
    SerialBuffer cut(&modules, brisk::SerialSync);
    // Drops the final byte so the read fails part way through.
    cut.append(message.data(), message.size() - 1);

    Entity* target = universe.createEntity("target");
    new test::Drawn(target, "old1");
    new test::Drawn(target, "old2");
    universe.update();
    const std::set<Aspect*> before = target->aspects;

    // The hook turns the fatal stop into an exception that unwinds out of the read; it is reset to
    // the default right after.
    brisk::setFatalHook([](const std::string&, const char*, int) { throw Thrown{}; });
    Reflected* slot = target;
    EXPECT_THROW(cut.read() >> slot, Thrown);
    brisk::setFatalHook(nullptr);

    // The aspect set is unchanged, every aspect still names target, and nothing was deleted.
    EXPECT_EQ(target->aspects, before);
    for (Aspect* aspect : target->aspects)
        EXPECT_EQ(aspect->entity, target);
    EXPECT_TRUE(test::log.empty());
}

// A null in an entity's aspect set is dropped by the read, and an entity's
// destructor ends whatever its set holds. Run apart, with a time limit: the
// fault was an endless loop.
TEST(UniverseDeathTest, EntitiesWithNullAspectsReadAndGo) {
    // Runs run in a child process under EXPECT_EXIT. alarm(10) kills a child that hangs, and _Exit
    // returns run's code without running static destructors.
    const auto inChild = [](const std::function<int(brisk::ModuleSet&, Universe&)>& run) {
        EXPECT_EXIT(
            {
                alarm(10);
                brisk::ModuleSet modules;
                auto* universe = new Universe(modules);
                modules.universe = universe;
                const int code = run(modules, *universe);
                delete universe;
                std::_Exit(code);
            },
            testing::ExitedWithCode(0), "");
    };

    inChild([](brisk::ModuleSet& modules, Universe&) {
        const std::vector<uint8_t> bytes = {0x2B, 1, 0};
        SerialBuffer buffer(&modules, brisk::SerialNormal);
        buffer.append(bytes.data(), 3);
        // The hash is appended least significant byte first.
        const uint64_t hash = Entity::typeID.hash();
        for (int i = 0; i < 8; ++i) {
            const uint8_t byte = static_cast<uint8_t>(hash >> (8 * i));
            buffer.append(&byte, 1);
        }
        const std::vector<uint8_t> rest = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x30};
        buffer.append(rest.data(), static_cast<uint32_t>(rest.size()));
        Reflected* read = nullptr;
        buffer.read() >> read;
        auto* entity = dynamic_cast<Entity*>(read);
        // Exit code 0 only when an entity was read and its aspect set is empty.
        return entity && entity->aspects.empty() ? 0 : 2;
    });

    inChild([](brisk::ModuleSet&, Universe& universe) {
        test::log.clear();
        Entity* entity = universe.createEntity("holes");
        new test::Drawn(entity, "kept");
        // Puts a null straight into the set, bypassing the universe.
        entity->aspects.insert(nullptr);
        universe.destroyEntity(entity);
        // Destruction ends the real aspect and passes over the null.
        return test::log == std::vector<std::string>{"~kept"} ? 0 : 3;
    });
}

TEST(UniverseDeathTest, MisuseStopsWithItsMessage) {
    struct Case {
        std::function<void(Universe&)> run;
        std::string message;
    } cases[] = {
        {[](Universe& u) {
             u.lock();
             u.update();
         },
         "Lock/Unlock imbalance in Universe!"},
        {[](Universe& u) { u.unlock(); }, "Attempted to unlock unlocked Universe!"},
        {[](Universe& u) {
             u.lock();
             u.destroyEntity(nullptr);
         },
         "Entity to be destroyed not found!"},
        {[](Universe& u) { u.destLayer(nullptr); }, "Invalid destLayer call..."},
        {[](Universe& u) {
             u.findDomain(test::Drawn::typeID, Universe::Layer{&u, 999});
         },
         "Layer does not exist!"},
        {[](Universe& u) { u.findDomain(test::Control::typeID, u.createLayer(test::Drawn::typeID)); },
         "Type is out of Layer's scope..."},
        {[](Universe& u) { u.domain(test::Twin::typeID); }, "No multiple inheritance with Aspects, sorry."},
        {[](Universe& u) { u.domain(test::Holder::typeID); }, "Trying to create Domain for non-Aspect type!"},
        {[](Universe& u) {
             brisk::ModuleSet none;
             Universe other(none);
             // The root layer belongs to the other universe, not to u.
             u.createSubLayer(test::Drawn::typeID, other.rootLayer());
         },
         "Cannot create sub-layer of layer in another Universe!"},
        {[](Universe& u) { Universe::Domain<test::Drawn>(u.domain(test::Control::typeID)); },
         "Domain is not of the correct type!"},
        {[](Universe&) { Universe::Domain<test::Drawn>().forEach(&test::Drawn::visit); },
         "Cannot operate on null domain!"},
        {[](Universe& u) {
             // A default SerialBuffer has no module set, so reading cannot reach any universe.
             SerialBuffer buffer;
             buffer.write() << static_cast<const Reflected*>(u.rootNode());
             Reflected* slot = nullptr;
             buffer.read() >> slot;
         },
         "This type cannot be deserialized."},
        {[](Universe& u) {
             SerialBuffer buffer;
             buffer.write() << static_cast<const Reflected*>(u.createEntity("e"));
             Reflected* slot = nullptr;
             buffer.read() >> slot;
         },
         "Universe objects cannot be read without a universe."},
    };
    // Each case gets a fresh module set and universe, and expectFatal checks that running it stops
    // with exactly that message.
    for (const Case& c : cases) {
        testing_support::expectFatal(
            [&c] {
                brisk::ModuleSet modules;
                Universe universe(modules);
                modules.universe = &universe;
                c.run(universe);
            },
            c.message);
    }
}

} // namespace
