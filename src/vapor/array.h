#pragma once
// The kind "Array": one instance page per cell of a box of up to three
// dimensions whose sizes are numeric members, so constants or live Scalars
// drive them. Every page receives its cell's Index as "index". A change of
// size takes effect at the next update, which builds the pages of the new
// cells and drops those of the cells that fell outside; cells that stay keep
// their pages and state. Main thread only.

#include "vapor/instancer.h"
#include "vapor/page.h"

#include <cstdint>
#include <list>

namespace vapor {

class Array : public Instancer {
public:
    // Where one cell sits and how large the array is now; read live.
    class Index : public Patch {
    public:
        class Val : public Scalar::Positive {
        public:
            Val(const Index& index, int32_t axis) : index_(index), axis_(axis) {}
            std::string describe() const override { return "Array index"; }
            float value() const override;

        private:
            const Index& index_;
            int32_t axis_;
        };

        class Count : public Scalar::Positive {
        public:
            Count(const Index& index, int32_t axis) : index_(index), axis_(axis) {}
            std::string describe() const override { return "Array size"; }
            float value() const override;

        private:
            const Index& index_;
            int32_t axis_;
        };

        class Fraction : public Scalar::Clamped {
        public:
            Fraction(const Index& index, int32_t axis) : index_(index), axis_(axis) {}
            std::string describe() const override { return "Array fraction"; }
            float value() const override;

        private:
            const Index& index_;
            int32_t axis_;
        };

        static brisk::TypeID typeID;

        Index(const Array& array, uint32_t x, uint32_t y, uint32_t z);
        brisk::TypeID type() const override { return typeID; }

        const Array& array;
        const uint32_t at[3];

    private:
        Val val_[3];
        Count count_[3];
        Fraction fraction_[3];
    };

    static brisk::TypeID typeID;

    // Counts beyond this many cells are cut down, z first, then y, then x.
    static constexpr uint64_t kMaxCells = 100000;

    explicit Array(Environment* environment);

    // Cuts the counts down to kMaxCells cells at most: z keeps what it asks
    // for first, then y what is left, then x. Answers whether it cut.
    static bool cap(uint64_t (&counts)[3]);

    brisk::TypeID type() const override { return typeID; }
    void update() override;

    brisk::Ref<Page> buildPage(Index& index) const;

    std::list<brisk::Ref<Page>> pages;
    // One per page, in the same order: z, then y, then x, x fastest.
    std::list<brisk::Ref<Index>> indices;
    // "count" is a second name for xSize.
    float xSize = 0;
    float ySize = 1;
    float zSize = 1;
    // What the pages were built for.
    uint32_t counts[3] = {0, 0, 0};

private:
    void resize(const uint32_t (&old)[3]);

    bool warnedCap_ = false;
};

} // namespace vapor
