// Objects and lifetime: hierarchy activity, creation hooks, disabled components, first
// frame, deactivation, destruction, handles, queries and re-parenting.

#include "recorder.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::Journal;
using test::Recorder;

constexpr double kFrame = 1.0 / 60.0;

TEST(Hierarchy, ActiveOnlyWhenEveryAncestorIs) {
    World world;
    GameObject& a = world.CreateObject("a");
    GameObject& b = world.CreateObject("b", &a);
    GameObject& c = world.CreateObject("c", &b);
    EXPECT_TRUE(c.activeInHierarchy());
    a.SetActive(false);
    EXPECT_TRUE(c.activeSelf());
    EXPECT_FALSE(b.activeInHierarchy());
    EXPECT_FALSE(c.activeInHierarchy());
    // Switches off c's own flag while its ancestor is already off. Turning a back on then revives
    // b but not c, which shows that the two states are stored apart.
    c.SetActive(false);
    a.SetActive(true);
    EXPECT_TRUE(b.activeInHierarchy());
    EXPECT_FALSE(c.activeInHierarchy());
    ASSERT_EQ(a.childCount(), 1u);
    EXPECT_EQ(a.child(0), &b);
    EXPECT_EQ(a.Find("b/c"), &c);
}

TEST(Hierarchy, LayerOutsideRangeIsClampedAndLogged) {
    MemoryLogSink sink;
    World world;
    GameObject& o = world.CreateObject("o");
    // 40 becomes 31 and -1 becomes 0, the nearest ends of the range, with one warning for each
    // call.
    o.SetLayer(40);
    EXPECT_EQ(o.layer(), 31);
    o.SetLayer(-1);
    EXPECT_EQ(o.layer(), 0);
    EXPECT_EQ(sink.Count("outside 0-31", LogLevel::Warning), 2);
}

TEST(Instantiate, ActiveTemplateAwakesInsideInactiveAtFirstActivation) {
    Journal j;
    // The builder receives the root before anything is awake and may add children. Its last line
    // journals whether any hook has run by then, which the expected list below requires to come
    // first.
    Template active{"hero", true, [&](GameObject& root) {
                        root.AddComponent<Recorder>(&j, "root");
                        GameObject& gun = root.world().CreateObject("gun", &root);
                        gun.AddComponent<Recorder>(&j, "gun");
                        // Nothing awakes while the template is being built.
                        j.Add(j.lines.empty() ? "built-clean" : "built-dirty");
                    }};
    World world;
    GameObject& h = world.Instantiate(active, Vec3(1, 2, 3), EulerToQuat(Vec3(0, 90, 0)));
    EXPECT_EQ(j.lines,
              (std::vector<std::string>{"built-clean", "root:awake", "root:enable", "gun:awake", "gun:enable"}));
    EXPECT_NEAR(h.transform().position().x, 1, 1e-5);
    EXPECT_NEAR(h.transform().eulerAngles().y, 90, 1e-3);
    // The gun was given no offset of its own, so it stands where the root was placed, at z = 3.
    EXPECT_NEAR(h.Find("gun")->transform().position().z, 3, 1e-5);

    j.lines.clear();
    // The false makes the instance start switched off, so its awake and enable hooks wait for the
    // caller's SetActive(true).
    Template inactive{"robot", false, [&](GameObject& root) { root.AddComponent<Recorder>(&j, "robot"); }};
    GameObject& r = world.Instantiate(inactive, Vec3(0), IdentityQuat());
    EXPECT_TRUE(j.lines.empty());
    EXPECT_FALSE(r.activeSelf());
    // The caller may set fields before activating; awake runs at first activation only.
    r.SetActive(true);
    r.SetActive(false);
    r.SetActive(true);
    // On, off and on again gives two enables and one disable, but a single awake.
    EXPECT_EQ(j.Count("robot:awake"), 1);
    EXPECT_EQ(j.Count("robot:enable"), 2);
    EXPECT_EQ(j.Count("robot:disable"), 1);
}

