#include "scenes/demo/demo_scene.h"

#include "platform/audio/audio.h"
#include "platform/core/game_object.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "platform/ui/theme.h"

#include <array>
#include <cmath>
#include <numbers>

namespace cagebreak::scenes {

namespace {

using theme::Layout;
constexpr float kPi = std::numbers::pi_v<float>;

const std::array<Color, 3> kTeamColors = {Color::Hex(0xe8423f), Color::Hex(0x3d8bf2), Color::Hex(0x41c95a)};
const char* const kNames[] = {"Blaze", "Nova", "Rook", "Vex", "Juno", "Kite", "Orin", "Pax", "Quill", "Sable"};

// --- Models ----------------------------------------------------------------------------------

MeshPtr HeroMesh(int team, int weapon) {
    std::string key = "demo_hero_" + std::to_string(team) + "_" + std::to_string(weapon);
    return meshes::Shared(key, [&] {
        Color c = kTeamColors[static_cast<size_t>(team % 3)];
        Color dark = Color::Hex(0x2b2f3a);
        Color metal = Color::Hex(0x4a505e);
        ModelBuilder m;
        m.Add(meshes::Capsule(0.16f, 0.85f, 12, 4), Vec3(-0.18f, 0.42f, 0), IdentityQuat(), Vec3(1), dark);
        m.Add(meshes::Capsule(0.16f, 0.85f, 12, 4), Vec3(0.18f, 0.42f, 0), IdentityQuat(), Vec3(1), dark);
        m.Add(meshes::Capsule(0.38f, 1.1f, 16, 6), Vec3(0, 1.08f, 0), IdentityQuat(), Vec3(1), c);
        m.Add(meshes::Cylinder(0.4f, 0.12f, 16), Vec3(0, 0.8f, 0), IdentityQuat(), Vec3(1), dark);
        m.Add(meshes::Sphere(0.3f, 16, 10), Vec3(0, 1.82f, 0), IdentityQuat(), Vec3(1), Color::Hex(0xf2c9a0));
        m.Add(meshes::Box(Vec3(0.44f, 0.13f, 0.14f)), Vec3(0, 1.84f, 0.24f), IdentityQuat(), Vec3(1),
              Color::Hex(0x1b2440));
        m.Add(meshes::Torus(0.29f, 0.06f, 20, 8), Vec3(0, 1.95f, 0), IdentityQuat(), Vec3(1), c.Lighter(0.3f));
        m.Add(meshes::Box(Vec3(0.5f, 0.6f, 0.25f)), Vec3(0, 1.18f, -0.38f), IdentityQuat(), Vec3(1), c.Lighter(-0.3f));
        m.Add(meshes::Capsule(0.11f, 0.7f, 10, 4), Vec3(-0.5f, 1.1f, 0.12f), AngleAxis(-20, vec::Right), Vec3(1), c);
        m.Add(meshes::Capsule(0.11f, 0.7f, 10, 4), Vec3(0.5f, 1.1f, 0.12f), AngleAxis(-60, vec::Right), Vec3(1), c);
        Quat alongZ = AngleAxis(90, vec::Right);
        switch (weapon % 3) {
        case 0: // rifle
            m.Add(meshes::Box(Vec3(0.16f, 0.2f, 0.5f)), Vec3(0.5f, 1.05f, 0.4f), IdentityQuat(), Vec3(1), metal);
            m.Add(meshes::Cylinder(0.05f, 0.6f, 10), Vec3(0.5f, 1.08f, 0.9f), alongZ, Vec3(1), dark);
            break;
        case 1: // launcher
            m.Add(meshes::Cylinder(0.13f, 0.9f, 14), Vec3(0.52f, 1.15f, 0.45f), alongZ, Vec3(1), metal);
            m.Add(meshes::Torus(0.13f, 0.04f, 14, 6), Vec3(0.52f, 1.15f, 0.9f), alongZ, Vec3(1), colors::Yellow);
            break;
        default: // flame thrower
            m.Add(meshes::Cylinder(0.12f, 0.45f, 12), Vec3(0, 1.2f, -0.55f), IdentityQuat(), Vec3(1), colors::Orange);
            m.Add(meshes::Cone(0.12f, 0.5f, 12), Vec3(0.5f, 1.05f, 0.75f), AngleAxis(90, vec::Right), Vec3(1), metal);
            break;
        }
        return m.data();
    });
}

MeshPtr CrateMesh() {
    return meshes::Shared("demo_crate", [] {
        ModelBuilder m;
        m.Add(meshes::Box(Vec3(1)), Vec3(0), IdentityQuat(), Vec3(1), Color::Hex(0xd9a066));
        for (float y : {-0.42f, 0.42f}) {
            m.Add(meshes::Box(Vec3(1.04f, 0.12f, 1.04f)), Vec3(0, y, 0), IdentityQuat(), Vec3(1), Color::Hex(0x9c6b3c));
        }
        return m.data();
    });
}

MeshPtr PillarMesh() {
    return meshes::Shared("demo_pillar", [] {
        ModelBuilder m;
        m.Add(meshes::Cylinder(0.5f, 1, 20), Vec3(0), IdentityQuat(), Vec3(1), Color::Hex(0xa7b1c2));
        m.Add(meshes::Cylinder(0.62f, 0.12f, 20), Vec3(0, 0.5f, 0), IdentityQuat(), Vec3(1), Color::Hex(0x7d879a));
        m.Add(meshes::Cylinder(0.62f, 0.12f, 20), Vec3(0, -0.5f, 0), IdentityQuat(), Vec3(1), Color::Hex(0x7d879a));
        return m.data();
    });
}

MeshPtr MedkitMesh() {
    return meshes::Shared("demo_medkit", [] {
        ModelBuilder m;
        m.Add(meshes::Box(Vec3(0.7f, 0.45f, 0.5f)), Vec3(0), IdentityQuat(), Vec3(1), Color::Hex(0xf2474f));
        m.Add(meshes::Box(Vec3(0.4f, 0.06f, 0.12f)), Vec3(0, 0.24f, 0), IdentityQuat(), Vec3(1), colors::White);
        m.Add(meshes::Box(Vec3(0.12f, 0.06f, 0.4f)), Vec3(0, 0.24f, 0), IdentityQuat(), Vec3(1), colors::White);
        return m.data();
    });
}

// --- Effects ---------------------------------------------------------------------------------

ParticleSettings MuzzleFlash(Color c) {
    ParticleSettings s;
    s.duration = 0.05f;
    s.burst = 0;
    s.lifetime = Vec2(0.06f, 0.12f);
    s.speed = Vec2(0.5f, 2.5f);
    s.size = Vec2(0.35f, 0.6f);
    s.startColor = c.Lighter(0.5f);
    s.endColor = c.WithAlpha(0);
    s.shape = SpriteShape::Star;
    s.playOnEnable = false;
    return s;
}

ParticleSettings Sparks(Color c) {
    ParticleSettings s;
    s.duration = 0.1f;
    s.lifetime = Vec2(0.2f, 0.45f);
    s.speed = Vec2(2, 6);
    s.size = Vec2(0.08f, 0.16f);
    s.spreadAngle = 180;
    s.gravity = Vec3(0, -9, 0);
    s.startColor = c.Lighter(0.6f);
    s.endColor = c.WithAlpha(0);
    s.shape = SpriteShape::Glow;
    s.playOnEnable = false;
    return s;
}

ParticleSettings Flames() {
    ParticleSettings s;
    s.looping = true;
    s.duration = 1;
    s.rateOverTime = 70;
    s.lifetime = Vec2(0.35f, 0.6f);
    s.speed = Vec2(5, 7);
    s.size = Vec2(0.35f, 0.55f);
    s.endSize = 2.6f;
    s.spreadAngle = 9;
    s.drag = 1.2f;
    s.startColor = Color::Hex(0xffd23f);
    s.endColor = Color::Hex(0xe8421f, 0);
    s.shape = SpriteShape::Flame;
    s.spin = Vec2(-90, 90);
    return s;
}

ParticleSettings Confetti() {
    ParticleSettings s;
    s.duration = 0.2f;
    s.burst = 120;
    s.lifetime = Vec2(1.6f, 2.6f);
    s.speed = Vec2(5, 11);
    s.size = Vec2(0.12f, 0.22f);
    s.endSize = 1;
    s.spreadAngle = 35;
    s.gravity = Vec3(0, -6, 0);
    s.drag = 0.9f;
    s.palette = {colors::Red, colors::Yellow, colors::Blue, colors::Green, colors::Purple, colors::Orange};
    s.startColor = Color(1, 1, 1, 1);
    s.endColor = Color(1, 1, 1, 0);
    s.shape = SpriteShape::Square;
    s.additive = false;
    s.spin = Vec2(-400, 400);
    s.destroyWhenDone = true;
    return s;
}

ParticleSettings DeathBurst(Color c) {
    ParticleSettings s;
    s.duration = 0.1f;
    s.burst = 45;
    s.lifetime = Vec2(0.4f, 0.9f);
    s.speed = Vec2(2, 7);
    s.size = Vec2(0.2f, 0.5f);
    s.endSize = 0.2f;
    s.spreadAngle = 180;
    s.drag = 2;
    s.startColor = c.Lighter(0.5f);
    s.endColor = Color::Hex(0x333333, 0);
    s.shape = SpriteShape::Smoke;
    s.additive = false;
    s.destroyWhenDone = true;
    return s;
}

ParticleSettings PickupGlow() {
    ParticleSettings s;
    s.looping = true;
    s.duration = 1;
    s.rateOverTime = 10;
    s.lifetime = Vec2(0.8f, 1.4f);
    s.speed = Vec2(0.4f, 1.0f);
    s.size = Vec2(0.08f, 0.16f);
    s.shapeRadius = 0.5f;
    s.spreadAngle = 10;
    s.startColor = Color::Hex(0x8dffa0);
    s.endColor = Color::Hex(0x41c95a, 0);
    s.shape = SpriteShape::Star;
    return s;
}

void Burst(World& world, Vec3 at, const ParticleSettings& s) {
    GameObject& o = world.CreateObject("Burst");
    o.transform().SetPositionAndRotation(at, LookRotation(vec::Up));
    o.AddComponent<ParticleSystem>(s);
}

// --- Behaviours ------------------------------------------------------------------------------------

struct Shared {
    Handle<GameObject> player;
    Handle<Text> stats;
    Handle<Text> timer;
    Handle<Image> health;
    Handle<Image> cooldown;
    Handle<Text> coins;
    std::array<Handle<Text>, 3> scores;
    std::array<int, 3> score{};
    Vec2 stick{0};
};

// Walks a loop around a centre, bobbing, shooting now and then.
class DemoFighter : public Component {
public:
    Vec3 centre{0};
    float radius = 6;
    float speed = 0.4f;
    float phase = 0;
    int team = 0;
    int weapon = 0;
    bool player = false;
    Handle<ParticleSystem> muzzle;
    Handle<Image> plateFill;
    float healthValue = 1;
    std::shared_ptr<Shared> shared;

