#include "hud/kill_feed.h"

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/match_events.h"
#include "fighter/score_amounts.h"
#include "hud/fight_feedback.h"
#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace cagebreak {

namespace {
// Long names are cut (with an ellipsis), so a line stays readable in the feed's width.
std::string Clip(const std::string& name) {
    if (Utf8Length(name) <= KillFeed::kNameChars) {
        return name;
    }
    size_t points = 0;
    size_t i = 0;
    for (; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && points++ == KillFeed::kNameChars) {
            break;
        }
    }
    return name.substr(0, i) + "\u2026";
}
} // namespace

std::string KillFeedLine(const std::string& killer, const std::string& victim) {
    return Clip(killer) + " \u00bb " + Clip(victim);
}

void KillFeed::OnEnable() {
    HealthController::AddHitListener(world(), this, [this](const HitNotice& hit) { OnHit(hit); });
    Show();
}

void KillFeed::OnDisable() {
    HealthController::RemoveHitListener(world(), this);
}

void KillFeed::OnHit(const HitNotice& hit) {
    if (!hit.downed || hit.victim == nullptr) {
        return;
    }
    Character* victim = hit.victim->character.get();
    if (victim == nullptr) {
        return;
    }
    const FighterRecord* player = PlayerRecord(world());
    bool mine = player != nullptr && hit.attacker == player;
    bool lost = player != nullptr && victim->info.get() == player;
    if (victim->info->team == kRobotTeam && !mine) {
        return;
    }
    Entry e;
    e.line = KillFeedLine(ScreenName(hit.attacker), ScreenName(victim->info.get()));
    e.color = mine ? mineColor : (lost ? lostColor : color);
    e.at = world().time().unscaledTime;
    entries_.push_front(std::move(e));
    while (entries_.size() > rows.size()) {
        entries_.pop_back();
    }
    Show();
}

void KillFeed::Update() {
    // The result table takes over the screen; the feed is done.
    if (MatchEvents::Of(world()).ResultsShown()) {
        entries_.clear();
    }
    double now = world().time().unscaledTime;
    while (!entries_.empty() && now - entries_.back().at >= kShowSeconds) {
        entries_.pop_back();
    }
    Show();
}

void KillFeed::Show() {
    double now = world().time().unscaledTime;
    for (size_t i = 0; i < rows.size(); ++i) {
        Text* t = rows[i].get();
        if (t == nullptr) {
            continue;
        }
        bool used = i < entries_.size();
        t->gameObject().SetActive(used);
        if (!used) {
            continue;
        }
        const Entry& e = entries_[i];
        double left = kShowSeconds - (now - e.at);
        float alpha = left >= kFadeSeconds ? 1.f : static_cast<float>(std::max(0.0, left / kFadeSeconds));
        t->SetText(e.line);
        t->color = e.color.WithAlpha(alpha);
        t->outlineColor.a = 0.75f * alpha;
    }
}

} // namespace cagebreak
