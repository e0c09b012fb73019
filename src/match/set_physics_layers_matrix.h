#pragma once
// Makes objects on the sensor layer (2) ignore each other, when its object is created.

#include "platform/core/component.h"

namespace cagebreak {

class SetPhysicsLayersMatrix : public Component {
public:
    void Awake() override;
};

} // namespace cagebreak
