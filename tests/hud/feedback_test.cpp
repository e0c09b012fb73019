// The fight's feedback: the hit hook on the damage path, damage numbers over the
// player's targets, the kill feed, the hit flash and the player's health bar with its
// low-health cue.

#include "combat/combat_fixture.h"
#include "hud/damage_numbers.h"
#include "hud/hit_flash.h"
#include "hud/kill_feed.h"
#include "hud/player_health_bar.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;
using test::FighterParts;

// --- The hit hook --------------------------------------------------------------------------

struct Heard {
    // Counts the notices, so a case can tell one call from none or from a repeat, while the fields
    // below keep just the newest notice.
    int calls = 0;
    HitNotice last;
    // Starts at -1, which no expectation can equal because the expected health is clamped at 0. A
    // notice that failed to record the health would therefore show up as a mismatch.
    float healthSeen = -1; // the victim's health when the notice came
    bool downSeen = false;
};

// The address of heard serves as the listener's key, so the same pointer must go to
// RemoveHitListener later. The closure holds heard by reference: it has to outlive the
// registration, or the world itself. Health and down state are copied inside the callback because
// reading them after TakeDamage returns could not show what a listener sees at the moment of the
// notice.
void Listen(World& w, Heard& heard) {
    HealthController::AddHitListener(w, &heard, [&heard](const HitNotice& n) {
        heard.calls++;
        heard.last = n;
        heard.healthSeen = n.victim->currentHealth;
        heard.downSeen = n.victim->IsDown();
    });
}

TEST(HitHook, TellsEachAcceptedHitOnceItsEffectsAreSettled) {
    struct Case {
        const char* name;
        float remaining;
        float damage;
        bool super;
        bool down;
        int calls;
        bool downed;
    };
    for (const Case& k : {
             Case{"a hit", 1000, 250, false, false, 1, false},
             Case{"the exact remaining health", 250, 250, false, false, 1, true},
             Case{"an overkill", 100, 400, false, false, 1, true},
             Case{"an invulnerable victim", 1000, 250, true, false, 0, false},
             Case{"a victim already down", 0, 250, false, true, 0, false},
         }) {
        CombatFixture f;
        auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
        auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1});
        f.Frames(1);
        Heard heard;
        Listen(f.world, heard);
        // The state is forced after the warm-up frame and right before the hit, with no frame in
        // between, so the hit meets exactly the values in the table.
        b.hc->currentHealth = k.remaining;
        b.hc->isSuper = k.super;
        b.c->death = k.down;
        b.hc->TakeDamage(f.Shot(a, k.damage));
        EXPECT_EQ(heard.calls, k.calls) << k.name;
        // A refused hit leaves last at its defaults, with no victim to compare. A wrong call count
        // has already been reported by the line above, so skipping the details here hides nothing.
        if (heard.calls == 1) {
            EXPECT_EQ(heard.last.victim, b.hc) << k.name;
            EXPECT_EQ(heard.last.attacker, a.c->info.get()) << k.name;
            EXPECT_FLOAT_EQ(heard.last.damage, k.damage) << k.name; // the full amount, as credited
            EXPECT_EQ(heard.last.downed, k.downed) << k.name;
            // For the overkill, 100 - 400 clamps to 0, while the damage in the notice is still
            // 400. For the plain hit, 1000 - 250 gives 750. Seeing these values inside the
            // callback shows that health was reduced before listeners were told.
            EXPECT_FLOAT_EQ(heard.healthSeen, std::max(0.f, k.remaining - k.damage)) << k.name;
            EXPECT_EQ(heard.downSeen, k.downed) << k.name;
        }
        // heard is declared after the fixture and so is destroyed before it. Removing the listener
        // here keeps the world from holding a closure over a dead object while it is torn down.
        HealthController::RemoveHitListener(f.world, &heard);
    }
}

