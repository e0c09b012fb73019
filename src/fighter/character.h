#pragma once
// The hub of a fighter: links its other components and holds its team, slot, name and
// match statistics (in a FighterRecord shared with the Damage it deals).

#include "fighter/fighter_record.h"
#include "fighter/team_mark.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/pool.h"
#include "platform/render/material.h"

#include <string>
#include <vector>

namespace cagebreak {

class CharacterController;
class FighterPart;
class CharacterMovement;
class CharacterStat;
class HealthController;
class UIOnHealthController;
class GUIController;
class MeshRenderer;
class Image;
class SpriteRenderer;
class GameObject;

class Character : public Component {
public:
    Handle<CharacterController> characterController;
    Handle<CharacterMovement> characterMovement;
    Handle<CharacterStat> characterStat;
    Handle<HealthController> healthController;
    Handle<GameObject> indicator;
    bool death = false;
    std::vector<Handle<GameObject>, pool::Allocator<Handle<GameObject>>> equipments; // pooled: robots spawn all match
    Handle<UIOnHealthController> UIOnHead;
    Handle<GUIController> gUIController;
    Handle<GameObject> skin;
    pool::Vector<Handle<MeshRenderer>> skinMeshs; // on the pooled lists: robots come and go
    bool called = false;
    Handle<SpriteRenderer> teamRing; // the ring under the feet, in the team's shape and colour
    // The side ring, just below it: the match director paints it by side (a dark halo),
    // and only the player's own hero shows it, so no ring wears another team's colour.
    Handle<SpriteRenderer> cicleBottom;
    Handle<SpriteRenderer> minimapMarker; // the team's mark, seen by the minimap camera only
    Handle<SpriteRenderer> minimapRim;    // just below it: dark, white on the player's own hero
    Handle<SpriteRenderer> minimapEdge;   // below the rim, the player's own hero only: dark
    Handle<GameObject> targetLook;

    // Identity and statistics: team, mem, characterName, damageGive, kill, deathCount.
    // Shared, so what this fighter fired can credit it after it is gone.
    FighterRecordPtr info = std::allocate_shared<FighterRecord>(pool::Allocator<FighterRecord>());

    void Awake() override;

    // Names and levels the fighter and starts its combat components.
    void SetInfor(const std::string& name, const std::string& level);
    // Sets the team and gives every gathered body mesh the team's material.
    void SetTeam(int team, const Material& material);
    // Marks a fighter of the player's team (own plate marker and cage sprites); a
    // team-mate's marker takes the team's colour.
    void SetTeamWithPlayer(bool isMine);
    // Shows the team's mark on the foot ring, the head plate, the aim indicator and the
    // minimap marker; `mine`: the player's own hero, whose marker is bigger on a white rim
    // and whose foot ring has the side ring around it.
    void SetMark(const TeamMark& mark, bool mine);

private:
    // Every FighterPart on this object or below it, and on the aim indicator when it sits
    // elsewhere, in hierarchy order.
    std::vector<FighterPart*> Parts() const;
    void CollectParts(std::vector<FighterPart*>& parts) const;
};

// Carried by every damaging object: who caused the hit and how much it is worth.
class Damage : public Component {
public:
    Handle<Character> character; // the shooter while it exists
    FighterRecordPtr shooter;    // the shooter's record: readable after the shooter is gone
    float damage = 0;

    void SetShooter(Character& c) {
        character = Handle<Character>(&c);
        shooter = c.info;
    }
    // The shooter's team, or -1 when no shooter was set.
    int team() const { return shooter ? shooter->team : -1; }
};

} // namespace cagebreak