    void Start() override {
        nextShot_ = 0.5f + 0.3f * static_cast<float>(weapon + team);
        if (weapon % 3 == 2) {
            if (AudioSource* a = GetComponent<AudioSource>()) {
                a->SetClip(SoundId::Flame);
                a->loop = true;
                a->volume = 0.35f;
                a->Play();
            }
        }
    }

    void Update() override {
        float dt = world().time().dt();
        float t = static_cast<float>(world().time().time);
        Vec3 pos = transform().position();
        Vec3 dir(0);
        if (player) {
            InputSystem* in = GetInput(world());
            Vec3 v(0);
            if (in != nullptr) {
                v = Vec3(in->GetAxis("Horizontal"), 0, in->GetAxis("Vertical"));
            }
            if (shared) {
                v += Vec3(shared->stick.x, 0, shared->stick.y);
            }
            dir = ClampMagnitude(v, 1);
            pos += dir * 6.f * dt;
            pos.x = std::clamp(pos.x, -26.f, 26.f);
            pos.z = std::clamp(pos.z, -26.f, 26.f);
            step_ += Magnitude(dir) * dt;
            if (step_ > 0.32f) {
                step_ = 0;
                if (AudioSource* a = GetComponent<AudioSource>()) {
                    a->PlayOneShot(FootstepSound(steps_++), 0.5f);
                }
            }
        } else {
            float a = phase + t * speed;
            Vec3 target = centre + Vec3(std::cos(a), 0, std::sin(a)) * radius;
            Vec3 step = target - pos;
            step.y = 0; // the bob must not pitch the fighter
            dir = Normalize(step);
            pos = Vec3(target.x, 0, target.z);
        }
        float bob = std::abs(std::sin(t * 9 + phase)) * 0.08f * std::min(Magnitude(dir) * 2, 1.f);
        transform().SetPosition(Vec3(pos.x, bob, pos.z));
        if (Magnitude(dir) > 0.01f) {
            transform().SetRotation(Slerp(transform().rotation(), LookRotation(dir), std::min(1.f, dt * 10)));
        }
        if (!player && t > nextDown_) {
            // Knocked down: a burst of smoke, the cage sound, and back up with little health.
            nextDown_ = t + 7 + phase;
            Burst(world(), transform().position() + Vec3(0, 1, 0),
                  DeathBurst(kTeamColors[static_cast<size_t>(team % 3)]));
            if (AudioSource* a = GetComponent<AudioSource>()) {
                a->PlayOneShot(SoundId::CageOpen, 0.6f);
            }
            healthValue = 0.2f;
        }
        if (!player && t > nextShot_) {
            nextShot_ = t + (weapon % 3 == 1 ? 1.8f : 0.7f) + 0.1f * static_cast<float>(team);
            Shoot();
        }
        // Revival-style flash: the emissive pulses while health is low.
        if (MeshRenderer* mr = GetComponent<MeshRenderer>()) {
            float flash = healthValue < 0.35f ? 0.5f + 0.5f * std::sin(t * 14) : 0.f;
            mr->material.emissive = Color(1, 1, 1, 0.35f * flash);
        }
        if (Image* fill = plateFill.get()) {
            fill->SetFillAmount(healthValue);
        }
        healthValue = std::min(1.f, healthValue + dt * 0.05f);
    }

