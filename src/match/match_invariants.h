#pragma once
// Checks the rules a match must keep, every frame: health within bounds, no fighter both
// up and caged, at most two held items, scores moving only by the rule amounts, every
// downed hero caged and revived in time, and the robot count constant. For tests, soak
// runs and the --check-invariants switch; violations are logged and kept.

#include "platform/core/component.h"

#include <map>
#include <string>
#include <vector>

namespace cagebreak {

class Character;

class MatchInvariants : public Component {
public:
    // A downed hero waits 2 s for its cage and the placement push gives up after 2 s.
    double cageWithin = 5.0;
    // Beyond its cage time a hero must stand again within this margin.
    double reviveMargin = 3.0;

    void Start() override;
    void LateUpdate() override;

    const std::vector<std::string>& violations() const { return violations_; }
    bool ok() const { return violations_.empty(); }
    int framesChecked() const { return frames_; }
    // How many heroes went down and came back while watched (for summaries).
    int downs() const { return downs_; }
    int revivals() const { return revivals_; }

private:
    void Fail(const std::string& what);
    void CheckFighter(Character& c, double now);

    struct Downed {
        double since = 0;
        bool caged = false;
        double cagedAt = 0;
    };
    std::map<uint64_t, Downed> downed_;
    std::vector<std::string> violations_;
    std::map<std::string, int> reported_;
    int frames_ = 0;
    int downs_ = 0;
    int revivals_ = 0;
    bool robotsCounted_ = false;
    double startedAt_ = -1;
};

} // namespace cagebreak
