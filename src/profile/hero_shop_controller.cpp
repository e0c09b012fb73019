/*
 * Plays a previewed hero's weapon effects in answer to messages bound by name. Awake settles the
 * sound source that the firing handlers share; each "_Shoot" moves shotIndex on through the
 * muzzles and "_EndShoot" rewinds it, while "_Throw" and "_EndThrow" switch the flame.
 */
#include "profile/hero_shop_controller.h"

#include "platform/audio/audio.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"

namespace cagebreak {

void HeroShopController::Awake() {
    if (audio) {
        return;
    }
    // The controller may sit on the animated body below the hero's root, where the
    // animation events arrive; the hero's voice is anywhere on the hero.
    AudioSource* a = gameObject().GetComponentInParent<AudioSource>();
    if (a == nullptr) {
        a = gameObject().root().GetComponentInChildren<AudioSource>(true);
    }
    // Stays empty when both searches fail; the handlers then work without sound.
    audio = Handle<AudioSource>(a);
}

void HeroShopController::Shoot() {
    if (shotPoint.empty()) {
        log::Warning("HeroShopController: '" + gameObject().name() + "' has no muzzle to fire from");
        return;
    }
    int n = static_cast<int>(shotPoint.size());
    // The index is a public field, so it is checked before it reaches into the list.
    if (shotIndex < 0 || shotIndex >= n) {
        log::Warning("HeroShopController: muzzle index " + FormatInt(shotIndex) + " out of range; using 0");
        shotIndex = 0;
    }
    GameObject* muzzle = shotPoint[static_cast<size_t>(shotIndex)].get();
    if (muzzle != nullptr && bulletPrefap && bulletPrefap->build) {
        // The projectile removes itself; the preview only lets it go.
        world().Instantiate(*bulletPrefap, muzzle->transform().position(), muzzle->transform().rotation());
    }
    // With three muzzles the index runs 0, 1, 2, 0. It moves on even when the muzzle is gone or no
    // projectile is set, so the turn order keeps step with the events.
    shotIndex = shotIndex == n - 1 ? 0 : shotIndex + 1;
    if (AudioSource* a = audio.get(); a != nullptr && shootSound) {
        a->PlayOneShot(*shootSound);
    }
}

void HeroShopController::Throw() {
    if (GameObject* f = flame.get()) {
        f->SetActive(true);
    }
    if (AudioSource* a = audio.get(); a != nullptr && shootSound) {
        a->PlayOneShot(*shootSound);
    }
}

void HeroShopController::EndThrow() {
    if (GameObject* f = flame.get()) {
        f->SetActive(false);
    }
}

// Without this, a burst ending after two of three muzzles would leave the next one starting at
// index 2.
void HeroShopController::EndShoot() {
    shotIndex = 0;
}

void HeroShopController::BindMessages(MessageTable& messages) {
    messages.Bind<HeroShopController>("_Shoot", &HeroShopController::Shoot);
    messages.Bind<HeroShopController>("_Throw", &HeroShopController::Throw);
    messages.Bind<HeroShopController>("_EndThrow", &HeroShopController::EndThrow);
    messages.Bind<HeroShopController>("_EndShoot", &HeroShopController::EndShoot);
}

} // namespace cagebreak