    void Shoot() {
        if (weapon % 3 == 2) {
            return; // the flame thrower fires continuously
        }
        if (ParticleSystem* p = muzzle.get()) {
            p->Emit(6);
        }
        if (AudioSource* a = GetComponent<AudioSource>()) {
            a->PlayOneShot(ShotSound(weapon + team * 2), 0.7f);
        }
        // A hit somewhere in front.
        Vec3 hit = transform().position() + transform().forward() * 7.f + Vec3(0, 1, 0);
        Burst(world(), hit, Sparks(kTeamColors[static_cast<size_t>(team % 3)]));
        if (shared) {
            shared->score[static_cast<size_t>(team % 3)] += 10;
        }
    }

private:
    float nextShot_ = 1;
    float nextDown_ = 5;
    float step_ = 0;
    int steps_ = 0;
};

// Spins and bobs (pick-ups).
class Spinner : public Component {
public:
    void Update() override {
        float t = static_cast<float>(world().time().time);
        transform().SetLocalRotation(AngleAxis(t * 90, vec::Up));
        Vec3 p = transform().localPosition();
        transform().SetLocalPosition(Vec3(p.x, 0.6f + 0.15f * std::sin(t * 3), p.z));
    }
};

// Keeps a world canvas above an object (head plates).
class FollowAbove : public Component {
public:
    Handle<GameObject> target;
    float height = 2.5f;
    void LateUpdate() override {
        if (GameObject* t = target.get()) {
            transform().SetPosition(t->transform().position() + Vec3(0, height, 0));
        }
    }
};

// A touch stick: the handle follows the finger within a radius.
class DemoStick : public Component, public PointerDownHandler, public DragHandler, public PointerUpHandler {
public:
    Handle<RectTransform> handle;
    std::shared_ptr<Shared> shared;
    float radius = 65;

    void OnPointerDown(const PointerEvent& e) override { Move(e.position); }
    void OnDrag(const PointerEvent& e) override { Move(e.position); }
    void OnPointerUp(const PointerEvent&) override {
        if (RectTransform* h = handle.get()) {
            h->anchoredPosition = Vec2(0);
        }
        if (shared) {
            shared->stick = Vec2(0);
        }
    }

private:
    void Move(Vec2 screen) {
        RectTransform* rt = GetComponent<RectTransform>();
        RectTransform* h = handle.get();
        if (rt == nullptr || h == nullptr) {
            return;
        }
        Vec2 local = rt->ScreenToLocal(screen);
        if (glm::length(local) > radius) {
            local = glm::normalize(local) * radius;
        }
        h->anchoredPosition = local;
        if (shared) {
            shared->stick = local / radius;
        }
    }
};

// The camera follows the player; keys switch quality, shoot, heal, confetti.
class DemoDirector : public Component {
public:
    std::shared_ptr<Shared> shared;
    Handle<GameObject> settings;
    Handle<Slider> qualitySlider;
    Vec3 offset{0, 15, -14};

