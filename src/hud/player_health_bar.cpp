/*
 * Each frame picks the hero to show, or none, and sets the panel, bar, label and screen edges from
 * its health. LowHealthCueAt depends on its arguments alone, and one cue per frame drives both the
 * bar's colour and the edges, so they pulse together. Health and hurt level carry over between
 * frames: a drop in health raises the hurt level to 1, and later frames wear it down.
 */
#include "hud/player_health_bar.h"

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/match_events.h"
#include "hud/fight_feedback.h"
#include "platform/core/numbers.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

LowHealthCue LowHealthCueAt(float fraction, bool down, double seconds) {
    LowHealthCue cue;
    cue.on = !down && fraction < PlayerHealthBar::kLowHealth;
    if (cue.on) {
        double phase = std::fmod(seconds * PlayerHealthBar::kPulseHz, 1.0);
        // A raised cosine: 0 at phase 0, 1 at phase 0.5 and 0 again at phase 1, so the pulse does
        // not jump when the phase wraps.
        cue.pulse = static_cast<float>(0.5 - 0.5 * std::cos(phase * 2 * 3.14159265358979));
    }
    return cue;
}

void PlayerHealthBar::LateUpdate() {
    Character* c = hero ? hero.get() : PlayerHero(world());
    HealthController* hc = c != nullptr ? c->healthController.get() : nullptr;
    // Nothing to show before the match and once it is over (the banner and results).
    if (hc != nullptr && (!c->gameObject().activeInHierarchy() || MatchEvents::Of(world()).MatchOver())) {
        hc = nullptr;
    }
    SetShown(panel, hc != nullptr);
    float dt = static_cast<float>(world().time().unscaledDeltaTime);
    hurt_ = std::max(0.f, hurt_ - kHurtFade * dt);
    LowHealthCue cue;
    if (hc != nullptr) {
        float health = std::max(0.f, hc->currentHealth);
        float fraction = hc->maxHealth > 0 ? health / static_cast<float>(hc->maxHealth) : 0.f;
        // A negative lastHealth_ means nothing has been read yet, so the first reading is never
        // taken for a hit.
        if (lastHealth_ >= 0 && health < lastHealth_) {
            hurt_ = 1;
        }
        lastHealth_ = health;
        cue = LowHealthCueAt(fraction, c->death, world().time().unscaledTime);
        if (Image* f = fill.get()) {
            f->SetFillAmount(fraction);
            f->color = cue.on ? LerpColor(lowColor, lowFlashColor, cue.pulse) : healthyColor;
        }
        // Shown rounded up, so a hero still standing never reads 0.
        SetText(label, FormatInt(static_cast<int64_t>(std::ceil(health))) + " / " + FormatInt(hc->maxHealth));
    }
    // The stronger glow wins instead of adding up: the cue swings between 0.55 and 1, a fresh hit
    // alone gives 0.6.
    vignetteAlpha_ = std::max(cue.on ? 0.55f + 0.45f * cue.pulse : 0.f, 0.6f * hurt_);
    if (CanvasGroup* g = vignette.get()) {
        g->alpha = vignetteAlpha_;
        g->gameObject().SetActive(vignetteAlpha_ > 0.001f);
    }
}

} // namespace cagebreak
