#pragma once
// A hit-test filter for a widget: it takes pointer hits only while its own object is
// active in the hierarchy, so a graphic that is switched off never swallows a touch
// meant for what lies below it.

#include "platform/ui/ui.h"

namespace cagebreak {

class IgnoreUiRaycastWhenInactive : public Component, public HitTestFilter {
public:
    bool IsHitValid(Vec2 screen) const override;
};

} // namespace cagebreak