    void Start() override {
        if (AudioSource* a = GetComponent<AudioSource>()) {
            a->SetClip(SoundId::MusicMatch);
            a->loop = true;
            a->volume = 0.3f;
            a->Play();
        }
    }

    void Update() override {
        InputSystem* in = GetInput(world());
        Renderer* r = GetRenderer(world());
        if (in != nullptr && r != nullptr) {
            for (int q = 0; q < 6; ++q) {
                if (in->GetKeyDown(static_cast<Key>(static_cast<int>(Key::Num0) + q))) {
                    r->SetQualityLevel(q);
                    if (Slider* s = qualitySlider.get()) {
                        s->SetValueWithoutNotify(static_cast<float>(q));
                    }
                }
            }
            if (in->GetKeyDown(Key::Space)) {
                Celebrate();
            }
            if (in->GetKeyDown(Key::H)) {
                Heal();
            }
            if (in->GetKeyDown(Key::Escape)) {
                ToggleSettings();
            }
            UiSystem* ui = GetUi(world());
            bool overUi = ui != nullptr && ui->Raycast(in->mousePosition()) != nullptr;
            if (in->GetMouseButtonDown(MouseButton::Left) && !overUi && !in->mouseAsTouch()) {
                AimAt(in->mousePosition());
            }
        }
        // The match clock: ticks in the last seconds, a fanfare when it rolls over.
        double t = world().time().time;
        int left = 60 - static_cast<int>(std::fmod(t, 60.0));
        if (left != lastLeft_) {
            if (left <= 5 && left >= 2) {
                Play(SoundId::CountdownTick);
            } else if (left == 1) {
                Play(SoundId::FinalSecond);
            } else if (left == 60 && lastLeft_ > 0) {
                Play(SoundId::MatchStart);
                Celebrate();
            }
            lastLeft_ = left;
            if (Text* tt = shared->timer.get()) {
                tt->SetText(FormatInt(left / 60) + ":" + (left % 60 < 10 ? "0" : "") + FormatInt(left % 60));
            }
        }
        cooldown_ = std::max(0.f, cooldown_ - world().time().dt());
        if (Image* cd = shared->cooldown.get()) {
            cd->SetFillAmount(cooldown_ / 0.8f);
        }
        for (size_t i = 0; i < 3; ++i) {
            if (Text* s = shared->scores[i].get()) {
                s->SetText(FormatInt(shared->score[i]));
            }
        }
        coins_ = std::min(coinsTarget_, coins_ + 7);
        if (Text* c = shared->coins.get()) {
            c->SetText(FormatInt(coins_));
        }
    }

    void LateUpdate() override {
        GameObject* p = shared->player.get();
        if (p != nullptr) {
            Vec3 goal = p->transform().position() + offset;
            transform().SetPosition(Lerp(transform().position(), goal, std::min(1.f, world().time().dt() * 4)));
        }
        Renderer* r = GetRenderer(world());
        if (r != nullptr) {
            fps_ = fps_ * 0.9 + 0.1 / std::max(world().time().unscaledDeltaTime, 1e-4);
            const RenderStats& s = r->stats();
            if (Text* st = shared->stats.get()) {
                st->SetText("FPS " + FormatInt(static_cast<int64_t>(fps_)) + "   draws " + FormatInt(s.drawCalls) +
                            "   tris " + FormatInt(s.triangles) + "   particles " + FormatInt(s.particles) +
                            "   quality " + FormatInt(r->qualityLevel()) + " " + r->quality().name);
            }
        }
    }

    void Fire() {
        if (cooldown_ > 0) {
            return;
        }
        cooldown_ = 0.8f;
        if (GameObject* p = shared->player.get()) {
            if (auto* f = p->GetComponent<DemoFighter>()) {
                f->Shoot();
            }
        }
    }
    void Celebrate() {
        if (GameObject* p = shared->player.get()) {
            Burst(world(), p->transform().position() + Vec3(0, 1, 0), Confetti());
        }
        Play(SoundId::Confetti);
        coinsTarget_ += 250;
    }
    void Heal() {
        if (GameObject* p = shared->player.get()) {
            ParticleSettings s = PickupGlow();
            s.looping = false;
            s.burst = 40;
            s.rateOverTime = 0;
            s.speed = Vec2(1, 3);
            s.destroyWhenDone = true;
            Burst(world(), p->transform().position(), s);
        }
        Play(SoundId::Pickup);
        if (Image* h = shared->health.get()) {
            h->SetFillAmount(h->fillAmount() + 0.3f);
        }
    }
    void ToggleSettings() {
        if (GameObject* s = settings.get()) {
            s->SetActive(!s->activeSelf());
            Play(SoundId::UiClick);
        }
    }
    void Play(SoundId id) {
        if (AudioSource* a = GetComponent<AudioSource>()) {
            a->PlayOneShot(id, 0.8f);
        }
    }

private:
    void AimAt(Vec2 screen) {
        Camera* cam = GetComponent<Camera>();
        GameObject* p = shared->player.get();
        Vec3 hit;
        if (cam == nullptr || p == nullptr || !RayPlaneY(cam->ScreenPointToRay(screen), 0, hit)) {
            return;
        }
        Vec3 d = hit - p->transform().position();
        d.y = 0;
        p->transform().SetRotation(LookRotationOr(d, p->transform().rotation()));
        Fire();
        if (Image* h = shared->health.get()) {
            h->SetFillAmount(h->fillAmount() - 0.12f);
        }
    }