TEST(HitHook, ListenersHearOnlyTheirOwnWorldAndGoWithIt) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1});
    f.Frames(1);
    Heard mine;
    Listen(f.world, mine);
    // Another world's listener, in a slot a later world takes over at the same address.
    std::optional<World> other;
    // An optional constructs its value inside its own storage, so a reset followed by another
    // emplace puts the second world at the address of the first. That makes a listener table keyed
    // by a stale world address detectable.
    other.emplace();
    Heard stale;
    Listen(*other, stale);
    b.hc->TakeDamage(f.Shot(a, 10));
    EXPECT_EQ(mine.calls, 1);
    EXPECT_EQ(stale.calls, 0);
    // Destroying the first world must drop its listeners. If they survived under the old address,
    // the hit below would reach stale through the new world.
    other.reset();
    other.emplace();
    // A fighter of the new world (same address as the old one): the old listener is gone.
    GameObject& o = other->CreateObject("Lone");
    // The fixture's Fighter helper builds in the fixture's own world, so this fighter is wired by
    // hand. The character and its health controller need handles to each other, and the character
    // also needs its stats.
    auto& c = o.AddComponent<Character>();
    auto& stat = o.AddComponent<CharacterStat>();
    stat.maxHealths = {100, 100, 100};
    auto& hc = o.AddComponent<HealthController>();
    hc.character = Handle<Character>(&c);
    c.healthController = Handle<HealthController>(&hc);
    c.characterStat = Handle<CharacterStat>(&stat);
    other->Frame(1.0 / 60);
    Damage& d = other->CreateObject("Shot").AddComponent<Damage>();
    d.damage = 5;
    hc.TakeDamage(d);
    // 995 is 1000 less the 5 of the shot. It proves that the hit was accepted, without which a
    // silent stale listener would mean nothing.
    EXPECT_FLOAT_EQ(hc.currentHealth, 995);
    EXPECT_EQ(stale.calls, 0);
    HealthController::RemoveHitListener(f.world, &mine);
    b.hc->TakeDamage(f.Shot(a, 10));
    EXPECT_EQ(mine.calls, 1) << "removed";
}

// --- The widgets -----------------------------------------------------------------------------

// The combat fixture with the player's hero, two enemies, a camera looking at them and
// the feedback widgets on a canvas.
struct FeedbackFixture : CombatFixture {
    // Small on purpose: five victims are enough to overflow the pool, and the merge test still has
    // room for its three numbers.
    static constexpr int kPool = 4;
    FighterParts player;
    FighterParts enemy;
    FighterParts other;
    Camera* camera = nullptr;
    Canvas* canvas = nullptr;
    DamageNumbers* numbers = nullptr;
    KillFeed* feed = nullptr;
    HitFlash* flash = nullptr;
    PlayerHealthBar* bar = nullptr;

    // Builds the fighters first, then the camera and canvas, then the widgets that hold handles to
    // them, and runs a frame at the end. The three fighters are on teams 0, 1 and 2, so whichever
    // two a test picks are opponents.
    FeedbackFixture() : CombatFixture(test::Director::With) {
        player = Fighter("Player", Vec3(0), FighterOptions{.team = 0});
        enemy = Fighter("Enemy", Vec3(4, 0, 6), FighterOptions{.team = 1});
        other = Fighter("Other", Vec3(-4, 0, 6), FighterOptions{.team = 2});
        arena->playerCharacter = Handle<Character>(player.c);
        GameObject& cam = world.CreateObject("Camera");
        cam.transform().SetPosition(Vec3(0, 12, -10));
        // From (0, 12, -10) this direction leads to (0, 0, 6), the midpoint between the two
        // enemies at x = 4 and x = -4, so both are in view and their numbers get usable screen
        // positions.
        cam.transform().SetRotation(LookRotation(Vec3(0, -12, 16)));
        camera = &cam.AddComponent<Camera>();
        GameObject& hud = world.CreateObject("HUD");
        canvas = &hud.AddComponent<Canvas>();
        hud.AddComponent<RectTransform>().Stretch();
        GameObject& fx = world.CreateObject("Feedback", &hud);
        numbers = &fx.AddComponent<DamageNumbers>();
        numbers->camera = Handle<Camera>(camera);
        numbers->canvas = Handle<Canvas>(canvas);
        for (int i = 0; i < kPool; ++i) {
            GameObject& t = world.CreateObject("Number", &hud);
            // Anchored at zero, so a number's anchoredPosition can be compared directly with a
            // screen point, as the rise test does.
            t.AddComponent<RectTransform>().Place(Vec2(0), Vec2(0), Vec2(200, 56), Vec2(0.5f));
            numbers->pool.emplace_back(&t.AddComponent<Text>());
            // Being active is what marks a number as live, so the pool has to start switched off.
            // Shown relies on this.
            t.SetActive(false);
        }
        feed = &fx.AddComponent<KillFeed>();
        for (int i = 0; i < 4; ++i) {
            GameObject& t = world.CreateObject("Line", &hud);
            t.AddComponent<RectTransform>();
            feed->rows.emplace_back(&t.AddComponent<Text>());
        }
        flash = &fx.AddComponent<HitFlash>();
        bar = &fx.AddComponent<PlayerHealthBar>();
        Frames(1);
    }

