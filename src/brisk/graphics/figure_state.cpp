#include "brisk/graphics/figure.h"

namespace brisk {

namespace {

// Every bone below this one, at every level, gets its entry in the same
// state; the bones of a part figure live in that part's own state.
void addParts(Figure::State::Data& state, const Figure::Bone& bone) {
    for (const Figure::Bone& child : bone.data->children) {
        Ref<Figure::State::Data> sub;
        const Figure* part = child.data->part;
        if (part && part->data)
            sub = Figure::State(*part).data;
        state.parts.insert(Figure::State::Part{child, sub});
        addParts(state, child);
    }
}

} // namespace

Figure::State::State(const Figure& figure) {
    make(*this, figure);
}

void Figure::State::make(State& state, const Figure& figure) {
    Ref<Data> made = new Data;
    made->figure = new Figure(figure);
    addParts(*made, figure.data->root);
    state.data = made;
}

Figure::State::Data::~Data() {
    delete figure;
    animations.clear();
    parts.clear();
}

} // namespace brisk
