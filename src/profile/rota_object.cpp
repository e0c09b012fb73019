#include "profile/rota_object.h"

namespace cagebreak {
void RotaObject::OnDrag(const PointerEvent&) {}
void RotaObject::OnPointerClick(const PointerEvent&) {}
} // namespace cagebreak
