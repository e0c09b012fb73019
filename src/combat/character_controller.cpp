#include "combat/character_controller.h"

#include "match/character.h"
#include "match/character_stat.h"
#include "platform/core/game_object.h"

namespace cagebreak {

void CharacterController::StartRun() {
    if (!isThrowFire) {
        return;
    }
    Character* c = character.get();
    GameObject* f = flame.get();
    if (c == nullptr || f == nullptr) {
        return;
    }
    if (Damage* d = f->GetComponent<Damage>()) {
        d->SetShooter(*c);
        CharacterStat* stat = c->characterStat.get();
        d->damage = stat != nullptr ? stat->damage / 15.0f : 0.0f;
    }
}

} // namespace cagebreak
