/*
 * Turns each frame's input into calls on the hero's CharacterMovement, and works the settings,
 * minimap and result panels. Update first settles touch or mouse mode, then ReadControls gathers
 * devices and sticks into one PlayerControls, which a PlayerControlsTap may take before it is
 * acted on. The touch handler or the mouse and keyboard handler runs next, and the gamepad handler
 * after it. Aiming state outlives a frame: `pressed`, `padPushed_` and `padAiming_` decide at
 * release between a hand-aimed shot and AutoFire. Shoot takes no direction, so an Aim has to come
 * before it.
 */
#include "hud/gui_controller.h"

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "combat/items.h"
#include "combat/ui_bits.h"
#include "fighter/character.h"
#include "fighter/match_events.h"
#include "hud/easy_joystick.h"
#include "motion/character_movement.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

std::string DefaultPreferencesPath() {
    return UserDataDir() + "/preferences";
}

// The strings are what buttons are matched by, so a method can be renamed freely but a changed
// string cuts off the buttons that send it.
void GUIController::BindMessages(MessageTable& m) {
    m.Bind<GUIController>("_UsingHealthItem", &GUIController::UsingHealthItem);
    m.Bind<GUIController>("_CallRecuse", &GUIController::CallRecuse);
    m.Bind<GUIController>("_Roll", &GUIController::Roll);
    m.Bind<GUIController>("_OpenMinimap", &GUIController::OpenMinimap);
    m.Bind<GUIController>("_OffMinimap", &GUIController::OffMinimap);
    m.Bind<GUIController>("_OpenSetting", &GUIController::OpenSetting);
    m.Bind<GUIController>("_SetGraphic", &GUIController::SetGraphic);
    m.Bind<GUIController>("_CancelSetting", &GUIController::CancelSetting);
    m.Bind<GUIController>("_SetPalette", &GUIController::SetPalette);
}

void GUIController::Awake() {
    // The HUD waits disabled for the match; the sticks are already right while it waits.
    ApplyInputMode();
}

void GUIController::Start() {
    ApplyInputMode();
    if (Camera* cam = MatchEvents::Of(world()).MatchCamera()) {
        camera_m = Handle<Camera>(cam);
    }
    // A layout that gives only part of the flat cells keeps the table it wired itself.
    if (txtResulTemp.size() == static_cast<size_t>(kResultCells)) {
        // Row-major order: cell 37 goes to team 37 / 16 = 2, member (37 / 4) % 4 = 1, column 37 %
        // 4 = 1, that member's kills.
        for (size_t i = 0; i < txtResulTemp.size(); ++i) {
            txtResul[i / 16][(i / 4) % 4][i % 4] = txtResulTemp[i];
        }
    }
}

// One-way: a finger turns touch mode on, and lifting it does not turn it off again. Only a tap's
// touchMode can do that, in Update.
void GUIController::ApplyInputMode() {
    if (!isMobile) {
        const InputSystem* in = GetInput(world());
        isMobile = in != nullptr && in->touchCount() > 0;
    }
    ShowSticks();
}

void GUIController::ShowSticks() {
    // Inactive, not just transparent: a hidden stick's touch zone must not take a click.
    for (const Handle<EasyJoystick>& stick : {moveJoystick, rotateJoystick}) {
        // Update comes through here every frame, so SetActive is called only on a real change.
        if (EasyJoystick* j = stick.get(); j != nullptr && j->gameObject().activeSelf() != isMobile) {
            j->gameObject().SetActive(isMobile);
        }
    }
}

// Without a hero or its movement part the frame ends early, but the input mode has been settled by
// then, so the sticks still appear at the first touch.
void GUIController::Update() {
    ApplyInputMode();
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    CharacterMovement* mv = c->characterMovement.get();
    if (mv == nullptr) {
        return;
    }
    PlayerControls in = ReadControls(*c);
    // The tap gets the controls before anything acts on them. If touchMode differs from isMobile
    // afterwards, the HUD follows it at once, and the matching handler below runs in this same
    // frame.
    if (PlayerControlsTap* tap = world().GetSystem<PlayerControlsTap>(); tap != nullptr && tap->consume) {
        tap->consume(in);
        if (in.touchMode != isMobile) {
            isMobile = in.touchMode;
            ShowSticks();
        }
    }
    if (in.touchMode) {
        TouchControls(*c, *mv, in);
    } else {
        MouseKeyboardControls(*c, *mv, in);
    }
    GamepadControls(*c, *mv, in);
}

