/*
 * Gives each test a fresh world with physics installed and a shared log of the callbacks its
 * objects receive. Tests build objects with the helpers, attach a Recorder to those they want to
 * listen to, and advance time with Step. Recorders write their lines to the fixture's log, which
 * TakeLog hands over and empties, so a test can check one phase at a time. Collision events are
 * also kept whole, for checks on contact points and normals.
 */
#pragma once
// A world with physics, shape builders and a component that records physics callbacks.

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cagebreak::testing {

// Records "<step> <kind> <self object> <other object>" lines.
class Recorder final : public Component {
public:
    // The vector is not owned and must outlive the component's callbacks.
    explicit Recorder(std::vector<std::string>* out) : out_(out) {}

    std::function<void(const TriggerEvent&)> onEnter;
    std::function<void(const CollisionEvent&)> onCollision;
    std::vector<CollisionEvent> collisions;

    void OnTriggerEnter(const TriggerEvent& e) override {
        Write("enter", e.self->gameObject(), e.otherObject());
        if (onEnter) {
            onEnter(e);
        }
    }
    void OnTriggerStay(const TriggerEvent& e) override { Write("stay", e.self->gameObject(), e.otherObject()); }
    void OnTriggerExit(const TriggerEvent& e) override { Write("exit", e.self->gameObject(), e.otherObject()); }
    void OnCollisionEnter(const CollisionEvent& e) override {
        Write("hit", gameObject(), e.otherObject());
        // Stored before the hook runs, so onCollision already finds this event in the list.
        collisions.push_back(e);
        if (onCollision) {
            onCollision(e);
        }
    }

private:
    void Write(const char* kind, const GameObject& self, const GameObject& other) {
        // A line reads, for example, "12 enter Relay Shot", with the count of fixed steps in
        // front.
        out_->push_back(std::to_string(world().time().fixedStepCount) + " " + kind + " " + self.name() + " " +
                        other.name());
    }
    std::vector<std::string>* out_;
};

class PhysicsTest : public ::testing::Test {
protected:
    // InstallPhysics needs a finished world, so `world` has to stay declared above `physics`:
    // members are initialised in order of declaration.
    PhysicsTest() : physics(InstallPhysics(world)) {}

    GameObject& Object(const std::string& name, Vec3 pos, int layer = 0) {
        GameObject& o = world.CreateObject(name);
        o.transform().SetPosition(pos);
        o.SetLayer(layer);
        return o;
    }
    BoxCollider& Box(const std::string& name, Vec3 pos, Vec3 size, bool trigger = false, int layer = 0) {
        auto& c = Object(name, pos, layer).AddComponent<BoxCollider>(size);
        c.SetTrigger(trigger);
        return c;
    }
    SphereCollider& Sphere(const std::string& name, Vec3 pos, float radius, bool trigger = false, int layer = 0) {
        auto& c = Object(name, pos, layer).AddComponent<SphereCollider>(radius);
        c.SetTrigger(trigger);
        return c;
    }
    // A small fast body moved by its transform, as projectiles are.
    GameObject& Projectile(const std::string& name, Vec3 pos, float radius, int layer = kLayerProjectile) {
        GameObject& o = Object(name, pos, layer);
        auto& rb = o.AddComponent<Rigidbody>();
        rb.SetUseGravity(false);
        rb.SetContinuous(true);
        o.AddComponent<SphereCollider>(radius);
        return o;
    }
    Recorder& Record(GameObject& o) { return o.AddComponent<Recorder>(&log); }
    Recorder& Record(Collider& c) { return Record(c.gameObject()); }

    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            // Each frame lasts exactly one fixed step, so steps and frames advance together.
            world.Frame(Time::kFixedDeltaTime);
        }
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        // Swapping the contents leaves `log` itself in place, so the pointers held by Recorders
        // stay valid.
        out.swap(log);
        return out;
    }

    World world;
    PhysicsWorld& physics;
    std::vector<std::string> log;
};

} // namespace cagebreak::testing
