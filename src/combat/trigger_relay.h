#pragma once
// Forwards the trigger contacts of a child's volume (a targeting sphere, say) to a
// component on another object, since contacts go only to the volume's own object.

#include "platform/core/component.h"
#include "platform/core/handle.h"

namespace cagebreak {

class TriggerRelay : public Component {
public:
    Handle<Component> target;

    void OnTriggerEnter(const TriggerEvent& e) override {
        if (Component* t = target.get()) {
            t->OnTriggerEnter(e);
        }
    }
    void OnTriggerStay(const TriggerEvent& e) override {
        if (Component* t = target.get()) {
            t->OnTriggerStay(e);
        }
    }
    bool WantsTriggerStay() const override {
        const Component* t = target.get();
        return t != nullptr && t->WantsTriggerStay();
    }
    void OnTriggerExit(const TriggerEvent& e) override {
        if (Component* t = target.get()) {
            t->OnTriggerExit(e);
        }
    }
};

} // namespace cagebreak
