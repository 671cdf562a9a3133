/*
 * Implements the universe: entities own their aspects, and each aspect is filed by type and layer
 * into a domain node, which is created on demand along the type's single-parent chain.
 * Registrations are queued until update or a drain applies them. While the lock count is above
 * zero, deletions are queued too, and the last unlock runs them. The registration block below lets
 * a stream create entities and aspects, and hands their release back to the universe.
 */
#include "brisk/universe/universe.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "brisk/reflect/serialbuffer.h"

#include <vector>

namespace brisk {

TypeID Universe::Entity::typeID;
TypeID Universe::Aspect::typeID;
TypeID Universe::Domain_Node::typeID;

namespace {

// Sub-layer ids are unique across every universe of the process.
uint32_t nextSubLayer = 1;

// A stream read without a universe that names one of its objects is a reader
// failure: soft where the stream came from a peer.
Universe* contextUniverse(Deserializer* reader) {
    if (!reader || !reader->context() || !reader->context()->universe)
        readFailure("Universe objects cannot be read without a universe.");
    return reader->context()->universe;
}

Reflected* createEntity(Deserializer* reader) {
    return new Universe::Entity(contextUniverse(reader), "");
}

Reflected* createAspect(Deserializer* reader) {
    // Each aspect a stream creates sits on a holder entity of its own until finishRead of the
    // entity that lists it moves it over.
    return new Universe::Aspect(contextUniverse(reader));
}

// A synchronising read lets go of universe objects through the universe,
// which defers the deletion while a walk holds it.
void releaseAspect(Reflected* object) {
    auto* aspect = static_cast<Universe::Aspect*>(object);
    // A read that replaced its entity's aspects has taken it out of the set;
    // back in, it leaves the way every aspect does, at once or at the
    // outermost unlock.
    aspect->entity->aspects.insert(aspect);
    aspect->entity->universe->destroyAspect(aspect);
}

void releaseEntity(Reflected* object) {
    auto* entity = static_cast<Universe::Entity*>(object);
    entity->universe->destroyEntity(entity);
}

// Runs once, when this file's statics are initialised. Domain nodes get cannotCreate, so a stream
// cannot make a node; nodes come only from findDomain and createSubLayer.
const bool registered = [] {
    using Entity = Universe::Entity;
    using Aspect = Universe::Aspect;
    using Node = Universe::Domain_Node;
    using registered::enter;
    using registered::member;

    registered::Class<Entity> entity("Entity", "A polymorphic object represented as a collection of Aspects.", 1,
                                     &createEntity);
    entity.addMember(member(&Entity::name, "name", "The name of this entity, for convenience purposes."))
        .addMember(member(&Entity::aspects, "aspects", "All Aspects of this entity."));
    enter(entity);

    registered::Class<Aspect> aspect(
        "Aspect", "A single facet of a polymorphic Entity, which functions in some Domain.", 1, &createAspect);
    enter(aspect);

    registered::Class<Node> node("Universe::Domain_Node",
                                 "Allows event dispatching to Aspects of a specific Type and Layer.", 1,
                                 &registered::Class<Node>::cannotCreate);
    node.addMember(member(&Node::parent, "parent", "The Parent Domain of this Domain, if any."))
        .addMember(member(&Node::children, "children", "The child Domains of this Domain."))
        .addMember(member(&Node::members, "members", "All the Aspects directly in this Domain."));
    enter(node);

    registerSyncRelease(&Aspect::typeID, &releaseAspect);
    registerSyncRelease(&Entity::typeID, &releaseEntity);
    return true;
}();

} // namespace

void wrongDomainType() {
    BRISK_FATAL("Domain is not of the correct type!");
}

void nullDomain() {
    BRISK_FATAL("Cannot operate on null domain!");
}

Universe::Universe(const ModuleSet& modules) : Module(modules) {
    // The root layer is id 0 and sub-layers count from 1, so none collides with it. Its Aspect
    // node is the one domain findDomain never creates, and every later node ends up beneath it.
    rootLayer_ = Layer{this, 0};
    rootNode_ = new Domain_Node(this, nullptr, Aspect::typeID, rootLayer_);
    domains_[rootLayer_][Aspect::typeID] = rootNode_;
}

Universe::~Universe() {
    // Each entity's destructor deletes its aspects and erases itself from entities_, so the set
    // shrinks by one each turn. Deleting the root node then frees every domain, since sub-layer
    // nodes also hang below it.
    while (!entities_.empty())
        delete *entities_.begin();
    delete rootNode_;
}

void Universe::lock() {
    if (++lockCount_ == 0)
        BRISK_FATAL("Lock overflow in Universe!");
}

void Universe::unlock() {
    if (lockCount_ == 0)
        BRISK_FATAL("Attempted to unlock unlocked Universe!");
    if (--lockCount_ > 0)
        return;

    // Stay locked while draining, so whatever the drain causes is queued.
    lockCount_ = 1;
    // Each pass handles one queue and starts again from the top, so registrations queued by a
    // destructor are applied before further deletions. The loop ends only when all three queues
    // are empty in the same pass.
    for (;;) {
        if (!registrations_.empty()) {
            registerBatch();
        } else if (!aspectDeletions_.empty()) {
            // Taken one at a time: a destructor may delete other aspects of
            // the batch, which then leave it themselves.
            deletingAspects_.swap(aspectDeletions_);
            while (!deletingAspects_.empty()) {
                Aspect* aspect = *deletingAspects_.begin();
                deletingAspects_.erase(deletingAspects_.begin());
                delete aspect;
            }
        } else if (!entityDeletions_.empty()) {
            // Deleting an entity also deletes its aspects; they leave the aspect queues through
            // forgetAspect instead of being deleted twice.
            deletingEntities_.swap(entityDeletions_);
            while (!deletingEntities_.empty()) {
                Entity* entity = *deletingEntities_.begin();
                deletingEntities_.erase(deletingEntities_.begin());
                delete entity;
            }
        } else {
            break;
        }
    }
    // Any lock or unlock left unmatched by the drained destructors shows here as a count other
    // than 1.
    if (lockCount_ != 1)
        BRISK_FATAL("Universe: Lock imbalance during cleanup.");
    lockCount_ = 0;
}

void Universe::registerBatch() {
    // Taking the whole map sends registrations queued during the batch to registrations_ for the
    // next pass, while forgetAspect can still drop a taken entry whose aspect goes away first.
    registering_.swap(registrations_);
    while (!registering_.empty()) {
        auto first = registering_.begin();
        Aspect* aspect = first->first;
        const Layer layer = first->second;
        registering_.erase(first);
        registerNow(aspect, layer);
    }
}

void Universe::registerNow(Aspect* aspect, Layer layer) {
    Domain_Node* node = findDomain(aspect->type(), layer);
    aspect->node = node;
    node->members.insert(aspect);
}

void Universe::update() {
    if (lockCount_ != 0)
        BRISK_FATAL("Lock/Unlock imbalance in Universe!");
    registerBatch();
}

Universe::Entity* Universe::createEntity(const std::string& name) {
    return new Entity(this, name);
}

Universe::Entity* Universe::createAnonymousEntity() {
    return new Entity(this, "");
}

void Universe::destroyEntity(Entity* entity) {
    // Unlocked, the entity goes at once. Locked, it is queued, and because the queue is a set,
    // destroying it twice before the drain still deletes it once.
    if (lockCount_ == 0) {
        delete entity;
        return;
    }
    if (!entities_.count(entity))
        BRISK_FATAL("Entity to be destroyed not found!");
    entityDeletions_.insert(entity);
}

void Universe::registerAspect(Aspect* aspect) {
    registerAspect(aspect, rootLayer_);
}

void Universe::registerAspect(Aspect* aspect, Layer layer) {
    registrations_.emplace(aspect, layer);
}

Universe::Layer Universe::destLayer(Aspect* aspect) const {
    auto found = registrations_.find(aspect);
    if (found == registrations_.end())
        BRISK_FATAL("Invalid destLayer call...");
    return found->second;
}

void Universe::destroyAspect(Aspect* aspect) {
    if (lockCount_ != 0) {
        if (aspect)
            aspectDeletions_.insert(aspect);
        return;
    }
    // Setting the count to 1 and unlocking runs the drain, so every queued registration is applied
    // before this aspect is deleted; a null aspect then makes the delete do nothing.
    lockCount_ = 1;
    unlock();
    delete aspect;
}

void Universe::forgetAspect(Aspect* aspect) {
    registrations_.erase(aspect);
    registering_.erase(aspect);
    aspectDeletions_.erase(aspect);
    deletingAspects_.erase(aspect);
}

void Universe::forgetEntity(Entity* entity) {
    entityDeletions_.erase(entity);
    deletingEntities_.erase(entity);
    // A holder that goes away stops being one, so isHolder cannot match a later entity made at the
    // same address.
    holders_.erase(entity);
}

Universe::Entity* Universe::createHolder() {
    Entity* holder = createAnonymousEntity();
    holders_.insert(holder);
    return holder;
}

Universe::Domain_Node* Universe::findDomain(TypeID type, Layer layer) {
    auto table = domains_.find(layer);
    if (table == domains_.end())
        BRISK_FATAL("Layer does not exist!");
    auto found = table->second.find(type);
    if (found != table->second.end())
        return found->second;

    // Climbing reached the base Aspect type with no node. That node always exists in the root
    // layer, so in a sub-layer this means the type does not derive from the layer's type.
    if (type == Aspect::typeID) {
        if (layer.id == rootLayer_.id)
            BRISK_FATAL("Aspect's domain doesn't exist?!");
        BRISK_FATAL("Type is out of Layer's scope...");
    }
    const auto& parents = type.parents();
    if (parents.size() > 1)
        BRISK_FATAL("No multiple inheritance with Aspects, sorry.");
    if (parents.empty())
        BRISK_FATAL("Trying to create Domain for non-Aspect type!");

    // The recursion climbs the parent chain to the nearest existing node and creates the missing
    // ones on the way back down. For a sub-layer made for B, asking for D, derived from C, derived
    // from B, creates C under B and then D under C.
    Domain_Node* parent = findDomain(*parents.front(), layer);
    auto* node = new Domain_Node(this, parent, type, layer);
    domains_[layer][type] = node;
    return node;
}

Universe::Layer Universe::createSubLayer(TypeID type, Layer parent) {
    if (parent.universe != this)
        BRISK_FATAL("Cannot create sub-layer of layer in another Universe!");
    const Layer layer{this, nextSubLayer++};
    domains_[layer];
    // The layer's first node is a child of the type's node in the parent layer, made there if
    // needed, so the whole tree still hangs from the root node.
    auto* node = new Domain_Node(this, findDomain(type, parent), type, layer);
    domains_[layer][type] = node;
    return layer;
}

Universe::Entity::Entity(Universe* owner, const std::string& entityName) : universe(owner), name(entityName) {
    universe->addEntity(this);
}

Universe::Entity::~Entity() {
    // Each turn takes one entry out: an aspect of this entity's own leaves
    // the set in its destructor; anything else (a null, an aspect that names
    // another entity, left by an interrupted read) is only dropped.
    while (!aspects.empty()) {
        Aspect* aspect = *aspects.begin();
        if (aspect && aspect->entity == this)
            delete aspect;
        else
            aspects.erase(aspects.begin());
    }
    // With its aspects gone, the entity leaves entities_ and every queue, so a queued deletion
    // never runs on freed memory.
    universe->removeEntity(this);
    universe->forgetEntity(this);
}

void Universe::Entity::addAspect(Aspect* aspect) {
    // The aspect is queued at the root layer and reaches a domain only at the next update or
    // drain.
    aspects.insert(aspect);
    universe->registerAspect(aspect);
}

void Universe::Entity::remove(Aspect* aspect) {
    // Called from the aspect's destructor, so the aspect must still be in the set; releaseAspect
    // puts it back for that reason.
    if (!aspects.erase(aspect))
        BRISK_FATAL("Remove: Aspect not found in Entity!");
}

void Universe::Entity::finishRead() {
    // An aspect set holds aspects; a null record stands for none.
    aspects.erase(nullptr);
    // Erasing during the range-for would break the walk, so the aspects to drop are collected and
    // erased after it.
    std::vector<Aspect*> taken;
    for (Aspect* aspect : aspects) {
        Entity* previous = aspect->entity;
        if (previous == this)
            continue;
        // Another entity of the stream read it first: it stays there, and
        // that entity, which the read may still refer to, stays whole.
        if (!universe->isHolder(previous)) {
            taken.push_back(aspect);
            continue;
        }
        // The aspect leaves the holder and points here before the holder can be destroyed;
        // otherwise the holder's destructor, finding an aspect of its own, would delete it.
        previous->aspects.erase(aspect);
        aspect->entity = this;
        if (previous->aspects.empty())
            universe->destroyEntity(previous);
    }
    for (Aspect* aspect : taken)
        aspects.erase(aspect);
}

Universe::Aspect::Aspect(Entity* owner) : entity(owner) {
    entity->addAspect(this);
}

Universe::Aspect::Aspect(Universe* universe) : entity(universe->createHolder()) {
    entity->addAspect(this);
}

Universe::Aspect::~Aspect() {
    // node stays null until a batch registers the aspect, so an aspect deleted while still queued
    // has no domain to leave.
    if (node)
        node->remove(this);
    entity->universe->forgetAspect(this);
    entity->remove(this);
}

Universe::Domain_Node::Domain_Node(Universe* owner, Domain_Node* parentNode, TypeID nodeType, Layer nodeLayer)
    : universe(owner), parent(parentNode), type_(nodeType), layer_(nodeLayer) {
    if (parent)
        parent->children.insert(this);
}

Universe::Domain_Node::~Domain_Node() {
    // Each child's destructor calls removeChild on this node, so the set shrinks by one per turn;
    // member aspects are not deleted here.
    while (!children.empty())
        delete *children.begin();
    if (parent)
        parent->removeChild(this);
}

void Universe::Domain_Node::remove(Aspect* aspect) {
    if (!members.erase(aspect))
        BRISK_FATAL("Aspect removal: Aspect not found!");
}

void Universe::Domain_Node::removeChild(Domain_Node* child) {
    if (!children.erase(child))
        BRISK_FATAL("Child removal: Child domain not found!");
}

} // namespace brisk