// Samples without acting: the only state changed here is leftPressOnHud_. The aiming stick's
// pointerUp is copied but left set, as TouchControls clears it once the release is handled.
// Without an input system the result still carries the on-screen sticks.
PlayerControls GUIController::ReadControls(Character& c) {
    PlayerControls out;
    out.touchMode = isMobile;
    if (EasyJoystick* move = moveJoystick.get()) {
        out.moveStick = move->Coordinates();
    }
    if (EasyJoystick* aim = rotateJoystick.get()) {
        out.aimStickHeld = aim->pressed;
        out.aimStickUp = aim->pointerUp;
        out.aimStick = aim->Coordinates();
    }
    InputSystem* in = GetInput(world());
    if (in == nullptr) {
        return out;
    }
    out.keyAxes = Vec2(in->GetAxis("Horizontal"), in->GetAxis("Vertical"));
    out.rightDown = in->GetMouseButtonDown(MouseButton::Right);
    out.rightHeld = in->GetMouseButton(MouseButton::Right);
    out.rightUp = in->GetMouseButtonUp(MouseButton::Right);
    Camera* cam = camera_m.get();
    PhysicsWorld* physics = world().GetSystem<PhysicsWorld>();
    // The ray is cast only while the right button is held in mouse mode, the one case where
    // MouseKeyboardControls reads the aim point.
    if (!isMobile && out.rightHeld && cam != nullptr && physics != nullptr) {
        Ray ray = cam->ScreenPointToRay(in->mousePosition());
        // The hero's own body is not something to aim at.
        for (const RaycastHit& hit : physics->RaycastAll(ray, kMouseAimDistance)) {
            GameObject& o = hit.object();
            if (&o == &c.gameObject() || o.IsChildOf(c.gameObject())) {
                continue;
            }
            out.aimHit = true;
            out.aimPoint = hit.point;
            break;
        }
    }
    // Decided once, at the press, and kept until the next one: a press begun on a widget does not
    // start firing when dragged off it, and one begun on the arena goes on firing when dragged
    // across a widget.
    if (!isMobile && in->GetMouseButtonDown(MouseButton::Left)) {
        UiSystem* ui = GetUi(world());
        leftPressOnHud_ = ui != nullptr && ui->Raycast(in->mousePosition()) != nullptr;
    }
    out.leftFire = in->GetMouseButton(MouseButton::Left) && !leftPressOnHud_;
    out.itemKey = in->GetKeyDown(Key::H);
    out.rollKey = in->GetKeyDown(Key::Space);
    out.rescueKey = in->GetKeyDown(Key::C);
    out.padConnected = in->gamepadConnected();
    if (out.padConnected) {
        out.padLeft = Vec2(in->GetGamepadAxis(GamepadAxis::LeftX), in->GetGamepadAxis(GamepadAxis::LeftY));
        out.padRight = Vec2(in->GetGamepadAxis(GamepadAxis::RightX), in->GetGamepadAxis(GamepadAxis::RightY));
        out.padRoll = in->GetGamepadButtonDown(GamepadButton::A);
        out.padItem = in->GetGamepadButtonDown(GamepadButton::X);
        out.padRescue = in->GetGamepadButtonDown(GamepadButton::Y);
    }
    return out;
}

