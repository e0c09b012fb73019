#pragma once
// The loading overlay over the arena: the bar fills at a randomly varying speed; when it
// is full the overlay goes and the match starts, or the tutorial shows in a first match.

#include "platform/core/component.h"
#include "platform/core/handle.h"

namespace cagebreak {

class Image;

class LoadBarController : public Component {
public:
    Handle<Image> fill; // its parent object is the overlay

    void Start() override;

private:
    Routine Filling();
};

} // namespace cagebreak
