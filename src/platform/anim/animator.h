#pragma once
// Animators: float parameters and triggers driving a small state machine of clips; clip
// events call operations by name; clips carry root motion and a procedural pose of
// named body parts for rendering.
//
// Data. An AnimatorControllerDef (plain structs, filled by templates) is built once
// against the world's MessageTable into an immutable AnimatorController, shared by every
// Animator that uses it:
//
//     AnimatorControllerDef def;
//     def.parameters = {{"V", ParameterType::Float}, {"Shoot", ParameterType::Trigger}};
//     def.clips = {IdleClip(), RunClip(), ShotClip(0.1f, 0.3f)};
//     def.states = {{.name = "Move", .blendParameter = "V",
//                    .blend = {{"Idle", 0}, {"Run", 1}}},
//                   {.name = "Shot", .clip = "Shot"}};  // not looping: back to Move
//     def.transitions = {{.from = "*", .to = "Shot", .conditions = {{"Shoot"}}}};
//     def.defaultState = "Move";
//     auto controller = BuildAnimatorController(def, world.messages()).value();
//     body.AddComponent<Animator>(controller);
//
// Each frame, in the animation phase and on scaled time (nothing at time scale 0), every
// active animator: takes the first transition whose conditions hold (any-state ones
// first; the triggers it tests are consumed), advances its state (and the state it is
// leaving, until the transition ends), fires the clip events passed, applies root motion
// and evaluates the pose.
//
// Events fire in clip-time order, once per pass and on every loop, also when one frame
// steps over several; an event at time 0 fires on entering its state; events of a state
// being left fire until its transition ends; a clip cut off before an event's time never
// fires it. In a blend only the clip with the largest weight fires events. An event
// calls the operation bound to its name (MessageTable) on the components of the
// animator's object; unknown names fail the build; a missing receiver is skipped with
// one warning per animator and name.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak {

class MessageTable;

// --- Clip data -------------------------------------------------------------------------------

struct Vec3Key {
    float time = 0;
    Vec3 value{0};
};

// Piecewise linear over clip time; constant beyond the ends; zero when empty.
struct Vec3Curve {
    std::vector<Vec3Key> keys{};
    Vec3 Evaluate(float time) const;
    bool empty() const { return keys.empty(); }
};

// A body part's local motion: rotation as Euler angles in degrees, offset in units.
struct PartTrack {
    std::string part{};
    Vec3Curve rotation{};
    Vec3Curve offset{};
};

struct AnimationEvent {
    float time = 0;         // seconds into the clip, within [0, duration]
    std::string function{}; // a name bound in the MessageTable, e.g. "_Shoot"
};

struct AnimationClip {
    std::string name{};
    float duration = 1.0f;
    bool loop = false;
    std::vector<AnimationEvent> events{};
    // Displacement of the object since the clip's start, in the object's local axes.
    Vec3Curve rootMotion{};
    std::vector<PartTrack> parts{};
};

// --- State machine data -----------------------------------------------------------------------

enum class ParameterType { Float, Trigger };

struct ParameterDef {
    std::string name{};
    ParameterType type = ParameterType::Float;
    float defaultValue = 0;
};

struct BlendMotion {
    std::string clip{};
    float threshold = 0;
};

struct AnimatorStateDef {
    std::string name{};
    std::string clip{};               // a single clip, or
    std::string blendParameter{};     // a one-dimensional blend of `blend` by this float
    std::vector<BlendMotion> blend{}; // thresholds ascending
    float speed = 1.0f;
    // Where a state whose clip does not loop goes when it ends ("" = the default state).
    std::string next{};
    float exitDuration = 0.1f;
};

enum class ConditionMode { Trigger, Greater, Less };

struct ConditionDef {
    std::string parameter{};
    ConditionMode mode = ConditionMode::Trigger;
    float threshold = 0;
};

struct TransitionDef {
    std::string from = "*"; // a state name, or "*" for any state
    std::string to{};
    std::vector<ConditionDef> conditions{};
    float duration = 0.1f;  // seconds of cross-fade
    float exitTime = -1.0f; // >= 0: also waits for this normalised time of the state
    bool allowSelf = false; // an any-state transition may restart its own target
};

struct AnimatorControllerDef {
    std::string name{};
    std::vector<ParameterDef> parameters{};
    std::vector<AnimationClip> clips{};
    std::vector<AnimatorStateDef> states{};
    std::vector<TransitionDef> transitions{};
    std::string defaultState{}; // "" = the first state
};

// The built, immutable form (indices instead of names).
struct AnimatorController {
    struct Motion {
        int clip;
        float threshold;
    };
    struct State {
        std::string name;
        std::vector<Motion> motions;
        int blendParameter = -1;
        float speed = 1;
        int next = 0;
        float exitDuration = 0.1f;
        bool loop = false; // of its first motion
    };
    struct Condition {
        int parameter;
        ConditionMode mode;
        float threshold;
    };
    struct Transition {
        int from; // -1: any state
        int to;
        std::vector<Condition> conditions;
        float duration;
        float exitTime;
        bool allowSelf;
    };
    struct Clip {
        AnimationClip data;
        std::vector<int> partSlots; // slot of each track's part
    };

    std::string name;
    std::vector<ParameterDef> parameters;
    std::vector<Clip> clips;
    std::vector<State> states;
    std::vector<Transition> transitions; // any-state transitions first, then in order
    int defaultState = 0;
    std::vector<std::string> partNames; // every part any clip moves

    int ParameterIndex(std::string_view name) const;
    int StateIndex(std::string_view name) const;
    int PartIndex(std::string_view name) const;
};

