#pragma once
// The kill feed: the last take-downs as "Killer » Victim" lines, newest on top, each
// fading out a few seconds after it happened. Every hero fighter going down is listed;
// robots only when the player's hero is the one that destroyed them, so the robots'
// steady churn does not crowd out the fight.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/pool.h"
#include "platform/render/color.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak {

class Text;
struct HitNotice;

// "Killer » Victim" (the guillemet is in the HUD's font); names longer than
// KillFeed::kNameChars are cut with an ellipsis. The first form writes into `out`.
void KillFeedLine(std::string& out, std::string_view killer, std::string_view victim);
std::string KillFeedLine(std::string_view killer, std::string_view victim);

class KillFeed : public Component {
public:
    static constexpr double kShowSeconds = 4.0; // a line stays this long in all
    static constexpr double kFadeSeconds = 1.0; // the last part of it fading
    static constexpr size_t kNameChars = 14;
    // The longest line in bytes: two clipped names of four-byte points, their ellipses
    // and the separator.
    static constexpr size_t kLineBytes = 2 * (kNameChars * 4 + 3) + 4;

    std::vector<Handle<Text>> rows; // top first; as many lines as rows are shown
    Color color = Color::Hex(0xffffff);
    Color mineColor = Color::Hex(0xffc83d); // the player's hero took someone down
    Color lostColor = Color::Hex(0xff5a60); // the player's hero went down

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    struct Entry {
        std::string line;
        Color color;
        double at = 0;
    };
    // Newest first.
    std::span<const Entry> entries() const { return {lines_.data(), count_}; }

private:
    void OnHit(const HitNotice& hit);
    void Show();

    pool::Vector<Entry> lines_; // newest first; the first count_ are shown, the rest kept for reuse
    size_t count_ = 0;
};

} // namespace cagebreak