TEST(Components, DisabledComponentGetsNoFrameHooksButKeepsFields) {
    Journal j;
    World world;
    GameObject& o = world.CreateObject("o");
    auto& r = o.AddComponent<Recorder>(&j, "r");
    r.SetEnabled(false);
    // Removes the lines from adding and disabling the component, so anything left after the five
    // frames would be a frame hook.
    j.lines.clear();
    for (int i = 0; i < 5; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_TRUE(j.lines.empty());
    r.SetEnabled(true);
    world.Frame(kFrame);
    // Start was put off, not lost: frames spent disabled do not use it up, and it runs in the
    // first frame after enabling.
    EXPECT_EQ(j.Count("r:start"), 1);
    EXPECT_GE(j.Count("r:update"), 1);
}

TEST(Components, StartRunsOnceAtTheNextFrameBeforeFixedSteps) {
    Journal j;
    World world;
    GameObject& o = world.CreateObject("o");
    o.AddComponent<Recorder>(&j, "a");
    EXPECT_EQ(j.Count("a:start"), 0); // not within the frame it was enabled
    // 0.05 s holds two steps of 0.02 s and leaves 0.01 s over.
    world.Frame(0.05);                // two fixed steps
    int start = j.IndexOf("a:start");
    int fixed = j.IndexOf("a:fixed");
    int update = j.IndexOf("a:update");
    // Checked first, because a negative index would satisfy the comparison below without any start
    // line.
    ASSERT_GE(start, 0);
    EXPECT_LT(start, fixed);
    EXPECT_LT(fixed, update);
    o.SetActive(false);
    o.SetActive(true);
    world.Frame(kFrame);
    EXPECT_EQ(j.Count("a:start"), 1); // reactivation never reruns it
}

TEST(Components, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Adder : Component {
        Journal* j = nullptr;
        bool added = false;
        void Update() override {
            // Adds the Recorder in the first update only; without the flag each frame would add
            // another.
            if (!added) {
                added = true;
                gameObject().AddComponent<Recorder>(j, "late");
            }
        }
    };
    Journal j;
    World world;
    GameObject& o = world.CreateObject("o");
    o.AddComponent<Adder>().j = &j;
    world.Frame(kFrame); // Adder starts and adds the Recorder: awake and enable at once
    EXPECT_EQ(j.lines, (std::vector<std::string>{"late:awake", "late:enable"}));
    world.Frame(kFrame);
    // Index 2 is the first line after awake and enable, so the start must come before any other
    // hook of the new component.
    EXPECT_EQ(j.lines[2], "late:start");
}

TEST(Destroy, MarksAtOnceFreesAtFrameEndWithChildren) {
    Journal j;
    World world;
    GameObject& parent = world.CreateObject("parent");
    parent.SetTag("Cage");
    GameObject& child = world.CreateObject("child", &parent);
    child.AddComponent<Recorder>(&j, "child");
    GameObject& holder = world.CreateObject("holder");
    // Handles are used because the objects are freed at the end of a frame; after that, the raw
    // references parent and child must not be touched.
    Handle<GameObject> hp(&parent);
    Handle<Recorder> hc(child.GetComponent<Recorder>());
    // Uses up the child's start, so that the next frame journals only its regular hooks and its
    // end.
    world.Frame(kFrame);
    j.lines.clear();

    struct Killer : Component {
        Handle<GameObject> target;
        bool sawEmpty = false;
        void Update() override {
            if (GameObject* t = target.get()) {
                world().Destroy(*t);
                world().Destroy(*t); // twice does nothing
                // Read within the same update, before anything is freed: the handle and the tag
                // search must both treat the marked object as gone.
                sawEmpty = !target && world().FindWithTag("Cage") == nullptr;
            }
        }
    };
    auto& killer = holder.AddComponent<Killer>();
    // Set after the component was added but in time, since its first update comes with the next
    // frame.
    killer.target = hp;
    world.Frame(kFrame); // the killer starts and strikes in its first update
    EXPECT_TRUE(killer.sawEmpty);
    EXPECT_FALSE(hp);
    EXPECT_FALSE(hc);
    EXPECT_EQ(j.Count("child:disable"), 1);
    EXPECT_EQ(j.Count("child:destroy"), 1);
    EXPECT_LT(j.IndexOf("child:disable"), j.IndexOf("child:destroy"));
    // The child was created before the holder, so in the fatal frame its update has already run
    // when the killer strikes.
    EXPECT_EQ(j.Count("child:update"), 1); // it updates before the killer, and never after
    // Parent and child are both gone, though only the parent was destroyed directly; the holder is
    // what remains.
    EXPECT_EQ(world.ObjectCount(), 1u);
}

TEST(Destroy, DelayedDestroyWaitsScaledTimeAndComponentCanGoAlone) {
    Journal j;
    World world;
    GameObject& o = world.CreateObject("o");
    auto& a = o.AddComponent<Recorder>(&j, "a");
    o.AddComponent<Recorder>(&j, "b");
    Handle<GameObject> h(&o);
    // Destroying a component leaves its object and the other component in place, which the checks
    // after the frame confirm.
    world.Destroy(a);
    world.Frame(kFrame);
    EXPECT_EQ(j.Count("a:destroy"), 1);
    EXPECT_TRUE(h);
    EXPECT_EQ(o.components().size(), 1u);

    world.Destroy(o, 0.5);
    // At scale 0 the 120 frames cover two seconds of real time, four times the delay, yet the
    // object must survive them.
    world.SetTimeScale(0);
    for (int i = 0; i < 120; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_TRUE(h) << "delayed destroys do not advance at time scale 0";
    world.SetTimeScale(1);
    // Half a second is 30 frames of 1/60 s. The object must still live after 29 and be gone after
    // 31; the 30th is left unchecked because rounding may tip it either way.
    for (int i = 0; i < 29; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_TRUE(h);
    for (int i = 0; i < 2; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_FALSE(h);
}

TEST(Handles, ReadEmptyAfterDestroyEvenWhenTheSlotIsReused) {
    World world;
    GameObject& a = world.CreateObject("a");
    Handle<GameObject> old(&a);
    world.Destroy(a);
    // The frame has to run here: destruction only marks the object, and its slot becomes free at
    // the frame's end.
    world.Frame(kFrame);
    // New objects take the freed slots; the old handle must not see them.
    std::vector<Handle<GameObject>> fresh;
    // Several objects are created, so that the test does not depend on which freed slot is taken
    // first.
    for (int i = 0; i < 4; ++i) {
        fresh.emplace_back(&world.CreateObject("n"));
    }
    EXPECT_FALSE(old);
    EXPECT_EQ(old.get(), nullptr);
    for (auto& f : fresh) {
        EXPECT_TRUE(f);
        // Comparing handles must tell a new object from the old one even if both have used the
        // same slot.
        EXPECT_FALSE(f == old);
    }
    Handle<GameObject> null;
    EXPECT_FALSE(null);
    EXPECT_TRUE(null.IsNull());
}

TEST(Queries, FindByTagAndTypeSeeOnlyActiveLiveObjects) {
    struct Marker : Component {};
    World world;
    GameObject& a = world.CreateObject("a");
    a.SetTag("PatrolPath");
    a.AddComponent<Marker>();
    GameObject& b = world.CreateObject("b");
    b.SetTag("PatrolPath");
    b.AddComponent<Marker>();
    EXPECT_EQ(world.FindWithTag("PatrolPath"), &a);
    a.SetActive(false);
    // The search passes over the inactive first match and goes on to the next object with the tag.
    EXPECT_EQ(world.FindWithTag("PatrolPath"), &b);
    EXPECT_EQ(world.FindObjectsOfType<Marker>().size(), 1u);
    // Passing true counts components on inactive objects as well, so a's marker is back.
    EXPECT_EQ(world.FindObjectsOfType<Marker>(true).size(), 2u);
    world.Destroy(b);
    // No frame has run since the destroy, so b is marked but not yet freed, and a is still
    // inactive; the searches must skip both.
    EXPECT_EQ(world.FindWithTag("PatrolPath"), nullptr);
    EXPECT_TRUE(world.FindAllWithTag("PatrolPath").empty());
}

TEST(Reparent, KeepsWorldPoseOrLocalPose) {
    World world;
    GameObject& p = world.CreateObject("p");
    p.transform().SetPosition(Vec3(10, 0, 0));
    p.transform().SetEulerAngles(Vec3(0, 90, 0));
    GameObject& c = world.CreateObject("c");
    c.transform().SetPosition(Vec3(0, 0, 5));
    // With true the world position is kept: c stays at (0,0,5) although its new parent is moved
    // and turned, so its local pose has to change.
    c.SetParent(&p, true);
    EXPECT_NEAR(glm::length(c.transform().position() - Vec3(0, 0, 5)), 0, 1e-4);
    GameObject& d = world.CreateObject("d");
    d.transform().SetLocalPosition(Vec3(0, 0, 1));
    // With false the local pose is kept, so the object moves in the world: the turned offset
    // (1,0,0) is added to the parent's (10,0,0), giving (11,0,0).
    d.SetParent(&p, false);
    // Local (0,0,1) under a parent turned 90 degrees about Y points along +X.
    EXPECT_NEAR(glm::length(d.transform().position() - Vec3(11, 0, 0)), 0, 1e-4);
    MemoryLogSink sink;
    // c is already a child of p, so this would close a loop in the hierarchy. The call is refused
    // with a log line and p stays without a parent.
    p.SetParent(&c);
    EXPECT_EQ(p.parent(), nullptr);
    EXPECT_TRUE(sink.Contains("descendant"));
    // Parenting under an inactive object deactivates.
    GameObject& off = world.CreateObject("off");
    off.SetActive(false);
    d.SetParent(&off);
    // Only the hierarchy state changes; d itself was never switched off.
    EXPECT_FALSE(d.activeInHierarchy());
}

TEST(Pause, NotifiesComponentsOfActiveObjectsOnly) {
    Journal j;
    World world;
    world.CreateObject("on").AddComponent<Recorder>(&j, "on");
    GameObject& off = world.CreateObject("off");
    off.AddComponent<Recorder>(&j, "off");
    off.SetActive(false);
    VirtualWallClock* clock = world.virtualClock();
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(clock, nullptr);
    double before = clock->NowSeconds();
    // Clears the enable and disable lines left by the setup, so that only the pause hooks are
    // compared.
    j.lines.clear();
    // Moves the virtual clock on by 42 seconds without waiting for them; pause and resume both
    // arrive within this one call.
    world.SimulatePause(42);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"on:pause", "on:resume"}));
    EXPECT_DOUBLE_EQ(clock->NowSeconds() - before, 42);
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

TEST(Instantiate, AnObjectMovedUnderALaterParentDuringABuildWakesWithIt) {
    test::Journal j;
    World world;
    world.RegisterScene(0, [&](World& w) {
        // A is created before P on purpose: waking in creation order would wake A first, so the
        // final check passes only if the order follows the finished hierarchy.
        GameObject& a = w.CreateObject("A");
        a.AddComponent<test::Recorder>(&j, "a");
        GameObject& p = w.CreateObject("P");
        p.AddComponent<test::Recorder>(&j, "p");
        a.SetParent(&p, false);
    });
    world.LoadSceneNow(0);
    GameObject* a = world.FindByName("A");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->activeInHierarchy());
    // Being moved during the build must neither skip the awake hook nor run it a second time.
    EXPECT_EQ(j.Count("a:awake"), 1);
    EXPECT_LT(j.IndexOf("p:awake"), j.IndexOf("a:awake")); // parents first
}

} // namespace
} // namespace cagebreak
