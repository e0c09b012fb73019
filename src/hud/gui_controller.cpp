#include "hud/gui_controller.h"

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace cagebreak {

void GUIController::SetText(const Handle<Text>& text, const std::string& value) {
    if (Text* t = text.get()) {
        t->SetText(value);
    }
}

std::string GUIController::GetText(const Handle<Text>& text) {
    const Text* t = text.get();
    return t != nullptr ? t->text : std::string();
}

void GUIController::Show(const Handle<GameObject>& panel, bool shown) {
    if (GameObject* p = panel.get()) {
        p->SetActive(shown);
    }
}

} // namespace cagebreak
