/*
 * Fills the plate's texts, team shape and marker from what its fighter is told, and pins the
 * plate's pose. Widgets whose handles are empty are skipped. Start records the height that
 * LateUpdate then holds while it follows the fighter's x and z.
 */
#include "hud/ui_on_health_controller.h"

#include "fighter/team_mark.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"

namespace cagebreak {

void UIOnHealthController::OnNamed(const std::string& name, const std::string& level) {
    if (Text* t = txtName.get()) {
        t->SetText(name);
    }
    if (Text* t = txtLevel.get()) {
        t->SetText(level);
    }
}

void UIOnHealthController::OnTeamWithPlayer(bool isMine) {
    Image* marker = local.get();
    if (marker == nullptr) {
        return;
    }
    if (isMine) {
        marker->sprite = mineLocal;
        marker->color = mineLocalColor;
    } else if (const Image* icon = teamShape.get()) {
        // The icon has the team's colour only once OnMarked has run; for a team-mate, a later
        // OnMarked recolours the marker too.
        marker->color = icon->color; // the team's colour, not some other team's
    }
    // Reached for either value of isMine: the call itself reveals the marker.
    if (GameObject* parent = marker->gameObject().parent()) {
        parent->SetActive(true);
    }
}

void UIOnHealthController::OnMarked(const TeamMark& mark, bool mine) {
    if (Image* icon = teamShape.get()) {
        icon->sprite = Sprite::MakeIcon(PlateIcon(mark.shape));
        icon->color = mark.color;
    }
    // Shown over team-mates only; the player's own keeps its look.
    if (Image* marker = local.get(); marker != nullptr && !mine) {
        marker->color = mark.color;
    }
}

void UIOnHealthController::Start() {
    // Must be read before LateUpdate, which would otherwise move the plate to height 0.
    height = transform().position().y;
    LateUpdate();
}

void UIOnHealthController::LateUpdate() {
    GameObject* fighter = gameObject().parent();
    if (fighter == nullptr) {
        return;
    }
    Vec3 at = fighter->transform().position();
    transform().SetPositionAndRotation(Vec3(at.x, height, at.z), IdentityQuat());
}

} // namespace cagebreak
