#pragma once
// The universe holds every entity, the aspects that give entities their
// behaviour, and the domains through which modules reach all aspects of one
// class. A lock count defers changes made while a module walks a domain; the
// last unlock drains them in a fixed order. Main thread only.

#include "brisk/core/module.h"
#include "brisk/reflect/reflect.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace brisk {

class File;

class Universe : public Module {
public:
    class Entity;
    class Aspect;
    class Domain_Node;
    template <class T> class Domain;

    struct Layer {
        Universe* universe = nullptr;
        uint32_t id = 0;
        bool operator<(const Layer& other) const { return id < other.id; }
    };

    explicit Universe(const ModuleSet& modules);
    ~Universe() override;
    Universe(const Universe&) = delete;
    Universe& operator=(const Universe&) = delete;

    void update() override;

    void lock();
    void unlock();

    Entity* createEntity(const std::string& name);
    Entity* createAnonymousEntity();
    void destroyEntity(Entity* entity);

    void registerAspect(Aspect* aspect);
    void registerAspect(Aspect* aspect, Layer layer);
    Layer destLayer(Aspect* aspect) const;
    void destroyAspect(Aspect* aspect);

    Domain_Node* findDomain(TypeID type, Layer layer);
    Domain_Node* domain(TypeID type) { return findDomain(type, rootLayer_); }
    Layer createSubLayer(TypeID type, Layer parent);
    Layer createLayer(TypeID type) { return createSubLayer(type, rootLayer_); }
    Layer rootLayer() const { return rootLayer_; }

    void addEntity(Entity* entity) { entities_.insert(entity); }
    void removeEntity(Entity* entity) { entities_.erase(entity); }

    const std::set<Entity*>& entities() const { return entities_; }
    uint32_t lockCount() const { return lockCount_; }
    Domain_Node* rootNode() const { return rootNode_; }

    // Drops every queued registration or deletion of an object that is going
    // away by another path, including a batch a running drain took already.
    void forgetAspect(Aspect* aspect);
    void forgetEntity(Entity* entity);

    // The anonymous entity an aspect made by a reader lives on until the
    // entity being read takes it over.
    Entity* createHolder();
    bool isHolder(Entity* entity) const { return holders_.count(entity) != 0; }

private:
    void registerNow(Aspect* aspect, Layer layer);
    void registerBatch();

    Layer rootLayer_;
    std::set<Entity*> entities_;
    std::map<Layer, std::map<TypeID, Domain_Node*>> domains_;
    Domain_Node* rootNode_ = nullptr;
    uint32_t lockCount_ = 0;
    std::set<Entity*> entityDeletions_;
    std::map<Aspect*, Layer> registrations_;
    std::set<Aspect*> aspectDeletions_;
    std::set<Entity*> holders_;

    // The batches a drain has taken and is working through.
    std::map<Aspect*, Layer> registering_;
    std::set<Aspect*> deletingAspects_;
    std::set<Entity*> deletingEntities_;
};

class Universe::Entity : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Entity(Universe* universe, const std::string& name);
    ~Entity() override;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    void addAspect(Aspect* aspect);
    void remove(Aspect* aspect);

    // An entity read from a stream takes over the aspects it read, each of
    // which was made on an anonymous entity of its own.
    void finishRead() override;

    std::set<Aspect*> aspects;
    Universe* universe;
    std::string name;
};

class Universe::Aspect : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    explicit Aspect(Entity* owner);
    // Made by a reader: on a new anonymous entity of the universe.
    explicit Aspect(Universe* universe);
    ~Aspect() override;
    Aspect(const Aspect&) = delete;
    Aspect& operator=(const Aspect&) = delete;

    // The storage module's handle for a storage path, reached through the
    // entity's universe; the null File when the program has no storage.
    // Defined by the storage library, which programs that open files link.
    File file(const std::string& path) const;

    Entity* entity;
    Domain_Node* node = nullptr;
};

class Universe::Domain_Node : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Domain_Node(Universe* universe, Domain_Node* parent, TypeID type, Layer layer);
    ~Domain_Node() override;
    Domain_Node(const Domain_Node&) = delete;
    Domain_Node& operator=(const Domain_Node&) = delete;

    TypeID domainType() const { return type_; }
    Layer layer() const { return layer_; }
    void remove(Aspect* aspect);
    void removeChild(Domain_Node* child);

    // Visits the members, then the children depth first, with the universe
    // locked; changes the callbacks make wait for the outermost unlock.
    template <class Fn> void forEach(Fn&& fn);

    Universe* universe;
    Domain_Node* parent;
    std::set<Aspect*> members;
    std::set<Domain_Node*> children;

private:
    template <class Fn> void visit(Fn& fn);

    TypeID type_;
    Layer layer_;
};

template <class Fn> void Universe::Domain_Node::forEach(Fn&& fn) {
    universe->lock();
    universe->unlock();
    universe->lock();
    visit(fn);
    universe->unlock();
}

template <class Fn> void Universe::Domain_Node::visit(Fn& fn) {
    for (Aspect* aspect : members)
        fn(aspect);
    for (Domain_Node* child : children)
        child->visit(fn);
}

[[noreturn]] void wrongDomainType();
[[noreturn]] void nullDomain();

template <class T> class Universe::Domain {
public:
    Domain() = default;
    explicit Domain(Domain_Node* node) : node_(node) {
        if (!node || !node->domainType().isA(T::typeID))
            wrongDomainType();
    }

    void forEach(void (T::*fn)()) {
        if (!node_)
            nullDomain();
        node_->forEach([fn](Aspect* aspect) { (static_cast<T*>(aspect)->*fn)(); });
    }

    Domain_Node* node() const { return node_; }

private:
    Domain_Node* node_ = nullptr;
};

} // namespace brisk