    void Hit(const FighterParts& by, const FighterParts& victim, float damage) {
        victim.hc->TakeDamage(Shot(by, damage));
    }
    // The live numbers' texts, in pool order.
    std::vector<Text*> Shown() const {
        // The result follows the pool's slots and not the age of the numbers. Once a slot is
        // reused the two orders differ, so a test that recycles slots must not read this as oldest
        // first.
        std::vector<Text*> out;
        for (const Handle<Text>& h : numbers->pool) {
            if (h->gameObject().activeSelf()) {
                out.push_back(h.get());
            }
        }
        return out;
    }
    // Row 0 comes first, so the result reads newest to oldest, and rows that are switched off are
    // left out.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const Handle<Text>& h : feed->rows) {
            if (h->gameObject().activeSelf()) {
                out.push_back(h->text);
            }
        }
        return out;
    }
};

TEST(DamageNumbers, ShowThePlayersHitsTruncatedTowardZero) {
    struct Case {
        float damage;
        const char* text;
    };
    // Each case gets a fixture of its own, because hits on one victim in quick succession are
    // summed: 49.9 followed by 100 would read 149. The 0.75 case shows that a hit worth less than
    // one point still puts up a number, reading 0.
    for (const Case& k : {Case{49.9f, "49"}, Case{100, "100"}, Case{0.75f, "0"}, Case{1234.99f, "1234"}}) {
        FeedbackFixture f;
        f.Hit(f.player, f.enemy, k.damage);
        auto shown = f.Shown();
        ASSERT_EQ(shown.size(), 1u) << k.damage;
        EXPECT_EQ(shown[0]->text, k.text);
    }
    FeedbackFixture f;
    f.Hit(f.enemy, f.other, 100); // a bot's hit: no number
    f.Hit(f.enemy, f.player, 100);
    EXPECT_TRUE(f.Shown().empty());
}

TEST(DamageNumbers, RiseOverTheVictimAndFadeAway) {
    FeedbackFixture f;
    f.Hit(f.player, f.enemy, 80);
    ASSERT_EQ(f.Shown().size(), 1u);
    Text& t = *f.Shown()[0];
    RectTransform& rt = *t.GetComponent<RectTransform>();
    // The number starts 2.6 units above the victim's root, projected to the screen. Its height
    // must match within a pixel, but sideways it may be shifted by up to kSpread, hence the wider
    // tolerance for x.
    Vec3 head = f.camera->WorldToScreenPoint(f.enemy.root().transform().position() + Vec3(0, 2.6f, 0));
    EXPECT_NEAR(rt.anchoredPosition.x, head.x, DamageNumbers::kSpread + 1);
    EXPECT_NEAR(rt.anchoredPosition.y, head.y, 1);
    float lastY = rt.anchoredPosition.y;
    float lastAlpha = 1;
    int frames = 0;
    // The break skips the increment, so frames counts those in which the number was still visible.
    // Height must strictly grow while alpha may stay level for a time. The cap of 200 ends the
    // loop if the number never goes away.
    for (; t.gameObject().activeSelf() && frames < 200; ++frames) {
        f.world.Frame(1.0 / 16);
        if (!t.gameObject().activeSelf()) {
            break;
        }
        EXPECT_GT(rt.anchoredPosition.y, lastY) << "rises, frame " << frames;
        EXPECT_LE(t.color.a, lastAlpha) << "frame " << frames;
        lastY = rt.anchoredPosition.y;
        lastAlpha = t.color.a;
    }
    EXPECT_LT(lastAlpha, 0.5f) << "faded before it went";
    // The extra 1 is the frame that hid the number. With a lifetime of 1 second, for instance, 15
    // frames would show it and the 16th would remove it. A step of 1/16 is exact in binary, so the
    // sum of the steps does not drift past that boundary.
    EXPECT_EQ(frames + 1, static_cast<int>(std::ceil(DamageNumbers::kLifetime * 16))) << "gone after its lifetime";
    EXPECT_EQ(f.numbers->liveCount(), 0);
}

