#pragma once
// Checks the rules a match must keep, every frame: health within bounds, no fighter both
// up and caged, at most two held items, scores moving only by the rule amounts, every
// downed hero caged and revived in time, and the robot count constant. For tests, soak
// runs and the --check-invariants switch; violations are logged and kept.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"

#include <map>
#include <string>
#include <vector>

namespace cagebreak {

class Character;
class GameObject;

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

// Measures, from outside the fighters, what no rule above can judge frame by frame: how
// far caged bodies move while caged, how far a bot's body stands from its navigation
// agent when it is revived (the body snaps to the agent then), and how many health items
// leave play with destroyed robots. Distances are horizontal, in world units. For the
// bots-only summary and tests; it only reads.
class MatchMeasures : public Component {
public:
    void LateUpdate() override;

    float largestCageDrift() const { return cageDrift_; }
    float largestRevivalJump() const { return revivalJump_; }
    int itemsLostWithRobots() const { return itemsLost_; }
    int cagesWatched() const { return cages_; }
    int revivalsWatched() const { return revivals_; }
    int robotsWatched() const { return robotsGone_; }

private:
    struct Watched {
        Handle<Character> who;
        bool robot = false;
        bool caged = false;
        bool down = false;
        Vec3 cagedAt{0};
        Vec3 lastDownAt{0};
        std::vector<Handle<GameObject>> items; // a robot's held items, as last seen
    };
    void Watch(Character& c, Watched& w);
    void RobotGone(const Watched& w);

    std::map<uint64_t, Watched> watched_;
    float cageDrift_ = 0;
    float revivalJump_ = 0;
    int itemsLost_ = 0;
    int cages_ = 0;
    int revivals_ = 0;
    int robotsGone_ = 0;
};

} // namespace cagebreak
