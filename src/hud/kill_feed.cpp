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
void AppendClipped(std::string& out, std::string_view name) {
    if (Utf8Length(name) <= KillFeed::kNameChars) {
        out += name;
        return;
    }
    size_t points = 0;
    size_t i = 0;
    for (; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && points++ == KillFeed::kNameChars) {
            break;
        }
    }
    out += name.substr(0, i);
    out += "\u2026";
}
} // namespace

void KillFeedLine(std::string& out, std::string_view killer, std::string_view victim) {
    out.clear();
    AppendClipped(out, killer);
    out += " \u00bb ";
    AppendClipped(out, victim);
}

std::string KillFeedLine(std::string_view killer, std::string_view victim) {
    std::string out;
    KillFeedLine(out, killer, victim);
    return out;
}

void KillFeed::OnEnable() {
    HealthController::AddHitListener(world(), this, [this](const HitNotice& hit) { OnHit(hit); });
    // Every line and row gets room for the longest line up front, so no take-down in the
    // middle of a match grows a string.
    while (lines_.size() < rows.size()) {
        lines_.emplace_back().line.reserve(kLineBytes);
    }
    for (const Handle<Text>& row : rows) {
        if (Text* t = row.get()) {
            t->text.reserve(kLineBytes);
        }
    }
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
    if (rows.empty()) {
        return;
    }
    // The oldest line's storage takes the new one, so a take-down allocates nothing once
    // the rows have been filled.
    if (lines_.size() < rows.size()) {
        lines_.emplace_back();
    }
    size_t used = std::min(count_ + 1, std::min(lines_.size(), rows.size()));
    std::rotate(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(used - 1),
                lines_.begin() + static_cast<std::ptrdiff_t>(used));
    count_ = used;
    Entry& e = lines_.front();
    KillFeedLine(e.line, ScreenName(hit.attacker), ScreenName(victim->info.get()));
    e.color = mine ? mineColor : (lost ? lostColor : color);
    e.at = world().time().unscaledTime;
    Show();
}

void KillFeed::Update() {
    // The result table takes over the screen; the feed is done.
    if (MatchEvents::Of(world()).ResultsShown()) {
        count_ = 0;
    }
    double now = world().time().unscaledTime;
    while (count_ > 0 && now - lines_[count_ - 1].at >= kShowSeconds) {
        --count_;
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
        bool used = i < count_;
        t->gameObject().SetActive(used);
        if (!used) {
            continue;
        }
        const Entry& e = lines_[i];
        double left = kShowSeconds - (now - e.at);
        float alpha = left >= kFadeSeconds ? 1.f : static_cast<float>(std::max(0.0, left / kFadeSeconds));
        t->SetText(e.line);
        t->color = e.color.WithAlpha(alpha);
        t->outlineColor.a = 0.75f * alpha;
    }
}

} // namespace cagebreak
