// Animator state machine, events, root motion and poses.

#include "platform/anim/animator.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cagebreak {

// --- Curves ----------------------------------------------------------------------------------

Vec3 Vec3Curve::Evaluate(float time) const {
    if (keys.empty()) {
        return Vec3(0);
    }
    if (time <= keys.front().time) {
        return keys.front().value;
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        if (time <= keys[i].time) {
            const Vec3Key& a = keys[i - 1];
            const Vec3Key& b = keys[i];
            float span = b.time - a.time;
            float t = span > 0 ? (time - a.time) / span : 1.0f;
            return a.value + (b.value - a.value) * t;
        }
    }
    return keys.back().value;
}

// --- Build ----------------------------------------------------------------------------------------

namespace {
template <typename T> int IndexOf(const std::vector<T>& v, std::string_view name) {
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
} // namespace

int AnimatorController::ParameterIndex(std::string_view n) const {
    return IndexOf(parameters, n);
}
int AnimatorController::StateIndex(std::string_view n) const {
    return IndexOf(states, n);
}
int AnimatorController::PartIndex(std::string_view n) const {
    auto it = std::find(partNames.begin(), partNames.end(), n);
    return it == partNames.end() ? -1 : static_cast<int>(it - partNames.begin());
}

std::shared_ptr<const AnimatorController> AnimatorBuildResult::value() const {
    if (!controller) {
        throw std::runtime_error(error);
    }
    return controller;
}

AnimatorBuildResult BuildAnimatorController(const AnimatorControllerDef& def, const MessageTable& messages) {
    AnimatorBuildResult result;
    auto fail = [&](const std::string& what) {
        result.error = "AnimatorController '" + def.name + "': " + what;
        log::Error(result.error);
        return result;
    };
    auto c = std::make_shared<AnimatorController>();
    c->name = def.name;
    c->parameters = def.parameters;
    for (size_t i = 0; i < def.parameters.size(); ++i) {
        if (IndexOf(def.parameters, def.parameters[i].name) != static_cast<int>(i)) {
            return fail("parameter '" + def.parameters[i].name + "' is declared twice");
        }
    }
    for (const AnimationClip& clip : def.clips) {
        if (!(clip.duration > 0)) {
            return fail("clip '" + clip.name + "' needs a positive duration");
        }
        AnimatorController::Clip built{clip, {}};
        std::stable_sort(built.data.events.begin(), built.data.events.end(),
                         [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
        for (const AnimationEvent& e : built.data.events) {
            if (!messages.HasName(e.function)) {
                return fail("clip '" + clip.name + "' calls '" + e.function + "', which no component binds");
            }
            if (e.time < 0 || e.time > clip.duration) {
                return fail("clip '" + clip.name + "' has event '" + e.function + "' outside the clip");
            }
        }
        for (const PartTrack& track : clip.parts) {
            int slot = c->PartIndex(track.part);
            if (slot < 0) {
                slot = static_cast<int>(c->partNames.size());
                c->partNames.push_back(track.part);
            }
            built.partSlots.push_back(slot);
        }
        c->clips.push_back(std::move(built));
    }
    if (def.states.empty()) {
        return fail("no states");
    }
    for (const AnimatorStateDef& s : def.states) {
        AnimatorController::State st;
        st.name = s.name;
        st.speed = s.speed;
        st.exitDuration = std::max(s.exitDuration, 0.0f);
        if (!s.clip.empty()) {
            int clip = IndexOf(def.clips, s.clip);
            if (clip < 0) {
                return fail("state '" + s.name + "' plays unknown clip '" + s.clip + "'");
            }
            st.motions.push_back({clip, 0});
        } else {
            st.blendParameter = c->ParameterIndex(s.blendParameter);
            if (st.blendParameter < 0 ||
                def.parameters[static_cast<size_t>(st.blendParameter)].type != ParameterType::Float) {
                return fail("state '" + s.name + "' blends by unknown float '" + s.blendParameter + "'");
            }
            for (const BlendMotion& m : s.blend) {
                int clip = IndexOf(def.clips, m.clip);
                if (clip < 0) {
                    return fail("state '" + s.name + "' blends unknown clip '" + m.clip + "'");
                }
                st.motions.push_back({clip, m.threshold});
            }
            if (st.motions.empty()) {
                return fail("state '" + s.name + "' has neither a clip nor a blend");
            }
            std::stable_sort(st.motions.begin(), st.motions.end(),
                             [](const auto& a, const auto& b) { return a.threshold < b.threshold; });
        }
        st.loop = c->clips[static_cast<size_t>(st.motions[0].clip)].data.loop;
        c->states.push_back(std::move(st));
    }
    c->defaultState = def.defaultState.empty() ? 0 : c->StateIndex(def.defaultState);
    if (c->defaultState < 0) {
        return fail("unknown default state '" + def.defaultState + "'");
    }
    for (size_t i = 0; i < def.states.size(); ++i) {
        const std::string& next = def.states[i].next;
        c->states[i].next = next.empty() ? c->defaultState : c->StateIndex(next);
        if (c->states[i].next < 0) {
            return fail("state '" + def.states[i].name + "' goes on to unknown state '" + next + "'");
        }
    }
    std::vector<AnimatorController::Transition> any;
    std::vector<AnimatorController::Transition> specific;
    for (const TransitionDef& t : def.transitions) {
        AnimatorController::Transition tr{};
        tr.from = t.from == "*" ? -1 : c->StateIndex(t.from);
        tr.to = c->StateIndex(t.to);
        if ((t.from != "*" && tr.from < 0) || tr.to < 0) {
            return fail("transition '" + t.from + "' -> '" + t.to + "' names an unknown state");
        }
        tr.duration = std::max(t.duration, 0.0f);
        tr.exitTime = t.exitTime;
        tr.allowSelf = t.allowSelf;
        for (const ConditionDef& cd : t.conditions) {
            int p = c->ParameterIndex(cd.parameter);
            if (p < 0) {
                return fail("transition '" + t.from + "' -> '" + t.to + "' tests unknown parameter '" + cd.parameter +
                            "'");
            }
            bool isTrigger = def.parameters[static_cast<size_t>(p)].type == ParameterType::Trigger;
            if (isTrigger != (cd.mode == ConditionMode::Trigger)) {
                return fail("transition '" + t.from + "' -> '" + t.to + "' tests '" + cd.parameter +
                            "' as the wrong type");
            }
            tr.conditions.push_back({p, cd.mode, cd.threshold});
        }
        (tr.from < 0 ? any : specific).push_back(std::move(tr));
    }
    c->transitions = std::move(any);
    c->transitions.insert(c->transitions.end(), specific.begin(), specific.end());
    result.controller = std::move(c);
    return result;
}

// --- Animator -------------------------------------------------------------------------------------

Animator::Animator(std::shared_ptr<const AnimatorController> controller) {
    SetController(std::move(controller));
}

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
    WritePendingPose();
    controller_ = std::move(controller);
    Reset();
}

void Animator::Reset() {
    floats_.clear();
    velocities_.clear();
    triggers_.clear();
    pose_.clear();
    bound_.clear();
    transitioning_ = false;
    current_ = {};
    next_ = {};
    if (!controller_) {
        return;
    }
    for (const ParameterDef& p : controller_->parameters) {
        floats_.push_back(p.defaultValue);
        velocities_.push_back(0);
        triggers_.push_back(false);
    }
    pose_.resize(controller_->partNames.size());
    current_.state = controller_->defaultState;
    CapturePose();
}

int Animator::Param(std::string_view name, ParameterType type) const {
    int i = controller_ ? controller_->ParameterIndex(name) : -1;
    if (i < 0 || controller_->parameters[static_cast<size_t>(i)].type != type) {
        if (warned_.insert("param:" + std::string(name)).second) {
            log::Warning("Animator on '" + gameObject().name() + "': no " +
                         (type == ParameterType::Float ? "float" : "trigger") + " parameter '" + std::string(name) +
                         "'");
        }
        return -1;
    }
    return i;
}

void Animator::SetFloat(std::string_view name, float value) {
    if (int i = Param(name, ParameterType::Float); i >= 0) {
        floats_[static_cast<size_t>(i)] = value;
        velocities_[static_cast<size_t>(i)] = 0;
    }
}

void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
    if (int i = Param(name, ParameterType::Float); i >= 0) {
        auto k = static_cast<size_t>(i);
        floats_[k] = SmoothDamp(floats_[k], value, velocities_[k], dampTime, deltaTime);
    }
}

float Animator::GetFloat(std::string_view name) const {
    int i = Param(name, ParameterType::Float);
    return i >= 0 ? floats_[static_cast<size_t>(i)] : 0.0f;
}

void Animator::SetTrigger(std::string_view name) {
    if (int i = Param(name, ParameterType::Trigger); i >= 0) {
        triggers_[static_cast<size_t>(i)] = true;
    }
}

void Animator::ResetTrigger(std::string_view name) {
    if (int i = Param(name, ParameterType::Trigger); i >= 0) {
        triggers_[static_cast<size_t>(i)] = false;
    }
}

bool Animator::GetTrigger(std::string_view name) const {
    int i = Param(name, ParameterType::Trigger);
    return i >= 0 && triggers_[static_cast<size_t>(i)];
}

std::string_view Animator::currentStateName() const {
    return controller_ && current_.state >= 0
               ? std::string_view(controller_->states[static_cast<size_t>(current_.state)].name)
               : std::string_view();
}

bool Animator::IsInState(std::string_view state) const {
    return currentStateName() == state;
}

void Animator::Play(std::string_view state, float normalizedTime) {
    int s = controller_ ? controller_->StateIndex(state) : -1;
    if (s < 0) {
        log::Warning("Animator on '" + gameObject().name() + "': no state '" + std::string(state) + "'");
        return;
    }
    // The parts keep the pose of the last advance until the next one.
    WritePendingPose();
    transitioning_ = false;
    current_ = {s, std::max(normalizedTime, 0.0f), normalizedTime > 0};
    CapturePose();
}

std::optional<PartPose> Animator::GetPartPose(std::string_view part) const {
    int i = controller_ ? controller_->PartIndex(part) : -1;
    if (i < 0) {
        return std::nullopt;
    }
    EnsurePose();
    return pose_[static_cast<size_t>(i)];
}

void Animator::SetDrivePartTransforms(bool on) {
    WritePendingPose();
    driveParts_ = on;
    bound_.clear();
}

bool Animator::ConditionsHold(const AnimatorController::Transition& t) const {
    for (const auto& c : t.conditions) {
        auto k = static_cast<size_t>(c.parameter);
        switch (c.mode) {
        case ConditionMode::Trigger:
            if (!triggers_[k]) {
                return false;
            }
            break;
        case ConditionMode::Greater:
            if (!(floats_[k] > c.threshold)) {
                return false;
            }
            break;
        case ConditionMode::Less:
            if (!(floats_[k] < c.threshold)) {
                return false;
            }
            break;
        }
    }
    return true;
}

void Animator::StartTransition(int to, float duration) {
    next_ = {to, 0, false};
    if (duration <= 0) {
        current_ = next_;
        transitioning_ = false;
        return;
    }
    transitioning_ = true;
    transElapsed_ = 0;
    transDuration_ = duration;
}

void Animator::CheckTransitions() {
    if (transitioning_) {
        return;
    }
    for (const auto& t : controller_->transitions) {
        bool fromHere = t.from < 0 || t.from == current_.state;
        if (!fromHere || (t.from < 0 && t.to == current_.state && !t.allowSelf)) {
            continue;
        }
        if (t.exitTime >= 0 && current_.norm < t.exitTime) {
            continue;
        }
        if (!ConditionsHold(t)) {
            continue;
        }
        for (const auto& c : t.conditions) {
            if (c.mode == ConditionMode::Trigger) {
                triggers_[static_cast<size_t>(c.parameter)] = false;
            }
        }
        StartTransition(t.to, t.duration);
        return;
    }
}

const Animator::List<float>& Animator::Weights(const AnimatorController::State& s, const List<float>& floats) const {
    List<float>& w = weights_;
    w.assign(s.motions.size(), 0.0f);
    if (s.motions.size() == 1 || s.blendParameter < 0) {
        w[0] = 1;
        return w;
    }
    float v = floats[static_cast<size_t>(s.blendParameter)];
    if (v <= s.motions.front().threshold) {
        w.front() = 1;
        return w;
    }
    if (v >= s.motions.back().threshold) {
        w.back() = 1;
        return w;
    }
    for (size_t i = 1; i < s.motions.size(); ++i) {
        float a = s.motions[i - 1].threshold;
        float b = s.motions[i].threshold;
        if (v <= b) {
            float t = b > a ? (v - a) / (b - a) : 1.0f;
            w[i - 1] = 1 - t;
            w[i] = t;
            break;
        }
    }
    return w;
}

float Animator::StateDuration(const AnimatorController::State& s, const List<float>& w) const {
    float d = 0;
    for (size_t i = 0; i < s.motions.size(); ++i) {
        d += w[i] * controller_->clips[static_cast<size_t>(s.motions[i].clip)].data.duration;
    }
    return std::max(d, 1e-4f);
}

// Moves `p` on by dt; collects the events passed (of its heaviest clip) and returns the
// root displacement of the span, weighted.
Vec3 Animator::AdvanceState(Playing& p, float dt, float weight, List<Fired>& events) {
    const auto& s = controller_->states[static_cast<size_t>(p.state)];
    const List<float>& w = Weights(s, floats_);
    float oldNorm = p.norm;
    float newNorm = oldNorm + dt * s.speed / StateDuration(s, w);
    if (!s.loop) {
        newNorm = std::min(newNorm, 1.0f);
    }
    bool includeStart = !p.entered;
    p.entered = true;
    p.norm = newNorm;

    size_t heaviest = static_cast<size_t>(std::max_element(w.begin(), w.end()) - w.begin());
    const AnimationClip& lead = controller_->clips[static_cast<size_t>(s.motions[heaviest].clip)].data;
    if (!lead.events.empty() && (newNorm > oldNorm || includeStart)) {
        // Every pass k: events at (k + t / duration) within (old, new], or [old, new] on entry.
        auto firstPass = static_cast<long>(std::floor(oldNorm));
        auto lastPass = static_cast<long>(std::floor(newNorm));
        for (long k = firstPass; k <= lastPass; ++k) {
            for (const AnimationEvent& e : lead.events) {
                float at = static_cast<float>(k) + e.time / lead.duration;
                bool after = includeStart ? at >= oldNorm : at > oldNorm;
                if (after && at <= newNorm) {
                    events.push_back({e.function});
                }
            }
            if (!s.loop) {
                break;
            }
        }
    }

    Vec3 delta(0);
    for (size_t i = 0; i < s.motions.size(); ++i) {
        const AnimationClip& clip = controller_->clips[static_cast<size_t>(s.motions[i].clip)].data;
        if (w[i] <= 0 || clip.rootMotion.empty()) {
            continue;
        }
        const Vec3Curve& curve = clip.rootMotion;
        float d = clip.duration;
        Vec3 span;
        if (clip.loop) {
            Vec3 pass = curve.Evaluate(d) - curve.Evaluate(0);
            float wraps = std::floor(newNorm) - std::floor(oldNorm);
            span = pass * wraps + curve.Evaluate((newNorm - std::floor(newNorm)) * d) -
                   curve.Evaluate((oldNorm - std::floor(oldNorm)) * d);
        } else {
            span = curve.Evaluate(std::min(newNorm, 1.0f) * d) - curve.Evaluate(std::min(oldNorm, 1.0f) * d);
        }
        delta += span * w[i];
    }
    return delta * weight;
}

void Animator::Advance(float dt) {
    if (!controller_ || !(dt > 0)) {
        return;
    }
    CheckTransitions();
    List<Fired>& events = fired_;
    events.clear();
    Vec3 root(0);
    if (transitioning_) {
        float blend = std::clamp(transElapsed_ / transDuration_, 0.0f, 1.0f);
        float leaveDt = std::min(dt, transDuration_ - transElapsed_);
        root += AdvanceState(current_, leaveDt, 1 - blend, events);
        root += AdvanceState(next_, dt, blend, events);
        transElapsed_ += dt;
        if (transElapsed_ >= transDuration_) {
            current_ = next_;
            transitioning_ = false;
        }
    } else {
        root += AdvanceState(current_, dt, 1, events);
    }
    // A state whose clip does not loop hands over once it has played out.
    const auto& s = controller_->states[static_cast<size_t>(current_.state)];
    if (!transitioning_ && !s.loop && current_.norm >= 1.0f && s.next != current_.state) {
        StartTransition(s.next, s.exitDuration);
    }
    CapturePose();
    if (driveParts_) {
        DeferPartTransforms();
    }

    if (rootMotion_ && root != Vec3(0)) {
        Vec3 worldDelta = transform().rotation() * root;
        if (Rigidbody* rb = GetComponent<Rigidbody>(); rb != nullptr && rb->isActiveAndEnabled()) {
            rb->Move(worldDelta);
        } else {
            transform().Translate(worldDelta);
        }
    }

    // Events last, in order; a receiver may deactivate or re-configure this animator.
    auto keep = controller_;
    for (const Fired& f : events) {
        if (!isActiveAndEnabled() || controller_ != keep) {
            break;
        }
        if (gameObject().SendMessage(f.function) == 0 && warned_.insert("event:" + std::string(f.function)).second) {
            log::Warning("Animator on '" + gameObject().name() + "': no receiver for event '" +
                         std::string(f.function) + "'; skipped");
        }
    }
}

void Animator::CapturePose() {
    poseInput_ = {current_, next_, transitioning_,
                  transitioning_ ? std::clamp(transElapsed_ / transDuration_, 0.0f, 1.0f) : 0.0f};
    poseFloats_.assign(floats_.begin(), floats_.end());
    poseStale_ = true;
}

void Animator::EnsurePose() const {
    if (poseStale_) {
        poseStale_ = false;
        EvaluatePose();
    }
}

void Animator::EvaluatePose() const {
    if (!controller_) {
        return;
    }
    std::fill(pose_.begin(), pose_.end(), PartPose{});
    List<Vec3>& offsets = offsets_;
    List<glm::vec4>& rotations = rotations_;
    offsets.assign(pose_.size(), Vec3(0));
    rotations.assign(pose_.size(), glm::vec4(0));
    auto accumulate = [&](const Playing& p, float weight) {
        if (p.state < 0 || weight <= 0) {
            return;
        }
        const auto& s = controller_->states[static_cast<size_t>(p.state)];
        const List<float>& w = Weights(s, poseFloats_);
        for (size_t i = 0; i < s.motions.size(); ++i) {
            if (w[i] <= 0) {
                continue;
            }
            const auto& clip = controller_->clips[static_cast<size_t>(s.motions[i].clip)];
            float local = clip.data.loop ? (p.norm - std::floor(p.norm)) : std::min(p.norm, 1.0f);
            float t = local * clip.data.duration;
            float k = weight * w[i];
            // Parts a clip leaves alone count as at rest in the blend.
            List<bool>& seen = seen_;
            seen.assign(pose_.size(), false);
            for (size_t j = 0; j < clip.data.parts.size(); ++j) {
                auto slot = static_cast<size_t>(clip.partSlots[j]);
                const PartTrack& track = clip.data.parts[j];
                Quat q = EulerToQuat(track.rotation.Evaluate(t));
                glm::vec4 qv(q.x, q.y, q.z, q.w);
                if (glm::dot(qv, rotations[slot]) < 0) {
                    qv = -qv;
                }
                rotations[slot] += qv * k;
                offsets[slot] += track.offset.Evaluate(t) * k;
                seen[slot] = true;
            }
            for (size_t slot = 0; slot < pose_.size(); ++slot) {
                if (!seen[slot]) {
                    rotations[slot] += glm::vec4(0, 0, 0, 1) * k;
                }
            }
        }
    };
    const PoseInput& in = poseInput_;
    accumulate(in.current, 1 - in.blend);
    if (in.transitioning) {
        accumulate(in.next, in.blend);
    }
    for (size_t i = 0; i < pose_.size(); ++i) {
        const glm::vec4& r = rotations[i];
        pose_[i].offset = offsets[i];
        pose_[i].rotation = NormalizeQuat(Quat(r.w, r.x, r.y, r.z));
    }
}

void Animator::DeferPartTransforms() {
    const auto& names = controller_->partNames;
    if (bound_.size() != names.size()) {
        bound_.assign(names.size(), Bound{});
        thread_local std::vector<GameObject*> stack; // kept: every spawned robot binds its parts
        for (size_t i = 0; i < names.size(); ++i) {
            // Depth-first search of the descendants by name.
            stack.assign(gameObject().children().rbegin(), gameObject().children().rend());
            while (!stack.empty()) {
                GameObject* o = stack.back();
                stack.pop_back();
                if (o->name() == names[i]) {
                    bound_[i] = {Handle<GameObject>(o), o->transform().localPosition(), o->transform().localRotation()};
                    break;
                }
                stack.insert(stack.end(), o->children().rbegin(), o->children().rend());
            }
        }
    }
    // A pose still pending from the last advance is simply replaced: the new one is
    // written over the same parts from their rest poses.
    partsPending_ = true;
    for (const Bound& b : bound_) {
        if (GameObject* o = b.object.get()) {
            o->transform().SetPoseSource(*this);
        }
    }
}

void Animator::WritePendingPose() {
    if (!partsPending_) {
        return;
    }
    partsPending_ = false;
    EnsurePose();
    for (size_t i = 0; i < bound_.size(); ++i) {
        if (GameObject* o = bound_[i].object.get()) {
            Transform& t = o->transform();
            t.ClearPoseSource(*this);
            t.SetLocalPosition(bound_[i].restPosition + pose_[i].offset);
            t.SetLocalRotation(bound_[i].restRotation * pose_[i].rotation);
        }
    }
}

void Animator::OnEnable() {
    AnimatorSystem* sys = world().GetSystem<AnimatorSystem>();
    if (sys == nullptr) {
        log::Warning("Animator on '" + gameObject().name() + "' in a world without animation (InstallAnimation)");
        return;
    }
    sys->animators_.emplace_back(this);
}

void Animator::OnDisable() {
    WritePendingPose();
    if (AnimatorSystem* sys = world().GetSystem<AnimatorSystem>()) {
        std::erase_if(sys->animators_, [this](const Handle<Animator>& h) { return h.get() == this || !h; });
    }
}

// --- System -----------------------------------------------------------------------------------------

void AnimatorSystem::Animation(double dt) {
    if (!(dt > 0)) {
        return; // time scale 0: nothing advances, no event fires
    }
    // Events may enable, disable, create or destroy animators: walk a snapshot.
    snapshot_.assign(animators_.begin(), animators_.end());
    for (const Handle<Animator>& h : snapshot_) {
        if (Animator* a = h.get(); a != nullptr && a->isActiveAndEnabled()) {
            a->Advance(static_cast<float>(dt));
        }
    }
}

AnimatorSystem& InstallAnimation(World& world) {
    if (AnimatorSystem* existing = world.GetSystem<AnimatorSystem>()) {
        return *existing;
    }
    return world.AddSystem<AnimatorSystem>();
}

} // namespace cagebreak