    float cooldown_ = 0;
    int lastLeft_ = -1;
    double fps_ = 60;
    int coins_ = 0;
    int coinsTarget_ = 1250;
};

// --- Scene pieces ---------------------------------------------------------------------------------------

GameObject& BuildCameraAndSun(World& world) {
    GameObject& cam = world.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.transform().SetPosition(Vec3(0, 15, -14));
    cam.transform().LookAt(Vec3(0, 0, 2));
    Camera& c = cam.AddComponent<Camera>();
    c.fieldOfView = 50;
    c.farClip = 200;
    GameObject& sun = world.CreateObject("Sun");
    sun.transform().SetEulerAngles(Vec3(52, -38, 0));
    Light& l = sun.AddComponent<Light>();
    l.shadowDistance = 45;
    return cam;
}

void BuildArena(World& world, int obstacles) {
    GameObject& ground = world.CreateObject("Ground");
    Material g = SolidMaterial(Color::Hex(0x86a8c4), 0.15f);
    g.pattern = Pattern::Grid;
    g.patternScale = 0.5f;
    g.patternColor = Color(1, 1, 1, 0.35f);
    ground.AddComponent<MeshRenderer>(meshes::Shared("demo_ground", [] { return meshes::Plane(Vec2(64), 8); }), g)
        .castShadows = false;
    // Walls.
    MeshPtr wall = meshes::Shared("demo_wall", [] { return meshes::Box(Vec3(1)); });
    Material wm = SolidMaterial(Color::Hex(0x5b6b8c), 0.2f);
    wm.pattern = Pattern::Stripes;
    wm.patternScale = 0.5f;
    wm.patternColor = Color(0, 0, 0, 0.12f);
    for (int i = 0; i < 4; ++i) {
        GameObject& w = world.CreateObject("Wall");
        bool x = i < 2;
        float s = i % 2 == 0 ? 1.f : -1.f;
        w.transform().SetPosition(x ? Vec3(31 * s, 1, 0) : Vec3(0, 1, 31 * s));
        w.transform().SetLocalScale(x ? Vec3(1.5f, 2, 63) : Vec3(63, 2, 1.5f));
        w.AddComponent<MeshRenderer>(wall, wm);
    }
    // Props on a jittered grid, from the world's generator (deterministic).
    Random& rnd = world.random();
    Material crate = SolidMaterial(Color(1, 1, 1, 1), 0.25f);
    crate.pattern = Pattern::Noise;
    crate.patternScale = 1.5f;
    crate.patternColor = Color(0.35f, 0.2f, 0.08f, 0.35f);
    Material pillar = SolidMaterial(Color(1, 1, 1, 1), 0.6f);
    for (int i = 0; i < obstacles; ++i) {
        float a = static_cast<float>(i) * 2.39996f; // golden angle: an even spread
        float r = 6 + 20 * std::sqrt(static_cast<float>(i + 1) / static_cast<float>(obstacles + 1));
        Vec3 p(std::cos(a) * r + rnd.Range(-1.f, 1.f), 0, std::sin(a) * r + rnd.Range(-1.f, 1.f));
        GameObject& o = world.CreateObject("Obstacle");
        if (i % 3 == 0) {
            float h = rnd.Range(2.f, 4.f);
            o.transform().SetPosition(p + Vec3(0, h * 0.5f, 0));
            o.transform().SetLocalScale(Vec3(1.2f, h, 1.2f));
            o.AddComponent<MeshRenderer>(PillarMesh(), pillar);
        } else {
            float s = rnd.Range(1.f, 1.8f);
            o.transform().SetPosition(p + Vec3(0, s * 0.5f, 0));
            o.transform().SetRotation(AngleAxis(rnd.Range(0.f, 90.f), vec::Up));
            o.transform().SetLocalScale(Vec3(s));
            o.AddComponent<MeshRenderer>(CrateMesh(), crate);
        }
        o.SetLayer(8);
    }
}

GameObject& BuildFighter(World& world, int index, int team, int weapon, bool player,
                         const std::shared_ptr<Shared>& shared, bool plate) {
    GameObject& f = world.CreateObject(player ? "Player" : "Fighter " + std::to_string(index));
    f.SetLayer(9);
    Material m = SolidMaterial(Color(1, 1, 1, 1), 0.45f);
    f.AddComponent<MeshRenderer>(HeroMesh(team, weapon), m);
    AudioSource& a = f.AddComponent<AudioSource>();
    a.spatial = true;
    DemoFighter& d = f.AddComponent<DemoFighter>();
    d.team = team;
    d.weapon = weapon;
    d.player = player;
    d.shared = shared;
    d.phase = static_cast<float>(index) * 1.7f;
    d.radius = 5 + static_cast<float>(index % 3) * 4;
    d.centre = Vec3(static_cast<float>(index % 2 == 0 ? -6 : 6), 0, static_cast<float>(index % 3) * 4 - 4);
    d.speed = 0.25f + 0.05f * static_cast<float>(index % 4);
    f.transform().SetPosition(d.centre + Vec3(d.radius, 0, 0));
    Color tc = kTeamColors[static_cast<size_t>(team % 3)];

    GameObject& ring = world.CreateObject("Ring", &f);
    ring.transform().SetLocalPosition(Vec3(0, 0.03f, 0));
    SpriteRenderer& s = ring.AddComponent<SpriteRenderer>();
    s.shape = SpriteShape::Ring;
    s.facing = Facing::Ground;
    s.size = Vec2(1.7f);
    s.color = player ? Color::Hex(0xffd23f) : tc;

    GameObject& muzzle = world.CreateObject("Muzzle", &f);
    muzzle.transform().SetLocalPosition(Vec3(0.5f, 1.08f, 1.25f));
    if (weapon % 3 == 2) {
        muzzle.AddComponent<ParticleSystem>(Flames());
        SpriteRenderer& glow = muzzle.AddComponent<SpriteRenderer>();
        glow.shape = SpriteShape::Glow;
        glow.additive = true;
        glow.size = Vec2(1.2f);
        glow.color = Color::Hex(0xff8c2e, 0.7f);
    } else {
        d.muzzle = Handle<ParticleSystem>(&muzzle.AddComponent<ParticleSystem>(MuzzleFlash(tc)));
    }

    if (plate) {
        GameObject& canvas = theme::CreateWorldCanvas(world, "Plate", Vec2(220, 64), 0.012f);
        canvas.AddComponent<FollowAbove>().target = Handle<GameObject>(&f);
        Text& name = theme::CreateText(canvas, "Name", kNames[index % 10],
                                       Layout::At(Vec2(0.5f, 1), Vec2(14, 0), Vec2(190, 30)), 24, colors::White, true);
        name.outline = 2;
        name.outlineColor = Color(0, 0, 0, 0.7f);
        Image& badge = theme::CreateImage(canvas, "Level", Sprite::MakeCircle(),
                                          Layout::At(Vec2(0, 0.5f), Vec2(6, -8), Vec2(40, 40)), tc.Lighter(-0.2f));
        Text& lv = theme::CreateText(badge.gameObject(), "Lv", FormatInt(1 + index % 3), Layout::Fill(), 22,
                                     colors::White, true);
        lv.outline = 1.5f;
        Image& fill = theme::CreateBar(canvas, "Health", Layout::At(Vec2(0.5f, 0), Vec2(18, 6), Vec2(170, 18)),
                                       player ? colors::Green : tc);
        d.plateFill = Handle<Image>(&fill);
        d.healthValue = 0.4f + 0.1f * static_cast<float>(index % 6);
    }
    return f;
}

void BuildHud(World& world, const std::shared_ptr<Shared>& shared, DemoDirector& director,
              const std::shared_ptr<RenderTexture>& minimap) {
    GameObject& canvas = theme::CreateCanvas(world, "HUD");
    // Balances, top left.
    auto pill = [&](const char* name, Icon icon, Vec2 pos, const std::string& value, Color accent) -> Text& {
        GameObject& p = theme::CreatePanel(canvas, name, Layout::At(Vec2(0, 1), pos, Vec2(210, 56)), theme::kPanel);
        p.GetComponent<Image>()->sprite = Sprite::Rounded(28);
        theme::CreateImage(p, "Icon", Sprite::MakeIcon(icon), Layout::At(Vec2(0, 0.5f), Vec2(6, 0), Vec2(60, 60)));
        Text& t =
            theme::CreateNumber(p, "Value", value, Layout{Vec2(0), Vec2(1), Vec2(0.5f), Vec2(28, 0), Vec2(-80, 0)}, 32);
        t.align = HAlign::Left;
        theme::CreateIconButton(p, "Add", Icon::Plus, Layout::At(Vec2(1, 0.5f), Vec2(-6, 0), Vec2(42, 42)), accent);
        return t;
    };
    shared->coins = Handle<Text>(&pill("Coins", Icon::Coin, Vec2(24, -20), "0", theme::kSuccess));
    pill("Diamonds", Icon::Diamond, Vec2(250, -20), "48", theme::kSuccess);

    // Clock and team scores, top centre.
    GameObject& top =
        theme::CreatePanel(canvas, "Clock", Layout::At(Vec2(0.5f, 1), Vec2(0, -14), Vec2(300, 120)), theme::kPanel);
    top.GetComponent<Image>()->sprite = Sprite::MakePanel(30, Color(1, 1, 1, 0.15f));
    shared->timer = Handle<Text>(
        &theme::CreateNumber(top, "Time", "1:00", Layout::At(Vec2(0.5f, 1), Vec2(0, -6), Vec2(260, 60)), 52));
    for (int i = 0; i < 3; ++i) {
        GameObject& chip = theme::CreateNode(
            top, "Team", Layout::At(Vec2(0.5f, 0), Vec2(static_cast<float>(i - 1) * 92, 10), Vec2(84, 40)));
        chip.AddComponent<Image>(Sprite::Rounded(20), kTeamColors[static_cast<size_t>(i)]);
        shared->scores[static_cast<size_t>(i)] =
            Handle<Text>(&theme::CreateNumber(chip, "Score", "0", Layout::Fill(), 26));
    }

    // Minimap, top right.
    GameObject& map =
        theme::CreatePanel(canvas, "Minimap", Layout::At(Vec2(1, 1), Vec2(-20, -20), Vec2(230, 230)), theme::kPanel);
    Image& mapImg = theme::CreateImage(map, "View", Sprite::FromTexture(minimap), Layout::Fill(10));
    mapImg.sprite.radius = 0;
    mapImg.raycastTarget = false;
    theme::CreateImage(map, "Me", Sprite::MakeIcon(Icon::Crosshair), Layout::Center(Vec2(26)), colors::Yellow)
        .raycastTarget = false;
    Button& gear = theme::CreateIconButton(canvas, "Settings", Icon::Gear,
                                           Layout::At(Vec2(1, 1), Vec2(-20, -262), Vec2(72, 72)), theme::kPurple);
    gear.onClick.AddListener(director, [d = &director] { d->ToggleSettings(); });

    // Health, bottom centre.
    GameObject& hp = theme::CreateNode(canvas, "PlayerHealth", Layout::At(Vec2(0.5f, 0), Vec2(0, 30), Vec2(420, 60)));
    theme::CreateImage(hp, "Heart", Sprite::MakeIcon(Icon::Heart),
                       Layout::At(Vec2(0, 0.5f), Vec2(-10, 0), Vec2(56, 56)));
    Image& bar = theme::CreateBar(
        hp, "Bar", Layout{Vec2(0, 0.5f), Vec2(1, 0.5f), Vec2(0.5f), Vec2(30, 0), Vec2(-60, 30)}, theme::kSuccess);
    bar.SetFillAmount(0.72f);
    shared->health = Handle<Image>(&bar);

    // Touch stick, bottom left.
    GameObject& stick = theme::CreateNode(canvas, "Stick", Layout::At(Vec2(0, 0), Vec2(60, 60), Vec2(200, 200)));
    stick.AddComponent<Image>(Sprite::MakeCircle(), Color(1, 1, 1, 0.14f));
    theme::CreateImage(stick, "Rim", Sprite::MakeRing(5), Layout::Fill(), Color(1, 1, 1, 0.35f)).raycastTarget = false;
    Image& knob =
        theme::CreateImage(stick, "Handle", Sprite::MakeCircle(), Layout::Center(Vec2(90)), Color(1, 1, 1, 0.75f));
    knob.raycastTarget = false;
    DemoStick& ds = stick.AddComponent<DemoStick>();
    ds.handle = Handle<RectTransform>(knob.rectTransform());
    ds.shared = shared;

    // Action buttons, bottom right.
    Button& fire = theme::CreateIconButton(canvas, "Fire", Icon::Crosshair,
                                           Layout::At(Vec2(1, 0), Vec2(-60, 60), Vec2(150, 150)), theme::kDanger);
    fire.GetComponent<Image>()->sprite = Sprite::MakeCircle();
    Image& cd =
        theme::CreateImage(fire.gameObject(), "Cooldown", Sprite::MakeCircle(), Layout::Fill(), Color(0, 0, 0, 0.45f));
    cd.fillMethod = FillMethod::Radial360;
    cd.raycastTarget = false;
    cd.SetFillAmount(0);
    shared->cooldown = Handle<Image>(&cd);
    fire.onClick.AddListener(director, [d = &director] { d->Fire(); });
    Button& heal = theme::CreateIconButton(canvas, "Heal", Icon::HealthPack,
                                           Layout::At(Vec2(1, 0), Vec2(-230, 50), Vec2(96, 96)), theme::kSuccess);
    heal.onClick.AddListener(director, [d = &director] { d->Heal(); });
    theme::CreateNumber(heal.gameObject(), "Count", "2/2", Layout::At(Vec2(0.5f, 0), Vec2(0, -26), Vec2(90, 30)), 24);
    Button& party = theme::CreateButton(canvas, "Party", "PARTY!",
                                        Layout::At(Vec2(1, 0), Vec2(-236, 170), Vec2(170, 70)), theme::kAccent);
    party.onClick.AddListener(director, [d = &director] { d->Celebrate(); });

    // Frame statistics, bottom left above the stick.
    Text& stats = theme::CreateText(canvas, "Stats", "", Layout::At(Vec2(0, 0), Vec2(24, 276), Vec2(900, 30)), 20,
                                    Color(1, 1, 1, 0.9f), false, HAlign::Left);
    stats.shadow = true;
    shared->stats = Handle<Text>(&stats);

    // Settings: an overlay that blocks the HUD, a panel above it that still works.
    GameObject& settings = theme::CreateNode(canvas, "SettingsRoot", Layout::Fill());
    theme::CreateOverlay(settings, "Overlay");
    GameObject& panel = theme::CreatePanel(settings, "Panel", Layout::Center(Vec2(640, 470)), theme::kPanelLight);
    theme::CreateText(panel, "Title", "SETTINGS", Layout::At(Vec2(0.5f, 1), Vec2(0, -22), Vec2(400, 50)), 40,
                      theme::kText, true)
        .outline = 2;
    theme::CreateText(panel, "QualityLabel", "Graphics quality", Layout::At(Vec2(0, 1), Vec2(40, -100), Vec2(300, 36)),
                      26, theme::kTextDim, false, HAlign::Left);
    Slider& q =
        theme::CreateSlider(panel, "Quality", Layout::At(Vec2(0.5f, 1), Vec2(0, -160), Vec2(540, 50)), 0, 5, true);
    if (Renderer* r = GetRenderer(world)) {
        q.SetValueWithoutNotify(static_cast<float>(r->qualityLevel()));
    }
    director.qualitySlider = Handle<Slider>(&q);
    theme::CreateText(panel, "NameLabel", "Player name", Layout::At(Vec2(0, 1), Vec2(40, -206), Vec2(300, 36)), 26,
                      theme::kTextDim, false, HAlign::Left);
    InputField& nameField =
        theme::CreateInputField(panel, "Name", "Your name", Layout::At(Vec2(0.5f, 1), Vec2(0, -250), Vec2(540, 60)));
    nameField.characterLimit = 16;
    // A row of the procedural icons.
    const Icon icons[] = {Icon::Coin, Icon::Diamond, Icon::Heart, Icon::HealthPack, Icon::Rank,
                          Icon::Rank, Icon::Rank,    Icon::Lock,  Icon::Trophy,     Icon::Star};
    for (int i = 0; i < 10; ++i) {
        theme::CreateImage(panel, "Icon", Sprite::MakeIcon(icons[i], i - 3),
                           Layout::At(Vec2(0.5f, 0), Vec2(static_cast<float>(i) * 56 - 252, 120), Vec2(50, 50)));
    }
    Button& apply = theme::CreateButton(panel, "Apply", "APPLY",
                                        Layout::At(Vec2(0.5f, 0), Vec2(120, 26), Vec2(200, 70)), theme::kSuccess);
    apply.onClick.AddListener(director, [w = &world, d = &director, s = &q] {
        if (Renderer* r = GetRenderer(*w)) {
            r->SetQualityLevel(static_cast<int>(s->value()));
        }
        d->ToggleSettings();
    });
    Button& cancel = theme::CreateButton(panel, "Cancel", "CANCEL",
                                         Layout::At(Vec2(0.5f, 0), Vec2(-120, 26), Vec2(200, 70)), theme::kDanger);
    cancel.onClick.AddListener(director, [d = &director] { d->ToggleSettings(); });
    settings.SetActive(false);
    director.settings = Handle<GameObject>(&settings);
}

} // namespace

void BuildMediaDemo(World& world, const MediaDemoOptions& options) {
    auto shared = std::make_shared<Shared>();
    world.SetTargetFrameRate(60);
    GameObject& cam = BuildCameraAndSun(world);
    cam.AddComponent<AudioListener>();
    cam.AddComponent<AudioSource>();
    DemoDirector& director = cam.AddComponent<DemoDirector>();
    director.shared = shared;
    BuildArena(world, options.obstacles);
    for (int i = 0; i < options.characters; ++i) {
        GameObject& f = BuildFighter(world, i, i % 3, i, i == 0, shared, options.hud);
        if (i == 0) {
            shared->player = Handle<GameObject>(&f);
            f.transform().SetPosition(Vec3(0, 0, 2));
        }
    }
    for (int i = 0; i < 3; ++i) {
        GameObject& item = world.CreateObject("Medkit");
        item.transform().SetPosition(Vec3(static_cast<float>(i - 1) * 9, 0.6f, 8));
        item.AddComponent<MeshRenderer>(MedkitMesh(), SolidMaterial(colors::White, 0.6f));
        item.AddComponent<Spinner>();
        GameObject& glow = world.CreateObject("Glow");
        glow.transform().SetPosition(Vec3(static_cast<float>(i - 1) * 9, 0.05f, 8));
        glow.transform().SetRotation(LookRotation(vec::Up));
        SpriteRenderer& g = glow.AddComponent<SpriteRenderer>();
        g.shape = SpriteShape::Glow;
        g.facing = Facing::Ground;
        g.additive = true;
        g.size = Vec2(2.4f);
        g.color = Color::Hex(0x41c95a, 0.8f);
        glow.AddComponent<ParticleSystem>(PickupGlow());
    }
    // The minimap: an orthographic camera above the arena into a texture.
    auto minimap = std::make_shared<RenderTexture>(256, 256);
    GameObject& mapCam = world.CreateObject("Minimap Camera");
    mapCam.transform().SetPosition(Vec3(0, 60, 0));
    mapCam.transform().SetEulerAngles(Vec3(90, 0, 0));
    Camera& mc = mapCam.AddComponent<Camera>();
    mc.orthographic = true;
    mc.orthographicSize = 32;
    mc.clearMode = ClearMode::SolidColor;
    mc.clearColor = Color::Hex(0x101626);
    mc.targetTexture = minimap;
    if (options.hud) {
        BuildHud(world, shared, director, minimap);
    }
}

std::string MediaDemoSummary(World& world) {
    std::string s = "media demo: frames " + FormatInt(static_cast<int64_t>(world.time().frameCount));
    if (Renderer* r = GetRenderer(world)) {
        const RenderStats& st = r->stats();
        s += ", draw calls " + FormatInt(st.drawCalls) + ", triangles " + FormatInt(st.triangles) + ", visible " +
             FormatInt(st.visible) + ", culled " + FormatInt(st.culled) + ", particles " + FormatInt(st.particles) +
             ", quality " + FormatInt(r->qualityLevel());
    }
    if (UiSystem* ui = GetUi(world)) {
        s += ", widgets " + FormatInt(static_cast<int64_t>(ui->drawItems().size()));
    }
    if (AudioSystem* a = GetAudio(world)) {
        s += ", voices " + FormatInt(a->playingVoices());
    }
    return s;
}

void BuildRenderBenchScene(World& world, int characters, int obstacles, int particles) {
    BuildCameraAndSun(world);
    BuildArena(world, obstacles);
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < characters; ++i) {
        GameObject& f = BuildFighter(world, i, i % 3, i % 2, false, shared, false);
        if (ParticleSystem* p = f.GetComponentInChildren<ParticleSystem>()) {
            p->settings.maxParticles = 0; // the emitters below set the particle budget
        }
    }
    // Looping emitters whose steady state is about `particles` particles.
    int emitters = std::max(1, particles / 50);
    for (int i = 0; i < emitters; ++i) {
        GameObject& e = world.CreateObject("Emitter");
        e.transform().SetPosition(Vec3(static_cast<float>(i % 4) * 8 - 12, 1, static_cast<float>(i / 4) * 8 - 8));
        e.transform().SetRotation(LookRotation(vec::Up));
        ParticleSettings s = Flames();
        s.rateOverTime = 50.f / 0.475f; // lifetime 0.35-0.6 s: about 50 alive
        s.spreadAngle = 30;
        e.AddComponent<ParticleSystem>(s);
    }
}

