#pragma once
// Health items: the progress circle on each item (ItemPickUp) and the field around each
// fighter that picks items up (PickUpField). The held list and its use live in the
// fighter's HealthController.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <string>

namespace cagebreak {

class HealthController;
class Image;
class GameObject;

class ItemPickUp : public Component {
public:
    static constexpr double kWatchdogSeconds = 2.0;

    Handle<Image> cicleFill;
    Handle<GameObject> cicle;
    bool pickuping = false;

    // Starts the 2-second watchdog.
    void StartCheck();
    // Not being picked up; circle empty and hidden.
    void Defaul();
    // Adds to the circle's fill and returns it (0..1).
    float AddFill(float amount);
    float fill() const { return fill_; }

private:
    Routine WaitCheck();
    float fill_ = 0;
};

class PickUpField : public Component {
public:
    static constexpr int kMaxItems = 2;

    Handle<HealthController> healthController;
    float speed = 1; // circle fill per second
    Handle<ItemPickUp> item;
    bool outPickup = false;
    bool hasPickUp = false;

    void OnTriggerEnter(const TriggerEvent& e) override;
    void OnTriggerExit(const TriggerEvent& e) override;

private:
    Routine WaitPickUp();
    // The item may be collected: still lying (active) and in nobody's list.
    bool StillFree(const GameObject& itemObject) const;
};

// "count/2", the HUD's held-items text.
std::string HealthItemText(size_t count);

} // namespace cagebreak