TEST(DamageNumbers, QuickHitsOnOneVictimAddUpBeforeTruncating) {
    FeedbackFixture f;
    // Three flame ticks: 6.67 each reads 20 together (three truncated ticks would read 18).
    for (int i = 0; i < 3; ++i) {
        f.Hit(f.player, f.enemy, 6.67f);
        f.world.Frame(1.0 / 50);
    }
    ASSERT_EQ(f.Shown().size(), 1u);
    EXPECT_EQ(f.Shown()[0]->text, "20");
    // Another victim gets its own number, beside the first.
    f.Hit(f.player, f.other, 30);
    ASSERT_EQ(f.Shown().size(), 2u);
    // Past the merge window a new hit starts a new number.
    for (int i = 0; i < 15; ++i) {
        // 15 frames of 0.02 s make 0.3 s. That is past the merge window yet within the lifetime of
        // the first two numbers, as the count of three below requires.
        f.world.Frame(1.0 / 50);
    }
    f.Hit(f.player, f.enemy, 5);
    auto shown = f.Shown();
    ASSERT_EQ(shown.size(), 3u);
    // The first two slots are still occupied, so the new number lands in the third. Its text is 5
    // and not 25, which shows that the old sum was closed.
    EXPECT_EQ(shown[2]->text, "5");
    EXPECT_NE(shown[0]->GetComponent<RectTransform>()->anchoredPosition.x,
              shown[2]->GetComponent<RectTransform>()->anchoredPosition.x)
        << "side by side, not on top of each other";
}

TEST(DamageNumbers, AFullPoolGivesWayOldestFirst) {
    FeedbackFixture f;
    std::vector<FighterParts> victims;
    for (int i = 0; i < FeedbackFixture::kPool + 1; ++i) {
        victims.push_back(
            f.Fighter("V" + std::to_string(i), Vec3(static_cast<float>(i) * 2, 0, 10), FighterOptions{.team = 1}));
    }
    f.Frames(1);
    for (int i = 0; i < FeedbackFixture::kPool + 1; ++i) {
        f.Hit(f.player, victims[static_cast<size_t>(i)], static_cast<float>(10 + i));
        // The short frame between hits gives the numbers different ages, so there is a definite
        // oldest one. It is short enough that none of them expires by itself.
        f.world.Frame(1.0 / 100);
    }
    std::vector<std::string> texts;
    for (Text* t : f.Shown()) {
        texts.push_back(t->text);
    }
    // The fifth number takes over the slot of the first, so pool order would give 14, 11, 12, 13.
    // Sorting makes the check about which numbers survive and not where they sit.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"11", "12", "13", "14"})) << "the first number gave way";
}

TEST(KillFeed, ListsTheLastTakeDownsNewestFirstAndFadesThem) {
    FeedbackFixture f;
    f.Hit(f.enemy, f.other, 50); // not a take-down
    EXPECT_TRUE(f.Lines().empty());
    f.Hit(f.player, f.enemy, 5000);
    ASSERT_EQ(f.Lines(), (std::vector<std::string>{"Player \u00bb Enemy"}));
    // The row's colour depends on the player's part: mineColor when the player made the take-down,
    // lostColor when the player fell, and the plain color when neither is true, as the later lines
    // check.
    EXPECT_EQ(f.feed->rows[0]->color, f.feed->mineColor.WithAlpha(1));
    f.Hit(f.other, f.player, 5000);
    EXPECT_EQ(f.Lines().front(), "Other \u00bb Player");
    EXPECT_EQ(f.feed->rows[0]->color, f.feed->lostColor.WithAlpha(1));
    // Three more: only the four newest stay.
    for (int i = 0; i < 3; ++i) {
        auto v = f.Fighter("V" + std::to_string(i), Vec3(10, 0, static_cast<float>(i) * 3), FighterOptions{.team = 1});
        f.Frames(1);
        f.Hit(f.other, v, 5000);
    }
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"Other \u00bb V2", "Other \u00bb V1", "Other \u00bb V0",
                                                   "Other \u00bb Player"}));
    EXPECT_EQ(f.feed->rows[0]->color, f.feed->color.WithAlpha(1));
    // Fading toward the end of its time, then gone.
    f.Run(KillFeed::kShowSeconds - KillFeed::kFadeSeconds / 2);
    EXPECT_LT(f.feed->rows[0]->color.a, 0.75f);
    EXPECT_GT(f.feed->rows[0]->color.a, 0.25f);
    f.Run(KillFeed::kFadeSeconds);
    EXPECT_TRUE(f.Lines().empty());
    // A later take-down shows alone, in the storage of the lines gone.
    auto late = f.Fighter("Late", Vec3(-10, 0, 0), FighterOptions{.team = 1});
    f.Frames(1);
    f.Hit(f.player, late, 5000);
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"Player » Late"}));
}

