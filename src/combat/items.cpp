/*
 * Runs health item pick-ups: touching an item starts a routine that fills its circle frame by
 * frame, then hands the item to the fighter's HealthController. The trigger callbacks and the
 * routine talk through the field's flags: hasPickUp admits one routine at a time, and outPickup
 * tells it that the item was left. While pickuping is set on the item, other fields don't start on
 * it.
 */
#include "combat/items.h"

#include "combat/health_controller.h"
#include "combat/ui_bits.h"
#include "fighter/character.h"
#include "platform/core/game_object.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <algorithm>

namespace cagebreak {

std::string HealthItemText(size_t count) {
    return FormatInt(static_cast<int64_t>(count)) + "/" + FormatInt(PickUpField::kMaxItems);
}

// --- The item -----------------------------------------------------------------------------

void ItemPickUp::StartCheck() {
    StartRoutine(WaitCheck());
}

Routine ItemPickUp::WaitCheck() {
    // Releases an item still marked after the wait, as when WaitPickUp ended without calling
    // Defaul because the HealthController was gone.
    co_await WaitSeconds{kWatchdogSeconds};
    if (pickuping) {
        Defaul();
    }
}

void ItemPickUp::Defaul() {
    pickuping = false;
    fill_ = 0;
    ui_bits::SetFill(cicleFill, 0);
    if (GameObject* c = cicle.get()) {
        c->SetActive(false);
    }
}

float ItemPickUp::AddFill(float amount) {
    // The clamp makes a full circle exactly 1, which WaitPickUp tests for: 0.99 + 0.02 gives 1,
    // not 1.01.
    fill_ = std::clamp(fill_ + amount, 0.0f, 1.0f);
    ui_bits::SetFill(cicleFill, fill_);
    return fill_;
}

// --- The field around a fighter -----------------------------------------------------------

void PickUpField::OnTriggerEnter(const TriggerEvent& e) {
    if (!e.OtherHasTag("HealthItem") || hasPickUp) {
        return;
    }
    HealthController* hc = healthController.get();
    ItemPickUp* ip = e.otherObject().GetComponentInParent<ItemPickUp>();
    // With kMaxItems at 2, a fighter holding 1 item may take another; one holding 2 is turned
    // away.
    if (hc == nullptr || ip == nullptr || ip->pickuping || hc->healthItems.size() > kMaxItems - 1) {
        return;
    }
    // Cleared before the routine starts, since a true left by an earlier exit would cancel the new
    // pick-up on its first step.
    outPickup = false;
    hasPickUp = true;
    item = Handle<ItemPickUp>(ip);
    StartRoutine(WaitPickUp());
}

void PickUpField::OnTriggerExit(const TriggerEvent& e) {
    if (!e.OtherHasTag("HealthItem")) {
        return;
    }
    ItemPickUp* ip = e.otherObject().GetComponentInParent<ItemPickUp>();
    // Leaving some other item must not cancel the pick-up in progress.
    if (ip != nullptr && item.get() == ip) {
        outPickup = true;
    }
}

bool PickUpField::StillFree(const GameObject& itemObject) const {
    if (!itemObject.activeInHierarchy()) {
        return false;
    }
    bool held = world().AnyObjectOfType<HealthController>(
        [&](const HealthController& hc) {
            return std::any_of(hc.healthItems.begin(), hc.healthItems.end(),
                               [&](const auto& h) { return h.get() == &itemObject; });
        },
        true);
    return !held;
}

Routine PickUpField::WaitPickUp() {
    ItemPickUp* ip = item.get();
    if (ip == nullptr) {
        hasPickUp = false;
        co_return;
    }
    ip->pickuping = true;
    if (GameObject* c = ip->cicle.get()) {
        c->SetActive(true);
    }
    ip->StartCheck();
    for (;;) {
        // Looked up again after every wait, as the item or the controller may have gone between
        // frames.
        ip = item.get();
        HealthController* hc = healthController.get();
        if (ip == nullptr || hc == nullptr) {
            hasPickUp = false;
            co_return;
        }
        float fill = ip->AddFill(speed * world().time().dt());
        // Tested before fullness, so a fighter who leaves or goes down on the frame the circle
        // fills gets nothing.
        if (hc->IsDown() || outPickup) {
            hasPickUp = false;
            ip->Defaul();
            co_return;
        }
        if (fill >= 1) {
            hasPickUp = false;
            // Another fighter may have finished the same item first.
            if (!StillFree(ip->gameObject())) {
                ip->Defaul();
                co_return;
            }
            hc->PickUpHealth(ip->gameObject());
            // Once inactive, the item fails StillFree for any other fighter still filling it.
            ip->gameObject().SetActive(false);
            co_return;
        }
        co_await NextFrame{};
    }
}

} // namespace cagebreak
