#pragma once
// A robot's movement: like a hero bot's, but its shot starts every gun's own animator.

#include "motion/character_movement.h"
#include "platform/core/pool.h"

#include <vector>

namespace cagebreak {

class BotMovement : public CharacterMovement {
public:
    std::vector<Handle<Animator>, pool::Allocator<Handle<Animator>>> gunAnimator; // pooled: robots spawn all match

    void Move_2(AIController& ai) override;
};

} // namespace cagebreak