// The right stick works as a small state machine. Past 0.25 it counts as pushed, past 0.75 as
// aiming, and the shot comes when it falls back into the dead zone. A push to 0.5 and back gives
// AutoFire; a push to 0.8 and back fires along the last padAim_. Easing from 0.8 to 0.5 keeps both
// the aiming flag and the stored direction.
void GUIController::GamepadControls(Character& c, CharacterMovement& mv, const PlayerControls& in) {
    if (!in.padConnected) {
        return;
    }
    // Screen up is world +Z in the follow view; the pad's Y axis points down.
    Vec3 stick(in.padRight.x, 0, -in.padRight.y);
    float length = Magnitude(stick);
    if (length > kPadDeadZone) {
        padPushed_ = true;
        if (length > kAimThreshold) {
            padAiming_ = true;
            padAim_ = Normalize(stick);
            ShowIndicator(c, true);
            if (GameObject* indicator = c.indicator.get()) {
                indicator->transform().SetRotation(LookRotationOr(padAim_, indicator->transform().rotation()));
            }
            // Aim takes a world point, not a direction, hence the hero's position plus a unit
            // vector.
            mv.Aim(c.transform().position() + padAim_);
        }
    } else if (padPushed_) {
        // Back in the dead zone: the release.
        if (padAiming_) {
            // The stick now reads close to zero, so the stored direction is used. It is added to
            // the hero's present position, as the hero may have moved since the last Aim.
            mv.Aim(c.transform().position() + padAim_);
            mv.Shoot();
            ShowIndicator(c, false);
        } else {
            AutoFire(c, mv);
        }
        // Cleared together so that a stick at rest fires once per push and the next push starts
        // undecided.
        padPushed_ = false;
        padAiming_ = false;
    }
    if (in.padRoll) {
        Roll();
    }
    if (in.padItem) {
        UsingHealthItem();
    }
    if (in.padRescue) {
        CallRecuse();
    }
}

// Used by touch mode, where the keyboard axes are not read. Past the dead zone the value is passed
// on unscaled: a push of 0.2 gives zero, one of 0.3 gives 0.3.
Vec3 GUIController::PadMove(const PlayerControls& in) {
    if (!in.padConnected) {
        return Vec3(0);
    }
    // The pad's Y axis points down; screen up is world +Z in the follow view.
    Vec3 pad(in.padLeft.x, 0, -in.padLeft.y);
    return Magnitude(pad) > kPadDeadZone ? pad : Vec3(0);
}

void GUIController::TouchControls(Character& c, CharacterMovement& mv, const PlayerControls& in) {
    // One move a frame from both sticks together: each Move call walks a frame's worth.
    Vec3 direction = PadMove(in) + Vec3(in.moveStick.x, 0, in.moveStick.y);
    // Pad and thumb both pushed fully right add up to 2; the clamp brings that back to 1, so two
    // sticks are no faster than one, while a half push stays a half.
    mv.Move(ClampMagnitude(direction, 1));
    if (in.aimStickHeld) {
        Vec2 v = in.aimStick;
        // The stick's coordinates are its offset over dragRadius, so at the default radius of 65
        // the handle must be more than 48.75 canvas units from the centre.
        if (std::sqrt(v.x * v.x + v.y * v.y) > kAimThreshold) {
            // Stays set until release: easing the stick back below the threshold does not turn the
            // shot into an AutoFire.
            pressed = true;
            if (GameObject* indicator = c.indicator.get()) {
                ShowIndicator(c, true);
                // The fraction is frame time x 100: at 60 frames a second about 1.67, which lands
                // on the direction at once, and at 200 frames a second 0.5, half of the way.
                EasyJoystick::RotateAlong(indicator->transform(), v, world().time().dt() * kIndicatorTurnSpeed);
                // Aims along the arrow rather than the raw stick, so the shot goes where the arrow
                // points even while it is still turning.
                mv.Aim(indicator->transform().position() + indicator->transform().forward());
            } else {
                // No indicator on this hero: aim one unit along the stick.
                mv.Aim(c.transform().position() + Normalize(Vec3(v.x, 0, v.y)));
            }
        }
    }
    if (in.aimStickUp) {
        if (pressed) {
            // No Aim here: the shot relies on the one made in the last frame past the threshold.
            mv.Shoot();
            ShowIndicator(c, false);
            pressed = false;
        } else {
            AutoFire(c, mv);
        }
        if (EasyJoystick* aim = rotateJoystick.get()) {
            // The stick leaves this flag to the HUD. Left set, it would read as a new release next
            // frame and fire again.
            aim->pointerUp = false;
        }
    }
}

