/*
 * Builds a small simulation and boils its state down to one text line. BuildDemoScene adds a
 * single spawner, whose routine creates moving objects over game time and, through delayed calls,
 * destroys some of them again. DemoSummary visits the wanderers it finds, folds their positions
 * into a hash and adds up their arrivals. The random draws come from the world's own generator, so
 * targets and speeds follow from its state.
 */
#include "app/demo.h"

#include "platform/core/numbers.h"
#include "platform/core/world.h"

#include <cstring>

namespace cagebreak::app {

namespace {

// Walks toward random points and picks a new one on arrival.
class Wanderer : public Component {
public:
    void Start() override { PickTarget(); }
    void Update() override {
        float dt = world().time().dt();
        Vec3 p = MoveTowards(transform().position(), target_, speed_ * dt);
        transform().SetPosition(p);
        if (Distance(p, target_) < 0.01f) {
            PickTarget();
            ++arrivals;
        }
    }
    int arrivals = 0;

private:
    void PickTarget() {
        Random& r = world().random();
        target_ = Vec3(r.Range(-20.f, 20.f), 0, r.Range(-20.f, 20.f));
        speed_ = r.Range(2.f, 6.f);
    }
    Vec3 target_{0};
    float speed_ = 1;
};

// Spawns a wanderer every second for a while, and retires the oldest now and then.
class Spawner : public Component {
public:
    void Start() override { StartRoutine(SpawnLoop()); }
    Routine SpawnLoop() {
        for (int i = 0; i < 30; ++i) {
            GameObject& o = world().CreateObject("Wanderer " + FormatInt(i));
            o.AddComponent<Wanderer>();
            spawned.push_back(Handle<GameObject>(&o));
            // True for i = 6, 13, 20 and 27, so four retirements are queued, each due 2.5 s later
            // while spawning goes on.
            if (i % 7 == 6) {
                Invoke(&Spawner::RetireOldest, 2.5);
            }
            co_await WaitSeconds{1.0};
        }
    }
    void RetireOldest() {
        for (auto& h : spawned) {
            // Handles that no longer resolve are skipped, so a call destroys at most one object,
            // the earliest one left.
            if (GameObject* o = h.get()) {
                world().Destroy(*o);
                ++retired;
                return;
            }
        }
    }
    std::vector<Handle<GameObject>> spawned;
    int retired = 0;
};

uint64_t Mix(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 1099511628211ULL; // FNV-1a
    }
    return h;
}

} // namespace

void BuildDemoScene(World& world) {
    GameObject& spawner = world.CreateObject("Spawner");
    spawner.AddComponent<Spawner>();
}

std::string DemoSummary(World& world) {
    uint64_t h = 1469598103934665603ULL;
    int wanderers = 0;
    int arrivals = 0;
    for (Wanderer* w : world.FindObjectsOfType<Wanderer>()) {
        Vec3 p = w->transform().position();
        // The hash so far is fed back in, so the order of the objects counts as well as their
        // positions.
        h = Mix(h, &p, sizeof p);
        ++wanderers;
        arrivals += w->arrivals;
    }
    // Sixteen hex digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return "demo: frames " + FormatInt(static_cast<int64_t>(world.time().frameCount)) + ", game time " +
           FormatFloat(world.time().time) + " s, wanderers " + FormatInt(wanderers) + ", arrivals " +
           FormatInt(arrivals) + ", state " + hex;
}

} // namespace cagebreak::app
