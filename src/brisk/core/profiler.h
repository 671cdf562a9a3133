#pragma once
// Where each frame's time goes. Code marks stretches with static zones; zones
// nest, and every distinct call path gets its own node. Time is counted in
// time-stamp-counter ticks and charged to the current node. Main thread only.

#include "brisk/core/refcount.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace brisk {

class Profiler {
public:
    struct Node;

    // A static record per zone. Destroying it marks its nodes dead; the next
    // analysis removes them.
    struct Zone {
        explicit Zone(const char* zoneName) noexcept : name(zoneName) {}
        Zone(const Zone&) = delete;
        Zone& operator=(const Zone&) = delete;
        ~Zone();

        const char* name;
        void* reserved = nullptr;
        Node* nodes = nullptr; // newest first, linked through Node::nextOfZone
    };

    // A zone whose name is made at run time.
    class DataZone : public RefCounted {
    public:
        explicit DataZone(std::string zoneName) : text_(std::move(zoneName)), zone_(text_.c_str()) {}
        Zone& zone() noexcept { return zone_; }

    private:
        std::string text_;
        Zone zone_;
    };

    // One call path.
    struct Node {
        Node* parent = nullptr;
        Profiler* profiler = nullptr;
        Zone* zone = nullptr;
        std::string name;
        uint64_t ticks = 0;
        uint32_t entries = 0;
        uint64_t ownTicks = 0;
        uint64_t subtreeTicks = 0;
        uint32_t lastEntries = 0;
        float share = 0.0f;
        bool dead = false;
        std::unordered_map<Zone*, Node*> children;
        Node* nextOfZone = nullptr;

        // The name the monitor shows: a zone named "=<signature>" shows the
        // function's qualified name after a blank.
        std::string displayName() const;
    };

    // Enters a zone for the lifetime of the scope.
    class Scope {
    public:
        explicit Scope(Zone& zone) noexcept : profiler_(Profiler::instance()) { profiler_.enter(zone); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { profiler_.leave(); }

    private:
        Profiler& profiler_;
    };

    // The program-wide profiler. It is never destroyed, so static zones that
    // die at exit still find their nodes.
    static Profiler& instance();

    void enter(Zone& zone);
    void leave() noexcept;

    // Totals the frame: budgetUsed is the frame's working time over its period.
    void analyze(float budgetUsed);
    // Clears the frame's counters.
    void reset();

    Node& root() noexcept { return *root_; }
    const Node* current() const noexcept { return current_; }

    // Ticks of the processor's time-stamp counter.
    static uint64_t stamp() noexcept;

private:
    Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    Node* allocate();
    void destroy(Node* node);
    void total(Node& node);
    void share(Node& node, float k);
    void clear(Node& node);

    // Slots never move, so node pointers stay valid as the storage grows;
    // freed slots are reused first in, first out.
    struct alignas(Node) Slot {
        unsigned char bytes[sizeof(Node)];
    };
    std::deque<Slot> storage_;
    Slot* freeHead_ = nullptr;
    Slot* freeTail_ = nullptr;

    Zone rootZone_{"[root]"};
    Node* root_ = nullptr;
    Node* current_ = nullptr;
    uint64_t lastStamp_ = 0;
};

} // namespace brisk