struct AnimatorBuildResult {
    std::shared_ptr<const AnimatorController> controller;
    std::string error;
    bool ok() const { return controller != nullptr; }
    // The controller; throws std::runtime_error with the build error.
    std::shared_ptr<const AnimatorController> value() const;
};

// Checks names (states, clips, parameters, event functions against `messages`) and
// times; the error names the controller, the item and the name at fault.
AnimatorBuildResult BuildAnimatorController(const AnimatorControllerDef& def, const MessageTable& messages);

// --- The component ------------------------------------------------------------------------------

struct PartPose {
    Vec3 offset{0};
    Quat rotation{1, 0, 0, 0};
};

// The pose is evaluated when it is read, not at every advance: pose(), GetPartPose() and
// the driven parts' transforms (any read of them or of a world pose below them) evaluate
// the pose the last advance or Play left, exactly as an eager evaluation would have, so
// an animator nobody looks at (a windowless match) skips the clip curves.
class Animator final : public Component, public PoseSource {
public:
    // An animator's own lists: robots make animators at every spawn, so from the pools.
    template <typename T> using List = std::vector<T, pool::Allocator<T>>;

    explicit Animator(std::shared_ptr<const AnimatorController> controller = nullptr);

    void SetController(std::shared_ptr<const AnimatorController> controller);
    const AnimatorController* controller() const { return controller_.get(); }

    // Parameters. Unknown names are logged once and ignored.
    void SetFloat(std::string_view name, float value);
    // Critically damped toward `value`; the velocity is kept per parameter.
    void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
    float GetFloat(std::string_view name) const;
    // Stays set until a transition consumes it or it is reset; setting it again does nothing.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool GetTrigger(std::string_view name) const;

    // Root motion: while on, the clips' displacement moves the object (through its
    // rigid body when it has one, swept against walls); while off it is dropped.
    bool applyRootMotion() const { return rootMotion_; }
    void SetApplyRootMotion(bool on) { rootMotion_ = on; }

    // Playback.
    std::string_view currentStateName() const;
    bool IsInState(std::string_view state) const;
    bool IsInTransition() const { return transitioning_; }
    // Normalised time of the current state (1 = one pass; grows with loops).
    float normalizedTime() const { return current_.norm; }
    // Jumps to a state at once (no cross-fade; no events before `normalizedTime`).
    void Play(std::string_view state, float normalizedTime = 0);

    // Pose of every part named by the controller (parallel to controller()->partNames).
    const List<PartPose>& pose() const {
        EnsurePose();
        return pose_;
    }
    std::optional<PartPose> GetPartPose(std::string_view part) const;
    // Also writes the pose to descendant objects named like the parts (offset added to
    // and rotation applied after their local pose when first bound).
    void SetDrivePartTransforms(bool on);

    // Advances by `dt` scaled seconds (the animation system calls it).
    void Advance(float dt);

    void OnEnable() override;
    void OnDisable() override;
    // Writes the driven parts' pending pose (their transforms call it when read).
    void WritePendingPose() override;

private:
    struct Playing {
        int state = -1;
        float norm = 0;       // normalised time, unwrapped
        bool entered = false; // its time-0 events have had their chance
    };
    struct Bound {
        Handle<GameObject> object;
        Vec3 restPosition{0};
        Quat restRotation{1, 0, 0, 0};
    };
    struct Fired {
        std::string_view function;
    };

    void Reset();
    bool ConditionsHold(const AnimatorController::Transition& t) const;
    void StartTransition(int to, float duration);
    void CheckTransitions();
    // The blend weights of `s`'s motions, in a buffer reused by the next call.
    const List<float>& Weights(const AnimatorController::State& s, const List<float>& floats) const;
    float StateDuration(const AnimatorController::State& s, const List<float>& w) const;
    Vec3 AdvanceState(Playing& p, float dt, float weight, List<Fired>& events);
    // Keeps what the pose depends on now; the pose is evaluated from it when first read.
    void CapturePose();
    void EnsurePose() const;
    void EvaluatePose() const;
    // Binds the parts and leaves them to be written from the captured pose when read.
    void DeferPartTransforms();
    int Param(std::string_view name, ParameterType type) const;

    std::shared_ptr<const AnimatorController> controller_;
    List<float> floats_;
    List<float> velocities_;
    List<bool> triggers_;
    Playing current_;
    Playing next_;
    bool transitioning_ = false;
    float transElapsed_ = 0;
    float transDuration_ = 0;
    bool rootMotion_ = false;
    bool driveParts_ = false;
    mutable List<PartPose> pose_;
    // The pose's inputs as last captured, and whether pose_ and the parts are behind them.
    struct PoseInput {
        Playing current;
        Playing next;
        bool transitioning = false;
        float blend = 0;
    };
    PoseInput poseInput_;
    List<float> poseFloats_;
    mutable bool poseStale_ = false;
    bool partsPending_ = false;
    List<Bound> bound_;
    mutable std::set<std::string, std::less<>> warned_;
    // Scratch kept between frames, so a steady frame allocates nothing.
    mutable List<float> weights_;
    List<Fired> fired_;
    mutable List<Vec3> offsets_;
    mutable List<glm::vec4> rotations_;
    mutable List<bool> seen_;
};

// Advances every active animator in the animation phase.
class AnimatorSystem final : public System {
public:
    void Animation(double dt) override;
    size_t animatorCount() const { return animators_.size(); }

private:
    friend class Animator;
    pool::Vector<Handle<Animator>> animators_; // in registration order
    pool::Vector<Handle<Animator>> snapshot_;  // the frame's walk, kept to reuse its storage
};

// Adds the animation system to `world` (once; later calls return the same system).
AnimatorSystem& InstallAnimation(World& world);

} // namespace cagebreak