TEST(KillFeed, RobotsAreListedOnlyWhenThePlayerIsInvolved) {
    struct Case {
        const char* name;
        bool playerKills;
        bool robotVictim;
        std::vector<std::string> lines;
    };
    // A robot as the victim is listed if the player destroyed it and dropped otherwise, while a
    // robot as the attacker is listed when it downs a hero. The line says Robot even though the
    // fixture names this fighter R.
    for (const Case& k : {
             Case{"a bot destroys a robot", false, true, {}},
             Case{"the player destroys a robot", true, true, {"Player \u00bb Robot"}},
             Case{"a robot downs a hero", false, false, {"Robot \u00bb Enemy"}},
         }) {
        FeedbackFixture f;
        auto robot = f.Fighter("R", Vec3(0, 0, 12), FighterOptions{.robot = true});
        f.Frames(1);
        if (k.robotVictim) {
            f.Hit(k.playerKills ? f.player : f.enemy, robot, 5000);
        } else {
            f.Hit(robot, f.enemy, 5000);
        }
        EXPECT_EQ(f.Lines(), k.lines) << k.name;
    }
}

TEST(HitFlash, LightsTheVictimBrieflyThenGivesItsGlowBack) {
    FeedbackFixture f;
    MeshRenderer& mesh = *f.enemy.c->skinMeshs[0].get();
    // The four channels differ from one another and alpha is not 1, so restoring a default glow,
    // or the colour without its alpha, would fail the last comparison.
    const Color own(0.1f, 0.2f, 0.3f, 0.5f);
    mesh.material.emissive = own;
    f.Hit(f.player, f.enemy, 10);
    EXPECT_EQ(mesh.material.emissive, f.flash->flash);
    EXPECT_EQ(f.player.c->skinMeshs[0]->material.emissive, Material{}.emissive) << "only the fighter hit";
    // A second hit while lit keeps it lit from that hit on.
    f.world.Frame(HitFlash::kSeconds * 0.75);
    // The second hit comes at 0.75 of the flash time. At 1.5 the first flash would be over, but
    // the second is just 0.75 old, so the mesh stays lit. At 2.0 the second is 1.25 old and the
    // glow returns. The glow given back must be the one saved at the first hit, since at the
    // second the mesh already shows the flash colour.
    f.Hit(f.player, f.enemy, 10);
    f.world.Frame(HitFlash::kSeconds * 0.75);
    EXPECT_EQ(mesh.material.emissive, f.flash->flash);
    f.world.Frame(HitFlash::kSeconds * 0.5);
    EXPECT_EQ(mesh.material.emissive, own) << "its own glow, not a default";
    EXPECT_FALSE(f.flash->IsLit(mesh));
}

TEST(HitFlash, ARepaintDuringTheFlashStands) {
    FeedbackFixture f;
    MeshRenderer& mesh = *f.enemy.c->skinMeshs[0].get();
    f.Hit(f.player, f.enemy, 10);
    Material team;
    team.baseColor = Color(0.9f, 0.2f, 0.2f);
    team.emissive = Color(0.3f, 0, 0, 1);
    // Replaces the whole material, so the emissive colour is no longer the one the flash put
    // there. Writing back the saved glow when the flash ends would undo the repaint.
    mesh.material = team; // a palette change mid-flash
    f.world.Frame(HitFlash::kSeconds * 2);
    EXPECT_EQ(mesh.material.emissive, team.emissive);
    // A robot destroyed while lit is simply forgotten.
    auto robot = f.Fighter("R", Vec3(0, 0, 12), FighterOptions{.robot = true});
    f.Frames(1);
    f.Hit(f.player, robot, 5000);
    // Checked before another frame runs, while the robot's mesh can still be reached. The count of
    // 1 also shows that the enemy's finished flash has left the list.
    EXPECT_TRUE(f.flash->IsLit(*robot.c->skinMeshs[0].get()));
    EXPECT_EQ(f.flash->litCount(), 1u);
    f.Frames(10);
    EXPECT_EQ(f.flash->litCount(), 0u);
}