void GUIController::MouseKeyboardControls(Character& c, CharacterMovement& mv, const PlayerControls& in) {
    if (GetInput(world()) == nullptr) {
        return;
    }
    // Each axis reads up to 1: a diagonal would be 1.41 long, and as much faster.
    inputMove = ClampMagnitude(Vec3(in.keyAxes.x, 0, in.keyAxes.y), 1);
    mv.Move(inputMove);

    if (in.rightDown) {
        ShowIndicator(c, true);
    }
    // While the ray hits nothing, neither the aim nor the arrow is touched, so both keep their
    // last direction for the shot at release.
    if (in.rightHeld && in.aimHit) {
        mv.Aim(in.aimPoint);
        if (GameObject* indicator = c.indicator.get()) {
            // The arrow lies on the ground: turn it about the vertical only.
            Vec3 to = in.aimPoint - indicator->transform().position();
            // A point straight above or below the arrow leaves no horizontal direction, which is
            // why the present rotation is passed along as the fallback.
            to.y = 0;
            indicator->transform().SetRotation(LookRotationOr(to, indicator->transform().rotation()));
        }
    }
    if (in.rightUp) {
        mv.Shoot();
        ShowIndicator(c, false);
    }
    // leftFire is the held state, so this runs in each frame the button stays down; the item, roll
    // and rescue keys report only the press.
    if (in.leftFire) {
        AutoFire(c, mv);
    }
    if (in.itemKey) {
        UsingHealthItem();
    }
    if (in.rollKey) {
        Roll();
    }
    if (in.rescueKey) {
        CallRecuse();
    }
}

// Serves the left mouse button and the short flicks of both aiming sticks. A hero without a
// controller counts as having no enemy. Aim must come first, or the shot would use an older
// direction.
void GUIController::AutoFire(Character& c, CharacterMovement& mv) {
    CharacterController* cc = c.characterController.get();
    Character* enemy = cc != nullptr ? cc->enemy.get() : nullptr;
    if (enemy != nullptr) {
        mv.Aim(enemy->transform().position());
    } else {
        mv.Aim(c.transform().position() + c.transform().forward());
    }
    mv.Shoot();
}

// Called every frame while aiming, so it writes only on a change; a hero without an indicator is
// passed over.
void GUIController::ShowIndicator(Character& c, bool shown) {
    GameObject* indicator = c.indicator.get();
    if (indicator != nullptr && indicator->activeSelf() != shown) {
        indicator->SetActive(shown);
    }
}

void GUIController::UsingHealthItem() {
    if (Character* c = character.get()) {
        if (HealthController* h = c->healthController.get()) {
            h->UsingHealthItem();
        }
    }
}

// The team and the place go out with the call, and the hero is marked as having called only after
// that.
void GUIController::CallRecuse() {
    Character* c = character.get();
    const MatchEvents& events = MatchEvents::Of(world());
    // Without a match nobody hears the call, and it is not made.
    if (c == nullptr || !events.callRescue) {
        return;
    }
    events.CallRescue(c->info->team, c->transform().position());
    c->called = true;
}

void GUIController::Roll() {
    if (Character* c = character.get()) {
        if (CharacterMovement* mv = c->characterMovement.get()) {
            mv->Roll();
        }
    }
}

// The minimap's camera is switched together with the map, so it is active only while the map is
// open; the button takes the map's place when closed.
void GUIController::OpenMinimap() {
    Show(cameraO, true);
    Show(minimap, true);
    Show(btnMinimap, false);
}

void GUIController::OffMinimap() {
    Show(minimap, false);
    Show(btnMinimap, true);
    Show(cameraO, false);
}

// The slider is loaded anew at each opening, so a position abandoned by cancelling does not come
// back.
void GUIController::OpenSetting() {
    GameObject* panel = settingPanel.get();
    if (panel != nullptr && panel->activeSelf()) {
        CancelSetting();
        return;
    }
    Show(settingPanel, true);
    if (Slider* s = settingSlider.get()) {
        // Nothing stored yet (a fresh profile): the level in use, so OK keeps what is seen.
        Preferences& p = Prefs();
        int level = p.HasKey(SETTINGKEY) ? p.GetInt(SETTINGKEY) : QualityInUse();
        s->SetValue(static_cast<float>(level));
    }
    ShowPaletteLabel();
}

int GUIController::QualityInUse() const {
    const Renderer* r = GetRenderer(world());
    return r != nullptr ? r->qualityLevel() : kDefaultQualityLevel;
}

// The level is stored before it is applied, so the choice is kept even when there is no renderer.
// A missing slider leaves the panel open and the stored level untouched.
void GUIController::SetGraphic() {
    Slider* s = settingSlider.get();
    if (s == nullptr) {
        log::Warning("_SetGraphic: the settings panel has no slider");
        return;
    }
    // Truncated, as the level is an int; a value below zero cannot come from the slider.
    int level = static_cast<int>(s->value());
    Preferences& p = Prefs();
    p.SetInt(SETTINGKEY, level);
    if (Renderer* r = GetRenderer(world())) {
        r->SetQualityLevel(p.GetInt(SETTINGKEY));
    }
    Show(settingPanel, false);
}

