// The serial reader fed arbitrary bytes, in every way a read starts: objects
// at the top level, shared reads, reads into existing objects, synchronising
// reads, a file through FileInput and the decrypting stream; over the
// engine's registered types and the fuzz types. Whatever was read is written
// back, so that every pointer it holds is followed.
//
// An input is one byte choosing the entry, one byte choosing the object an
// entry reads into, then the stream.

#include "serial_seeds.h"
#include "serial_types.h"
#include "support/fuzz_support.h"

#include "brisk/cipher/symmetric.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/perspective.h"
#include "brisk/player/controls.h"
#include "brisk/reflect/serialforms.h"
#include "imp-boost/file_stream.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

using brisk::Deserializer;
using brisk::Ref;
using brisk::Reflected;
using brisk::SerialBuffer;
using brisk::Universe;
using fuzzing::Entry;

namespace {

// Reads per input at most: enough to chain units, few enough to stay quick.
constexpr int kReads = 32;

// One input's world: a universe to read entities and aspects into, the
// objects the target made to read into, and what the reads handed out.
class Session {
public:
    Session() : universe_(new Universe(modules)) { modules.universe = universe_.get(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // An object read or made here that neither the universe nor the fuzz
    // types' tracking will end; kept while it is certainly alive.
    void own(Reflected* object) {
        if (object && !fuzzing::inUniverse(object) && !dynamic_cast<fuzzing::Tracked*>(object))
            owned_.insert(object);
    }

    void hold(const Ref<Reflected>& object) { held_.push_back(object); }

    // Follows every pointer of what was read by writing it out again.
    void touch(const Reflected* object, int32_t mode) {
        SerialBuffer scratch(&modules, mode);
        scratch.write() << object;
    }
    void touchValue(const Reflected& object, int32_t mode) {
        SerialBuffer scratch(&modules, mode);
        scratch.write().writeValue(object);
    }

    void end() {
        held_.clear();
        for (Reflected* object : owned_) {
            // Something else holds it: a reference the reader made, which
            // goes with its holder below.
            if (object->refCount() == 0)
                delete object;
        }
        owned_.clear();
        if (!fuzzing::endObjects()) {
            // An object no input object holds is still referenced: a cycle.
            std::abort();
        }
        universe_.reset();
    }

    brisk::ModuleSet modules;

private:
    std::unique_ptr<Universe> universe_;
    std::set<Reflected*> owned_;
    std::vector<Ref<Reflected>> held_;
};

// Objects to read into: the fuzz types, the engine's values, an entity.
Reflected* makeTarget(uint8_t pick, Session& session) {
    using namespace brisk;
    const std::function<Reflected*()> makers[] = {
        [] { return fuzzing::Tracked::make<fuzzing::Leaf>(); },
        [] { return fuzzing::Tracked::make<fuzzing::Twig>(); },
        [] { return fuzzing::Tracked::make<fuzzing::Node>(); },
        [] { return new Point(1, 2); },
        [] { return new Angle(Degrees(30)); },
        [] { return new Scale(2); },
        [] { return new Transform(Point(1, 2), Degrees(45), Scale(0.5f)); },
        [] { return new Rectangle(Point(0, 0), Point(1, 1)); },
        [] { return new Line(Point(0, 0), Point(1, 1)); },
        [] { return new Color(0.5f, 0.25f, 1); },
        [] { return new Normal(); },
        [] { return new Material(Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1), Mat_Opaque); },
        [] { return new Perspective(); },
        [] { return new ProxyButton(); },
    };
    Reflected* target = makers[pick % std::size(makers)]();
    session.own(target);
    return target;
}

// An existing graph for synchronising reads to update: a node with pointers,
// containers and a shared leaf, and an entity with two aspects.
struct World {
    fuzzing::Node* root;
    Universe::Entity* entity;
    Ref<fuzzing::Leaf> leaf;
};

World makeWorld(Session& session) {
    using fuzzing::Node;
    using fuzzing::Tracked;
    World world;
    world.leaf = Tracked::make<fuzzing::Leaf>();
    world.root = Tracked::make<Node>();
    Node* second = Tracked::make<Node>();
    Node* third = Tracked::make<Node>();
    world.root->next = second;
    world.root->peer = third;
    world.root->children = {second, third};
    world.root->chain = {third};
    world.root->group = {second};
    world.root->named = {{"third", third}};
    world.root->leaf = world.leaf;
    world.root->leaves = {world.leaf, Tracked::make<fuzzing::Leaf>()};
    second->next = world.root;

    world.entity = session.modules.universe->createEntity("target");
    new fuzzing::Part(world.entity);
    new fuzzing::Part(world.entity);
    session.modules.universe->update();
    return world;
}

void readObjects(Session& session, Deserializer in, Reflected* start = nullptr) {
    Reflected* slot = start;
    for (int i = 0; i < kReads && in.good(); ++i) {
        try {
            in >> slot;
        } catch (const fuzzing::FatalInput&) {
            // The object is the slot's from the moment it is made.
            session.own(slot);
            throw;
        }
        session.own(slot);
        session.touch(slot, in.mode());
    }
}

// The file the file entry reads, one per process, removed at its end.
class TemporaryFile {
public:
    TemporaryFile() : path_((std::filesystem::temp_directory_path() / "brisk-fuzz-XXXXXX").string()) {
        const int fd = mkstemp(path_.data());
        if (fd < 0)
            std::abort();
        close(fd);
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string temporaryFile() {
    static const TemporaryFile file;
    return file.path();
}

void run(Entry entry, uint8_t pick, const std::string& stream, Session& session) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    const auto size = static_cast<uint32_t>(stream.size());
    const int32_t mode = fuzzing::synchronising(entry) ? brisk::SerialSync : brisk::SerialNormal;
    SerialBuffer buffer(&session.modules, mode);
    buffer.append(bytes, size);

    switch (entry) {
    case Entry::Objects:
        readObjects(session, buffer.read());
        break;
    case Entry::Shared: {
        Deserializer in = buffer.read();
        for (int i = 0; i < kReads && in.good(); ++i) {
            Ref<Reflected> ref;
            session.hold(ref);
            in.readShared(ref);
            session.hold(ref);
            session.touch(ref.get(), mode);
        }
        break;
    }
    case Entry::Values: {
        Reflected* target = makeTarget(pick, session);
        Deserializer in = buffer.read();
        for (int i = 0; i < kReads && in.good(); ++i) {
            in.readValue(*target);
            session.touchValue(*target, mode);
        }
        break;
    }
    case Entry::SyncObjects: {
        World world = makeWorld(session);
        Reflected* const starts[] = {world.root, world.entity, world.leaf.get(), nullptr,
                                     makeTarget(pick / 4, session)};
        readObjects(session, buffer.read(), starts[pick % std::size(starts)]);
        break;
    }
    case Entry::SyncValues: {
        World world = makeWorld(session);
        Reflected* const targets[] = {world.root, world.entity, world.leaf.get()};
        Reflected* target = targets[pick % std::size(targets)];
        Deserializer in = buffer.read();
        for (int i = 0; i < kReads && in.good(); ++i) {
            in.readValue(*target);
            session.touchValue(*target, mode);
        }
        break;
    }
    case Entry::SyncShared: {
        World world = makeWorld(session);
        Deserializer in = buffer.read();
        for (int i = 0; i < kReads && in.good(); ++i) {
            brisk::serialRead(in, world.leaf);
            session.touch(world.leaf.get(), mode);
        }
        break;
    }
    case Entry::File: {
        const std::string path = temporaryFile();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << stream;
        readObjects(session, Deserializer(&session.modules, new brisk::FileInput(path), brisk::SerialNormal));
        break;
    }
    case Entry::Encrypted: {
        const brisk::SymmetricKey key(fuzzing::seedKey());
        Deserializer in = key.decrypt(buffer.read());
        brisk::skipPadding(in);
        readObjects(session, in);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    const std::string seeds = fuzzing::seedDirectory();
    if (!seeds.empty()) {
        try {
            fuzzing::writeSerialSeeds(seeds);
        } catch (const fuzzing::FatalInput& error) {
            std::fprintf(stderr, "seeds: %s\n", error.message.c_str());
            std::exit(1);
        }
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    const auto entry = static_cast<Entry>(input.byte() % fuzzing::kEntries);
    const uint8_t pick = input.byte();
    Session session;
    try {
        run(entry, pick, input.rest(), session);
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error: the input ends there, as the game would.
    }
    session.end();
    return 0;
}