TEST(LowHealthCue, OnBelowThirtyPercentWhileUp) {
    struct Case {
        float fraction;
        bool down;
        bool on;
    };
    // The limit itself does not count as low: 0.3 is off and 0.2999 is on. Being down switches the
    // cue off at whatever fraction. The last argument is a time in seconds, held fixed because
    // this table does not look at the pulse.
    for (const Case& k : {Case{1, false, false}, Case{0.3f, false, false}, Case{0.2999f, false, true},
                          Case{0.05f, false, true}, Case{0.1f, true, false}, Case{0, true, false}}) {
        EXPECT_EQ(LowHealthCueAt(k.fraction, k.down, 0.3).on, k.on) << k.fraction << (k.down ? " down" : "");
    }
    // It pulses: over one period the pulse sweeps its whole range.
    float lo = 1;
    float hi = 0;
    for (int i = 0; i < 32; ++i) {
        // The samples are 1/32 of a pulse period apart and cover one period. They may miss the
        // exact extremes, so the checks below allow 0.05 at either end.
        float p = LowHealthCueAt(0.1f, false, i / (32.0 * PlayerHealthBar::kPulseHz)).pulse;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 1);
    }
    EXPECT_LT(lo, 0.05f);
    EXPECT_GT(hi, 0.95f);
}

TEST(PlayerHealthBar, ShowsTheHerosHealthAndTheCueAtTheEdges) {
    FeedbackFixture f;
    GameObject& panel = f.world.CreateObject("Panel");
    Image& fill = panel.AddComponent<Image>();
    Text& label = f.world.CreateObject("Label", &panel).AddComponent<Text>();
    GameObject& edges = f.world.CreateObject("Edges");
    auto& group = edges.AddComponent<CanvasGroup>();
    f.bar->panel = Handle<GameObject>(&panel);
    f.bar->fill = Handle<Image>(&fill);
    f.bar->label = Handle<Text>(&label);
    f.bar->vignette = Handle<CanvasGroup>(&group);
    f.Frames(1);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_FLOAT_EQ(fill.fillAmount(), 1);
    EXPECT_EQ(label.text, "1000 / 1000");
    EXPECT_FALSE(edges.activeSelf());
    // A hit at high health flashes the edges for a moment only.
    f.Hit(f.enemy, f.player, 300.5f);
    f.Frames(1);
    EXPECT_EQ(label.text, "700 / 1000") << "rounded up";
    EXPECT_FLOAT_EQ(fill.fillAmount(), 0.6995f);
    EXPECT_TRUE(edges.activeSelf());
    EXPECT_EQ(fill.color, f.bar->healthyColor);
    // kHurtFade is a rate per second, so a full flash takes 1 / kHurtFade seconds to die away. The
    // extra 0.1 s covers the rounding to whole frames.
    f.Run(1.0 / PlayerHealthBar::kHurtFade + 0.1);
    EXPECT_FALSE(edges.activeSelf());
    // Low: the edges stay lit and the bar's colour pulses.
    f.Hit(f.enemy, f.player, 450);
    f.Run(0.5);
    ASSERT_TRUE(edges.activeSelf());
    float alphaLo = 1;
    float alphaHi = 0;
    bool colourChanged = false;
    Color first = fill.color;
    for (int i = 0; i < 40; ++i) {
        f.world.Frame(1.0 / 50);
        alphaLo = std::min(alphaLo, group.alpha);
        alphaHi = std::max(alphaHi, group.alpha);
        colourChanged = colourChanged || !(fill.color == first);
    }
    EXPECT_GT(alphaLo, 0.5f) << "lit all the time";
    EXPECT_GT(alphaHi - alphaLo, 0.3f) << "and pulsing";
    EXPECT_TRUE(colourChanged);
    // Down: no cue; the match over: no bar.
    f.Hit(f.enemy, f.player, 5000);
    f.Run(0.5);
    EXPECT_EQ(label.text, "0 / 1000");
    EXPECT_FALSE(edges.activeSelf());
    f.arena->BeginEndGame();
    f.Frames(1);
    EXPECT_FALSE(panel.activeSelf());
}

} // namespace
} // namespace cagebreak