// Nothing to undo for the quality, as the slider is only read in SetGraphic. A palette switched
// meanwhile stays switched.
void GUIController::CancelSetting() {
    Show(settingPanel, false);
}

void GUIController::SetPalette() {
    // The panel's OK and CANCEL are the quality slider's: the palette applies at once, so
    // the player sees what it does before closing the panel.
    colorBlindPalette = !colorBlindPalette;
    Prefs().SetInt(kPaletteKey, colorBlindPalette ? 1 : 0);
    ShowPaletteLabel();
    // Called last, when flag, store and label already agree, so the callback can read any of them.
    // It may be unset.
    if (onPaletteChanged) {
        onPaletteChanged(colorBlindPalette);
    }
}

void GUIController::ShowPaletteLabel() {
    SetText(paletteLabel, colorBlindPalette ? "COLOUR-BLIND: ON" : "COLOUR-BLIND: OFF");
}

// Looked up at first use and then kept. A store assigned to `preferences` beforehand wins;
// otherwise the world must have one, because the result is dereferenced.
Preferences& GUIController::Prefs() {
    if (!preferences) {
        // The one store of the run: a copy of its own would go stale as soon as another
        // component wrote a key, and its next write would drop that key again.
        preferences = world().preferences();
    }
    return *preferences;
}

// Relies on `result` listing the player first among the rows of playerTeam; that row alone gets
// its background painted. The rank and score of each team are written beside its table rows, and
// widgets absent from the layout are skipped one by one.
void GUIController::ShowResults(const MatchResult& result, const std::array<Color, 3>& rankColors, Color playerRow) {
    for (int j = 0; j < kNumberTeam; ++j) {
        const MatchResult::Team& team = result.teams[static_cast<size_t>(j)];
        SetText(txtRank[j], "#" + FormatInt(team.rank));
        SetText(txtScore[j], FormatInt(team.score));
        if (Image* icon = imgRank[j].get()) {
            // Ranks count from 1 and colours from 0. The clamp keeps the index inside the array:
            // rank 2 takes colour 1, and a rank of 0 takes colour 0.
            icon->color = rankColors[static_cast<size_t>(std::clamp(team.rank, 1, 3) - 1)];
        }
        for (int a = 0; a < kNumberMem; ++a) {
            const MatchResult::Row& r = team.rows[static_cast<size_t>(a)];
            auto& row = txtResul[j][a];
            if (j == result.playerTeam && a == 0) {
                if (Text* cell = row[0].get()) {
                    // The background belongs to the row object that holds the cells, so it is
                    // reached through the name cell's parent.
                    if (GameObject* p = cell->gameObject().parent()) {
                        if (Image* bg = p->GetComponent<Image>()) {
                            bg->color = playerRow;
                        }
                    }
                }
            }
            SetText(row[0], r.name);
            SetText(row[1], FormatInt(r.kills));
            SetText(row[2], FormatInt(r.damage));
            SetText(row[3], FormatInt(r.downs));
        }
    }
}

void GUIController::SetText(const Handle<Text>& text, const std::string& value) {
    if (Text* t = text.get()) {
        t->SetText(value);
    }
}

// A missing widget and a blank one both give an empty string.
std::string GUIController::GetText(const Handle<Text>& text) {
    const Text* t = text.get();
    return t != nullptr ? t->text : std::string();
}

void GUIController::Show(const Handle<GameObject>& panel, bool shown) {
    if (GameObject* p = panel.get()) {
        p->SetActive(shown);
    }
}

// Switches the text's parent, the timer panel, so its frame goes with the number.
void GUIController::ShowCageTimer(bool shown) {
    ui_bits::ShowParent(txtTimeCage, shown);
}

void GUIController::SetCageSeconds(int seconds) {
    ui_bits::SetText(txtTimeCage, FormatInt(seconds));
}

void GUIController::SetHealthItems(size_t count) {
    ui_bits::SetText(txtHealthItem, HealthItemText(count));
}

} // namespace cagebreak
