/*
 * Times nested zones as a tree of call paths: enter moves to the current node's child for the
 * zone, creating it on first use, leave moves back up, and the time-stamp counter ticks between
 * calls go to whichever node is current. Once a frame, analyze totals each subtree, frees nodes of
 * destroyed zones and turns ticks into shares of the budget; reset then zeroes the counts. Nodes
 * occupy slots recycled through a first-in first-out free list.
 */
#include "brisk/core/profiler.h"

#include "brisk/core/errors.h"

#include <new>
#include <x86intrin.h>

namespace brisk {

namespace {
// Built before main, so the first zone entered finds it ready.
[[maybe_unused]] Profiler& earlyInstance = Profiler::instance();
} // namespace

Profiler::Zone::~Zone() {
    // Nodes stay in the tree marked dead until the next analyze frees them; each keeps its own
    // copy of the name meanwhile.
    for (Node* node = nodes; node; node = node->nextOfZone)
        node->dead = true;
    nodes = nullptr;
}

Profiler& Profiler::instance() {
    static Profiler* const profiler = new Profiler;
    return *profiler;
}

uint64_t Profiler::stamp() noexcept {
    return __rdtsc();
}

Profiler::Profiler() {
    root_ = new (allocate()) Node;
    root_->profiler = this;
    root_->zone = &rootZone_;
    root_->name = rootZone_.name;
    rootZone_.nodes = root_;
    current_ = root_;
    lastStamp_ = stamp();
}

Profiler::Node* Profiler::allocate() {
    if (freeHead_) {
        Slot* slot = freeHead_;
        // A free slot's first bytes hold the link to the next free slot, so the list needs no
        // storage of its own.
        freeHead_ = *reinterpret_cast<Slot**>(slot->bytes);
        if (!freeHead_)
            freeTail_ = nullptr;
        return reinterpret_cast<Node*>(slot->bytes);
    }
    return reinterpret_cast<Node*>(storage_.emplace_back().bytes);
}

void Profiler::enter(Zone& zone) {
    const uint64_t now = stamp();
    // Ticks since the last stamp belong to the node being left for the child.
    current_->ticks += now - lastStamp_;
    lastStamp_ = now;

    // Children are keyed by zone, so one zone entered under two parents gets two nodes, one per
    // call path.
    auto found = current_->children.find(&zone);
    Node* child;
    if (found != current_->children.end()) {
        child = found->second;
    } else {
        child = new (allocate()) Node;
        child->parent = current_;
        child->profiler = this;
        child->zone = &zone;
        child->name = zone.name ? zone.name : "?";
        child->nextOfZone = zone.nodes;
        zone.nodes = child;
        current_->children.emplace(&zone, child);
        // The bookkeeping of a new path is charged to no node.
        lastStamp_ = stamp();
    }

    current_ = child;
    ++current_->entries;
}

void Profiler::leave() noexcept {
    const uint64_t now = stamp();
    current_->ticks += now - lastStamp_;
    lastStamp_ = now;
    if (current_->parent)
        current_ = current_->parent;
}

void Profiler::destroy(Node* node) {
    for (auto& [zone, child] : node->children)
        destroy(child);

    // A live zone still lists this node; a dead one has let go of it already.
    if (!node->dead && node->zone) {
        for (Node** link = &node->zone->nodes; *link; link = &(*link)->nextOfZone) {
            if (*link == node) {
                *link = node->nextOfZone;
                break;
            }
        }
    }

    node->~Node();
    Slot* slot = reinterpret_cast<Slot*>(node);
    *reinterpret_cast<Slot**>(slot->bytes) = nullptr;
    if (freeTail_)
        *reinterpret_cast<Slot**>(freeTail_->bytes) = slot;
    else
        freeHead_ = slot;
    freeTail_ = slot;
}

void Profiler::total(Node& node) {
    node.ownTicks = node.subtreeTicks = node.ticks;
    for (auto it = node.children.begin(); it != node.children.end();) {
        Node* child = it->second;
        // Dead children are reclaimed here, with their whole subtree, in the same pass.
        if (child->dead) {
            it = node.children.erase(it);
            destroy(child);
        } else {
            total(*child);
            node.subtreeTicks += child->subtreeTicks;
            ++it;
        }
    }
}

void Profiler::share(Node& node, float k) {
    node.lastEntries = node.entries;
    node.share = static_cast<float>(node.subtreeTicks) * k;
    for (auto& [zone, child] : node.children)
        share(*child, k);
}

void Profiler::analyze(float budgetUsed) {
    if (current_ != root_)
        BRISK_FATAL("Stack imbalance in Profiler::analyze");

    total(*root_);

    // A frame with no ticks at all still reports its budget at the root, and
    // the root's share is the budget exactly, not a rounded product.
    const float k = root_->subtreeTicks ? budgetUsed / static_cast<float>(root_->subtreeTicks) : 0.0f;
    share(*root_, k);
    root_->share = budgetUsed;
}

void Profiler::clear(Node& node) {
    node.ticks = 0;
    node.entries = 0;
    for (auto& [zone, child] : node.children)
        clear(*child);
}

void Profiler::reset() {
    if (current_ != root_)
        BRISK_FATAL("Stack imbalance in Profiler::reset");
    clear(*root_);
    // Restarts the stamp so time spent between analyze and reset is charged to no node.
    lastStamp_ = stamp();
}

std::string Profiler::Node::displayName() const {
    if (name.empty() || name[0] != '=')
        return name;

    size_t start = 1;
    // For a name starting with '=', returns the text from the last space (included) before the
    // first '(' up to it: "=run(x)" gives "run"; with no '(', everything after the '='.
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] == ' ')
            start = i;
        else if (name[i] == '(')
            return name.substr(start, i - start);
    }
    return name.substr(1);
}

} // namespace brisk
