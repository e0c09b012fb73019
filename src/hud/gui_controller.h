#pragma once
// The match HUD and the player's hands: every frame it turns the sticks (touch) or the
// mouse and keyboard into moves, aims, shots, rolls, item uses and rescue calls on the
// player's hero. It also holds the widgets the match director fills (clock, live scores,
// banner, result panel with its 3 x 4 x 4 table, tutorial panel, home button) and runs
// the graphics settings panel (quality level and team palette).

#include "fighter/fighter_parts.h"
#include "fighter/match_result.h"
#include "fighter/score_amounts.h"
#include "hud/player_controls.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/render/color.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak {

class Camera;
class Character;
class CharacterMovement;
class EasyJoystick;
class GameObject;
class Image;
class MessageTable;
class Preferences;
class Slider;
class Text;

// The local preference store of this user ("GraphicSetting" and the other local keys).
std::string DefaultPreferencesPath();

class GUIController : public PlayerHud {
public:
    // A right-stick push longer than this aims by hand; shorter ones auto-fire on release.
    static constexpr float kAimThreshold = 0.75f;
    static constexpr float kPadDeadZone = 0.25f; // a gamepad stick at rest reads up to this
    // Mouse aiming only takes hits this close to the camera.
    static constexpr float kMouseAimDistance = 100;
    // The aim indicator's turn rate: at normal frame rates it turns at once.
    static constexpr float kIndicatorTurnSpeed = 100;
    static constexpr int kResultCells = kNumberTeam * kNumberMem * 4;

    Handle<Character> character; // the player's hero, given at the start of the match
    // true: touch sticks; false: mouse and keyboard, and the sticks are hidden (neither
    // drawn nor hit), until the first finger touches the screen and turns this on.
    bool isMobile = false;
    Handle<EasyJoystick> moveJoystick;   // left stick: movement
    Handle<EasyJoystick> rotateJoystick; // right stick: aim and fire
    Vec3 inputMove{0};                   // last keyboard movement, at most length 1
    Handle<Camera> camera_m;             // mouse rays go through it; the arena's camera from the first frame
    bool pressed = false;                // manual aim: the right stick went past kAimThreshold since its release

    Handle<Text> txtTime;
    std::array<Handle<Text>, kNumberTeam> txtScoreInMatch;
    Handle<GameObject> minimap;
    Handle<GameObject> btnMinimap;
    Handle<GameObject> cameraO;      // the minimap camera
    Handle<GameObject> beginEndGame; // the end-of-match banner
    Handle<Text> txtPlace;           // on the banner: the player's team's place
    Handle<GameObject> endGamePanel; // the result panel
    Handle<GameObject> tutorialPanel;
    Handle<GameObject> goHomeButton;
    Handle<GameObject> settingPanel;
    Handle<Text> txtTimeCage;   // whole seconds left in the player's cage; its parent is the timer panel
    Handle<Text> txtHealthItem; // held health items, "count/2"
    std::array<Handle<Text>, kNumberTeam> txtRank;
    std::array<Handle<Text>, kNumberTeam> txtScore;
    std::array<Handle<Image>, kNumberTeam> imgRank;
    // The result cells laid out flat (team, member, column order); when all 48 are given
    // they are copied into txtResul on the first frame.
    std::vector<Handle<Text>> txtResulTemp;
    // [team][member][column]: 0 name, 1 kills, 2 damage dealt, 3 times downed.
    std::array<std::array<std::array<Handle<Text>, 4>, kNumberMem>, kNumberTeam> txtResul;
    std::string SETTINGKEY = "GraphicSetting";
    Handle<Slider> settingSlider;
    // 1: the colour-blind friendly team palette; read when the arena is built.
    static constexpr const char* kPaletteKey = "ColorBlindPalette";
    bool colorBlindPalette = false; // the palette in use, given by the scene
    Handle<Text> paletteLabel;      // the toggle's label, naming the palette in use
    // Repaints the team colours (the scene knows them) after the palette changed.
    std::function<void(bool colorBlind)> onPaletteChanged;
    // Where "GraphicSetting" lives; the world's shared store when unset.
    std::shared_ptr<Preferences> preferences;

    // Binds the HUD buttons' names ("_Roll", "_OpenSetting", ...) to the handlers below.
    static void BindMessages(MessageTable& messages);

    void Awake() override;
    void Start() override;
    void Update() override;

    // Button handlers (C++ reserves the underscore names, so they are bound by name).
    void UsingHealthItem(); // "_UsingHealthItem"
    void CallRecuse();      // "_CallRecuse"
    void Roll();            // "_Roll"
    void OpenMinimap();     // "_OpenMinimap"
    void OffMinimap();      // "_OffMinimap"
    // "_OpenSetting": opens, or cancels when already open. The slider shows the stored
    // level, or the level in use when none is stored yet.
    void OpenSetting();
    void SetGraphic();    // "_SetGraphic": stores the slider's level and applies it
    void CancelSetting(); // "_CancelSetting"
    // "_SetPalette": switches the team palette at once, stores it and repaints.
    void SetPalette();

    Preferences& Prefs();

    // Fills the result panel: ranks with their medal colours (first, second, third),
    // scores, and the table, the player's row on `playerRow`.
    void ShowResults(const MatchResult& result, const std::array<Color, 3>& rankColors, Color playerRow);
    // The player's own cage timer and held health items, as the combat parts report them.
    void ShowCageTimer(bool shown) override;
    void SetCageSeconds(int seconds) override;
    void SetHealthItems(size_t count) override;

    // Small, checked writes: a widget missing from the layout is skipped.
    static void SetText(const Handle<Text>& text, const std::string& value);
    static std::string GetText(const Handle<Text>& text);
    static void Show(const Handle<GameObject>& panel, bool shown);

private:
    // Shows the sticks only in touch mode, turning it on at the first finger.
    void ApplyInputMode();
    void ShowSticks();
    // This frame's controls from the input system and the on-screen sticks.
    PlayerControls ReadControls(Character& c);
    void TouchControls(Character& c, CharacterMovement& mv, const PlayerControls& in);
    void MouseKeyboardControls(Character& c, CharacterMovement& mv, const PlayerControls& in);
    // A gamepad, beside the other schemes: the right stick aims like the touch aiming
    // stick (a short flick fires at the target, past kAimThreshold it aims by hand and
    // fires on release); A rolls, X uses an item, Y calls for rescue. (The left stick
    // moves: through the "Horizontal" and "Vertical" axes with the keyboard, with the
    // on-screen stick in touch mode.)
    void GamepadControls(Character& c, CharacterMovement& mv, const PlayerControls& in);
    // The pad's left stick as a ground direction, zero inside its dead zone or unplugged.
    static Vec3 PadMove(const PlayerControls& in);
    // The level the renderer draws at (the default level without a renderer).
    int QualityInUse() const;
    // Fires at the current enemy, or straight ahead when there is none.
    static void AutoFire(Character& c, CharacterMovement& mv);
    void ShowIndicator(Character& c, bool shown);
    void ShowPaletteLabel();

    // The left button went down over a HUD widget: that press is the widget's, not a shot.
    bool leftPressOnHud_ = false;
    // The right stick was pushed out of its dead zone / past the aiming threshold.
    bool padPushed_ = false;
    bool padAiming_ = false;
    Vec3 padAim_{0};
};

} // namespace cagebreak