void BuildBusyHud(World& world) {
    auto shared = std::make_shared<Shared>();
    GameObject& cam = BuildCameraAndSun(world);
    DemoDirector& director = cam.AddComponent<DemoDirector>();
    director.shared = shared;
    BuildHud(world, shared, director, std::make_shared<RenderTexture>(64, 64));
    // A result table: 3 teams x 4 members x 4 columns, like the end of a match.
    GameObject& canvas = theme::CreateCanvas(world, "Results", 5);
    GameObject& panel = theme::CreatePanel(canvas, "Table", Layout::Center(Vec2(1000, 560)));
    for (int t = 0; t < 3; ++t) {
        for (int m = 0; m < 4; ++m) {
            for (int c = 0; c < 4; ++c) {
                theme::CreateText(
                    panel, "Cell", c == 0 ? kNames[(t * 4 + m) % 10] : FormatInt(t * 100 + m * 10 + c),
                    Layout::At(Vec2(0, 1),
                               Vec2(40.f + static_cast<float>(c) * 230, -40.f - static_cast<float>(t * 4 + m) * 40),
                               Vec2(220, 36)),
                    24, kTeamColors[static_cast<size_t>(t)], c == 0, HAlign::Left);
            }
        }
        theme::CreateImage(panel, "Rank", Sprite::MakeIcon(Icon::Rank, t + 1),
                           Layout::At(Vec2(1, 1), Vec2(-40, -40.f - static_cast<float>(t) * 160), Vec2(64, 64)));
    }
}

} // namespace cagebreak::scenes
