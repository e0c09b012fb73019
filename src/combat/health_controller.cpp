#include "combat/health_controller.h"

#include "match/character.h"
#include "match/character_stat.h"
#include "platform/ui/widgets.h"

namespace cagebreak {

void HealthController::StartRun() {
    if (Character* c = character.get()) {
        if (CharacterStat* stat = c->characterStat.get()) {
            maxHealth = stat->maxHealth > 0 ? stat->maxHealth : 1;
        }
    }
    currentHealth = static_cast<float>(maxHealth);
    if (Image* f = fillHealth.get()) {
        f->SetFillAmount(1);
        if (Image* d = effectDownHealth.get()) {
            d->SetFillAmount(f->fillAmount());
        }
    }
    if (Image* u = effectUpHealth.get()) {
        u->SetFillAmount(0);
    }
}

void HealthController::UsingHealthItem() {
    // Items are picked up by the item rules; with none held there is nothing to use.
    if (healthItems.empty() || currentHealth >= static_cast<float>(maxHealth)) {
        return;
    }
}

} // namespace cagebreak
