/*
 * Resolves a widget handle on each call and acts only if it yields a widget, so callers can pass
 * unset handles without checking them first.
 */
#include "combat/ui_bits.h"

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace cagebreak::ui_bits {

bool Exists(const Handle<Image>& image) {
    return image.get() != nullptr;
}

float Fill(const Handle<Image>& image) {
    const Image* i = image.get();
    return i != nullptr ? i->fillAmount() : 0.0f;
}

void SetFill(const Handle<Image>& image, float amount) {
    if (Image* i = image.get()) {
        i->SetFillAmount(amount);
    }
}

void SetText(const Handle<Text>& text, const std::string& value) {
    if (Text* t = text.get()) {
        t->SetText(value);
    }
}

void ShowParent(const Handle<Text>& text, bool shown) {
    if (Text* t = text.get()) {
        // A text with no parent has no panel to switch, so the call then changes nothing, not even
        // the text.
        if (GameObject* panel = t->gameObject().parent()) {
            panel->SetActive(shown);
        }
    }
}

void SetSprite(const Handle<Image>& image, const Sprite& sprite) {
    if (Image* i = image.get()) {
        i->sprite = sprite;
    }
}

} // namespace cagebreak::ui_bits
