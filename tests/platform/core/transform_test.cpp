// World poses are kept from one read to the next and recomputed only after a change at or
// above the object: every read must equal the pose computed afresh from the local poses,
// whatever was written, re-parented or destroyed in between.

#include "platform/core/game_object.h"
#include "platform/core/random.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace cagebreak {
namespace {

struct Pose {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};

// The pose from the root down, with the same operations in the same order as the engine,
// so the two agree to the bit.
Pose Fresh(const GameObject& o) {
    const Transform& t = o.transform();
    if (o.parent() == nullptr) {
        return {t.localPosition(), t.localRotation(), t.localScale()};
    }
    Pose p = Fresh(*o.parent());
    return {p.position + p.rotation * (p.scale * t.localPosition()), NormalizeQuat(p.rotation * t.localRotation()),
            p.scale * t.localScale()};
}

TEST(Transform, KeptWorldPosesMatchFreshOnesAfterAnyChange) {
    World world;
    Random r(42);
    std::vector<GameObject*> objects;
    auto pick = [&]() -> GameObject* {
        return objects.empty()
                   ? nullptr
                   : objects[static_cast<size_t>(r.RangeExclusive(0, static_cast<int>(objects.size())).value_or(0))];
    };
    for (int i = 0; i < 40; ++i) {
        objects.push_back(&world.CreateObject("o", i < 3 ? nullptr : pick()));
    }
    for (int step = 0; step < 4000; ++step) {
        GameObject* o = pick();
        Transform& t = o->transform();
        switch (r.RangeExclusive(0, 7).value_or(0)) {
        case 0:
            t.SetLocalPosition(Vec3(r.Range(-5.0f, 5.0f), r.Range(-5.0f, 5.0f), r.Range(-5.0f, 5.0f)));
            break;
        case 1:
            t.SetLocalEulerAngles(Vec3(r.Range(-180.0f, 180.0f), r.Range(-90.0f, 90.0f), 0));
            break;
        case 2:
            t.SetLocalScale(Vec3(r.Range(0.5f, 2.0f)));
            break;
        case 3:
            t.SetPosition(Vec3(r.Range(-5.0f, 5.0f), 0, r.Range(-5.0f, 5.0f))); // through the parent's pose
            break;
        case 4: {
            GameObject* p = pick();
            bool cycle = false;
            for (GameObject* a = p; a != nullptr; a = a->parent()) {
                cycle = cycle || a == o;
            }
            if (!cycle) {
                o->SetParent(p, r.RangeExclusive(0, 2).value_or(0) == 0);
            }
            break;
        }
        case 5:
            if (objects.size() > 20) {
                world.Destroy(*o);
                std::erase(objects, o);
                std::vector<GameObject*> kept;
                for (GameObject* x : objects) {
                    bool gone = false;
                    for (GameObject* a = x; a != nullptr; a = a->parent()) {
                        gone = gone || a->destroyed();
                    }
                    if (!gone) {
                        kept.push_back(x);
                    }
                }
                objects = kept;
                while (objects.size() < 20) {
                    objects.push_back(&world.CreateObject("new", pick()));
                }
            } else {
                objects.push_back(&world.CreateObject("new", o));
            }
            break;
        default:
            break; // only reads
        }
        // Reads of a few objects (and so of their ancestors) between the writes.
        for (int k = 0; k < 3; ++k) {
            const GameObject* x = pick();
            Pose want = Fresh(*x);
            ASSERT_EQ(x->transform().position(), want.position) << "step " << step;
            ASSERT_EQ(x->transform().rotation(), want.rotation) << "step " << step;
            ASSERT_EQ(x->transform().lossyScale(), want.scale) << "step " << step;
        }
    }
}

} // namespace
} // namespace cagebreak
